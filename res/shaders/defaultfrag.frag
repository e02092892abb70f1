#version 450
// The visible part of a view composed from the three cached tiles: the
// fragment's position in the texture window is delta0 + width * s; the first
// tile (1, 2, 3) whose range delta_i .. delta_i + width holds it gives the
// blurred waveform and the overlay laid over it by the overlay's alpha, so a
// position on the boundary of two tiles takes the lower-numbered one. Where
// no tile holds the position the waveform's own background shows: opaque black.
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 1) uniform UniformBufferObjectParameters {
    float delta0;
    float delta1;
    float delta2;
    float delta3;
    float width;
} uboParams;

layout(binding = 2) uniform sampler2D tex1;
layout(binding = 3) uniform sampler2D tex2;
layout(binding = 4) uniform sampler2D tex3;
layout(binding = 5) uniform sampler2D textureGrid1;
layout(binding = 6) uniform sampler2D textureGrid2;
layout(binding = 7) uniform sampler2D textureGrid3;

bool covers(float delta, float pos)
{
    return delta <= pos && pos <= delta + uboParams.width;
}

void main()
{
    float s = texc.x;
    float t = texc.y;
    float width = uboParams.width;
    float pos = uboParams.delta0 + width * s;
    vec4 c = vec4(0.0, 0.0, 0.0, 1.0);
    vec4 g = vec4(0.0);
    if (covers(uboParams.delta1, pos)) {
        vec2 at = vec2(s + (uboParams.delta0 - uboParams.delta1) / width, t);
        c = texture(tex1, at);
        g = texture(textureGrid1, at);
    } else if (covers(uboParams.delta2, pos)) {
        vec2 at = vec2(s + (uboParams.delta0 - uboParams.delta2) / width, t);
        c = texture(tex2, at);
        g = texture(textureGrid2, at);
    } else if (covers(uboParams.delta3, pos)) {
        vec2 at = vec2(s + (uboParams.delta0 - uboParams.delta3) / width, t);
        c = texture(tex3, at);
        g = texture(textureGrid3, at);
    }
    // The window is opaque, as the OpenGL view's is.
    outColor = vec4(c.rgb * (1.0 - g.a) + g.rgb * g.a, 1.0);
}
