// The half-band designer against the elliptic theory it comes from, and the
// running filters measured on sines.

#include "audio/deck/half_band.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dj::audio {
namespace {

constexpr double kPi = 3.141592653589793;

// The deck's design: one coefficient, transition band 0.1 of the higher rate.
constexpr double kTransition = 0.1;

double deckCoefficient()
{
    double a = 0.0;
    halfBandCoefsForCount(&a, 1, kTransition);
    return a;
}

// The complete elliptic integral of the first kind, by the arithmetic-geometric mean.
double ellipticK(double modulus)
{
    double a = 1.0;
    double b = std::sqrt(1.0 - modulus * modulus);
    while (std::abs(a - b) > 1e-15) {
        const double next = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = next;
    }
    return kPi / (2.0 * a);
}

// Amplitude and phase of the component at frequency f (cycles per sample)
// from sample `from` on: a projection over a whole number of cycles.
struct Tone
{
    double amplitude;
    double phase; // of sin(2 pi f n + phase)
};

Tone measure(const std::vector<float> &x, double f, size_t from)
{
    const double cycles = std::floor(double(x.size() - from) * f);
    const size_t end = from + size_t(cycles / f);
    double s = 0.0, c = 0.0;
    for (size_t n = from; n < end; ++n) {
        s += x[n] * std::sin(2.0 * kPi * f * double(n));
        c += x[n] * std::cos(2.0 * kPi * f * double(n));
    }
    const double scale = 2.0 / double(end - from);
    return {std::hypot(s, c) * scale, std::atan2(c, s)};
}

std::vector<float> sine(double f, size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float(std::sin(2.0 * kPi * f * double(i)));
    return x;
}

std::vector<float> upsample(const std::vector<float> &x, double a)
{
    HalfBandSection section{float(a)};
    std::vector<float> out(x.size() * 2);
    for (size_t i = 0; i < x.size(); ++i)
        section.upsample(x[i], &out[2 * i]);
    return out;
}

std::vector<float> downsample(const std::vector<float> &x, double a)
{
    HalfBandSection section{float(a)};
    std::vector<float> out(x.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = section.downsample(x[2 * i], x[2 * i + 1]);
    return out;
}

double dB(double ratio)
{
    return 20.0 * std::log10(ratio);
}

TEST(HalfBandDesign, DeckDesignIsOneStableCoefficient)
{
    double first = -1.0;
    const double last = halfBandCoefsForCount(&first, 1, kTransition);
    EXPECT_GT(first, 0.0);
    EXPECT_LT(first, 1.0);
    EXPECT_EQ(last, first);
    EXPECT_EQ(deckCoefficient(), first);
    EXPECT_EQ(halfBandCoefsForCount(nullptr, 0, kTransition), 0.0);
}

// q is the nome of the elliptic modulus k, exp(-pi K(k') / K(k)), to the
// precision of its four-term series (the next term is below 2e-12 here).
TEST(HalfBandDesign, TransitionParametersAreTheEllipticNome)
{
    for (double transition : {0.01, 0.05, 0.1, 0.2, 0.3, 0.45}) {
        SCOPED_TRACE(transition);
        double k = 0.0, q = 0.0;
        halfBandTransition(transition, k, q);
        const double t = std::tan((1.0 - 2.0 * transition) * kPi / 4.0);
        EXPECT_DOUBLE_EQ(k, t * t);
        const double nome = std::exp(-kPi * ellipticK(std::sqrt(1.0 - k * k)) / ellipticK(k));
        EXPECT_NEAR(q, nome, 2e-12);
    }
}

// Each design is the smallest reaching its own attenuation: a little less
// asks for the same count, a little more for the next one. Coefficients lie
// strictly between 0 and 1, in rising order.
TEST(HalfBandDesign, CountsAndAttenuationsAgree)
{
    for (double transition : {0.02, 0.1, 0.25}) {
        double previous = 0.0;
        for (int count = 1; count <= 6; ++count) {
            SCOPED_TRACE(testing::Message() << "transition " << transition << ", count " << count);
            const double attenuation = halfBandAttenuationForCount(count, transition);
            EXPECT_GT(attenuation, previous);
            previous = attenuation;
            EXPECT_EQ(halfBandCountForAttenuation(attenuation - 1e-6, transition), count);
            EXPECT_EQ(halfBandCountForAttenuation(attenuation + 1e-6, transition), count + 1);

            double byCount[6] = {};
            double byAttenuation[6] = {};
            halfBandCoefsForCount(byCount, count, transition);
            EXPECT_EQ(halfBandCoefsForAttenuation(byAttenuation, 6, attenuation - 1e-6, transition), count);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(byAttenuation[i], byCount[i]) << i;
                EXPECT_GT(byCount[i], i == 0 ? 0.0 : byCount[i - 1]) << i;
                EXPECT_LT(byCount[i], 1.0) << i;
            }
        }
    }
}

TEST(HalfBandDesign, OrderIsOddAndAtLeastThree)
{
    double k = 0.0, q = 0.0;
    halfBandTransition(kTransition, k, q);
    // Attenuations a design of order 1 or 2 would reach, or none at all.
    for (double attenuation : {-20.0, 0.0, 1e-9, 0.5, 3.0, halfBandAttenuation(q, 2)})
        EXPECT_EQ(halfBandOrderForAttenuation(attenuation, q), 3) << attenuation;
    int previous = 3;
    for (double attenuation = 0.0; attenuation <= 200.0; attenuation += 0.25) {
        const int order = halfBandOrderForAttenuation(attenuation, q);
        ASSERT_EQ(order % 2, 1) << attenuation;
        ASSERT_GE(order, previous) << attenuation;
        EXPECT_GE(halfBandAttenuation(q, order), attenuation - 1e-9) << attenuation;
        previous = order;
    }
}

TEST(HalfBandDesign, IntPowRepeatsTheMultiplication)
{
    EXPECT_EQ(intPow(3.0, 0), 1.0);
    EXPECT_EQ(intPow(0.0, 0), 1.0);
    EXPECT_EQ(intPow(-2.0, 5), -32.0);
    EXPECT_EQ(intPow(2.0, 62), 4611686018427387904.0);
    EXPECT_NEAR(intPow(0.9, 37), std::pow(0.9, 37), 1e-15);
}

// The series are theta functions: the numerator's terms vanish fast for a
// small q, leaving its first term, and the denominator's start at -q cos(...).
TEST(HalfBandDesign, SeriesReduceToTheirLeadingTerms)
{
    EXPECT_DOUBLE_EQ(halfBandSeriesNum(0.0, 3, 1), std::sin(kPi / 3.0));
    EXPECT_EQ(halfBandSeriesDen(0.0, 3, 1), 0.0);
    const double q = 1e-3;
    EXPECT_NEAR(halfBandSeriesNum(q, 5, 2), std::sin(2.0 * kPi / 5.0) - q * q * std::sin(6.0 * kPi / 5.0), 1e-15);
    EXPECT_NEAR(halfBandSeriesDen(q, 5, 2), -q * std::cos(4.0 * kPi / 5.0) + intPow(q, 4) * std::cos(8.0 * kPi / 5.0),
                1e-18);
}

TEST(HalfBandDelays, GroupDelayOfNoSectionIsZero)
{
    EXPECT_EQ(halfBandGroupDelay(nullptr, 0, 0.1, 0), 0.0);
    EXPECT_EQ(halfBandGroupDelay(nullptr, 0, 0.3, 1), 0.0);
}

TEST(HalfBandDelays, GroupDelayAddsTheSections)
{
    double coefs[3] = {};
    halfBandCoefsForCount(coefs, 3, kTransition);
    for (double f : {0.0, 0.1, 0.2, 0.4}) {
        for (int phase : {0, 1}) {
            const double sum = halfBandSectionGroupDelay(coefs[0], f, phase)
                + halfBandSectionGroupDelay(coefs[1], f, phase) + halfBandSectionGroupDelay(coefs[2], f, phase);
            EXPECT_DOUBLE_EQ(halfBandGroupDelay(coefs, 3, f, phase), sum);
        }
        // The second phase is the first a quarter of the rate further on.
        EXPECT_NEAR(halfBandSectionGroupDelay(coefs[1], f, 1), halfBandSectionGroupDelay(coefs[1], f + 0.25, 0), 1e-12);
    }
}

// The phase delay of the running section, measured on sines, is the
// formula's; a = 0 is a plain one-sample delay at every frequency.
TEST(HalfBandDelays, PhaseDelayIsWhatTheSectionDoes)
{
    for (double a : {0.0, 0.3, deckCoefficient(), 0.9}) {
        for (double f : {0.01, 0.05, 0.13, 0.25, 0.37, 0.45}) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", f " << f);
            HalfBandSection section{float(a)};
            std::vector<float> in = sine(f, 20000);
            std::vector<float> out(in.size());
            for (size_t n = 0; n < in.size(); ++n)
                out[n] = section.allPass(in[n]);
            const Tone tone = measure(out, f, 2000);
            EXPECT_NEAR(tone.amplitude, 1.0, 1e-3);
            double lag = -tone.phase;
            if (lag < 0.0)
                lag += 2.0 * kPi;
            EXPECT_NEAR(halfBandSectionPhaseDelay(a, f), lag / (2.0 * kPi * f), 1e-4 / f);
        }
        EXPECT_DOUBLE_EQ(halfBandSectionPhaseDelay(a, 0.0), (1.0 - a) / (1.0 + a));
    }
    for (double f : {0.01, 0.2, 0.49})
        EXPECT_NEAR(halfBandSectionPhaseDelay(0.0, f), 1.0, 1e-12) << f;
}

// The group delay (in samples of the higher rate, for the section in z^2) is
// the slope of the unit section's phase at twice the frequency.
TEST(HalfBandDelays, GroupDelayIsTheSlopeOfThePhase)
{
    const double a = deckCoefficient();
    const auto phase = [a](double f) { return 2.0 * kPi * f * halfBandSectionPhaseDelay(a, f); };
    for (double f : {0.02, 0.1, 0.2, 0.3, 0.4}) {
        const double h = 1e-6;
        const double slope = (phase(f + h) - phase(f - h)) / (2.0 * kPi * 2.0 * h);
        EXPECT_NEAR(halfBandSectionGroupDelay(a, f / 2.0, 0), 2.0 * slope, 1e-6) << f;
    }
}

TEST(HalfBandFilters, ConstantInputSettlesToItself)
{
    const float a = float(deckCoefficient());
    HalfBandSection up{a};
    HalfBandSection down{a};
    float pair[2] = {};
    float decimated = 0.0f;
    for (int i = 0; i < 200; ++i) {
        up.upsample(1.0f, pair);
        decimated = down.downsample(1.0f, 1.0f);
    }
    EXPECT_NEAR(pair[0], 1.0f, 1e-6f);
    EXPECT_EQ(pair[1], 1.0f);
    EXPECT_NEAR(decimated, 1.0f, 1e-6f);

    // Settled on a value, they give it from the first sample on.
    HalfBandSection settledUp{a};
    HalfBandSection settledDown{a};
    settledUp.settle(-0.25f);
    settledDown.settle(-0.25f);
    settledUp.upsample(-0.25f, pair);
    EXPECT_EQ(pair[0], -0.25f);
    EXPECT_EQ(pair[1], -0.25f);
    EXPECT_EQ(settledDown.downsample(-0.25f, -0.25f), -0.25f);
}

// The upsampler's image of a tone in the pass band (at 0.5 minus the tone, in
// the stop band) stays below the design's attenuation; the closed form is the
// leading term of the elliptic series and the design falls 0.05 dB short of
// it at the stop band's edge, hence 0.1 dB of margin. There the filter does
// reach it: the design is tight. Up then down, the pass band is flat.
TEST(HalfBandFilters, ResponseMeetsTheDesign)
{
    const double a = deckCoefficient();
    const double attenuation = halfBandAttenuationForCount(1, kTransition);
    const double passEdge = 0.25 - kTransition / 2.0; // of the higher rate
    double worstImage = -1000.0;
    for (double f = 0.005; f <= passEdge + 1e-9; f += 0.005) { // tone at the higher rate
        SCOPED_TRACE(f);
        const std::vector<float> in = sine(2.0 * f, 40000);
        const std::vector<float> up = upsample(in, a);
        const double image = dB(measure(up, 0.5 - f, 4000).amplitude / measure(up, f, 4000).amplitude);
        EXPECT_LT(image, -(attenuation - 0.1));
        worstImage = std::max(worstImage, image);

        const Tone back = measure(downsample(up, a), 2.0 * f, 2000);
        EXPECT_NEAR(dB(back.amplitude), 0.0, 0.1);
    }
    EXPECT_NEAR(worstImage, -attenuation, 0.1);
}

} // namespace
} // namespace dj::audio
