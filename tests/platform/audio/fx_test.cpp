// The filter effects: measured frequency response against the cookbook biquad
// response, smooth parameter changes, channel masks, parameter validation and
// numerical robustness.

#include "platform/audio/bass.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/engine/dsp_chain.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace dj::audiolayer {
namespace {

// Runs the filter effects on generated audio and checks what comes out. A factory lambda builds a
// fresh effect, sine blocks pass through it in place, and a least-squares fit turns the settled
// output into a gain in dB, which is compared with the response computed from biquad coefficients.
// Other tests compare output bit for bit with twin effects, listen for clicks through a steep
// high-pass, or feed noise and silence. The last ones drive effects through a DSP chain, from two
// threads, and through the public stream calls. Effects keep filter state between blocks, so
// blocks must be fed in order.
constexpr double kPi = 3.14159265358979323846;
constexpr double kButterworthQ = 0.70710678118654752;
// The generators and the gain calculations share this level, so the dB results do not depend on
// it. kClickBound is absolute, however, and the tone's residue in the click detector scales with
// this value.
constexpr double kAmplitude = 0.5;
constexpr int kBlock = 512;
constexpr double kRates[] = {44100.0, 48000.0};

// A cookbook biquad in direct form: the reference the effects are measured
// against, and the detector filter of the click test.
struct Biquad
{
    // The defaults pass the input through unchanged. There is no a0 field because the coefficients
    // are stored already divided by it.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs, used by run only. Copying a Biquad copies them too, so a
    // filter that has run does not make a fresh copy.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Divides by a0 so that run and gainDb can both take the leading denominator coefficient as 1.
    static Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad f;
        f.b0 = b0 / a0;
        f.b1 = b1 / a0;
        f.b2 = b2 / a0;
        f.a1 = a1 / a0;
        f.a2 = a2 / a0;
        return f;
    }

    static Biquad lowPass(double f0, double rate, double q)
    {
        // w0 is the corner as an angle per sample. For 1000 Hz at 44100 Hz it is 0.1425, and with
        // a Q of 0.7071 alpha becomes about 0.1004.
        const double w0 = 2 * kPi * f0 / rate, cw = std::cos(w0), alpha = std::sin(w0) / (2 * q);
        // At 0 Hz numerator and denominator both sum to 2 - 2cw, so the gain there is exactly 1.
        // At half the sample rate the numerator cancels to zero.
        return normalised((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    }

    static Biquad highPass(double f0, double rate, double q)
    {
        const double w0 = 2 * kPi * f0 / rate, cw = std::cos(w0), alpha = std::sin(w0) / (2 * q);
        // The mirror image of the low-pass: the numerator sums to zero at 0 Hz, and the gain is 1
        // at half the sample rate.
        return normalised((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha);
    }

    static Biquad peaking(double f0, double rate, double q, double gainDb)
    {
        const double w0 = 2 * kPi * f0 / rate, cw = std::cos(w0), alpha = std::sin(w0) / (2 * q);
        // The divisor is 40 and not 20 because a enters twice, multiplying alpha above and
        // dividing it below, so the gain at the center is a squared. For -15 dB a is 0.4217 and
        // its square 0.1778, which is -15 dB.
        const double a = std::pow(10.0, gainDb / 40);
        return normalised(1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
    }

    double gainDb(double f, double rate) const
    {
        // Evaluates the transfer function on the unit circle, with z1 standing for a delay of one
        // sample. It reads the coefficients only, so it neither needs nor disturbs the running
        // state.
        const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / rate);
        const std::complex<double> z2 = z1 * z1;
        return 20 * std::log10(std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
    }

    double run(double x)
    {
        // The output is computed before the history moves, and each older value is overwritten
        // before the newer one. Swapping those assignments would put the same sample in both
        // slots.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The Q of a band of the given width, found from its definition: the lower
// band edge center * 2^(-octaves/2) of a peaking filter gets half its gain in dB.
double qOfBandwidth(double octaves, double center, double rate)
{
    // For one octave around 1000 Hz the edge is 707.1 Hz. With alpha scaled as in peaking, the
    // half-gain edges do not move with the gain, so the Q found with a trial gain of -12 dB also
    // holds for bands of -15 or +12 dB.
    const double edge = center * std::exp2(-octaves / 2);
    // The bisection runs over the logarithm of Q, from 0.001 to 1000. A hundred halvings of an
    // interval 13.8 wide go beyond double precision, so no convergence test is needed.
    double lo = std::log(1e-3), hi = std::log(1e3);
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        // A wider band (lower Q) cuts deeper at the edge.
        if (Biquad::peaking(center, rate, std::exp(mid), -12).gainDb(edge, rate) < -6)
            lo = mid;
        else
            hi = mid;
    }
    return std::exp((lo + hi) / 2);
}

// Builds a record from arguments in a handier order than the fields: Q comes before bandwidth here
// but after it in the record, and the third field is fixed at zero. The default Q of 0.1 is
// expected to act as a Butterworth filter.
BASS_BFX_BQF bqf(int filter, float center, float q = 0.1f, float bandwidth = 0, float slope = 0,
                 int channels = BASS_BFX_CHANALL)
{
    return {filter, center, 0.0f, bandwidth, q, slope, channels};
}

// The argument order differs from the field order here too. With q left at 0 the width in octaves
// defines the band; with a positive q the response test expects q to win.
BASS_BFX_PEAKEQ band(int index, float center, float octaves, float gain, float q = 0,
                     int channels = BASS_BFX_CHANALL)
{
    return {index, octaves, q, center, gain, channels};
}

// Uses EXPECT because ASSERT works only in functions that return void. The null check comes first,
// so a failed creation is recorded without calling through an empty pointer.
std::unique_ptr<FxProcessor> makeBqf(double rate, const BASS_BFX_BQF &params, int chans = 1)
{
    auto fx = createFx(BASS_FX_BFX_BQF, DWORD(rate), DWORD(chans));
    EXPECT_TRUE(fx && fx->setParameters(&params));
    return fx;
}

// Each entry is set on the same instance, and its band index picks the slot. Entries with
// different indices therefore act together, one after another on the signal.
std::unique_ptr<FxProcessor> makePeakEq(double rate, const std::vector<BASS_BFX_PEAKEQ> &bands, int chans = 1)
{
    auto fx = createFx(BASS_FX_BFX_PEAKEQ, DWORD(rate), DWORD(chans));
    for (const auto &b : bands)
        EXPECT_TRUE(fx && fx->setParameters(&b));
    return fx;
}

using FxFactory = std::function<std::unique_ptr<FxProcessor>()>;

// Least-squares fit of a sine of known frequency to samples of a signal: its
// amplitude, free of the error an RMS over a fractional period would have.
class SineFit
{
public:
    explicit SineFit(double radiansPerSample)
        : m_w(radiansPerSample)
    {
    }

    // Gathers the sums of the normal equations for value = a * sin + b * cos. Because both phases
    // are fitted, the starting index is free, but indices must follow the samples one for one.
    void add(long index, double value)
    {
        const double s = std::sin(m_w * index), c = std::cos(m_w * index);
        m_ss += s * s;
        m_sc += s * c;
        m_cc += c * c;
        m_xs += value * s;
        m_xc += value * c;
    }

    double gainDb(double inputAmplitude) const
    {
        // Solves the two equations by Cramer's rule. The determinant is zero without samples, so
        // add must have run over a good stretch of signal first.
        const double det = m_ss * m_cc - m_sc * m_sc;
        const double a = (m_xs * m_cc - m_xc * m_sc) / det;
        const double b = (m_xc * m_ss - m_xs * m_sc) / det;
        // The hypotenuse removes whatever phase shift the filter added. For example a = 0.3 and b
        // = 0.4 give an amplitude of 0.5, which is 0 dB for an input of 0.5.
        return 20 * std::log10(std::hypot(a, b) / inputAmplitude);
    }

private:
    double m_w;
    double m_ss = 0, m_sc = 0, m_cc = 0, m_xs = 0, m_xc = 0;
};

// Gain in dB of a steady sine through a fresh effect, measured once the
// filter has settled.
double measureGainDb(const FxFactory &make, double rate, double frequency)
{
    // A new effect for each frequency keeps the ringing of the previous tone out of the
    // measurement.
    auto fx = make();
    // At 44100 Hz the first 17640 samples are thrown away and the next 8820 are fitted. That
    // window holds four periods of the lowest sweep tone, 20 Hz.
    const int settle = int(rate * 0.4);
    const int total = settle + int(rate * 0.2);
    const double w = 2 * kPi * frequency / rate;
    SineFit fit(w);
    std::vector<float> block(kBlock);
    for (int start = 0; start < total; start += kBlock) {
        // The total need not be a multiple of the block size: 26460 samples end in a block of 348
        // frames.
        const int frames = std::min(kBlock, total - start);
        for (int i = 0; i < frames; ++i)
            block[i] = float(kAmplitude * std::sin(w * (start + i)));
        // The effect works in place, so the block holds input before this call and output after
        // it.
        fx->process(block.data(), frames, 1);
        for (int i = 0; i < frames; ++i) {
            if (start + i >= settle)
                fit.add(start + i, block[i]);
        }
    }
    return fit.gainDb(kAmplitude);
}

// A stepped sine sweep: sixth-octave steps from 20 Hz to 20 kHz.
std::vector<double> sweepFrequencies(double rate)
{
    std::vector<double> result;
    // The steps are multiplied and not added, giving 60 tones of which the last is near 18246 Hz.
    // The limit at 0.47 of the rate would take effect only at rates under about 42.5 kHz; at the
    // two tested rates 20 kHz decides.
    for (double f = 20; f <= std::min(20000.0, rate * 0.47); f *= std::exp2(1.0 / 6))
        result.push_back(f);
    return result;
}

void expectResponse(const FxFactory &make, double rate, const std::function<double(double)> &expectedDb)
{
    for (double f : sweepFrequencies(rate)) {
        const double expected = expectedDb(f);
        const double measured = measureGainDb(make, rate, f);
        // Deep in the stop band a tiny residue means a large error in dB. Below -60 dB the test
        // therefore asks only that the output stays under -50 dB.
        if (expected > -60) {
            EXPECT_NEAR(measured, expected, 0.5) << f << " Hz";
        }
        else
            EXPECT_LT(measured, -50) << f << " Hz, expected " << expected << " dB";
    }
}

// White noise from a seed.
class Noise
{
public:
    Noise()
        : m_state(test::testSeed(12345))
    {
    }

    float next()
    {
        // A 64-bit linear congruential step that relies on unsigned arithmetic wrapping modulo
        // 2^64.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper half of the state, since the low bits of such a generator repeat after
        // short periods. Read as a signed number and divided by 2^31 it lands between -1 and 1; an
        // upper half of 0x40000000 gives 0.5.
        return float(int32_t(m_state >> 32)) / 2147483648.0f;
    }

private:
    uint64_t m_state;
};

TEST(FxFactory, MakesTheTwoFilterTypesOnly)
{
    EXPECT_TRUE(createFx(BASS_FX_BFX_BQF, 44100, 2));
    EXPECT_TRUE(createFx(BASS_FX_BFX_PEAKEQ, 48000, 1));
    // A refusal shows as an empty pointer. These lines cover unknown types, a zero sample rate and
    // zero channels.
    EXPECT_FALSE(createFx(0x10000, 44100, 2));
    EXPECT_FALSE(createFx(0, 44100, 2));
    EXPECT_FALSE(createFx(BASS_FX_BFX_BQF, 0, 2));
    EXPECT_FALSE(createFx(BASS_FX_BFX_PEAKEQ, 44100, 0));
}

// One row of the filter table: the setting under test and the Q its response must match. The name
// ends up in the test name, so it may hold only letters, digits and underscores.
struct BqfCase
{
    const char *name;
    BASS_BFX_BQF params;
    double referenceQ; // 0: the Q of params.fBandwidth octaves
};

// Carries no state of its own. The parameter pairs a sample rate with a row of the table.
class BqfResponse : public ::testing::TestWithParam<std::tuple<double, BqfCase>>
{
};

TEST_P(BqfResponse, MatchesTheCookbookBiquad)
{
    const double rate = std::get<0>(GetParam());
    const BqfCase &c = std::get<1>(GetParam());
    // The 30000 Hz case is compared with a filter at 21609 Hz for a rate of 44100 Hz, and at 23520
    // Hz for 48000 Hz.
    const double center = std::min<double>(c.params.fCenter, rate * 0.49); // the documented clamp
    const double q = c.referenceQ > 0 ? c.referenceQ : qOfBandwidth(c.params.fBandwidth, center, rate);
    // Anything that is not a low-pass is compared with a high-pass, so the table can hold these
    // two types only.
    const Biquad reference = c.params.lFilter == BASS_BFX_BQF_LOWPASS ? Biquad::lowPass(center, rate, q)
                                                                      : Biquad::highPass(center, rate, q);
    expectResponse([&] { return makeBqf(rate, c.params); }, rate,
                   [&](double f) { return reference.gainDb(f, rate); });
}

// The rows also fix which field decides the Q. A Q of 0, 0.1 or 0.5 must give 0.7071, while 3 and
// 1.5 are taken as they are. With Q at 0, a bandwidth or a slope decides; for the slope of 4 the
// cookbook relation without gain is Q = sqrt(S / 2), which gives sqrt(2).
const BqfCase kBqfCases[] = {
    // The deck's settings (Q 0.1) give Butterworth filters.
    {"LowPass1k", bqf(BASS_BFX_BQF_LOWPASS, 1000), kButterworthQ},
    {"LowPass100", bqf(BASS_BFX_BQF_LOWPASS, 100), kButterworthQ},
    {"LowPass15k", bqf(BASS_BFX_BQF_LOWPASS, 15000), kButterworthQ},
    {"LowPassAboveHalfRate", bqf(BASS_BFX_BQF_LOWPASS, 30000), kButterworthQ},
    {"HighPass1k", bqf(BASS_BFX_BQF_HIGHPASS, 1000), kButterworthQ},
    {"HighPass40", bqf(BASS_BFX_BQF_HIGHPASS, 40), kButterworthQ},
    {"HighPass8k", bqf(BASS_BFX_BQF_HIGHPASS, 8000), kButterworthQ},
    {"HighPassQBelowButterworth", bqf(BASS_BFX_BQF_HIGHPASS, 500, 0.5f), kButterworthQ},
    {"LowPassNothingSet", bqf(BASS_BFX_BQF_LOWPASS, 800, 0), kButterworthQ},
    {"LowPassResonant", bqf(BASS_BFX_BQF_LOWPASS, 2000, 3), 3},
    {"HighPassResonant", bqf(BASS_BFX_BQF_HIGHPASS, 250, 1.5f), 1.5},
    {"LowPassBandwidth", bqf(BASS_BFX_BQF_LOWPASS, 3000, 0, 1), 0},
    {"HighPassSlope", bqf(BASS_BFX_BQF_HIGHPASS, 300, 0, 0, 4), std::sqrt(2.0)},
};

// Crosses two rates with thirteen rows into 26 tests. Appending the rate, as in LowPass1k_44100,
// keeps the names unique, which the test framework requires.
INSTANTIATE_TEST_SUITE_P(Fx, BqfResponse, ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kBqfCases)),
                         [](const auto &info) {
                             return std::string(std::get<1>(info.param).name) + "_"
                                 + std::to_string(int(std::get<0>(info.param)));
                         });

// Checks plain numbers and not the reference formulas, so a mistake shared by the effect and
// Biquad would still show up here.
TEST(BqfShape, DeckSettingsCutThreeDecibelsAtTheCornerAndTwelvePerOctave)
{
    for (double rate : kRates) {
        for (double fc : {200.0, 1000.0, 4000.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << fc << " Hz corner");
            const FxFactory lowPass = [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, float(fc))); };
            const FxFactory highPass = [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_HIGHPASS, float(fc))); };
            const double limit = rate * 0.45;

            EXPECT_NEAR(measureGainDb(lowPass, rate, fc), -3.01, 0.05);
            EXPECT_GT(measureGainDb(lowPass, rate, fc / 2), -0.5);
            EXPECT_GT(measureGainDb(lowPass, rate, fc / 10), -0.01);
            // An analogue second-order low-pass is 12.3 dB down here. The digital one falls faster
            // towards half the rate: with a 4000 Hz corner at 44100 Hz it reaches about -13.8 dB,
            // hence the lower bound of -14.5.
            const double octaveAbove = measureGainDb(lowPass, rate, fc * 2);
            EXPECT_LT(octaveAbove, -12.0);
            EXPECT_GT(octaveAbove, -14.5);
            // Ten times the 4000 Hz corner is above half the rate, where no such tone exists, so
            // that corner skips the check. The -39.5 dB is two powers of ten in amplitude with a
            // little slack.
            if (fc * 10 < limit) {
                EXPECT_LT(measureGainDb(lowPass, rate, fc * 10), -39.5);
            }

            EXPECT_NEAR(measureGainDb(highPass, rate, fc), -3.01, 0.05);
            if (fc * 2 < limit) {
                EXPECT_GT(measureGainDb(highPass, rate, fc * 2), -0.5);
            }
            if (fc * 10 < limit) {
                EXPECT_GT(measureGainDb(highPass, rate, fc * 10), -0.01);
            }
            // Below the corner the frequency warping is smaller. The worst case, 4000 Hz at 44100
            // Hz, gives about -12.7 dB, so the window can be tighter than for the low-pass.
            const double octaveBelow = measureGainDb(highPass, rate, fc / 2);
            EXPECT_LT(octaveBelow, -12.0);
            EXPECT_GT(octaveBelow, -13.0);
            EXPECT_LT(measureGainDb(highPass, rate, fc / 10), -39.5);
        }
    }
}

// One row of the equaliser table. All bands of a row go to a single effect, so overlapping bands
// are tested together.
struct PeakCase
{
    const char *name;
    std::vector<BASS_BFX_PEAKEQ> bands;
};

class PeakEqResponse : public ::testing::TestWithParam<std::tuple<double, PeakCase>>
{
};

TEST_P(PeakEqResponse, MatchesTheCookbookPeakingFilters)
{
    const double rate = std::get<0>(GetParam());
    const PeakCase &c = std::get<1>(GetParam());
    std::vector<Biquad> reference;
    // Builds one reference filter per band, taking Q directly when it is set and deriving it from
    // the octaves otherwise.
    for (const auto &b : c.bands) {
        const double q = b.fQ > 0 ? b.fQ : qOfBandwidth(b.fBandwidth, b.fCenter, rate);
        reference.push_back(Biquad::peaking(b.fCenter, rate, q, b.fGain));
    }
    expectResponse([&] { return makePeakEq(rate, c.bands); }, rate, [&](double f) {
        // Bands in series multiply their gains, so their decibels add. In the bass kill the level
        // at 30 Hz is the -15 dB of the first band plus what the 100 Hz band still takes there.
        double db = 0;
        for (const auto &r : reference)
            db += r.gainDb(f, rate);
        return db;
    });
}

// BoostByQ gives a width of zero octaves, so only its Q of 2 can shape the band. The other rows
// leave Q at zero and are shaped by their width.
const PeakCase kPeakCases[] = {
    // The deck's kills: bass (two bands on one instance), mid and treble.
    {"BassKill", {band(0, 30, 2, -15), band(1, 100, 1, -15)}},
    {"MidKill", {band(0, 500, 1, -15), band(1, 1200, 1, -15)}},
    {"TrebleKill", {band(0, 16000, 1.8f, -15)}},
    {"BoostByQ", {band(0, 1000, 0, 6, 2)}},
    {"NarrowBoost", {band(0, 4000, 0.5f, 12)}},
};

INSTANTIATE_TEST_SUITE_P(Fx, PeakEqResponse, ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kPeakCases)),
                         [](const auto &info) {
                             return std::string(std::get<1>(info.param).name) + "_"
                                 + std::to_string(int(std::get<0>(info.param)));
                         });

TEST(PeakEqShape, KillBandsCutFifteenDecibelsWithHalfAtTheBandEdges)
{
    const struct
    {
        float center, octaves;
    } kills[] = {{30, 2}, {100, 1}, {500, 1}, {1200, 1}, {16000, 1.8f}};
    for (double rate : kRates) {
        for (const auto &k : kills) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, " << k.center << " Hz");
            const FxFactory make = [&] { return makePeakEq(rate, {band(0, k.center, k.octaves, -15)}); };
            // The edges lie half the width either side of the center on a logarithmic scale: 30 Hz
            // with two octaves gives 15 and 60 Hz.
            const double lowerEdge = k.center * std::exp2(-k.octaves / 2);
            const double upperEdge = k.center * std::exp2(k.octaves / 2);

            EXPECT_NEAR(measureGainDb(make, rate, k.center), -15, 0.05);
            EXPECT_NEAR(measureGainDb(make, rate, lowerEdge), -7.5, 0.05);
            // The width is matched at the lower edge, and frequency warping shifts the upper one,
            // so that edge gets a wider tolerance and is checked only below a quarter of the rate.
            // The 16 kHz band would have its upper edge near 29.9 kHz, which cannot be measured at
            // all.
            if (upperEdge < rate / 4) {
                EXPECT_NEAR(measureGainDb(make, rate, upperEdge), -7.5, 0.3);
            }
            // Two octaves beyond either edge the band has (almost) let go.
            for (double f : {lowerEdge / 4, upperEdge * 4}) {
                // The bass band asks for 3.75 Hz on its low side, which is less than one period in
                // the 0.2 s measuring window. The high bands ask for tones near or beyond half the
                // rate.
                if (f < 20 || f > rate * 0.45)
                    continue;
                const double gain = measureGainDb(make, rate, f);
                EXPECT_GT(gain, -1.0) << f << " Hz";
                EXPECT_LT(gain, 0.01) << f << " Hz";
            }
        }
    }
}

// Largest output of a steep high-pass (8 kHz, fourth order) over the effect's
// output: a 100 Hz tone leaves nothing there, while a click (any step in the
// signal) rings through it.
class ClickDetector
{
public:
    // Two equal second-order stages, each with its own history, make the fourth-order slope. At
    // 44100 Hz a 100 Hz tone of amplitude 0.5 leaves less than 1e-8 behind them, far under the
    // click bound.
    explicit ClickDetector(double rate)
        : m_stages{Biquad::highPass(8000, rate, kButterworthQ), Biquad::highPass(8000, rate, kButterworthQ)}
    {
    }

    // The filters run on every sample, but the peak is updated only when asked. Callers use this
    // to leave out the transient of the detector's own start.
    void feed(double x, bool measure)
    {
        const double y = m_stages[1].run(m_stages[0].run(x));
        if (measure)
            peak = std::max(peak, std::abs(y));
    }

    double peak = 0;

private:
    Biquad m_stages[2];
};

constexpr double kClickBound = 2e-5; // -94 dB full scale

// A row names an effect type and a function that is called before each block from 0.1 s on. It
// turns the time into a setting, so a row decides alone how the parameters move.
struct SweepCase
{
    const char *name;
    DWORD type;
    // Sets the parameters for time t (seconds) of the run.
    std::function<void(FxProcessor &, double)> update;
};

// A log sweep of a knob between lo and hi: down over 0.4 s, a jump up, a jump
// down, then fast wiggling (2 Hz) across the whole range.
double knob(double t, double lo, double hi)
{
    // Expects a positive lo and times from 0.1 s on, where the value starts at hi. Halfway, at 0.3
    // s, it is the geometric mean: 1150 Hz for a range of 60 to 22049 Hz.
    if (t < 0.5)
        return hi * std::pow(lo / hi, (t - 0.1) / 0.4);
    if (t < 0.8)
        return hi;
    if (t < 1.1)
        return lo;
    // The exponent swings between 0 and 1, so equal times cover equal frequency ratios. It reaches
    // hi at 1.25 s and lo at 1.5 s. At 1.1 s it starts at about 0.35 and not at 0, which adds one
    // more jump.
    return lo * std::pow(hi / lo, 0.5 - 0.5 * std::cos(2 * kPi * 2 * t));
}

class ParameterChanges : public ::testing::TestWithParam<SweepCase>
{
};

TEST_P(ParameterChanges, DoNotClick)
{
    const double rate = 44100;
    const int blockFrames = 64;
    const double w = 2 * kPi * 100 / rate;
    // Created without parameters, so the first 0.1 s passes through an effect that has nothing
    // set.
    auto fx = createFx(GetParam().type, DWORD(rate), 1);
    ClickDetector detector(rate);
    std::vector<float> block(blockFrames);
    for (int start = 0; start < int(rate * 2); start += blockFrames) {
        const double t = start / rate;
        // Audio runs before the first setting: switching the effect on is a change too.
        if (t >= 0.1)
            GetParam().update(*fx, t);
        for (int i = 0; i < blockFrames; ++i)
            block[i] = float(kAmplitude * std::sin(w * (start + i)));
        fx->process(block.data(), blockFrames, 1);
        // Measuring starts at 0.05 s, after the detector has settled but before the first setting
        // at 0.1 s, so the switch-on itself is judged too.
        for (int i = 0; i < blockFrames; ++i)
            detector.feed(block[i], t >= 0.05);
    }
    EXPECT_LT(detector.peak, kClickBound);
}

// The lambdas return void, which is what allows ASSERT inside them. A failed ASSERT leaves only
// the lambda, and the run goes on.
const SweepCase kSweepCases[] = {
    {"LowPassCutoff", BASS_FX_BFX_BQF,
     [](FxProcessor &fx, double t) {
         // The top of the range, 22049 Hz, lies just below half of the 44100 Hz used by the test.
         const auto p = bqf(BASS_BFX_BQF_LOWPASS, float(knob(t, 60, 22049)));
         ASSERT_TRUE(fx.setParameters(&p));
     }},
    {"HighPassCutoff", BASS_FX_BFX_BQF,
     [](FxProcessor &fx, double t) {
         const auto p = bqf(BASS_BFX_BQF_HIGHPASS, float(knob(t, 10, 3000)));
         ASSERT_TRUE(fx.setParameters(&p));
     }},
    {"FilterType", BASS_FX_BFX_BQF,
     [](FxProcessor &fx, double t) {
         // The type flips every 0.2 s. With the corner at 150 Hz the 100 Hz tone loses under 1 dB
         // in the low-pass and nearly 8 dB in the high-pass, so each flip really changes the
         // level.
         const auto p = bqf(int(t * 5) % 2 ? BASS_BFX_BQF_HIGHPASS : BASS_BFX_BQF_LOWPASS, 150);
         ASSERT_TRUE(fx.setParameters(&p));
     }},
    {"PeakGain", BASS_FX_BFX_PEAKEQ,
     [](FxProcessor &fx, double t) {
         // The band sits exactly on the 100 Hz test tone, so each switch, every 0.1 s, moves the
         // tone by the full 15 dB.
         const auto p = band(0, 100, 1, int(t * 10) % 2 ? -15.0f : 0.0f);
         ASSERT_TRUE(fx.setParameters(&p));
     }},
    {"PeakCenter", BASS_FX_BFX_PEAKEQ,
     [](FxProcessor &fx, double t) {
         const auto p = band(0, float(knob(t, 30, 5000)), 1, -15);
         ASSERT_TRUE(fx.setParameters(&p));
     }},
};

INSTANTIATE_TEST_SUITE_P(Fx, ParameterChanges, ::testing::ValuesIn(kSweepCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Guards the click test against a deaf detector. A step of 0.001 on the same tone has to give more
// than five times the bound, or a low peak elsewhere would prove nothing.
TEST(ClickDetector, SeesASmallStep)
{
    const double rate = 44100;
    ClickDetector detector(rate);
    for (int n = 0; n < int(rate); ++n) {
        const double step = n >= int(rate / 2) ? 1e-3 : 0.0;
        detector.feed(kAmplitude * std::sin(2 * kPi * 100 * n / rate) + step, n > int(rate * 0.05));
    }
    EXPECT_GT(detector.peak, 5 * kClickBound);
}

// Keeps the number of channels the effect is made for apart from the number in the buffer, since
// the two may differ. Bit 0 of the mask stands for the first channel.
struct MaskCase
{
    const char *name;
    DWORD type;
    int mask;
    int fxChannels;
    int bufferChannels;
};

class ChannelMask : public ::testing::TestWithParam<MaskCase>
{
};

// Selected channels are filtered exactly as a one-channel effect filters them
// alone; the others pass bit-exact.
TEST_P(ChannelMask, FiltersSelectedChannelsOnly)
{
    const MaskCase &c = GetParam();
    const double rate = 48000;
    auto make = [&](int chans, int mask) -> std::unique_ptr<FxProcessor> {
        if (c.type == BASS_FX_BFX_BQF)
            return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, 700, 0.1f, 0, 0, mask), chans);
        return makePeakEq(rate, {band(0, 700, 1, -15, 0, mask)}, chans);
    };
    auto fx = make(c.fxChannels, c.mask);
    std::vector<std::unique_ptr<FxProcessor>> mono;
    // The mono effects live through all rounds, so their filter history advances in step with the
    // effect under test.
    for (int ch = 0; ch < c.bufferChannels; ++ch)
        mono.push_back(make(1, BASS_BFX_CHANALL));

    Noise noise;
    std::vector<float> block(size_t(kBlock) * c.bufferChannels), input, single(kBlock);
    for (int round = 0; round < 20; ++round) {
        for (float &s : block)
            s = noise.next();
        input = block;
        fx->process(block.data(), kBlock, c.bufferChannels);
        for (int ch = 0; ch < c.bufferChannels; ++ch) {
            // With mask 0b0101 this selects the first and third channels. Channels beyond those
            // the effect was made for count as not selected even when the mask means all. The
            // limit of 32 keeps the shift within the width of the mask.
            const bool selected = ch < c.fxChannels && (c.mask == -1 || (ch < 32 && (c.mask >> ch) & 1));
            // Starts as the untouched input of this channel and is filtered only if the channel is
            // selected. The same comparison below then serves both cases.
            for (int i = 0; i < kBlock; ++i)
                single[i] = input[size_t(i) * c.bufferChannels + ch];
            if (selected)
                mono[ch]->process(single.data(), kBlock, 1);
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ(block[size_t(i) * c.bufferChannels + ch], single[i])
                    << "channel " << ch + 1 << (selected ? " (selected)" : " (not selected)") << ", frame " << i;
        }
    }
}

// The last row sends four channels through an effect made for two, so the third and fourth must
// come out unchanged.
INSTANTIATE_TEST_SUITE_P(Fx, ChannelMask,
                         ::testing::Values(MaskCase{"AllStereo", BASS_FX_BFX_BQF, BASS_BFX_CHANALL, 2, 2},
                                           MaskCase{"FirstAndThird", BASS_FX_BFX_BQF, 0b0101, 4, 4},
                                           MaskCase{"FourthOnly", BASS_FX_BFX_PEAKEQ, 0b1000, 4, 4},
                                           MaskCase{"None", BASS_FX_BFX_PEAKEQ, 0, 2, 2},
                                           MaskCase{"SecondOnly", BASS_FX_BFX_PEAKEQ, 0b10, 2, 2},
                                           MaskCase{"MoreChannelsThanMade", BASS_FX_BFX_BQF, BASS_BFX_CHANALL, 2, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChannelMask, EachPeakBandHasItsOwnMask)
{
    const double rate = 44100;
    // Each band works on one side only. The references hold a single band each, so a band that
    // touched the other side, even by one bit, would fail the exact comparison.
    auto both = makePeakEq(rate, {band(0, 300, 1, -15, 0, 0b01), band(1, 3000, 1, -15, 0, 0b10)}, 2);
    auto left = makePeakEq(rate, {band(0, 300, 1, -15)});
    auto right = makePeakEq(rate, {band(0, 3000, 1, -15)});
    Noise noise;
    std::vector<float> stereo(size_t(kBlock) * 2), l(kBlock), r(kBlock);
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < kBlock; ++i) {
            // Writes one noise value to the interleaved buffer and to its mono copy, so both paths
            // start from identical samples.
            stereo[2 * i] = l[i] = noise.next();
            stereo[2 * i + 1] = r[i] = noise.next();
        }
        both->process(stereo.data(), kBlock, 2);
        left->process(l.data(), kBlock, 1);
        right->process(r.data(), kBlock, 1);
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(stereo[2 * i], l[i]);
            ASSERT_EQ(stereo[2 * i + 1], r[i]);
        }
    }
}

TEST(FxParameters, GetReturnsWhatWasSet)
{
    auto filter = createFx(BASS_FX_BFX_BQF, 44100, 2);
    BASS_BFX_BQF readBqf{};
    EXPECT_FALSE(filter->getParameters(&readBqf)); // nothing set yet
    const BASS_BFX_BQF setBqf{BASS_BFX_BQF_HIGHPASS, 123.5f, 4.0f, 0.0f, 0.1f, 0.0f, 0b10};
    ASSERT_TRUE(filter->setParameters(&setBqf));
    ASSERT_TRUE(filter->getParameters(&readBqf));
    // The whole record is compared byte by byte: the effect has to hand back what it was given,
    // not values it may have derived from it.
    EXPECT_EQ(std::memcmp(&readBqf, &setBqf, sizeof setBqf), 0);

    auto eq = createFx(BASS_FX_BFX_PEAKEQ, 44100, 2);
    const auto band0 = band(0, 30, 2, -15);
    const auto band3 = band(3, 16000, 1.8f, -15, 0, 0b01);
    ASSERT_TRUE(eq->setParameters(&band0));
    ASSERT_TRUE(eq->setParameters(&band3));
    BASS_BFX_PEAKEQ readPeak{};
    // For the equaliser the band index is an input of the read: the caller fills it in to choose
    // the band. The zeroed record further down therefore asks for band 0.
    readPeak.lBand = 3;
    ASSERT_TRUE(eq->getParameters(&readPeak));
    EXPECT_EQ(std::memcmp(&readPeak, &band3, sizeof band3), 0);
    readPeak = {};
    ASSERT_TRUE(eq->getParameters(&readPeak));
    EXPECT_EQ(std::memcmp(&readPeak, &band0, sizeof band0), 0);
    // Band 1 is valid but was not set, while -1 and 16 lie outside the range of bands. All three
    // reads must fail.
    for (int unset : {1, -1, 16}) {
        readPeak.lBand = unset;
        EXPECT_FALSE(eq->getParameters(&readPeak)) << unset;
    }
}

// A refused setting leaves both the stored record and the sound as they were.
TEST(FxParameters, InvalidSettingsAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 44100;
    const auto goodBqf = bqf(BASS_BFX_BQF_LOWPASS, 500);
    // Each record spoils a single field, so an accepted one points straight at the check that let
    // it through. A Q of zero in some rows is valid by itself and means not set.
    const BASS_BFX_BQF badBqfs[] = {
        bqf(BASS_BFX_BQF_LOWPASS, nan),    bqf(BASS_BFX_BQF_LOWPASS, -500), bqf(BASS_BFX_BQF_LOWPASS, 0),
        bqf(BASS_BFX_BQF_LOWPASS, inf),    bqf(BASS_BFX_BQF_LOWPASS, 500, -1),
        bqf(BASS_BFX_BQF_LOWPASS, 500, nan), bqf(BASS_BFX_BQF_LOWPASS, 500, 0, -1),
        bqf(BASS_BFX_BQF_LOWPASS, 500, 0, 0, -2), bqf(BASS_BFX_BQF_LOWPASS, 500, 0, 0, nan),
        bqf(2, 500),                       bqf(-1, 500),
        {BASS_BFX_BQF_LOWPASS, 500, nan, 0, 0.1f, 0, -1},
    };
    const auto goodPeak = band(0, 500, 1, -15);
    // Includes a band with neither width nor Q, which has no defined shape, and a gain of a
    // million dB, which is finite but still out of range.
    const BASS_BFX_PEAKEQ badPeaks[] = {
        band(-1, 500, 1, -15), band(16, 500, 1, -15),  band(0, 500, 0, -15), band(0, -500, 1, -15),
        band(0, 0, 1, -15),    band(0, nan, 1, -15),   band(0, 500, nan, -15), band(0, 500, -1, -15),
        band(0, 500, 1, nan),  band(0, 500, 1, inf),   band(0, 500, 1, 1e6f), band(0, 500, 0, -15, -2),
        band(0, 500, 1, -15, inf),
    };

    // Runs a noise block through both effects and expects the same output.
    auto expectSameSound = [&](FxProcessor &a, FxProcessor &b) {
        // Both effects get the same samples and must match exactly. Their history carries on from
        // one refused setting to the next, so a trace left by an earlier one would show up as
        // well.
        Noise noise;
        std::vector<float> x(kBlock), y(kBlock);
        for (int i = 0; i < kBlock; ++i)
            x[i] = y[i] = noise.next();
        a.process(x.data(), kBlock, 1);
        b.process(y.data(), kBlock, 1);
        EXPECT_EQ(x, y);
    };

    auto filter = makeBqf(rate, goodBqf);
    auto filterTwin = makeBqf(rate, goodBqf);
    for (const auto &bad : badBqfs) {
        SCOPED_TRACE(testing::Message() << "filter " << bad.lFilter << " centre " << bad.fCenter << " Q " << bad.fQ
                                        << " bandwidth " << bad.fBandwidth << " slope " << bad.fS);
        EXPECT_FALSE(filter->setParameters(&bad));
        BASS_BFX_BQF read{};
        ASSERT_TRUE(filter->getParameters(&read));
        EXPECT_EQ(std::memcmp(&read, &goodBqf, sizeof read), 0);
        expectSameSound(*filter, *filterTwin);
    }
    // A null pointer has to be refused like a bad record.
    EXPECT_FALSE(filter->setParameters(nullptr));

    auto eq = makePeakEq(rate, {goodPeak});
    auto eqTwin = makePeakEq(rate, {goodPeak});
    for (const auto &bad : badPeaks) {
        SCOPED_TRACE(testing::Message() << "band " << bad.lBand << " centre " << bad.fCenter << " octaves "
                                        << bad.fBandwidth << " Q " << bad.fQ << " gain " << bad.fGain);
        EXPECT_FALSE(eq->setParameters(&bad));
        // The zeroed record asks for band 0, the one that holds the good setting. It must be
        // intact even after attempts on bands -1 and 16.
        BASS_BFX_PEAKEQ read{};
        ASSERT_TRUE(eq->getParameters(&read));
        EXPECT_EQ(std::memcmp(&read, &goodPeak, sizeof read), 0);
        expectSameSound(*eq, *eqTwin);
    }
    EXPECT_FALSE(eq->setParameters(nullptr));
}

TEST(FxRobustness, UnsetEffectsPassAudioUnchanged)
{
    for (DWORD type : {DWORD(BASS_FX_BFX_BQF), DWORD(BASS_FX_BFX_PEAKEQ)}) {
        auto fx = createFx(type, 44100, 2);
        Noise noise;
        std::vector<float> block(size_t(kBlock) * 2);
        for (float &s : block)
            s = noise.next();
        // The copy has to be taken before processing, which overwrites the block. Equality is
        // exact, so an effect with nothing set may not even round a sample.
        const std::vector<float> input = block;
        fx->process(block.data(), kBlock, 2);
        EXPECT_EQ(block, input) << type;
    }
}

// Extreme settings, and settings jumping between extremes on every block, keep
// the filters stable and their output free of denormal numbers; a NaN in the
// input does not poison the effect for good.
TEST(FxRobustness, StableAtExtremes)
{
    const double rate = 44100;
    // Holds factories and not finished effects, so each setting is built inside the loop, where
    // the trace names it if creation fails. The 1e9 Hz cutoff is meant to be accepted.
    const FxFactory settings[] = {
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, 22049)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, 1e9f)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, 0.001f)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_HIGHPASS, 0.5f)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_HIGHPASS, 11025)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_HIGHPASS, 22000, 8)); },
        [&] { return makePeakEq(rate, {band(0, 20, 12, -15)}); },
        [&] { return makePeakEq(rate, {band(0, 100, 1, -15), band(1, 22049, 0.05f, -15)}); },
        [&] { return makePeakEq(rate, {band(0, 21000, 4, 6)}); },
    };
    for (size_t m = 0; m < std::size(settings); ++m) {
        SCOPED_TRACE(testing::Message() << "setting " << m);
        auto fx = settings[m]();
        Noise noise;
        std::vector<float> block(size_t(kBlock) * 2);
        // Six seconds make 516 blocks: the first 172 carry noise and the rest silence, long enough
        // for a decaying filter state to pass through the denormal range.
        const int blocks = int(rate * 6 / kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (float &s : block)
                s = b < blocks / 3 ? noise.next() : 0.0f;
            if (b == 10)
                block[7] = std::numeric_limits<float>::quiet_NaN();
            fx->process(block.data(), kBlock, 2);
            if (b == 10)
                continue;
            for (float s : block) {
                ASSERT_TRUE(std::isfinite(s)) << "block " << b;
                ASSERT_LE(std::abs(s), 8.0f) << "block " << b;
                // An exact zero is classified separately and passes; only values between zero and
                // the smallest normal float fail.
                ASSERT_NE(std::fpclassify(s), FP_SUBNORMAL) << "block " << b;
            }
        }
    }

    auto jumping = createFx(BASS_FX_BFX_BQF, DWORD(rate), 2);
    Noise noise;
    std::vector<float> block(64 * 2);
    for (int b = 0; b < 4000; ++b) {
        // The choices repeat after 3, 2 and 5 blocks, so all combinations come round every 30
        // blocks. They jump between 1 Hz and 22049 Hz and between a flat and a sharply resonant
        // filter.
        const auto p = bqf(b % 3 ? BASS_BFX_BQF_LOWPASS : BASS_BFX_BQF_HIGHPASS, b % 2 ? 1.0f : 22049.0f,
                           b % 5 ? 0.1f : 20.0f);
        ASSERT_TRUE(jumping->setParameters(&p));
        for (float &s : block)
            s = noise.next();
        jumping->process(block.data(), 64, 2);
        // The bound is far looser than the 8.0 above because a Q of 20 can raise a tone near the
        // corner about twentyfold.
        for (float s : block)
            ASSERT_TRUE(std::isfinite(s) && std::abs(s) < 100.0f) << "block " << b;
    }
}

// With the deck's settings, silence after sound decays to exact zeros instead
// of lingering in denormal numbers.
TEST(FxRobustness, SilenceDecaysToZero)
{
    const double rate = 48000;
    const FxFactory settings[] = {
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_HIGHPASS, 30)); },
        [&] { return makeBqf(rate, bqf(BASS_BFX_BQF_LOWPASS, 1000)); },
        [&] { return makePeakEq(rate, {band(0, 30, 2, -15), band(1, 100, 1, -15)}); },
        [&] { return makePeakEq(rate, {band(0, 500, 1, -15), band(1, 1200, 1, -15)}); },
        [&] { return makePeakEq(rate, {band(0, 16000, 1.8f, -15)}); },
    };
    for (size_t m = 0; m < std::size(settings); ++m) {
        auto fx = settings[m]();
        Noise noise;
        std::vector<float> block(size_t(kBlock) * 2);
        // Four seconds make 375 blocks. Twenty carry noise, which leaves about 3.8 s of silence
        // for the filters to run down.
        const int blocks = int(rate * 4 / kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (float &s : block)
                s = b < 20 ? noise.next() : 0.0f;
            fx->process(block.data(), kBlock, 2);
        }
        // Only the last block is examined, since the decay itself may take as long as it needs up
        // to that point. The comparison with zero is exact.
        for (float s : block)
            ASSERT_EQ(s, 0.0f) << "setting " << m;
    }
}

// A stage that counts its blocks and, after a block of sound, rings for a
// number of blocks at a low level.
class RingingStage : public DspProcessor
{
public:
    RingingStage(bool rests, int tailBlocks) : m_rests(rests), m_tailBlocks(tailBlocks) {}

    void process(float *buffer, int frames, int chans) override
    {
        // Counted before anything else, so the number tells how often the chain called this stage,
        // whatever the block held.
        ++blocks;
        const size_t samples = size_t(frames) * size_t(chans);
        // Sound passes through unchanged and rearms the tail. Silence then becomes a low constant
        // level for the given number of blocks, which the next stage in the chain receives as
        // sound. With a tail of 0 a silent block stays silent.
        if (std::any_of(buffer, buffer + samples, [](float s) { return s != 0.0f; })) {
            m_ringing = m_tailBlocks;
        } else if (m_ringing > 0) {
            --m_ringing;
            std::fill_n(buffer, samples, 0.01f);
        }
    }
    // This answer is what sets the resting stages apart from the user DSP in the test.
    bool restsOnSilence() const override { return m_rests; }

    int blocks = 0;

private:
    const bool m_rests;
    const int m_tailBlocks;
    int m_ringing = 0;
};

// Built-in effects rest while silence comes in once their tail has rung out;
// user DSPs see every block.
TEST(DspChainRest, AStageThatRestsSkipsSilenceAfterItsTailAndWakesForSound)
{
    DspChain chain;
    auto ringing = std::make_unique<RingingStage>(true, 3);
    auto follower = std::make_unique<RingingStage>(true, 0); // gets the first one's tail
    auto user = std::make_unique<RingingStage>(false, 0);
    // The raw pointers are taken before ownership moves into the chain. They stay usable because
    // the chain outlives the checks.
    RingingStage *stages[] = {ringing.get(), follower.get(), user.get()};
    // The falling numbers 3, 2, 1 put the ringing stage first. The follower has to come after it,
    // or it would not receive the tail.
    chain.add(std::move(ringing), 3, 1);
    chain.add(std::move(follower), 2, 1);
    chain.add(std::move(user), 1, 1);
    const auto run = [&](bool sound, int blocks) {
        std::vector<float> block(size_t(kBlock) * 2);
        for (int b = 0; b < blocks; ++b) {
            std::fill(block.begin(), block.end(), sound ? 0.5f : 0.0f);
            chain.run(block.data(), kBlock, 2);
        }
    };
    run(true, 1);
    run(false, 20);
    // The sound, its three blocks of tail and the first silent block out.
    EXPECT_EQ(stages[0]->blocks, 5);
    // The follower has no tail of its own, yet it runs as often as the first stage: it hears the
    // sound and three blocks of tail, then one silent block.
    EXPECT_EQ(stages[1]->blocks, 5);
    // The stage that does not rest sees the sound and all twenty silent blocks.
    EXPECT_EQ(stages[2]->blocks, 21);
    run(true, 2);
    // Both resting stages must run for each of the two new blocks of sound, including the first
    // one that wakes them: 5 + 2 = 7.
    EXPECT_EQ(stages[0]->blocks, 7);
    EXPECT_EQ(stages[1]->blocks, 7);
    // A stage that rests on silence: the deck's filters and equaliser.
    EXPECT_TRUE(createFx(BASS_FX_BFX_BQF, 44100, 2)->restsOnSilence());
    EXPECT_TRUE(createFx(BASS_FX_BFX_PEAKEQ, 44100, 2)->restsOnSilence());
}

// The control thread sets parameters while the audio thread runs the effect
// (a ThreadSanitizer build checks the hand-over).
TEST(FxThreads, ParametersChangeWhileAudioRuns)
{
    const double rate = 48000;
    auto filter = createFx(BASS_FX_BFX_BQF, DWORD(rate), 2);
    auto eq = createFx(BASS_FX_BFX_PEAKEQ, DWORD(rate), 2);
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < 3000; ++i) {
            // The remainders keep each setting valid: the type is 0 or 1, the corner 20 to 20019
            // Hz, below half the rate, and Q 0.1 to 6.1. A refusal here is therefore a real
            // failure.
            const auto p = bqf(i % 2, float(20 + (i * 37) % 20000), 0.1f + (i % 7));
            const auto b = band(i % 3, float(30 + (i * 53) % 16000), 0.5f + (i % 4), -15);
            EXPECT_TRUE(filter->setParameters(&p));
            EXPECT_TRUE(eq->setParameters(&b));
            BASS_BFX_BQF read{};
            EXPECT_TRUE(filter->getParameters(&read));
        }
        done = true;
    });
    Noise noise;
    std::vector<float> block(128 * 2);
    // The result is gathered in a flag and checked after the join. An ASSERT in the loop could
    // leave the test while the thread is still joinable, which ends the program.
    bool finite = true;
    // Runs until the control thread has finished and at least 500 blocks are done, so the two
    // overlap for the whole run of settings.
    for (int b = 0; !done || b < 500; ++b) {
        for (float &s : block)
            s = noise.next();
        filter->process(block.data(), 128, 2);
        eq->process(block.data(), 128, 2);
        for (float s : block)
            finite = finite && std::isfinite(s);
    }
    control.join();
    EXPECT_TRUE(finite);
}

// A stereo stream procedure giving the same sine on both channels.
struct SineSource
{
    // The running index keeps the phase continuous from one request to the next, also across
    // separate readings of the same stream.
    double radiansPerSample;
    long index = 0;
};

DWORD sineProc(HSTREAM, void *buffer, DWORD length, void *user)
{
    auto *source = static_cast<SineSource *>(user);
    auto *out = static_cast<float *>(buffer);
    // The length is in bytes, with two floats per frame: 4096 bytes make 512 frames. The return
    // value converts back to bytes.
    const DWORD frames = length / (2 * sizeof(float));
    for (DWORD i = 0; i < frames; ++i) {
        out[2 * i] = out[2 * i + 1] = float(kAmplitude * std::sin(source->radiansPerSample * source->index++));
    }
    return frames * 2 * sizeof(float);
}

// Reads half a second from a stereo decoding stream and returns the gain of
// each channel over the last quarter second.
std::array<double, 2> readGainsDb(HSTREAM stream, double radiansPerSample, double rate)
{
    // One fit per channel, so an effect that works on one side only can be told apart from one
    // that works on both.
    std::array<SineFit, 2> fits{SineFit(radiansPerSample), SineFit(radiansPerSample)};
    std::vector<float> block(size_t(kBlock) * 2);
    const long total = long(rate / 2);
    for (long done = 0; done < total; done += kBlock) {
        const DWORD bytes = DWORD(block.size() * sizeof(float));
        // The flag for float samples shares the argument with the byte count. Getting fewer bytes
        // than asked for counts as a failure.
        EXPECT_EQ(BASS_ChannelGetData(stream, block.data(), bytes | BASS_DATA_FLOAT), bytes);
        // The condition ends the loop at once if a block starts before the halfway mark. At 44100
        // Hz the mark is 11025, so fitting starts with the block at 11264. Skipping the first half
        // also gives an effect just added or removed time to settle.
        for (int i = 0; i < kBlock && done + i >= total / 2; ++i) {
            fits[0].add(done + i, block[2 * i]);
            fits[1].add(done + i, block[2 * i + 1]);
        }
    }
    return {fits[0].gainDb(kAmplitude), fits[1].gainDb(kAmplitude)};
}

TEST(FxThroughApi, ChannelEffectsFilterWhatIsRead)
{
    const double rate = 44100;
    BASS_Init(0, DWORD(rate), 0, nullptr, nullptr); // already initialised is fine
    ASSERT_TRUE(BASS_SetDevice(0));
    // The stream holds a pointer to this local, so it must live until the stream is freed at the
    // end of the test. The 4000 Hz tone lies two octaves above the low-pass corner used below.
    SineSource source{2 * kPi * 4000 / rate};
    // A decoding stream is not played; its data is made when the test reads it, so the test
    // decides when the effects run.
    const HSTREAM stream = BASS_StreamCreate(DWORD(rate), 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &sineProc, &source);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelSetFX(stream, 0x12345, 1000), 0u);

    const HFX filter = BASS_ChannelSetFX(stream, BASS_FX_BFX_BQF, 1000);
    ASSERT_NE(filter, 0u);
    // The mask selects the left channel only. The right one serves as a control that must stay at
    // 0 dB.
    const auto leftLowPass = bqf(BASS_BFX_BQF_LOWPASS, 1000, 0.1f, 0, 0, 0b01);
    ASSERT_TRUE(BASS_FXSetParameters(filter, &leftLowPass));
    BASS_BFX_BQF read{};
    ASSERT_TRUE(BASS_FXGetParameters(filter, &read));
    EXPECT_EQ(std::memcmp(&read, &leftLowPass, sizeof read), 0);
    const auto invalid = bqf(BASS_BFX_BQF_LOWPASS, -1000);
    EXPECT_FALSE(BASS_FXSetParameters(filter, &invalid));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    const double w = source.radiansPerSample;
    // Comes to about -24.5 dB: two octaves at 12 dB each and a little more from frequency warping.
    const double lowPassDb = Biquad::lowPass(1000, rate, kButterworthQ).gainDb(4000, rate);
    auto gains = readGainsDb(stream, w, rate);
    EXPECT_NEAR(gains[0], lowPassDb, 0.1);
    EXPECT_NEAR(gains[1], 0, 0.01);

    const HFX kill = BASS_ChannelSetFX(stream, BASS_FX_BFX_PEAKEQ, 1000);
    ASSERT_NE(kill, 0u);
    const auto killBand = band(0, 4000, 1, -15);
    ASSERT_TRUE(BASS_FXSetParameters(kill, &killBand));
    // Both effects are now on the stream. On the left their decibels add up; on the right only the
    // kill band acts, at its center.
    gains = readGainsDb(stream, w, rate);
    EXPECT_NEAR(gains[0], lowPassDb - 15, 0.1);
    EXPECT_NEAR(gains[1], -15, 0.1);

    ASSERT_TRUE(BASS_ChannelRemoveFX(stream, filter));
    gains = readGainsDb(stream, w, rate);
    // With the low-pass gone the left side must return to the level of the kill band alone, which
    // shows that removing one effect leaves the other working.
    EXPECT_NEAR(gains[0], -15, 0.1);
    EXPECT_NEAR(gains[1], -15, 0.1);

    ASSERT_TRUE(BASS_ChannelRemoveFX(stream, kill));
    // After removal the handle must be refused, even with parameters that were accepted before.
    EXPECT_FALSE(BASS_FXSetParameters(kill, &killBand));
    gains = readGainsDb(stream, w, rate);
    EXPECT_NEAR(gains[0], 0, 0.01);
    EXPECT_NEAR(gains[1], 0, 0.01);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

} // namespace
} // namespace dj::audiolayer
