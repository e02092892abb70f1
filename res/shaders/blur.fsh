// A 3 x 3 Gaussian (sigma 0.7) of the waveform layer, one layer pixel a step; opaque.
uniform sampler2D layer;
uniform vec2 step;
varying highp vec4 texc;

void main()
{
    float side = exp(-0.5 / (0.7 * 0.7));
    float sum = 1.0 + 2.0 * side;
    vec3 colour = vec3(0.0);
    for (int j = -1; j <= 1; ++j) {
        float wj = (j == 0 ? 1.0 : side) / sum;
        for (int i = -1; i <= 1; ++i) {
            float wi = (i == 0 ? 1.0 : side) / sum;
            colour += wi * wj * texture2D(layer, texc.st + vec2(float(i), float(j)) * step).rgb;
        }
    }
    gl_FragColor = vec4(colour, 1.0);
}
