/*
 * Turns the kind, frequency, Q and amplitude of one equaliser section into coefficients, either as
 * a biquad or as a state-variable filter with the same response, and evaluates a biquad's gain in
 * dB. The functions keep no state. designSection takes a frequency in cycles per sample, while
 * designSvfSection expects the tangent that prewarpedFrequency returns. Both expect the amplitude
 * from shelfAmplitude, so a² is the linear gain. A type that isEqType refuses gives the identity
 * in both forms.
 */
#include "platform/fxpack/eq_section.h"

#include "platform/fxpack/parametric_eq.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace dj::fxpack {

namespace {

// The highest design frequency, in cycles per sample: the sections stay stable
// and their coefficients finite just below half the rate.
constexpr double kHighestFrequency = 0.49;

// Divides every coefficient by a0.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

bool isEqType(int type)
{
    return type >= 0 && type < CParametricEqIf::kNumEqTypes;
}

double shelfAmplitude(double gainDb)
{
    // A gain of 12 dB gives a of about 2, and the sections that use it reach a², about 4 times,
    // where they boost fully.
    return std::pow(10.0, gainDb / 40.0);
}

Biquad designSection(int type, double frequency, double q, double a)
{
    if (!isEqType(type))
        return Biquad{};
    // At 0.5 cycles per sample cs would be -1 and the division in k would be by zero; held at
    // 0.49, k stays near 31.8.
    const double w0 = 2.0 * M_PI * std::min(frequency, kHighestFrequency);
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    // q is not checked here, so callers must pass a positive value; it sets the bandwidth of the
    // second-order kinds only.
    const double alpha = sn / (2.0 * q);
    // tan(w0/2), the prewarped frequency of the first-order sections.
    const double k = sn / (1.0 + cs);
    switch (type) {
    case CParametricEqIf::kEqLowPass1:
        // At a quarter of the rate k is 1, so b0 = b1 = 0.5 and a1 = 0: the output is the mean of
        // two neighbouring samples.
        return normalised(k, k, 0.0, 1.0 + k, k - 1.0, 0.0);
    case CParametricEqIf::kEqHighPass1:
        return normalised(1.0, -1.0, 0.0, 1.0 + k, k - 1.0, 0.0);
    case CParametricEqIf::kEqAllPass1:
        // The numerator is the denominator with its coefficients reversed, which keeps the
        // magnitude at 1 and turns only the phase.
        return normalised(k - 1.0, 1.0 + k, 0.0, 1.0 + k, k - 1.0, 0.0);
    case CParametricEqIf::kEqLowShelf1: // (s + a) / (s + 1/a): a² below, 1 above, a at the frequency
        return normalised(1.0 + a * k, a * k - 1.0, 0.0, 1.0 + k / a, k / a - 1.0, 0.0);
    case CParametricEqIf::kEqHighShelf1: // (a·s + 1) / (s/a + 1): 1 below, a² above
        return normalised(a + k, k - a, 0.0, 1.0 / a + k, k - 1.0 / a, 0.0);
    case CParametricEqIf::kEqLowPass2:
        return normalised((1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
    case CParametricEqIf::kEqHighPass2:
        return normalised((1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
    case CParametricEqIf::kEqBandPass2:
        return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
    case CParametricEqIf::kEqNotch2:
        return normalised(1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
    case CParametricEqIf::kEqAllPass2:
        return normalised(1.0 - alpha, -2.0 * cs, 1.0 + alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
    case CParametricEqIf::kEqPeak2:
        // Replacing a by 1/a swaps numerator and denominator, so a cut exactly undoes a boost of
        // the same size.
        return normalised(1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs,
                          1.0 - alpha / a);
    case CParametricEqIf::kEqLowShelf2: {
        // r enters the outer coefficients with opposite signs, so it cancels at 0 Hz, where the
        // gain is a² whatever the Q.
        const double r = 2.0 * std::sqrt(a) * alpha;
        return normalised(a * ((a + 1.0) - (a - 1.0) * cs + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
                          a * ((a + 1.0) - (a - 1.0) * cs - r), (a + 1.0) + (a - 1.0) * cs + r,
                          -2.0 * ((a - 1.0) + (a + 1.0) * cs), (a + 1.0) + (a - 1.0) * cs - r);
    }
    case CParametricEqIf::kEqHighShelf2: {
        // The low shelf mirrored: the terms in cs change sign, which moves the a² gain from 0 Hz
        // to half the rate.
        const double r = 2.0 * std::sqrt(a) * alpha;
        return normalised(a * ((a + 1.0) + (a - 1.0) * cs + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                          a * ((a + 1.0) + (a - 1.0) * cs - r), (a + 1.0) - (a - 1.0) * cs + r,
                          2.0 * ((a - 1.0) - (a + 1.0) * cs), (a + 1.0) - (a - 1.0) * cs - r);
    }
    }
    return Biquad{};
}

double prewarpedFrequency(double frequency)
{
    // Uses the same limit as designSection, so both forms of a section agree near half the rate.
    return std::tan(M_PI * std::min(frequency, kHighestFrequency));
}

SvfSection designSvfSection(int type, double g, double q, double a)
{
    SvfSection section;
    if (!isEqType(type))
        return section;
    // Here k is the damping 1/Q, not the tangent that designSection calls k; the tangent arrives
    // as g.
    const double k = 1.0 / q;
    // A one-pole of gain `gain` mixing its low pass and high pass.
    const auto firstOrder = [&section](double gain, double low, double high) {
        section.firstOrder = true;
        section.a1 = gain / (1.0 + gain);
        // The high pass is the input minus the low pass, so high·(x - lp) + low·lp needs only
        // these two weights.
        section.m0 = high;
        section.m2 = low - high;
    };
    // A two-pole of gain `gain` and damping `damping` mixing input, band pass and low pass.
    const auto secondOrder = [&section](double gain, double damping, double m0, double m1, double m2) {
        // Solves the loop in which the new outputs depend on each other within one frame, so that
        // processing needs no iteration.
        section.a1 = 1.0 / (1.0 + gain * (gain + damping));
        section.a2 = gain * section.a1;
        section.a3 = gain * section.a2;
        section.m0 = m0;
        section.m1 = m1;
        section.m2 = m2;
    };
    switch (type) {
    case CParametricEqIf::kEqLowPass1:
        firstOrder(g, 1.0, 0.0);
        break;
    case CParametricEqIf::kEqHighPass1:
        firstOrder(g, 0.0, 1.0);
        break;
    case CParametricEqIf::kEqAllPass1:
        firstOrder(g, 1.0, -1.0);
        break;
    case CParametricEqIf::kEqLowShelf1:
        // Dividing g by a shifts the pole so that the gain at the set frequency is a, half the
        // shelf's decibels.
        firstOrder(g / a, a * a, 1.0);
        break;
    case CParametricEqIf::kEqHighShelf1:
        firstOrder(g * a, 1.0, a * a);
        break;
    case CParametricEqIf::kEqLowPass2:
        secondOrder(g, k, 0.0, 0.0, 1.0);
        break;
    case CParametricEqIf::kEqHighPass2:
        // The input equals high pass + k·band pass + low pass, so subtracting the last two leaves
        // the high pass.
        secondOrder(g, k, 1.0, -k, -1.0);
        break;
    case CParametricEqIf::kEqBandPass2:
        // The raw band pass peaks at Q; the weight k = 1/Q brings the peak to 1.
        secondOrder(g, k, 0.0, k, 0.0);
        break;
    case CParametricEqIf::kEqNotch2:
        secondOrder(g, k, 1.0, -k, 0.0);
        break;
    case CParametricEqIf::kEqAllPass2:
        secondOrder(g, k, 1.0, -2.0 * k, 0.0);
        break;
    case CParametricEqIf::kEqPeak2: {
        // With a = 2 and q = 1 the damping is 0.5 and m1 is 1.5; the band pass peaks at 2, so the
        // centre gain is 1 + 1.5·2 = 4 = a².
        const double damping = 1.0 / (q * a);
        secondOrder(g, damping, 1.0, damping * (a * a - 1.0), 0.0);
        break;
    }
    case CParametricEqIf::kEqLowShelf2:
        // At 0 Hz the band pass vanishes and the low pass is 1, which leaves 1 + (a² - 1) = a².
        secondOrder(g / std::sqrt(a), k, 1.0, k * (a - 1.0), a * a - 1.0);
        break;
    case CParametricEqIf::kEqHighShelf2:
        secondOrder(g * std::sqrt(a), k, a * a, k * (1.0 - a) * a, 1.0 - a * a);
        break;
    }
    return section;
}

double magnitudeDb(const Biquad &section, double frequency)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency); // e^{-jw}
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = section.b0 + section.b1 * z1 + section.b2 * z2;
    // The leading 1.0 stands for a0, which normalised has divided out.
    const std::complex<double> den = 1.0 + section.a1 * z1 + section.a2 * z2;
    return 20.0 * std::log10(std::abs(num) / std::abs(den));
}

} // namespace dj::fxpack
