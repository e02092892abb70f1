#pragma once

#include <cstddef>

namespace dj::audio {

// Polyphase IIR half-band filters for 2x up- and downsampling, built from
// first-order all-pass sections in z^2 with the closed-form elliptic design.
//
// A design is described by its transition band, a fraction of the higher
// sample rate strictly between 0 and 0.5: the pass band ends at
// 0.25 - transition / 2 and the stop band begins at 0.25 + transition / 2.
// It has count all-pass coefficients (each between 0 and 1) and order
// 2 x count + 1. The designer runs once per filter, on doubles; nothing here
// allocates.

// The design's transition parameters k and q.
void halfBandTransition(double transition, double &k, double &q);

// Fills coefs[0 .. count) with the design of count coefficients; returns the
// last one (0 when count is 0).
double halfBandCoefsForCount(double *coefs, int count, double transition);

// Fills coefs with the smallest design that reaches the stop-band attenuation
// (in dB) and returns its count. The array holds capacity values; a design
// that needs more is a caller's bug (the array is left untouched).
int halfBandCoefsForAttenuation(double *coefs, int capacity, double attenuation, double transition);

// The count the smallest design reaching the attenuation needs.
int halfBandCountForAttenuation(double attenuation, double transition);

// The odd order, at least 3, that reaches the attenuation for the design's q.
int halfBandOrderForAttenuation(double attenuation, double q);

// Stop-band attenuation in dB of the design with count coefficients.
double halfBandAttenuationForCount(int count, double transition);

// Stop-band attenuation in dB of a design of the given order with parameter q.
double halfBandAttenuation(double q, int order);

// Coefficient index (0-based) of the design with parameters k, q and order.
double halfBandCoef(int index, double k, double q, int order);

// The two theta-function series of the coefficient formula, each summed until
// a term's magnitude is 1e-100 or less. q lies in [0, 1).
double halfBandSeriesNum(double q, int order, int c);
double halfBandSeriesDen(double q, int order, int c);

// Group delay in samples of the higher rate of one section with coefficient a
// at frequency f (cycles per sample of the higher rate). phase 0 is the
// section's own delay; phase 1 the delay at f + 0.25 (the section with z^2
// replaced by -z^2).
double halfBandSectionGroupDelay(double a, double f, int phase);
// The sum of the sections' group delays; 0 for no section.
double halfBandGroupDelay(const double *coefs, int count, double f, int phase);

// Phase delay in samples of the unit section (a + z^-1) / (1 + a z^-1) at
// frequency f (cycles per sample of its own rate), within one period of f.
// At f = 0 it is the limit, (1 - a) / (1 + a).
double halfBandSectionPhaseDelay(double a, double f);

// x^n for a non-negative integer n, by repeated squaring.
double intPow(double x, long long n);

// One first-order all-pass section in z^2 of a running half-band filter, for
// one channel: the coefficient and the previous input and output. Per sample
// it costs two multiplications; it never allocates, for the audio threads.
struct HalfBandSection
{
    float a = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    float allPass(float x)
    {
        const float y = a * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }

    // Sets the history a constant input of value would have left, so that a
    // filter started on a signal gives no start-up transient from it.
    void settle(float value)
    {
        x1 = value;
        y1 = value;
    }

    // 2x upsampler: one input sample gives out[0] (the all-pass branch) and
    // out[stride] (the sample itself).
    void upsample(float x, float *out, std::ptrdiff_t stride = 1)
    {
        out[0] = allPass(x);
        out[stride] = x;
    }

    // 2x downsampler: one pair of input samples gives one output.
    float downsample(float even, float odd) { return 0.5f * (allPass(odd) + even); }
};

} // namespace dj::audio
