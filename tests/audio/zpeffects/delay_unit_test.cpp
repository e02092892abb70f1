// The delay unit on generated signals: its accepted ranges, the echo of an
// impulse, ping-pong through the cross feedback, a bounded loop on worst-case
// settings, glides instead of clicks, the bypass and the reset.

#include "platform/fxpack/delay.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;

struct UnitDeleter
{
    void operator()(CDelayIf *unit) const { destroyDelayUnit(&unit); }
};
using UnitPtr = std::unique_ptr<CDelayIf, UnitDeleter>;

UnitPtr makeUnit(float maxDepth = 0.0f, int channels = 2)
{
    CDelayIf *unit = nullptr;
    EXPECT_EQ(createDelayUnit(&unit, kRate, channels, 8.0f, maxDepth), 0);
    return UnitPtr(unit);
}

// A stereo signal, processed through the unit in place in blocks.
struct Stereo
{
    explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}

    void process(CDelayIf &unit, int block)
    {
        for (size_t at = 0; at < left.size(); at += size_t(block)) {
            const int frames = int(std::min(left.size() - at, size_t(block)));
            float *planes[2] = {left.data() + at, right.data() + at};
            ASSERT_EQ(unit.process(planes, planes, frames), 0);
        }
    }

    std::vector<float> left;
    std::vector<float> right;
};

// Only the echoes reach the output: no dry path, all wet, no low pass, no noise.
void echoesOnly(CDelayIf &unit, float seconds, float feedback, float cross)
{
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamDelayInS, seconds), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamFeedbackRel, feedback), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamStereoFadeRel, cross), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamBlendRel, 0.0f), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamFeedForwardRel, 1.0f), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamLpInFeedbackRel, 0.0f), 0);
    EXPECT_EQ(unit.setParam(CDelayIf::kDelParamWetnessRel, 1.0f), 0);
    EXPECT_EQ(unit.setNoiseAddition(false), 0);
}

TEST(DelayUnit, CreationChecksItsArguments)
{
    struct Case
    {
        int channels;
        float rate;
        float maxDelay;
        float maxDepth;
        int status;
    };
    const Case cases[] = {
        {2, kRate, 8.0f, 0.0f, 0}, {1, 48000.0f, 8.0f, 0.5f, 0}, {0, kRate, 8.0f, 0.0f, 2},
        {2, 0.0f, 8.0f, 0.0f, 2},  {2, kRate, -1.0f, 0.0f, 2},   {2, kRate, NAN, 0.0f, 2},
        {2, kRate, 8.0f, -0.5f, 2}, {2, kRate, 1e9f, 0.0f, 1},
    };
    for (const Case &c : cases) {
        CDelayIf *unit = nullptr;
        EXPECT_EQ(createDelayUnit(&unit, c.rate, c.channels, c.maxDelay, c.maxDepth), c.status) << c.channels;
        EXPECT_EQ(unit != nullptr, c.status == 0);
        if (unit) {
            EXPECT_EQ(destroyDelayUnit(&unit), 0);
            EXPECT_EQ(unit, nullptr);
        }
    }
    EXPECT_EQ(createDelayUnit(nullptr, kRate, 2, 8.0f, 0.0f), 2);
    CDelayIf *none = nullptr;
    EXPECT_EQ(destroyDelayUnit(&none), 2);
    EXPECT_EQ(destroyDelayUnit(nullptr), 2);
}

TEST(DelayUnit, NewUnitIsActiveWithNoiseAddition)
{
    UnitPtr unit = makeUnit();
    EXPECT_FALSE(unit->getBypass());
    EXPECT_TRUE(unit->getNoiseAddition());
    EXPECT_EQ(unit->getLfoType(), 0);
    EXPECT_EQ(unit->getPhase(), 0);
}

TEST(DelayUnit, AcceptsOnlyItsRanges)
{
    struct Case
    {
        int index;
        float value;
        int status;
    };
    const Case cases[] = {
        {0, 0.0f, 0},     {0, 0.01f, 2},    {1, 0.0f, 0},     {1, 20.0f, 0},    {1, 20.5f, 2},  {2, 0.0f, 0},
        {2, 8.0f, 0},     {2, 8.01f, 2},    {2, -0.1f, 2},    {3, 0.9999f, 0},  {3, 1.0f, 2},   {4, 1.0f, 0},
        {4, -0.01f, 2},   {5, 1.0f, 0},     {5, 1.01f, 2},    {6, 0.9999f, 0},  {6, 1.0f, 2},   {7, 1.0f, 0},
        {7, 1.5f, 2},     {8, 0.0f, 0},     {8, 2.0f, 2},     {3, NAN, 2},      {2, INFINITY, 2}, {9, 0.0f, 2},
        {-1, 0.0f, 2},
    };
    for (const Case &c : cases) {
        UnitPtr unit = makeUnit();
        const float before = unit->getParam(c.index);
        EXPECT_EQ(unit->setParam(c.index, c.value), c.status) << c.index << " " << c.value;
        EXPECT_EQ(unit->getParam(c.index), c.status == 0 ? c.value : before);
    }
    for (int value : {-1, 4}) {
        UnitPtr unit = makeUnit();
        EXPECT_EQ(unit->setLfoType(value), 2);
        EXPECT_EQ(unit->setPhase(value), 2);
        EXPECT_EQ(unit->setLfoType(3), 0);
        EXPECT_EQ(unit->setPhase(3), 0);
        EXPECT_EQ(unit->getLfoType(), 3);
        EXPECT_EQ(unit->getPhase(), 3);
    }
}

TEST(DelayUnit, ModulatedTimeMustFitTheLine)
{
    // A line of 8 s with depth up to 1 holds 16 s: (1 + depth) x time must stay within it.
    UnitPtr unit = makeUnit(1.0f);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, 16.0f), 0);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, 16.5f), 2);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamLfoDepthRel, 1.0f), 0);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, 8.0f), 0);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, 8.5f), 2);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamLfoDepthRel, 1.5f), 2);
}

TEST(DelayUnit, RefusesMissingArrays)
{
    UnitPtr unit = makeUnit();
    float left[4] = {};
    float *one[2] = {left, nullptr};
    float *both[2] = {left, left};
    EXPECT_EQ(unit->process(nullptr, both, 4), 2);
    EXPECT_EQ(unit->process(one, both, 4), 2);
    EXPECT_EQ(unit->process(both, both, 0), 2);
}

// An impulse on the left comes back at the delay time to the frame and decays
// by the feedback per echo; with full cross feedback the echoes alternate sides.
TEST(DelayUnit, ImpulseEchoesAtTheDelayTime)
{
    struct Case
    {
        float seconds;
        float feedback;
        float cross;
        int block;
    };
    const Case cases[] = {
        {0.01f, 0.5f, 0.0f, 256}, {0.02f, 0.9f, 0.0f, 1},       {0.005f, 0.25f, 0.0f, 64},
        {0.01f, 0.5f, 1.0f, 512}, {0.05f, 0.9999f, 0.0f, 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        UnitPtr unit = makeUnit();
        echoesOnly(*unit, c.seconds, c.feedback, c.cross);
        const double delay = double(c.seconds) * kRate;
        const int echoes = 4;
        Stereo signal(size_t(delay * (echoes + 1)) + 8);
        signal.left[0] = 1.0f;
        signal.process(*unit, c.block);
        for (int k = 1; k <= echoes; ++k) {
            const auto at = size_t(std::lround(delay * k));
            const bool onRight = c.cross == 1.0f && k % 2 == 0;
            const std::vector<float> &side = onRight ? signal.right : signal.left;
            const std::vector<float> &other = onRight ? signal.left : signal.right;
            const double expected = std::pow(double(c.feedback), k - 1);
            if (delay == std::floor(delay)) {
                EXPECT_NEAR(side[at], expected, 1e-3 * expected) << k;
                EXPECT_NEAR(side[at - 1], 0.0, 1e-3) << k;
                EXPECT_NEAR(side[at + 1], 0.0, 1e-3) << k;
            } else {
                // Half a frame: the echo spreads over its neighbours, keeping its sum.
                const size_t first = size_t(std::floor(delay * k));
                double sum = 0.0;
                for (size_t i = first - 3; i <= first + 4; ++i)
                    sum += side[i];
                EXPECT_NEAR(sum, expected, 1e-3) << k;
            }
            EXPECT_NEAR(other[at], 0.0, 1e-6) << k;
        }
    }
}

TEST(DelayUnit, LowPassDullsTheEchoes)
{
    UnitPtr bright = makeUnit();
    UnitPtr dull = makeUnit();
    echoesOnly(*bright, 0.01f, 0.9f, 0.0f);
    echoesOnly(*dull, 0.01f, 0.9f, 0.0f);
    dull->setParam(CDelayIf::kDelParamLpInFeedbackRel, 0.9f);
    Stereo a(441 * 4);
    Stereo b(441 * 4);
    a.left[0] = b.left[0] = 1.0f;
    a.process(*bright, 256);
    b.process(*dull, 256);
    // The first echo is the line itself; the second has been through the loop's low pass once.
    EXPECT_NEAR(b.left[441], 1.0f, 1e-3);
    const float peak = *std::max_element(b.left.begin() + 800, b.left.begin() + 1000);
    EXPECT_LT(peak, 0.5f * a.left[882]);
}

// Worst-case settings on loud noise (with a few non-finite samples) for
// several seconds: every sample finite and within a fixed bound.
TEST(DelayUnit, LoopStaysBoundedOnWorstCaseSettings)
{
    struct Case
    {
        float seconds;
        float lowPass;
        float maxDepth;
        int lfoType;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 3}, {0.001f, 0.0f, 0.0f, 0}, {0.25f, 0.9999f, 0.0f, 0}, {0.003f, 0.0f, 1.0f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        UnitPtr unit = makeUnit(c.maxDepth);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamLfoDepthRel, c.maxDepth), 0);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamLfoFreqInHz, 20.0f), 0);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, c.seconds), 0);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamFeedbackRel, 0.9999f), 0);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamStereoFadeRel, 1.0f), 0);
        EXPECT_EQ(unit->setParam(CDelayIf::kDelParamLpInFeedbackRel, c.lowPass), 0);
        for (int p : {CDelayIf::kDelParamBlendRel, CDelayIf::kDelParamFeedForwardRel, CDelayIf::kDelParamWetnessRel})
            EXPECT_EQ(unit->setParam(p, 1.0f), 0);
        unit->setLfoType(c.lfoType);
        unit->setPhase(2);
        QRandomGenerator random(7);
        Stereo signal(size_t(kRate) * 5);
        for (size_t i = 0; i < signal.left.size(); ++i) {
            signal.left[i] = float(random.generateDouble() * 20.0 - 10.0);
            signal.right[i] = i < 4000 ? 10.0f : float(random.generateDouble() * 20.0 - 10.0);
        }
        signal.left[1000] = NAN;
        signal.right[2000] = INFINITY;
        signal.process(*unit, 512);
        // Input up to 10 plus the dry and wet paths of a loop held within 4.
        for (const std::vector<float> *side : {&signal.left, &signal.right}) {
            for (float sample : *side) {
                ASSERT_TRUE(std::isfinite(sample));
                ASSERT_LE(std::fabs(sample), 18.0f);
            }
        }
    }
}

// A new delay time glides: the output of a slow sine never jumps the way a
// switch between two taps would.
TEST(DelayUnit, TimeChangeGlides)
{
    UnitPtr unit = makeUnit();
    echoesOnly(*unit, 0.25f, 0.0f, 0.0f);
    Stereo signal{size_t(kRate)};
    for (size_t i = 0; i < signal.left.size(); ++i)
        signal.left[i] = float(0.5 * std::sin(6.283185307 * 50.0 * double(i) / kRate));
    const size_t change = 20000;
    float *first[2] = {signal.left.data(), signal.right.data()};
    ASSERT_EQ(unit->process(first, first, int(change)), 0);
    EXPECT_EQ(unit->setParam(CDelayIf::kDelParamDelayInS, 0.3f), 0);
    float *rest[2] = {signal.left.data() + change, signal.right.data() + change};
    ASSERT_EQ(unit->process(rest, rest, int(signal.left.size() - change)), 0);
    float largest = 0.0f;
    for (size_t i = change; i < signal.left.size(); ++i)
        largest = std::max(largest, std::fabs(signal.left[i] - signal.left[i - 1]));
    // A 50 Hz sine of 0.5 moves 0.0036 per frame; a hard switch here would move about 0.5.
    EXPECT_LT(largest, 0.1f);
    EXPECT_GT(largest, 0.004f);
}

TEST(DelayUnit, BypassCopiesAndResetSilences)
{
    UnitPtr unit = makeUnit();
    echoesOnly(*unit, 0.01f, 0.9f, 0.5f);
    EXPECT_EQ(unit->setBypass(true), 0);
    EXPECT_TRUE(unit->getBypass());
    Stereo signal(1000);
    for (size_t i = 0; i < signal.left.size(); ++i)
        signal.left[i] = signal.right[i] = float(i % 7) * 0.1f;
    const Stereo input = signal;
    signal.process(*unit, 128);
    EXPECT_EQ(signal.left, input.left);
    EXPECT_EQ(signal.right, input.right);

    EXPECT_EQ(unit->setBypass(false), 0);
    Stereo impulse(300);
    impulse.left[0] = 1.0f;
    impulse.process(*unit, 300);
    EXPECT_EQ(unit->reset(), 0);
    Stereo silence(2000);
    silence.process(*unit, 256);
    EXPECT_EQ(*std::max_element(silence.left.begin(), silence.left.end()), 0.0f);
}

// Without noise addition a decaying loop ends in exact zeros, never in denormal numbers.
TEST(DelayUnit, TailEndsWithoutDenormals)
{
    UnitPtr unit = makeUnit();
    echoesOnly(*unit, 0.001f, 0.5f, 0.3f);
    Stereo signal{size_t(kRate)};
    signal.left[0] = 1.0f;
    signal.process(*unit, 256);
    for (float sample : signal.left)
        ASSERT_NE(std::fpclassify(sample), FP_SUBNORMAL);
    EXPECT_EQ(signal.left.back(), 0.0f);
    EXPECT_EQ(signal.right.back(), 0.0f);
}

} // namespace
