#version 450
// The visible part of a view composed from the three cached tiles. The tiles
// start at whole pixels, their ranges relative to the view's: view pixel x
// (of pixels) is at width * (x + 0.5) / pixels, and the first tile (1, 2, 3)
// whose range delta_i .. delta_i + width holds it gives it, so a position on
// the boundary of two tiles takes the lower-numbered one; where no tile holds
// it the waveform's own background shows: black. The tiles are blurred along
// their columns; the across half of the Gaussian (sigma 0.7) is taken here
// over the view's pixels x - 1 .. x + 1, clamped at the view's first and last
// pixel, each from the tile holding it (seams between tiles vanish). The
// overlay at the fragment is laid over it by its alpha; opaque.
// Specialised with kTile 0 to 2, the shader draws pixels whose three taps all
// lie in that tile (the renderer limits it to them) without choosing.
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 1) uniform UniformBufferObjectParameters {
    float delta0;
    float delta1;
    float delta2;
    float delta3;
    float width;
    float pixels;
} uboParams;

layout(constant_id = 0) const int kTile = -1;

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

// The tile (0 to 2) holding the view's s, -1 for none, and where in it s lies.
int tileAt(float s, out float at)
{
    if (kTile >= 0) {
        float delta = kTile == 0 ? uboParams.delta1 : kTile == 1 ? uboParams.delta2 : uboParams.delta3;
        at = s + (uboParams.delta0 - delta) / uboParams.width;
        return kTile;
    }
    float pos = uboParams.delta0 + uboParams.width * s;
    float deltas[3] = float[3](uboParams.delta1, uboParams.delta2, uboParams.delta3);
    for (int i = 0; i < 3; ++i) {
        if (covers(deltas[i], pos)) {
            at = s + (uboParams.delta0 - deltas[i]) / uboParams.width;
            return i;
        }
    }
    at = 0.0;
    return -1;
}

vec4 waveformAt(int tile, vec2 at)
{
    if (tile == 0)
        return texture(tex1, at);
    if (tile == 1)
        return texture(tex2, at);
    if (tile == 2)
        return texture(tex3, at);
    return vec4(0.0, 0.0, 0.0, 1.0);
}

vec4 gridAt(int tile, vec2 at)
{
    if (tile == 0)
        return texture(textureGrid1, at);
    if (tile == 1)
        return texture(textureGrid2, at);
    if (tile == 2)
        return texture(textureGrid3, at);
    return vec4(0.0);
}

void main()
{
    float t = texc.y;
    float pixels = uboParams.pixels;
    float x = clamp(floor(texc.x * pixels), 0.0, pixels - 1.0);
    float side = exp(-0.5 / (0.7 * 0.7));
    float sum = 1.0 + 2.0 * side;
    vec3 c = vec3(0.0);
    for (int i = -1; i <= 1; ++i) {
        float s = (clamp(x + float(i), 0.0, pixels - 1.0) + 0.5) / pixels;
        float at;
        int tile = tileAt(s, at);
        c += (i == 0 ? 1.0 : side) / sum * waveformAt(tile, vec2(at, t)).rgb;
    }
    float at;
    int tile = tileAt(texc.x, at);
    vec4 g = gridAt(tile, vec2(at, t));
    // The window is opaque, as the OpenGL view's is.
    outColor = vec4(c * (1.0 - g.a) + g.rgb * g.a, 1.0);
}
