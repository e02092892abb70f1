#version 450
// One marker per instance: the instance's matrix places the marker's shape.
layout(location = 0) in vec2 vertex;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in mat4 matrix;
layout(location = 0) out vec2 texc;

void main()
{
    gl_Position = matrix * vec4(vertex, 0.0, 1.0);
    texc = texCoord;
}
