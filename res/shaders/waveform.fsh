// One pass of the waveform, softened, drawn straight into the view's band.
// The waveform layer is the band in device pixels: layer pixel x shows column
// floor(k / zoom) of the window, k = floor(first pixel + x + 0.5): the
// column's band colour between its minimum and maximum (at least a pixel
// high) with a white pixel beyond each end; the overview picture where the
// column is not computed yet; all through the colour matrix, kept in 8 bits
// a channel. t runs from 0 at the bottom to 1 at the top. Each fragment is a
// 3 x 3 Gaussian (sigma 0.7) of the layer pixels around the one under it,
// edges repeated; opaque. Built with EVERY_COLUMN_COMPUTED for frames whose
// columns are all computed, it leaves out the overview's lookups, which a
// software rasteriser would otherwise make for every fragment.
uniform sampler2D amplitudeTexture;
uniform sampler2D bandTexture;
uniform sampler2D overviewTexture;
uniform mat4 colorMatrix;
uniform float hasOverview;
uniform float firstPixelWhole;
uniform float firstPixelPart;
uniform float zoom;
uniform float chunkStart;
uniform float chunkLength;
uniform vec2 layerSize;
uniform vec2 step;
varying highp vec4 texc;

const float columns = 262144.0;
const float textureSide = 512.0;

// A colour as the 8-bit layer keeps it.
vec3 stored(vec4 colour)
{
    return floor(clamp(colour.rgb, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
}

void main()
{
    // The three layer columns around the fragment, looked up and coloured once:
    // their band colour, their top and bottom, k, and whether the window has them.
    vec3 colours[3];
    vec4 spans[3];
    float pixel = 1.0 / layerSize.y;
    for (int i = 0; i < 3; ++i) {
        float x = clamp(floor((texc.s + float(i - 1) * step.x) * layerSize.x), 0.0, layerSize.x - 1.0);
        float k = firstPixelWhole + floor(firstPixelPart + x + 0.5);
        float column = floor(k / zoom);
        float row = floor(column / textureSide);
        vec2 at = vec2((column - row * textureSide + 0.5) / textureSide, (row + 0.5) / textureSide);
        vec4 band = texture2D(bandTexture, at);
        vec4 amplitude = texture2D(amplitudeTexture, at);
        float top = (amplitude.r + amplitude.g * 256.0) / 256.0;
        float bottom = (amplitude.b + amplitude.a * 256.0) / 256.0;
        if (top - bottom < pixel) {
            float middle = (top + bottom) * 0.5;
            top = middle + pixel * 0.5;
            bottom = middle - pixel * 0.5;
        }
        // 0: outside the window, 1: not computed yet, 2: computed.
        float state = column < 0.0 || column >= columns ? 0.0 : band.a <= 0.0 ? 1.0 : 2.0;
        colours[i] = state > 1.5 ? stored(vec4(band.rgb / band.a, 1.0) * colorMatrix) : vec3(0.0);
        spans[i] = vec4(top, bottom, k, state);
    }
    vec3 white = stored(vec4(1.0) * colorMatrix);

    float side = exp(-0.5 / (0.7 * 0.7));
    float sum = 1.0 + 2.0 * side;
    vec3 colour = vec3(0.0);
    for (int j = -1; j <= 1; ++j) {
        float wj = (j == 0 ? 1.0 : side) / sum;
        float y = clamp(floor((texc.t + float(j) * step.y) * layerSize.y), 0.0, layerSize.y - 1.0);
        float t = (y + 0.5) / layerSize.y;
        for (int i = -1; i <= 1; ++i) {
            float wi = (i == 0 ? 1.0 : side) / sum;
            vec4 span = spans[i + 1];
            vec3 layer = vec3(0.0);
            if (span.w > 1.5) {
                if (t >= span.y && t <= span.x)
                    layer = colours[i + 1];
                else if (t >= span.y - pixel && t <= span.x + pixel)
                    layer = white;
            }
#ifndef EVERY_COLUMN_COMPUTED
            else if (span.w > 0.5) {
                float fraction = span.z / (columns * zoom) * chunkLength + chunkStart;
                if (hasOverview > 0.5 && fraction <= 1.0)
                    layer = stored(texture2D(overviewTexture, vec2(fraction, t)) * colorMatrix);
            }
#endif
            colour += wi * wj * layer;
        }
    }
    gl_FragColor = vec4(colour, 1.0);
}
