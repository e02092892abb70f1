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
//
// For such frames the work per window column can also be done once, when the
// window's rows or the layer's height or colours change, instead of for each
// of its pixels' nine taps in every frame: built with COLUMN_SUMMARY it writes
// one floating-point texel per window column, where the column lies in the
// other textures (the column's colour in 8 bits a channel and the layer rows
// it colours and whitens, found with the very comparisons the taps make);
// built with FROM_COLUMNS it draws a pass from those texels.
uniform sampler2D amplitudeTexture;
uniform sampler2D bandTexture;
uniform sampler2D overviewTexture;
uniform sampler2D columnTexture;
uniform mat4 colorMatrix;
uniform float hasOverview;
uniform float firstPixelWhole;
uniform float firstPixelPart;
uniform float zoom;
uniform float chunkStart;
uniform float chunkLength;
uniform vec2 layerSize;
uniform vec2 step;
// FROM_COLUMNS: the white through the colour matrix in 255ths.
uniform vec3 white255;
varying highp vec4 texc;

const float columns = 262144.0;
const float textureSide = 512.0;

// A colour as the 8-bit layer keeps it, in 255ths.
vec3 stored255(vec4 colour)
{
    return floor(clamp(colour.rgb, 0.0, 1.0) * 255.0 + 0.5);
}

vec3 stored(vec4 colour)
{
    return stored255(colour) / 255.0;
}

// Where window column column's texels lie in the textures.
vec2 texelOf(float column)
{
    float row = floor(column / textureSide);
    return vec2((column - row * textureSide + 0.5) / textureSide, (row + 0.5) / textureSide);
}

// k of layer column x.
float layerK(float x)
{
    return firstPixelWhole + floor(firstPixelPart + x + 0.5);
}

// Window column column's band colour (black unless computed) and its span:
// its top and bottom, k, and whether the window has it (0: outside the
// window, 1: not computed yet, 2: computed).
void windowColumn(float column, float k, out vec3 colour, out vec4 span)
{
    float pixel = 1.0 / layerSize.y;
    vec2 at = texelOf(column);
    vec4 band = texture2D(bandTexture, at);
    vec4 amplitude = texture2D(amplitudeTexture, at);
    float top = (amplitude.r + amplitude.g * 256.0) / 256.0;
    float bottom = (amplitude.b + amplitude.a * 256.0) / 256.0;
    if (top - bottom < pixel) {
        float middle = (top + bottom) * 0.5;
        top = middle + pixel * 0.5;
        bottom = middle - pixel * 0.5;
    }
    float state = column < 0.0 || column >= columns ? 0.0 : band.a <= 0.0 ? 1.0 : 2.0;
    colour = state > 1.5 ? stored255(vec4(band.rgb / band.a, 1.0) * colorMatrix) : vec3(0.0);
    span = vec4(top, bottom, k, state);
}

void layerColumn(float x, out vec3 colour, out vec4 span)
{
    float k = layerK(x);
    windowColumn(floor(k / zoom), k, colour, span);
}

// The layer pixel row a tap j rows off the fragment takes, edges repeated.
float tapRow(int j)
{
    return clamp(floor((texc.t + float(j) * step.y) * layerSize.y), 0.0, layerSize.y - 1.0);
}

float tapColumn(int i)
{
    return clamp(floor((texc.s + float(i) * step.x) * layerSize.x), 0.0, layerSize.x - 1.0);
}

float rowT(float y)
{
    return (y + 0.5) / layerSize.y;
}

#if defined(COLUMN_SUMMARY)

// The first layer row (0 .. height) whose t is at least v; from an estimate
// that rounding leaves at most a row off, checked with the taps' comparison.
float firstRowFrom(float v)
{
    float y = clamp(ceil(v * layerSize.y - 0.5), 0.0, layerSize.y);
    for (int n = 0; n < 2; ++n) {
        if (y > 0.0 && rowT(y - 1.0) >= v)
            y -= 1.0;
        if (y < layerSize.y && rowT(y) < v)
            y += 1.0;
    }
    return y;
}

// The last layer row (-1 .. height - 1) whose t is at most v.
float lastRowUpTo(float v)
{
    float y = clamp(floor(v * layerSize.y - 0.5), -1.0, layerSize.y - 1.0);
    for (int n = 0; n < 2; ++n) {
        if (y < layerSize.y - 1.0 && rowT(y + 1.0) <= v)
            y += 1.0;
        if (y > -1.0 && rowT(y) > v)
            y -= 1.0;
    }
    return y;
}

void main()
{
    // The fragment's texel of the summary texture is its window column's in the others.
    float column = floor(gl_FragCoord.y) * textureSide + floor(gl_FragCoord.x);
    vec3 colour;
    vec4 span;
    windowColumn(column, 0.0, colour, span);
    float pixel = 1.0 / layerSize.y;
    // Rows lo .. hi take the colour, lo - below .. hi + above the white.
    float lo = 1.0;
    float hi = 0.0;
    float below = 0.0;
    float above = 0.0;
    if (span.w > 1.5) {
        lo = firstRowFrom(span.y);
        hi = lastRowUpTo(span.x);
        below = clamp(lo - firstRowFrom(span.y - pixel), 0.0, 15.0);
        above = clamp(lastRowUpTo(span.x + pixel) - hi, 0.0, 15.0);
    }
    gl_FragColor = vec4((colour.r * 256.0 + colour.g) * 256.0 + colour.b, lo, hi, below * 16.0 + above);
}

#elif defined(FROM_COLUMNS)

void main()
{
    vec3 colours[3];
    vec4 rows[3];
    for (int i = 0; i < 3; ++i) {
        // The colour in 255ths, one channel in each byte of the first value;
        // the rows it colours (x .. y) and whitens (z .. w).
        // Outside the window: no row.
        float column = floor(layerK(tapColumn(i - 1)) / zoom);
        vec4 texel = column < 0.0 || column >= columns ? vec4(0.0, 1.0, 0.0, 0.0) : texture2D(columnTexture, texelOf(column));
        float r = floor(texel.r / 65536.0);
        float gb = texel.r - r * 65536.0;
        float g = floor(gb / 256.0);
        colours[i] = vec3(r, g, gb - g * 256.0) / 255.0;
        float below = floor(texel.a / 16.0);
        rows[i] = vec4(texel.g, texel.b, texel.g - below, texel.b + texel.a - below * 16.0);
    }
    vec3 white = white255 / 255.0;
    float side = exp(-0.5 / (0.7 * 0.7));
    float weightSum = 1.0 + 2.0 * side;
    vec3 colour = vec3(0.0);
    for (int j = -1; j <= 1; ++j) {
        float wj = (j == 0 ? 1.0 : side) / weightSum;
        float y = tapRow(j);
        for (int i = -1; i <= 1; ++i) {
            float wi = (i == 0 ? 1.0 : side) / weightSum;
            vec4 r = rows[i + 1];
            vec3 layer = y >= r.x && y <= r.y ? colours[i + 1] : y >= r.z && y <= r.w ? white : vec3(0.0);
            colour += wi * wj * layer;
        }
    }
    gl_FragColor = vec4(colour, 1.0);
}

#else

void main()
{
    // The three layer columns around the fragment, looked up and coloured once.
    vec3 colours[3];
    vec4 spans[3];
    float pixel = 1.0 / layerSize.y;
    for (int i = 0; i < 3; ++i) {
        layerColumn(tapColumn(i - 1), colours[i], spans[i]);
        colours[i] /= 255.0;
    }
    vec3 white = stored(vec4(1.0) * colorMatrix);

    float side = exp(-0.5 / (0.7 * 0.7));
    float weightSum = 1.0 + 2.0 * side;
    vec3 colour = vec3(0.0);
    for (int j = -1; j <= 1; ++j) {
        float wj = (j == 0 ? 1.0 : side) / weightSum;
        float t = rowT(tapRow(j));
        for (int i = -1; i <= 1; ++i) {
            float wi = (i == 0 ? 1.0 : side) / weightSum;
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

#endif
