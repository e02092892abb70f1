#version 450
// One marker quad per instance: the instance's matrix places it, the
// instance's index picks its label band or glyph cell.
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in mat4 matrix;
layout(location = 6) in float cueIndex;
layout(location = 0) out vec2 texc;
layout(location = 1) out float index;

void main()
{
    gl_Position = matrix * vec4(vertex, 0.0, 1.0);
    texc = texCoord;
    index = cueIndex;
}
