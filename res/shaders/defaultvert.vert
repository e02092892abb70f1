#version 450
// A layer's quad: its corners through the layer's matrix, the texture
// coordinate passed on.
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 texCoord;
layout(location = 0) out vec2 texc;

layout(std140, binding = 0) uniform UniformBufferObject {
    mat4 matrix;
} ubo;

void main()
{
    gl_Position = ubo.matrix * vec4(vertex, 0.0, 1.0);
    texc = texCoord;
}
