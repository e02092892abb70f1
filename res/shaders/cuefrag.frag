#version 450
// A marker quad's picture: type 0 a label band stacked vertically, type 1
// the top tenth of a glyph cell, type 2 a full-height glyph cell; size is
// the band or cell as a fraction of the image.
layout(location = 0) in vec2 texc;
layout(location = 1) in float index;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 0) uniform UniformBufferObjectParameters {
    float size;
    int type;
} uboParams;

layout(binding = 1) uniform sampler2D tex;

void main()
{
    float s = texc.x;
    float t = texc.y;
    float size = uboParams.size;
    if (uboParams.type == 0)
        outColor = texture(tex, vec2(s, index + size * t));
    else if (uboParams.type == 1)
        outColor = texture(tex, vec2(index + size * s, 0.9 + 0.1 * t));
    else
        outColor = texture(tex, vec2(index + size * s, t));
}
