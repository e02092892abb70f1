#version 450
// The waveform tile softened: a 3 x 3 Gaussian (sigma 0.7) of the source
// tile's pixels around the one under the fragment, the tile's edges repeated
// (the sampler clamps); opaque.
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
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j)
            sum += kernel[j + 1] * kernel[i + 1] * texture(tex, (p + vec2(float(i), float(j))) / uboParams.resolution).rgb;
    }
    outColor = vec4(sum / (z * z), 1.0);
}
