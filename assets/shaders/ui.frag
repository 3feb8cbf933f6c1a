#version 410 core
in vec4 vColor;
in vec2 vUV;

uniform sampler2D uTexture;
uniform float uUseTexture;

out vec4 fragColor;

void main() {
    vec4 color = vColor;
    // Textured drawing multiplies in the texel; the glyph atlas is white
    // with coverage in alpha, so letters take the vertex colour.
    if (uUseTexture > 0.5) {
        color *= texture(uTexture, vUV);
    }
    fragColor = color;
}
