// The wah-wah unit: start values, ranges and refusals, the centre frequency it
// sweeps (the strongest frequency of its band-passed noise), and
// its output staying finite and bounded at every extreme.

#include "platform/fxpack/wahwah.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;

struct UnitDeleter
{
    void operator()(CWahWahIf *unit) const { destroyWahWahUnit(&unit); }
};
using Unit = std::unique_ptr<CWahWahIf, UnitDeleter>;

Unit makeUnit(int channels = 2)
{
    CWahWahIf *unit = nullptr;
    EXPECT_EQ(createWahWahUnit(&unit, kRate, channels), kFxNoError);
    return Unit(unit);
}

TEST(WahWahUnit, StartsAtItsOwnValues)
{
    const Unit unit = makeUnit();
    const float start[CWahWahIf::kNumWahParams] = {0.13f, 0.5f, 1.0f, 0.0f, 0.8f, 0.2f, 0.0f, 0.5f, 1.0f};
    for (int i = 0; i < CWahWahIf::kNumWahParams; ++i)
        EXPECT_FLOAT_EQ(unit->getParam(i), start[i]) << i;
    EXPECT_EQ(unit->getLfoType(), CLfoUnitIf::kLfoSine);
    EXPECT_TRUE(unit->getNoiseAddition());
    EXPECT_FALSE(unit->getBypass());
}

TEST(WahWahUnit, RefusesValuesOutsideTheRangesAndKeepsTheOldOne)
{
    const Unit unit = makeUnit();
    const struct
    {
        int index;
        float value;
        int status;
    } cases[] = {{2, 25.0f, kFxInvalidArgument},     {3, 1.0f, kFxInvalidArgument}, {3, 0.9999f, kFxNoError},
                 {0, -0.01f, kFxInvalidArgument},    {0, 1.0f, kFxNoError},         {6, 0.9999f, kFxNoError},
                 {8, std::nanf(""), kFxInvalidArgument}, {9, 0.5f, kFxInvalidArgument}, {2, 20.0f, kFxNoError}};
    for (const auto &c : cases) {
        const float before = unit->getParam(c.index);
        EXPECT_EQ(unit->setParam(c.index, c.value), c.status) << c.index << " " << c.value;
        EXPECT_FLOAT_EQ(unit->getParam(c.index), c.status == kFxNoError ? c.value : before) << c.index;
    }
    EXPECT_EQ(unit->setLfoType(4), kFxInvalidArgument);
    EXPECT_EQ(unit->setPhase(-1), kFxInvalidArgument);
    CWahWahIf *none = nullptr;
    EXPECT_EQ(createWahWahUnit(&none, kRate, 0), kFxInvalidArgument);
    EXPECT_EQ(none, nullptr);
}

// The strongest frequency of `frames` samples (Hann window), scanned in 1 % steps from 100 Hz to 10 kHz.
double peakFrequency(const float *samples, int frames)
{
    double best = 0.0, bestPower = -1.0;
    for (double f = 100.0; f < 10000.0; f *= 1.01) {
        const double w = 2.0 * M_PI * f / kRate;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < frames; ++i) {
            const double v = samples[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / frames));
            re += v * std::cos(w * i);
            im -= v * std::sin(w * i);
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

// A unit that passes only its resonant band, fed white noise: the band's
// centre (the output's strongest frequency) is where the sweep law puts it, at the LFO's low and high points.
TEST(WahWahUnit, SweepsTheCentreFromTheMidFrequencyUpByTheRange)
{
    const struct
    {
        float mid, range;
    } cases[] = {{0.13f, 0.5f}, {0.3f, 0.8f}, {0.0f, 0.7f}};
    for (const auto &c : cases) {
        const Unit unit = makeUnit(1);
        unit->setLfoType(CLfoUnitIf::kLfoTriangle); // lowest at phase 0, highest half a cycle on
        const float settings[][2] = {{0, c.mid}, {1, c.range}, {2, 0.5f}, {3, 0.97f}, {4, 1.0f}, {5, 0.0f}, {8, 1.0f}};
        for (const auto &s : settings)
            ASSERT_EQ(unit->setParam(int(s[0]), s[1]), kFxNoError);
        unit->reset();
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        const int frames = int(2.5 * kRate); // one LFO cycle at 0.5 Hz is two seconds
        std::vector<float> signal(static_cast<size_t>(frames));
        for (float &v : signal)
            v = noise(random);
        float *plane[1] = {signal.data()};
        for (int at = 0; at < frames; at += 256) {
            float *block[1] = {plane[0] + at};
            unit->process(block, block, std::min(256, frames - at));
        }
        const int window = 2048;
        const double low = CWahWahIf::centreFrequency(CWahWahIf::sweepPosition(c.mid, c.range, 0.0));
        const double high = CWahWahIf::centreFrequency(CWahWahIf::sweepPosition(c.mid, c.range, 1.0));
        // Around 2 s (a whole cycle) the sweep is at its bottom; around 1 s (half a cycle) at its top.
        const double atLow = peakFrequency(signal.data() + int(2.0 * kRate) - window / 2, window);
        const double atTop = peakFrequency(signal.data() + int(1.0 * kRate) - window / 2, window);
        EXPECT_NEAR(atLow, low, 0.1 * low) << c.mid << " " << c.range;
        EXPECT_NEAR(atTop, high, 0.1 * high) << c.mid << " " << c.range;
    }
}

TEST(WahWahUnit, CentreLawRunsFrom200HzTo8kHz)
{
    EXPECT_NEAR(CWahWahIf::centreFrequency(0.0), 200.0, 1e-9);
    EXPECT_NEAR(CWahWahIf::centreFrequency(1.0), 8000.0, 1e-6);
    EXPECT_NEAR(CWahWahIf::centreFrequency(0.5), std::sqrt(200.0 * 8000.0), 1e-6);
    EXPECT_NEAR(CWahWahIf::sweepPosition(0.2, 0.5, 1.0), 0.6, 1e-12);
    EXPECT_NEAR(CWahWahIf::sweepPosition(0.2, 0.5, 0.0), 0.2, 1e-12);
}

// Loud noise with NaN, infinite and huge samples at the feedback's extremes:
// every output sample is finite and within a few times the input's level.
TEST(WahWahUnit, StaysFiniteAndBoundedAtTheExtremes)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float feedback : {0.0f, 0.9999f}) {
        for (float lowPass : {0.0f, 0.9999f}) {
            const Unit unit = makeUnit();
            unit->setParam(CWahWahIf::kWahParamFeedbackRel, feedback);
            unit->setParam(CWahWahIf::kWahParamLpInFeedbackRel, lowPass);
            unit->setParam(CWahWahIf::kWahParamLfoFreqInHz, 20.0f);
            float loudest = 0.0f;
            for (int n = 0; n < 200; ++n) {
                std::vector<float> left(256), right(256);
                for (int i = 0; i < 256; ++i) {
                    left[size_t(i)] = noise(random);
                    right[size_t(i)] = noise(random);
                }
                if (n == 50)
                    left[3] = std::numeric_limits<float>::quiet_NaN();
                if (n == 60)
                    right[7] = std::numeric_limits<float>::infinity();
                if (n == 70)
                    left[9] = 3e38f;
                float *planes[2] = {left.data(), right.data()};
                ASSERT_EQ(unit->process(planes, planes, 256), kFxNoError);
                for (const std::vector<float> *channel : {&left, &right}) {
                    for (float v : *channel) {
                        ASSERT_TRUE(std::isfinite(v));
                        if (n != 70)
                            loudest = std::max(loudest, std::fabs(v));
                    }
                }
            }
            EXPECT_LT(loudest, 8.0f) << feedback << " " << lowPass;
        }
    }
}

TEST(WahWahUnit, BypassPassesTheInputAndResetClearsTheRinging)
{
    const Unit unit = makeUnit(1);
    std::vector<float> block(256, 0.25f);
    float *planes[1] = {block.data()};
    unit->setBypass(true);
    unit->process(planes, planes, 256);
    EXPECT_EQ(block, std::vector<float>(256, 0.25f));
    unit->setBypass(false);
    unit->setNoiseAddition(false);
    unit->setParam(CWahWahIf::kWahParamFeedbackRel, 0.99f);
    unit->process(planes, planes, 256);
    unit->reset();
    std::vector<float> silence(256, 0.0f);
    float *quiet[1] = {silence.data()};
    unit->process(quiet, quiet, 256);
    EXPECT_EQ(silence, std::vector<float>(256, 0.0f));
}

// A knob moved between two blocks glides in: switching the wet amount, the
// blend or the feed-forward at once would jump by a share of the difference
// between the dry tone and the band-passed one at the first frame.
TEST(WahWahUnit, KnobMovesBetweenBlocksGlide)
{
    const struct
    {
        int index;
        float from;
        float to;
    } cases[] = {
        {CWahWahIf::kWahParamWetnessRel, 0.0f, 1.0f},
        {CWahWahIf::kWahParamWetnessRel, 1.0f, 0.0f},
        {CWahWahIf::kWahParamBlendRel, 0.0f, 1.0f},
        {CWahWahIf::kWahParamFeedForwardRel, 1.0f, 0.0f},
        {CWahWahIf::kWahParamStereoFadeRel, 0.0f, 1.0f},
    };
    constexpr int kBlock = 256;
    constexpr int kSwitchBlock = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << ": " << c.from << " to " << c.to);
        const Unit unit = makeUnit(2);
        unit->setNoiseAddition(false);
        unit->setParam(CWahWahIf::kWahParamLfoDepthRel, 0.0f);
        unit->setParam(CWahWahIf::kWahParamBlendRel, 0.0f);
        unit->setParam(c.index, c.from);
        unit->reset();
        // A 100 Hz tone, the right channel upside down: the band passes little
        // of it, and the cross-channel mix turns it over.
        std::vector<float> left, right;
        for (int b = 0; b < 2 * kSwitchBlock; ++b) {
            if (b == kSwitchBlock) {
                ASSERT_EQ(unit->setParam(c.index, c.to), kFxNoError);
            }
            std::vector<float> l(kBlock), r(kBlock);
            for (int i = 0; i < kBlock; ++i) {
                l[size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 100.0 * (b * kBlock + i) / kRate));
                r[size_t(i)] = -l[size_t(i)];
            }
            float *planes[2] = {l.data(), r.data()};
            unit->process(planes, planes, kBlock);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
        }
        float steepest = 0.0f;
        for (size_t i = (kSwitchBlock - 4) * kBlock; i + 1 < left.size(); ++i) {
            steepest = std::max(steepest, std::fabs(left[i + 1] - left[i]));
            steepest = std::max(steepest, std::fabs(right[i + 1] - right[i]));
        }
        // The tone itself moves by at most 0.0072 a frame.
        EXPECT_LT(steepest, 0.02f);
    }
}

} // namespace
