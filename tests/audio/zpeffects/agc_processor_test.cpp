// The automatic gain control's processor on generated square waves, whose
// mono sum has a steady magnitude: the levels it settles at above, between and
// below its threshold and target, the compressor's and limiter's gain
// reduction at their presets' thresholds and ratios, the attack and release
// times, the hold at silence and the fast logarithm.

#include "audio/zpeffects/ceffect_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;

double db(double factor)
{
    return 20.0 * std::log10(factor);
}

// `frames` interleaved frames of a square wave of `amplitude` (1 kHz-ish), the same on both sides.
std::vector<float> square(double amplitude, int frames)
{
    std::vector<float> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = float((i / 22) % 2 ? -amplitude : amplitude);
        samples[size_t(2 * i)] = samples[size_t(2 * i + 1)] = v;
    }
    return samples;
}

// The output amplitude (of the last frame) after `seconds` of the square wave.
double settledOutput(CEffectDynamics &processor, double amplitude, double seconds = 0.5)
{
    std::vector<float> samples = square(amplitude, int(seconds * kRate));
    for (size_t at = 0; at < samples.size(); at += 512)
        processor.Process(samples.data() + at, int(std::min<size_t>(256, (samples.size() - at) / 2)));
    return std::fabs(samples.back());
}

CEffectDynamics enabled(int preset = 0)
{
    CEffectDynamics processor{float(kRate)};
    processor.Enable();
    processor.SetParam(CEffectDynamics::kPreset, preset);
    return processor;
}

TEST(AgcProcessor, FastLogarithmGivesDecibels)
{
    const struct
    {
        float envelope;
        float level;
        float tolerance;
    } cases[] = {{1.0f, 0.0f, 1e-5f}, {0.5f, -6.06f, 0.1f}, {0.1f, -20.06f, 0.15f},
                 {2.0f, 6.06f, 0.1f},  {0.0f, -766.8f, 0.1f}, {1e-3f, -60.2f, 0.3f}};
    for (const auto &c : cases)
        EXPECT_NEAR(CEffectDynamics::fastLevel(c.envelope), c.level, c.tolerance) << c.envelope;
}

TEST(AgcProcessor, StartsAtTheGainControlValues)
{
    CEffectDynamics processor{float(kRate)};
    EXPECT_FLOAT_EQ(processor.inputGain(), 6.0f);
    EXPECT_FLOAT_EQ(processor.threshold(), -42.0f);
    EXPECT_FLOAT_EQ(processor.target(), -12.0f);
    EXPECT_FLOAT_EQ(processor.attack(), 5000.0f);
    EXPECT_FLOAT_EQ(processor.release(), 35000.0f);
    EXPECT_TRUE(processor.agcMode());
    EXPECT_FALSE(processor.lookAhead());
    EXPECT_EQ(processor.currentGain(), 1.0);
    EXPECT_EQ(processor.enabled(), 0);
}

TEST(AgcProcessor, PresetsSetTheirModesAndTimes)
{
    const struct
    {
        int preset;
        bool agc, lookAhead;
        float inputGain, threshold, ratio, attack, release, makeUp;
    } cases[] = {{1, false, false, 0.0f, -9.0f, 9.0f, 1.0f, 300.0f, float(std::pow(10.0, 0.4))},
                 {2, false, true, 0.0f, -1.5f, 500.0f, 0.3f, 100.0f, 1.0f}};
    for (const auto &c : cases) {
        CEffectDynamics processor = enabled(c.preset);
        EXPECT_EQ(processor.agcMode(), c.agc) << c.preset;
        EXPECT_EQ(processor.lookAhead(), c.lookAhead) << c.preset;
        EXPECT_FLOAT_EQ(processor.inputGain(), c.inputGain) << c.preset;
        EXPECT_FLOAT_EQ(processor.threshold(), c.threshold) << c.preset;
        EXPECT_FLOAT_EQ(processor.ratio(), c.ratio) << c.preset;
        EXPECT_FLOAT_EQ(processor.attack(), c.attack) << c.preset;
        EXPECT_FLOAT_EQ(processor.release(), c.release) << c.preset;
        EXPECT_NEAR(processor.makeUp(), c.makeUp, 1e-5f) << c.preset;
    }
    CEffectDynamics unknown = enabled(1);
    unknown.SetParam(CEffectDynamics::kPreset, 3);
    EXPECT_FLOAT_EQ(unknown.threshold(), -9.0f);
}

// With instant attack and release the gain control's output settles where its
// law puts it: a level above the threshold goes to the target (-12 dB), one at
// or below it keeps the gain of 1 (the input gain of +6 dB alone).
TEST(AgcProcessor, BringsLevelsAboveTheThresholdToTheTarget)
{
    const struct
    {
        double inputDb;
        double outputDb;
    } cases[] = {{0.0, -12.0}, {-6.0, -12.0}, {-20.0, -12.0}, {-40.0, -12.0}, {-50.0, -44.0}, {-60.0, -54.0}};
    for (const auto &c : cases) {
        CEffectDynamics processor = enabled();
        processor.SetParam(CEffectDynamics::kAttack, 0);
        processor.SetParam(CEffectDynamics::kRelease, 0);
        EXPECT_NEAR(db(settledOutput(processor, std::pow(10.0, c.inputDb / 20.0))), c.outputDb, 0.15) << c.inputDb;
    }
}

// The compressor preset (threshold -9 dB, ratio 9, make-up +8 dB) gives 0 dB
// back for 0 dB; the limiter preset holds a loud input at its threshold.
TEST(AgcProcessor, CompressorAndLimiterReduceAtTheirThresholdsAndRatios)
{
    const struct
    {
        int preset;
        double inputDb;
        double outputDb;
    } cases[] = {{1, 0.0, 0.0},   {1, -9.0, -1.0},  {1, -20.0, -12.0}, {1, 6.0, 0.67},
                 {2, 0.0, -1.497}, {2, 6.0, -1.485}, {2, -6.0, -6.0}};
    for (const auto &c : cases) {
        CEffectDynamics processor = enabled(c.preset);
        EXPECT_NEAR(db(settledOutput(processor, std::pow(10.0, c.inputDb / 20.0))), c.outputDb, 0.15)
            << c.preset << " at " << c.inputDb;
    }
}

// A falling gain covers its way geometrically in the attack time, a rising
// one in the release time: after a fifth of the time, a fifth of the way in dB.
TEST(AgcProcessor, MovesOverTheAttackAndReleaseTimes)
{
    CEffectDynamics processor = enabled();
    processor.SetParam(CEffectDynamics::kAttack, 1000);
    processor.SetParam(CEffectDynamics::kRelease, 2000);
    settledOutput(processor, 1.0, 0.2);
    const double wanted = processor.wantedGain();
    const double fromDb = db(processor.currentGain());
    EXPECT_NEAR(fromDb, 0.2 * db(wanted), 0.1);
    // A quiet signal (between threshold and target) now asks for a rise.
    settledOutput(processor, std::pow(10.0, -30.0 / 20.0), 0.4);
    const double raised = processor.wantedGain();
    EXPECT_GT(raised, 1.0);
    EXPECT_NEAR(db(processor.currentGain()), fromDb + 0.2 * (db(raised) - fromDb), 0.3);
}

// Silence keeps the wanted gain for four seconds, then asks for 1.
TEST(AgcProcessor, HoldsThroughSilenceForFourSecondsThenReturnsToUnity)
{
    CEffectDynamics processor = enabled();
    processor.SetParam(CEffectDynamics::kAttack, 0);
    settledOutput(processor, 1.0, 0.1);
    // The envelope dies away within a few frames; the wanted gain then stays.
    std::vector<float> silence(2 * 4 * kRate, 0.0f);
    processor.Process(silence.data(), 441);
    const double held = processor.wantedGain();
    const int heldFor = processor.holdCounter();
    ASSERT_GT(heldFor, 400);
    processor.Process(silence.data(), 4 * kRate - heldFor);
    EXPECT_EQ(processor.wantedGain(), held);
    processor.Process(silence.data(), 1);
    EXPECT_EQ(processor.wantedGain(), 1.0);
    EXPECT_EQ(processor.holdCounter(), 0);
}

// A threshold and target far under the detector's floor, or an enormous input
// gain, never push a sample past +96 dB of gain or out of the finite numbers;
// a NaN sample is silence and starts the processor afresh.
TEST(AgcProcessor, StaysFiniteAndBoundedForAnySettingAndInput)
{
    for (int threshold : {-1000, -400, 0}) {
        CEffectDynamics processor = enabled();
        processor.SetParam(CEffectDynamics::kInputGain, 1000000);
        processor.SetParam(CEffectDynamics::kThreshold, threshold);
        processor.SetParam(CEffectDynamics::kTarget, 96);
        processor.SetParam(CEffectDynamics::kAttack, 0);
        processor.SetParam(CEffectDynamics::kRelease, 0);
        std::vector<float> samples = square(1e-30, 1000);
        samples[10] = std::numeric_limits<float>::quiet_NaN();
        samples[500] = 1e30f;
        processor.Process(samples.data(), 1000);
        for (float v : samples) {
            ASSERT_TRUE(std::isfinite(v)) << threshold;
            EXPECT_LE(std::fabs(v), 1000.0 * CEffectDynamics::kMaxTotalGain) << threshold;
        }
        EXPECT_EQ(samples[10], 0.0f);
    }
}

TEST(AgcProcessor, ResetReturnsTheGainToUnityAndKeepsTheParameters)
{
    CEffectDynamics processor = enabled();
    processor.SetParam(CEffectDynamics::kAttack, 0);
    processor.SetParam(CEffectDynamics::kThreshold, -30);
    settledOutput(processor, 1.0, 0.05);
    ASSERT_LT(processor.currentGain(), 1.0);
    processor.Reset();
    EXPECT_EQ(processor.currentGain(), 1.0);
    EXPECT_EQ(processor.envelope(), 0.0f);
    EXPECT_FLOAT_EQ(processor.threshold(), -30.0f);
}

TEST(AgcProcessor, DisabledLeavesTheSamples)
{
    CEffectDynamics processor{float(kRate)};
    std::vector<float> samples = square(0.5, 64);
    const std::vector<float> before = samples;
    processor.Process(samples.data(), 64);
    EXPECT_EQ(samples, before);
}

} // namespace
} // namespace dj::audio
