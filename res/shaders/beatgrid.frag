#version 450
// The overlay of one tile: the loop, the slicer's eight slices (the strip at
// the bottom where their numbers sit darker), the tint before the track's
// start and after its end, and the song-end alert's pulse towards red. s is
// the position in the texture window, t runs from 0 at the band's bottom to
// 1 at its top. Straight (not premultiplied) colour: the compositing lays it
// over the waveform by its alpha.
layout(location = 0) in vec2 texc;
layout(location = 0) out vec4 outColor;

layout(std140, binding = 1) uniform UniformBufferObjectParameters {
    vec4 loopColor;
    float textureSize;
    float sliceNumberSize;
    float loopStart;
    float loopLength;
    float slicerStart;
    float slicerLength;
    float blink;
    float introPos;
    float outroPos;
} uboParams;

void main()
{
    float s = texc.x;
    float t = texc.y;
    bool isSlicer = uboParams.slicerLength > 0.0 && s >= uboParams.slicerStart
                    && s < uboParams.slicerStart + 8.0 * uboParams.slicerLength;
    bool isLoop = uboParams.loopLength > 0.0 && s >= uboParams.loopStart
                  && s < uboParams.loopStart + uboParams.loopLength;
    bool numberStrip = t < uboParams.sliceNumberSize;
    vec4 colour = vec4(0.0);
    if (isSlicer && isLoop)
        colour = numberStrip ? vec4(0.3, 0.3, 0.3, 0.7) : vec4(0.08, 1.0, 0.08, 0.5);
    else if (isSlicer)
        colour = numberStrip ? vec4(0.0, 0.0, 0.0, 0.7) : vec4(0.08, 0.42, 0.08, 0.5);
    else if (isLoop)
        colour = uboParams.loopColor;
    if (s < uboParams.introPos || s > uboParams.outroPos)
        colour = mix(vec4(1.0, 0.7, 0.7, 1.0), colour, t < 0.5 ? 0.3 : 0.5);
    float blink = uboParams.blink;
    outColor = clamp(colour * (blink * 0.8 + 0.2) + vec4(0.8, 0.32, 0.31, 0.8) * (1.0 - blink), 0.0, 1.0);
}
