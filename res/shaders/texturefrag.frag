#version 450
// A marker's picture as it is (premultiplied alpha).
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(binding = 0) uniform sampler2D tex;

void main()
{
    outColor = texture(tex, texc);
}
