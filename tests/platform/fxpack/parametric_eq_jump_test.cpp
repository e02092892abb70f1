// The parametric equaliser when its setting jumps between blocks, as an
// unsmoothed effect knob or a loaded preset makes it: the section glides to
// the new setting and its state carries over without ringing up. A resonance
// swept across the band sounds somewhat louder than it does standing still,
// but never tens of dB louder, and never infinite.

#include "tests/platform/fxpack/unit_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using namespace dj::test_fxpack;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

struct Setting
{
    float frequency;
    float q;
    float gain;
};

struct JumpCase
{
    int type;
    Setting a;
    Setting b;
};

void apply(CParametricEqIf &eq, const Setting &s)
{
    ASSERT_EQ(eq.setParam(CParametricEqIf::kEqParamFrequency, s.frequency), kFxNoError);
    ASSERT_EQ(eq.setParam(CParametricEqIf::kEqParamQ, s.q), kFxNoError);
    ASSERT_EQ(eq.setParam(CParametricEqIf::kEqParamGain, s.gain), kFxNoError);
}

// The loudest sample of two seconds of full-scale noise (the same noise for
// every call) while the setting changes to a or b as `pick` says per block.
float loudest(int type, const JumpCase &c, const std::function<bool(int)> &pickA)
{
    const EqUnit eq = makeEq(kRate, 1);
    EXPECT_EQ(eq->setEqType(type), kFxNoError);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Planes block(1, kBlock);
    float peak = 0.0f;
    for (int n = 0; n < int(2.0f * kRate) / kBlock; ++n) {
        apply(*eq, pickA(n) ? c.a : c.b);
        for (float &x : block[0])
            x = noise(random);
        EXPECT_EQ(eq->process(block.pointers.data(), block.pointers.data(), kBlock), kFxNoError);
        for (float x : block[0])
            peak = std::max(peak, std::abs(x));
    }
    return peak;
}

TEST(ParametricEqJumps, AJumpingSettingRingsNoLouderThanEitherSetting)
{
    const Setting low{20.0f, 24.0f, 24.0f};
    const Setting high{20000.0f, 24.0f, 24.0f};
    const JumpCase cases[] = {
        {CParametricEqIf::kEqLowPass2, low, high},
        {CParametricEqIf::kEqHighPass2, low, high},
        {CParametricEqIf::kEqBandPass2, low, high},
        {CParametricEqIf::kEqPeak2, low, high},
        {CParametricEqIf::kEqPeak2, {1000.0f, 24.0f, 24.0f}, {1000.0f, 0.1f, -96.0f}},
        {CParametricEqIf::kEqNotch2, low, high},
        {CParametricEqIf::kEqAllPass2, low, high},
        {CParametricEqIf::kEqLowShelf2, {20000.0f, 24.0f, 24.0f}, {20.0f, 0.1f, -96.0f}},
        {CParametricEqIf::kEqHighShelf2, low, {20000.0f, 0.1f, -96.0f}},
        {CParametricEqIf::kEqLowPass1, low, high},
        {CParametricEqIf::kEqLowShelf1, {20000.0f, 1.0f, 24.0f}, {20.0f, 1.0f, -96.0f}},
        {CParametricEqIf::kEqHighShelf1, low, {20000.0f, 1.0f, -96.0f}},
    };
    for (const JumpCase &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const float steady = std::max(loudest(c.type, c, [](int) { return true; }),
                                      loudest(c.type, c, [](int) { return false; }));
        // A jump every 8 blocks (46 ms), long enough for a resonance to build.
        const float jumping = loudest(c.type, c, [](int n) { return n / 8 % 2 == 0; });
        // +18 dB at most; a biquad whose past outputs meet new coefficients gives +40 dB and more.
        EXPECT_LE(jumping, 8.0f * steady) << "steady " << steady;
    }
}

} // namespace
