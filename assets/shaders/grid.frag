#version 410 core

out vec4 fragColor;

void main() {
    fragColor = vec4(0.2, 0.2, 0.25, 1.0);
}
