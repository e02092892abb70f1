#version 450
// The waveform tile softened along its columns: a vertical 3-tap Gaussian
// (sigma 0.7) of the source tile's pixels, the top and bottom rows repeated
// (the sampler clamps), which are the view's own. The across half of the
// 3 x 3 blur is the composite's: a tile's left and right edges are a seam
// with the next tile or lie beyond the view, where only the composite knows
// the neighbouring column. Opaque.
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 1) uniform UniformBufferObjectParameters {
    vec2 resolution;
} uboParams;

layout(binding = 2) uniform sampler2D tex;

float normpdf(float x, float sigma)
{
    return 0.39894 * exp(-0.5 * x * x / (sigma * sigma)) / sigma;
}

void main()
{
    const float sigma = 0.7;
    float kernel[3] = float[3](normpdf(1.0, sigma), normpdf(0.0, sigma), normpdf(1.0, sigma));
    float z = kernel[0] + kernel[1] + kernel[2];
    vec2 p = texc * uboParams.resolution;
    vec3 sum = vec3(0.0);
    for (int j = -1; j <= 1; ++j)
        sum += kernel[j + 1] * texture(tex, (p + vec2(0.0, float(j))) / uboParams.resolution).rgb;
    outColor = vec4(sum / z, 1.0);
}
