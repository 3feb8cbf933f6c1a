#version 410 core

in vec3 vNormal;
in vec3 vWorldPos;
in vec2 vUV;

uniform vec3 uColor;
uniform vec3 uLightDir;
uniform sampler2D uTexture;
uniform float uUseTexture;

out vec4 fragColor;

void main() {
    vec3 n = normalize(vNormal);
    float d = max(dot(n, normalize(uLightDir)), 0.0);
    vec3 base = uColor * 0.35 + uColor * d * 0.65;
    if (uUseTexture > 0.5) {
        vec3 t = texture(uTexture, vUV).rgb;
        base = base * (0.55 + 0.45 * t);
    }
    fragColor = vec4(base, 1.0);
}
