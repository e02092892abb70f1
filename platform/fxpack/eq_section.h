#pragma once

// The design of one equaliser section: a biquad (a first-order section has
// b2 = a2 = 0) from its kind, frequency, Q and gain, and its magnitude response.

namespace dj::fxpack {

// y[n] = b0·x[n] + b1·x[n-1] + b2·x[n-2] - a1·y[n-1] - a2·y[n-2]
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// True for the kinds of CParametricEqIf::EqType; other integers pass through.
bool isEqType(int type);

// 10^(gain/40): the square root of the linear gain, as the sections take it.
double shelfAmplitude(double gainDb);

// The section of `type` at `frequency` cycles per sample (held just below half
// the rate), Q and amplitude (see shelfAmplitude): the audio-EQ-cookbook
// biquads for the second-order kinds, bilinear first-order sections prewarped
// to the frequency for the others, and the identity for a type outside the
// kinds. One sine and one cosine, cheap enough to run before every frame.
Biquad designSection(int type, double frequency, double q, double amplitude);

// 20·log10 |H| at `frequency` cycles per sample; -inf at a zero of the section.
double magnitudeDb(const Biquad &section, double frequency);

// The same section as a state-variable filter integrated by the trapezoidal
// rule, which answers as the biquad does but keeps its state meaningful
// across a change of setting: a biquad's past outputs no longer fit new
// coefficients, and a jump (20 kHz to 20 Hz at Q 24) rings up by 60 dB.
// Second order, per frame with states ic1, ic2:
//   v3 = x - ic2; v1 = a1·ic1 + a2·v3; v2 = ic2 + a2·ic1 + a3·v3;
//   ic1 = 2·v1 - ic1; ic2 = 2·v2 - ic2; y = m0·x + m1·v1 + m2·v2.
// First order, with state ic1: v = (x - ic1)·a1; lp = v + ic1; ic1 = lp + v;
//   y = m0·x + m2·lp.
struct SvfSection
{
    bool firstOrder = false;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
};

// tan(pi·frequency), the frequency (cycles per sample, held just below half the
// rate) as the sections' bilinear transform takes it.
double prewarpedFrequency(double frequency);

// The state-variable form of designSection's section at the prewarped
// frequency `g` (the identity for a type outside the kinds). No trigonometry:
// cheap enough for a setting that glides frame by frame.
SvfSection designSvfSection(int type, double g, double q, double amplitude);

} // namespace dj::fxpack
