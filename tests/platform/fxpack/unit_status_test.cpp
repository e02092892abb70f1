// The status codes of both effect units: creation and destruction, process
// arguments, and every setter's range (accepted at its edges, refused beyond
// them and for NaN, the old value kept).

#include "tests/platform/fxpack/unit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using dj::test_fxpack::DynamicsUnit;
using dj::test_fxpack::EqUnit;

constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stereo, by the fixture's default of two channels; the two-pointer arrays in the process test
// rely on that.
EqUnit makeEq()
{
    return dj::test_fxpack::makeEq(kRate);
}

DynamicsUnit makeDyn()
{
    return dj::test_fxpack::makeDynamics(kRate);
}

TEST(FxUnitCreation, RefusesNoChannelsAndABadRate)
{
    struct Case
    {
        float rate;
        int channels;
    };
    // Each case spoils one argument and keeps the other valid, so a refusal can be traced to it.
    // NaN has its own case because it compares false with everything: a plain test for rate <= 0
    // would let it through.
    for (const Case &c : {Case{kRate, 0}, Case{kRate, -1}, Case{0.0f, 2}, Case{-44100.0f, 2}, Case{kNaN, 2}}) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", channels " << c.channels);
        CParametricEqIf *eq = nullptr;
        EXPECT_EQ(createParametricEqUnit(&eq, c.rate, c.channels), kFxInvalidArgument);
        EXPECT_EQ(eq, nullptr);
        CDynamicsIf *dyn = nullptr;
        EXPECT_EQ(createDynamicsUnit(&dyn, c.rate, c.channels), kFxInvalidArgument);
        EXPECT_EQ(dyn, nullptr);
    }
    EXPECT_EQ(createParametricEqUnit(nullptr, kRate, 2), kFxInvalidArgument);
    EXPECT_EQ(createDynamicsUnit(nullptr, kRate, 2), kFxInvalidArgument);
}

// Creates a mono unit, destroys it and destroys it again.
template<typename Unit>
void checkCreateDestroy(int (*create)(Unit **, float, int), int (*destroy)(Unit **))
{
    // A raw pointer, not the fixture's owning one, because the test has to see what destroy does
    // to the caller's variable.
    Unit *unit = nullptr;
    ASSERT_EQ(create(&unit, kRate, 1), kFxNoError);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(destroy(&unit), kFxNoError);
    EXPECT_EQ(unit, nullptr);
    // The first destroy has nulled the variable, so this passes the address of a null pointer. The
    // next line passes no address at all; the two are separate cases.
    EXPECT_EQ(destroy(&unit), kFxInvalidArgument);
    EXPECT_EQ(destroy(nullptr), kFxInvalidArgument);
}

TEST(FxUnitCreation, DestroyNullsThePointerAndRefusesNull)
{
    checkCreateDestroy(createParametricEqUnit, destroyParametricEqUnit);
    checkCreateDestroy(createDynamicsUnit, destroyDynamicsUnit);
}

TEST(FxUnitCreation, StartValuesAreTheDocumentedOnes)
{
    const EqUnit eq = makeEq();
    EXPECT_EQ(eq->getEqType(), CParametricEqIf::kEqLowPass2);
    EXPECT_EQ(eq->getParam(CParametricEqIf::kEqParamFrequency), 1000.0f);
    EXPECT_EQ(eq->getParam(CParametricEqIf::kEqParamQ), 1.0f);
    EXPECT_EQ(eq->getParam(CParametricEqIf::kEqParamGain), 0.0f);
    EXPECT_TRUE(eq->getNoiseAddition());
    EXPECT_FALSE(eq->getBypass());

    const DynamicsUnit dyn = makeDyn();
    EXPECT_EQ(dyn->getMode(), CDynamicsIf::kDynCompressor);
    // Indexed by parameter number, so the order must follow the enum. A parameter added there
    // without a value here is expected to start at 0, since missing initialisers are zero.
    const float expected[CDynamicsIf::kNumDynParams] = {0.0f, 2.0f, 0.001f, 0.1f, 0.0f, 0.0f};
    for (int i = 0; i < CDynamicsIf::kNumDynParams; ++i)
        EXPECT_EQ(dyn->getParam(i), expected[i]) << "parameter " << i;
    EXPECT_FALSE(dyn->getChannelLink());
    EXPECT_FALSE(dyn->getBypass());
}

// Process refuses missing arrays, a missing channel and no frames, and leaves
// the output alone when it does.
TEST(FxUnitProcess, RefusesNullArraysAndNoFrames)
{
    const EqUnit eq = makeEq();
    const DynamicsUnit dyn = makeDyn();
    // The outputs start at 7, a value unlike the 0.5 of the inputs, so that any write to them
    // shows.
    std::vector<float> left(64, 0.5f), right(64, 0.5f), outLeft(64, 7.0f), outRight(64, 7.0f);
    float *in[2] = {left.data(), right.data()};
    float *out[2] = {outLeft.data(), outRight.data()};
    // The first channel is good and only the second is missing, so looking at the first pointer
    // alone is not enough to refuse it.
    float *halfIn[2] = {left.data(), nullptr};

    EXPECT_EQ(eq->process(nullptr, out, 64), kFxInvalidArgument);
    EXPECT_EQ(eq->process(in, nullptr, 64), kFxInvalidArgument);
    EXPECT_EQ(eq->process(halfIn, out, 64), kFxInvalidArgument);
    EXPECT_EQ(eq->process(in, out, 0), kFxInvalidArgument);
    EXPECT_EQ(eq->process(in, out, -5), kFxInvalidArgument);

    EXPECT_EQ(dyn->process(nullptr, nullptr, out, 64), kFxInvalidArgument);
    EXPECT_EQ(dyn->process(in, nullptr, nullptr, 64), kFxInvalidArgument);
    EXPECT_EQ(dyn->process(halfIn, nullptr, out, 64), kFxInvalidArgument);
    // A key with a missing channel is refused, while no key at all is valid, as the last call of
    // this test shows.
    EXPECT_EQ(dyn->process(in, halfIn, out, 64), kFxInvalidArgument);
    EXPECT_EQ(dyn->process(in, nullptr, out, 0), kFxInvalidArgument);
    EXPECT_EQ(dyn->process(in, nullptr, out, -1), kFxInvalidArgument);

    // The left channel is the telling one: with halfIn, a unit that worked channel by channel and
    // met the null only at the second would already have overwritten it.
    for (float v : outLeft)
        ASSERT_EQ(v, 7.0f);

    // The same arrays pass once the arguments are valid, so the refusals came from the argument
    // spoilt in each call. The key may be the input itself, and the output may replace the input.
    EXPECT_EQ(eq->process(in, out, 64), kFxNoError);
    EXPECT_EQ(dyn->process(in, in, out, 64), kFxNoError);
    EXPECT_EQ(dyn->process(in, nullptr, in, 64), kFxNoError);
}

// One setter's range: its edges, just beyond them, NaN and infinities.
struct RangeCase
{
    // Used only to name the unit in the failure trace.
    const char *unit;
    int index;
    float low;
    float high;
};

// Takes the setter and getter as functions so that one check serves both unit interfaces. The low
// edge is set first and the high edge last, which leaves the high edge as the value every later
// refusal must preserve.
void checkRange(const RangeCase &c, const std::function<int(int, float)> &set,
                const std::function<float(int)> &get)
{
    SCOPED_TRACE(testing::Message() << c.unit << " parameter " << c.index);
    ASSERT_EQ(set(c.index, c.low), kFxNoError);
    // Compared exactly: the edge must come back as the very float that was set, neither rounded
    // nor converted on the way.
    EXPECT_EQ(get(c.index), c.low);
    ASSERT_EQ(set(c.index, c.high), kFxNoError);
    EXPECT_EQ(get(c.index), c.high);
    // nextafter gives the neighbouring float, the smallest possible step out of range: above 20000
    // that is about 20000.002, and below 0 a tiny negative denormal. A comparison that is off by a
    // tolerance fails here, though it would pass with the steps of 1.
    const float beyond[] = {std::nextafter(c.low, -kInf), std::nextafter(c.high, kInf),
                            c.low - 1.0f, c.high + 1.0f, kNaN, kInf, -kInf};
    for (float value : beyond) {
        EXPECT_EQ(set(c.index, value), kFxInvalidArgument) << "value " << value;
        // A setter that clamped would read back the low edge after a value below the range. Above
        // the range a clamp would read back the high edge just the same, so there the status code
        // is what tells them apart.
        EXPECT_EQ(get(c.index), c.high) << "kept after " << value;
    }
}

TEST(FxUnitRanges, EdgesAreAcceptedAndBeyondIsRefusedKeepingTheOldValue)
{
    const EqUnit eq = makeEq();
    const RangeCase eqCases[] = {
        {"eq", CParametricEqIf::kEqParamFrequency, 10.0f, 20000.0f},
        {"eq", CParametricEqIf::kEqParamQ, 0.1f, 24.0f},
        {"eq", CParametricEqIf::kEqParamGain, -96.0f, 24.0f},
    };
    for (const RangeCase &c : eqCases) {
        checkRange(
            c, [&](int i, float v) { return eq->setParam(i, v); }, [&](int i) { return eq->getParam(i); });
    }

    const DynamicsUnit dyn = makeDyn();
    const RangeCase dynCases[] = {
        {"dynamics", CDynamicsIf::kDynParamThreshold, -120.0f, 0.0f},
        {"dynamics", CDynamicsIf::kDynParamRatio, 1.0f, 100.0f},
        {"dynamics", CDynamicsIf::kDynParamAttack, 1e-12f, 0.1f},
        {"dynamics", CDynamicsIf::kDynParamRelease, 0.001f, 4.0f},
        {"dynamics", CDynamicsIf::kDynParamGain, -80.0f, 80.0f},
        {"dynamics", CDynamicsIf::kDynParamLookAhead, 0.0f, 0.01f},
    };
    for (const RangeCase &c : dynCases) {
        checkRange(
            c, [&](int i, float v) { return dyn->setParam(i, v); }, [&](int i) { return dyn->getParam(i); });
    }
}

TEST(FxUnitRanges, IndexesOutsideTheTableAreRefused)
{
    const EqUnit eq = makeEq();
    const DynamicsUnit dyn = makeDyn();
    // The parameter count itself is the first index past the table, where an off-by-one check
    // would slip.
    for (int index : {-1, int(CParametricEqIf::kNumEqParams), 100})
        EXPECT_EQ(eq->setParam(index, 1.0f), kFxInvalidArgument) << index;
    for (int index : {-1, int(CDynamicsIf::kNumDynParams), 100})
        EXPECT_EQ(dyn->setParam(index, 0.001f), kFxInvalidArgument) << index;
}

// Any integer is taken as a type or mode; switches report what was set.
TEST(FxUnitSwitches, TakeAnyTypeOrModeAndReportTheSwitches)
{
    const EqUnit eq = makeEq();
    const DynamicsUnit dyn = makeDyn();
    // 13, -1 and 1000 are no equaliser kind, yet they are stored and reported as given, neither
    // refused nor clamped, unlike parameters out of range.
    for (int value : {0, 12, 13, -1, 1000}) {
        EXPECT_EQ(eq->setEqType(value), kFxNoError);
        EXPECT_EQ(eq->getEqType(), value);
        EXPECT_EQ(dyn->setMode(value), kFxNoError);
        EXPECT_EQ(dyn->getMode(), value);
    }
    // Noise addition starts on and the other switches start off, so going through false and then
    // true changes each of them at least once.
    for (bool on : {false, true}) {
        EXPECT_EQ(eq->setNoiseAddition(on), kFxNoError);
        EXPECT_EQ(eq->getNoiseAddition(), on);
        EXPECT_EQ(eq->setBypass(on), kFxNoError);
        EXPECT_EQ(eq->getBypass(), on);
        EXPECT_EQ(dyn->setChannelLink(on), kFxNoError);
        EXPECT_EQ(dyn->getChannelLink(), on);
        EXPECT_EQ(dyn->setBypass(on), kFxNoError);
        EXPECT_EQ(dyn->getBypass(), on);
    }
    // Reset is asked for while both units are bypassed and hold 1000 as type and mode, and it must
    // still succeed.
    EXPECT_EQ(eq->reset(), kFxNoError);
    EXPECT_EQ(dyn->reset(), kFxNoError);
}

} // namespace
