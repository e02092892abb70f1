#version 450
// One tile of the scrolling waveform: fragment s is a pixel of the reader's
// window (pixelSize wide in texture-window units, one column 1 / textureSize²
// wide), t the height from 0 at the bottom to 1 at the top. The column's band
// colour between its minimum and maximum (at least a pixel high) with a white
// pixel beyond each end; the overview picture where the column is not
// computed yet; everything through the colour matrix. The textures are read
// at their texels' centres, as the OpenGL view reads them.
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 1) uniform UniformBufferObjectParameters {
    mat4 colorMatrix;
    float resolution;
    float textureSize;
    float chunkStart;
    float chunkLength;
    float pixelSize;
} uboParams;

layout(binding = 2) uniform sampler2D tex;
layout(binding = 3) uniform sampler2D textureFFT;
layout(binding = 4) uniform sampler2D textureBlur;

void main()
{
    float pixelHeight = 1.0 / uboParams.resolution;
    float side = uboParams.textureSize;
    float pixel = floor(texc.x / uboParams.pixelSize);
    float s = pixel * uboParams.pixelSize;
    float t = texc.y;
    float column = floor(s * side * side);
    float row = floor(column / side);
    vec2 xy = vec2((column - row * side + 0.5) / side, (row + 0.5) / side);
    vec4 waveColor = texture(textureFFT, xy);
    vec4 waveData = texture(tex, xy);
    float maxWave = (waveData.r + waveData.g * 256.0) / 256.0;
    float minWave = (waveData.b + waveData.a * 256.0) / 256.0;
    float deltaPixel = 0.0;
    if (maxWave - minWave < pixelHeight)
        deltaPixel = (pixelHeight - (maxWave - minWave)) / 2.0;
    mat4 colors = uboParams.colorMatrix;
    if (t >= minWave - deltaPixel && t <= maxWave + deltaPixel && waveColor.a > 0.0) {
        outColor = vec4(waveColor.rgb / waveColor.a, 1.0) * colors;
    } else if (t >= minWave - deltaPixel - pixelHeight && t <= maxWave + deltaPixel + pixelHeight
               && waveColor.a > 0.0) {
        outColor = vec4(1.0) * colors;
    } else if (waveColor.a <= 0.0) {
        float k = s * uboParams.chunkLength + uboParams.chunkStart;
        outColor = k <= 1.0 ? texture(textureBlur, vec2(k, t)) * colors : vec4(0.0);
    } else {
        outColor = vec4(0.0);
    }
}
