// The dynamics unit: the gain law of the compressor and the expander, the
// limiter's ceiling for loud noise and bursts whatever its attack and
// look-ahead, the smooth ramp look-ahead gives, channel link, the noise gate,
// the post gain, the look-ahead delay in frames, bypass and reset.

#include "tests/platform/fxpack/unit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace dj::test_fxpack;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

struct Settings
{
    int mode = CDynamicsIf::kDynCompressor;
    float threshold = 0.0f;
    float ratio = 2.0f;
    float attack = 0.001f;
    float release = 0.1f;
    float gain = 0.0f;
    float lookAhead = 0.0f;
    bool linked = false;
};

DynamicsUnit configured(const Settings &s, float rate = kRate, int channels = 2)
{
    DynamicsUnit unit = makeDynamics(rate, channels);
    EXPECT_EQ(unit->setMode(s.mode), kFxNoError);
    EXPECT_EQ(unit->setChannelLink(s.linked), kFxNoError);
    const float values[CDynamicsIf::kNumDynParams] = {s.threshold, s.ratio, s.attack,
                                                      s.release,   s.gain,  s.lookAhead};
    for (int i = 0; i < CDynamicsIf::kNumDynParams; ++i)
        EXPECT_EQ(unit->setParam(i, values[i]), kFxNoError) << "parameter " << i;
    return unit;
}

void run(CDynamicsIf &unit, Planes &signal)
{
    processInBlocks(signal, kBlock, [&](float **p, int n) { return unit.process(p, nullptr, p, n); });
}

// The output peak over the last 0.2 s of a second of a 1 kHz sine at `levelDb`.
double steadyPeakDb(const Settings &s, double levelDb)
{
    const DynamicsUnit unit = configured(s);
    Planes signal = Planes::generated(2, int(kRate), sine(1000.0, kRate, fromDb(levelDb)));
    run(*unit, signal);
    return toDb(peakFrom(signal[0], int(kRate) - int(kRate) / 5));
}

struct LawCase
{
    int mode;
    float threshold;
    float ratio;
    double levelDb; // of the input sine's peak
    double expectedDb;
};

TEST(DynamicsGainLaw, ASineIsReducedAsTheRatioSays)
{
    const LawCase cases[] = {
        // Compressor: above the threshold, T + (in - T) / ratio.
        {CDynamicsIf::kDynCompressor, -20, 2, -10, -15},
        {CDynamicsIf::kDynCompressor, -30, 4, -10, -25},
        {CDynamicsIf::kDynCompressor, -12, 10, 8, -10},
        {CDynamicsIf::kDynCompressor, -40, 100, -20, -39.8},
        {CDynamicsIf::kDynCompressor, -20, 1, -5, -5},
        // Below it, untouched.
        {CDynamicsIf::kDynCompressor, -20, 4, -26, -26},
        // Expander: below the threshold, T + (in - T) · ratio.
        {CDynamicsIf::kDynExpander, -20, 2, -30, -40},
        {CDynamicsIf::kDynExpander, -10, 1.5f, -22, -28},
        {CDynamicsIf::kDynExpander, -30, 3, -36, -48},
        // Above it, untouched.
        {CDynamicsIf::kDynExpander, -30, 3, -20, -20},
    };
    for (const LawCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", threshold " << c.threshold << ", ratio "
                                        << c.ratio << ", sine at " << c.levelDb << " dB");
        Settings s;
        s.mode = c.mode;
        s.threshold = c.threshold;
        s.ratio = c.ratio;
        EXPECT_NEAR(steadyPeakDb(s, c.levelDb), c.expectedDb, 0.5);
    }
}

TEST(DynamicsGainLaw, TheNoiseGateClosesBelowTheThresholdAndOpensAbove)
{
    Settings s;
    s.mode = CDynamicsIf::kDynNoiseGate;
    s.threshold = -30.0f;
    s.release = 0.01f;
    EXPECT_LT(steadyPeakDb(s, -36.0), -120.0);
    EXPECT_NEAR(steadyPeakDb(s, -24.0), -24.0, 0.05);

    // Quiet, loud, quiet: shut, open within the attack, shut within the release.
    const DynamicsUnit unit = configured(s);
    const int third = int(kRate) / 2;
    Planes signal = Planes::generated(2, 3 * third, [&](int i) {
        const double level = i >= third && i < 2 * third ? fromDb(-20.0) : fromDb(-40.0);
        return level * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
    });
    run(*unit, signal);
    auto peakBetween = [&](int from, int to) {
        double peak = 0.0;
        for (int i = from; i < to; ++i)
            peak = std::max(peak, double(std::fabs(signal[0][size_t(i)])));
        return toDb(peak);
    };
    EXPECT_LT(peakBetween(third - 4410, third), -120.0);
    EXPECT_NEAR(peakBetween(third + 4410, 2 * third), -20.0, 0.05);
    EXPECT_LT(peakBetween(3 * third - 4410, 3 * third), -120.0);
}

// With a side chain the detector hears it, not the input.
TEST(DynamicsGainLaw, ASideChainDrivesTheDetector)
{
    Settings s;
    s.threshold = -20.0f;
    s.ratio = 4.0f;
    const DynamicsUnit unit = configured(s);
    const int frames = int(kRate);
    Planes input = Planes::generated(2, frames, sine(1000.0, kRate, fromDb(-30.0)));
    const Planes loudKey = Planes::generated(2, frames, sine(300.0, kRate, fromDb(-4.0)));
    Planes key = loudKey;
    Planes out(2, frames);
    for (int start = 0; start < frames; start += kBlock) {
        auto in = input.at(start), side = key.at(start), o = out.at(start);
        ASSERT_EQ(unit->process(in.data(), side.data(), o.data(), std::min(kBlock, frames - start)), kFxNoError);
    }
    // The key at -4 dB asks for (-4 + 20) · (1 - 1/4) = 12 dB less.
    EXPECT_NEAR(toDb(peakFrom(out[0], frames - frames / 5)), -42.0, 0.5);
}

// Loud noise and loud bursts over quiet passages: not one sample above the
// ceiling, for any attack and look-ahead, linked or not.
TEST(DynamicsLimiter, NoSampleExceedsTheCeiling)
{
    constexpr float kThreshold = -6.0f;
    const float ceiling = float(fromDb(kThreshold));
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const int frames = int(kRate);
    // Noise up to +12 dB over the ceiling, the channels at different levels.
    const Planes noise = Planes::generated(2, frames, [&](int) { return 2.0 * uniform(random); });
    // 1 kHz bursts at +20 dB, 3 ms long every 50 ms, over a quiet sine.
    const Planes bursts = Planes::generated(2, frames, [&](int i) {
        const bool burst = (i % 2205) < 132;
        return (burst ? 10.0 : 0.05) * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
    });
    for (const Planes *source : {&noise, &bursts}) {
        for (float lookAhead : {0.0f, 0.005f, 0.01f}) {
            for (float attack : {1e-12f, 0.001f, 0.02f, 0.1f}) {
                for (bool linked : {false, true}) {
                    SCOPED_TRACE(testing::Message() << (source == &noise ? "noise" : "bursts") << ", look-ahead "
                                                    << lookAhead << ", attack " << attack << ", linked " << linked);
                    Settings s;
                    s.mode = CDynamicsIf::kDynLimiter;
                    s.threshold = kThreshold;
                    s.attack = attack;
                    s.release = 0.05f;
                    s.lookAhead = lookAhead;
                    s.linked = linked;
                    const DynamicsUnit unit = configured(s);
                    Planes signal = *source;
                    run(*unit, signal);
                    for (int c = 0; c < 2; ++c)
                        EXPECT_LE(peakFrom(signal[c], 0), ceiling) << "channel " << c;
                    // It limits rather than mutes: the loud passages stay close to the ceiling.
                    EXPECT_GT(peakFrom(signal[0], 0), 0.9 * ceiling);
                }
            }
        }
    }
}

// A step from quiet to loud, as constant levels so that the output divided by
// the delayed input is the gain: with look-ahead the gain ramps in before the
// loud part leaves the delay; without, it drops in one frame.
TEST(DynamicsLimiter, LookAheadRampsTheGainInSmoothly)
{
    constexpr int kStep = 10000;
    constexpr float kRate48 = 48000.0f;
    for (float lookAhead : {0.0f, 0.005f}) {
        SCOPED_TRACE(testing::Message() << "look-ahead " << lookAhead);
        Settings s;
        s.mode = CDynamicsIf::kDynLimiter;
        s.threshold = -6.0f;
        s.attack = 0.1f;
        s.release = 1.0f;
        s.lookAhead = lookAhead;
        const DynamicsUnit unit = configured(s, kRate48, 1);
        Planes signal = Planes::generated(1, 2 * kStep, [](int i) { return i < kStep ? 0.1 : 1.0; });
        run(*unit, signal);
        const int delay = lookAhead > 0 ? 240 : 0; // 0.005 s at 48 kHz
        double largestStep = 0.0;
        for (int i = delay + 1; i < 2 * kStep; ++i) {
            const double gain = signal[0][size_t(i)] / (i - delay < kStep ? 0.1 : 1.0);
            const double previous = signal[0][size_t(i - 1)] / (i - 1 - delay < kStep ? 0.1 : 1.0);
            largestStep = std::max(largestStep, std::fabs(gain - previous));
        }
        if (lookAhead > 0) {
            EXPECT_LT(largestStep, 0.03);
            // Half-way through the look-ahead the gain is already on its way down.
            const double midway = signal[0][size_t(kStep + delay / 2)] / 0.1;
            EXPECT_LT(midway, 0.9);
            EXPECT_GT(midway, fromDb(-6.0));
        } else {
            EXPECT_GT(largestStep, 0.4);
        }
        EXPECT_NEAR(signal[0].back(), fromDb(-6.0), 1e-3);
    }
}

// One loud channel, one quiet: apart, only the loud one is reduced; linked,
// both by the same gain.
TEST(DynamicsChannelLink, LinkedChannelsShareOneGain)
{
    const int frames = int(kRate);
    const double quiet = fromDb(-40.0), loud = fromDb(-6.0);
    for (bool linked : {false, true}) {
        SCOPED_TRACE(testing::Message() << "linked " << linked);
        Settings s;
        s.threshold = -20.0f;
        s.ratio = 4.0f;
        s.linked = linked;
        const DynamicsUnit unit = configured(s);
        Planes signal(2, frames);
        for (int i = 0; i < frames; ++i) {
            const double wave = std::sin(2.0 * M_PI * 1000.0 * i / kRate);
            signal[0][size_t(i)] = float(loud * wave);
            signal[1][size_t(i)] = float(quiet * wave);
        }
        run(*unit, signal);
        const int from = frames - frames / 5;
        const double loudOut = toDb(peakFrom(signal[0], from)), quietOut = toDb(peakFrom(signal[1], from));
        EXPECT_NEAR(loudOut, -20.0 + 14.0 / 4.0, 0.5);
        EXPECT_NEAR(quietOut, linked ? -40.0 - 10.5 : -40.0, 0.5);
    }
}

// The post gain scales the processed output; a mode outside the four
// applies it alone.
TEST(DynamicsPostGain, ScalesTheOutput)
{
    struct Case
    {
        int mode;
        float gain;
        double levelDb;
        double expectedDb;
    };
    const Case cases[] = {
        {CDynamicsIf::kDynCompressor, 6.0f, -30.0, -24.0},  // below the threshold: the gain alone
        {CDynamicsIf::kDynCompressor, -12.0f, -30.0, -42.0},
        {CDynamicsIf::kDynCompressor, 10.0f, -10.0, -5.0},  // -15 compressed, then +10
        {CDynamicsIf::kDynLimiter, 20.0f, -3.0, 14.0},      // the ceiling of -6, then +20
        {4, 12.0f, 3.0, 15.0},
        {-1, -80.0f, 0.0, -80.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", gain " << c.gain);
        Settings s;
        s.mode = c.mode;
        s.threshold = c.mode == CDynamicsIf::kDynLimiter ? -6.0f : -20.0f;
        s.gain = c.gain;
        EXPECT_NEAR(steadyPeakDb(s, c.levelDb), c.expectedDb, 0.5);
    }
}

// A change of the post gain is ramped over the next block, not stepped.
TEST(DynamicsPostGain, AChangeIsRampedOverTheBlock)
{
    Settings s;
    s.mode = 7; // the post gain only
    const DynamicsUnit unit = configured(s, kRate, 1);
    Planes ones = Planes::generated(1, kBlock, [](int) { return 1.0; });
    ASSERT_EQ(unit->process(ones.pointers.data(), nullptr, ones.pointers.data(), kBlock), kFxNoError);
    ASSERT_EQ(unit->setParam(CDynamicsIf::kDynParamGain, -20.0f), kFxNoError);
    Planes next = Planes::generated(1, kBlock, [](int) { return 1.0; });
    ASSERT_EQ(unit->process(next.pointers.data(), nullptr, next.pointers.data(), kBlock), kFxNoError);
    for (int i = 1; i < kBlock; ++i)
        ASSERT_LT(next[0][size_t(i)], next[0][size_t(i - 1)]) << i;
    EXPECT_GT(next[0][0], 0.99f);
    EXPECT_NEAR(next[0].back(), 0.1f, 1e-6);
}

// An impulse comes out exactly the look-ahead's frames later, unchanged, also
// across block edges; bypassed, at once.
TEST(DynamicsLookAhead, DelaysTheSignalByItsLengthInFrames)
{
    struct Case
    {
        float rate;
        float lookAhead;
        int frames;
    };
    const Case cases[] = {
        {44100.0f, 0.0f, 0}, {44100.0f, 0.002f, 88}, {44100.0f, 0.01f, 441},
        {48000.0f, 0.005f, 240}, {96000.0f, 0.01f, 960}, {96000.0f, 0.0001f, 10},
    };
    constexpr int kAt = 300;
    for (const Case &c : cases) {
        for (bool bypassed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, look-ahead " << c.lookAhead << ", bypassed "
                                            << bypassed);
            Settings s;
            s.lookAhead = c.lookAhead;
            const DynamicsUnit unit = configured(s, c.rate);
            ASSERT_EQ(unit->setBypass(bypassed), kFxNoError);
            Planes signal = Planes::generated(2, 2048, [](int i) { return i == kAt ? 0.5 : 0.0; });
            processInBlocks(signal, 100, [&](float **p, int n) { return unit->process(p, nullptr, p, n); });
            const int expectedAt = kAt + (bypassed ? 0 : c.frames);
            for (int ch = 0; ch < 2; ++ch) {
                for (int i = 0; i < 2048; ++i)
                    ASSERT_EQ(signal[ch][size_t(i)], i == expectedAt ? 0.5f : 0.0f) << "frame " << i;
            }
        }
    }
}

// A longer look-ahead set while running takes effect at once, from history
// the delay line already holds.
TEST(DynamicsLookAhead, AChangeWhileRunningReadsFurtherBack)
{
    Settings s;
    const DynamicsUnit unit = configured(s, kRate, 1);
    Planes ramp = Planes::generated(1, 1000, [](int i) { return i * 1e-4; });
    processInBlocks(ramp, 500, [&](float **p, int n) {
        if (p[0] == ramp[0].data() + 500) {
            EXPECT_EQ(unit->setParam(CDynamicsIf::kDynParamLookAhead, 0.002f), kFxNoError);
        }
        return unit->process(p, nullptr, p, n);
    });
    EXPECT_EQ(ramp[0][499], 499e-4f);
    EXPECT_EQ(ramp[0][500], float(412e-4)); // frame 500 - 88
}

TEST(DynamicsReset, ClearsTheDelayLineAndTheEnvelopes)
{
    Settings s;
    s.mode = CDynamicsIf::kDynLimiter;
    s.threshold = -20.0f;
    s.release = 4.0f;
    s.lookAhead = 0.01f;
    const DynamicsUnit unit = configured(s);
    Planes loud = Planes::generated(2, 4096, sine(1000.0, kRate, 1.0));
    run(*unit, loud);
    ASSERT_EQ(unit->reset(), kFxNoError);
    // Silence first: nothing of the loud signal is left in the delay line.
    Planes silence(2, 441);
    run(*unit, silence);
    EXPECT_EQ(peakFrom(silence[0], 0), 0.0);
    // A quiet sine right after passes at full level: no gain reduction is left.
    Planes quiet = Planes::generated(2, 4096, sine(1000.0, kRate, fromDb(-30.0)));
    run(*unit, quiet);
    EXPECT_NEAR(toDb(peakFrom(quiet[0], 441)), -30.0, 0.01);
}

} // namespace
