// The waveform layer of one pass. Pixel x shows column floor(k / zoom) of the
// window, k = floor(first pixel + x + 0.5): the column's band colour between
// its minimum and maximum (at least a pixel high) with a white pixel beyond
// each end; the overview picture where the column is not computed yet; all
// through the colour matrix. t runs from 0 at the bottom to 1 at the top.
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
uniform float layerHeight;

const float columns = 262144.0;
const float side = 512.0;

void main()
{
    float k = firstPixelWhole + floor(firstPixelPart + gl_FragCoord.x);
    float column = floor(k / zoom);
    if (column < 0.0 || column >= columns) {
        gl_FragColor = vec4(0.0);
        return;
    }
    float row = floor(column / side);
    vec2 at = vec2((column - row * side + 0.5) / side, (row + 0.5) / side);
    vec4 band = texture2D(bandTexture, at);
    float t = gl_FragCoord.y / layerHeight;
    if (band.a <= 0.0) {
        float fraction = k / (columns * zoom) * chunkLength + chunkStart;
        if (hasOverview > 0.5 && fraction <= 1.0)
            gl_FragColor = texture2D(overviewTexture, vec2(fraction, t)) * colorMatrix;
        else
            gl_FragColor = vec4(0.0);
        return;
    }
    vec4 amplitude = texture2D(amplitudeTexture, at);
    float top = (amplitude.r + amplitude.g * 256.0) / 256.0;
    float bottom = (amplitude.b + amplitude.a * 256.0) / 256.0;
    float pixel = 1.0 / layerHeight;
    if (top - bottom < pixel) {
        float middle = (top + bottom) * 0.5;
        top = middle + pixel * 0.5;
        bottom = middle - pixel * 0.5;
    }
    if (t >= bottom && t <= top)
        gl_FragColor = vec4(band.rgb / band.a, 1.0) * colorMatrix;
    else if (t >= bottom - pixel && t <= top + pixel)
        gl_FragColor = vec4(1.0) * colorMatrix;
    else
        gl_FragColor = vec4(0.0);
}
