// The bit crusher: its unit's quantiser, sample-and-hold, clipping and
// wrap-around on generated signals, its refusals and bounds; the filter's
// start values, effect positions, value texts, effect-file form, overflow
// switch, sample-rate change and real-time processing.

#include "audio/zpeffects/zpfilter_bitcrush.h"
#include "platform/fxpack/bitcrush.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// Tests the crusher at two levels. The unit tests drive CBitCrushIf through the Unit wrapper,
// whose run() feeds a signal in blocks and hands back the output, mostly with exact expectations.
// The filter tests load ZPFilterBitCrush from XML, move it by effect positions or slots, and read
// it back through GetParam(), paramRow(), lastResult() or the saved XML. Values in force and row
// values are separate and may differ after a refusal. A threshold change glides, so tests that
// need the final threshold let it settle first.
constexpr float kRate = 44100.0f;

// A bit-crusher unit, destroyed with the test.
struct Unit
{
    // EXPECT only records a failure and cannot stop the test from a constructor.
    explicit Unit(int channels = 2) { EXPECT_EQ(createBitCrushUnit(&unit, kRate, channels), kFxNoError); }
    // Also runs after a test has destroyed the unit itself. The pointer is null by then, the call
    // is refused, and the status is ignored.
    ~Unit() { destroyBitCrushUnit(&unit); }
    // Arrow calls go to the interface, dot calls to the helpers here: unit->reset() against
    // unit.run().
    CBitCrushIf *operator->() const { return unit; }

    // Runs `input` through both channels in blocks of `block` frames; the left channel's output.
    std::vector<float> run(const std::vector<float> &input, int block = 37)
    {
        // process() works in place, so the copies keep the caller's input intact for comparison.
        std::vector<float> left = input;
        std::vector<float> right = input;
        for (size_t at = 0; at < input.size(); at += size_t(block)) {
            // The last block takes what is left: 1000 frames in blocks of 37 make 27 full blocks
            // and one of a single frame.
            const int frames = int(std::min(input.size() - at, size_t(block)));
            float *planes[2] = {left.data() + at, right.data() + at};
            EXPECT_EQ(unit->process(planes, planes, frames), kFxNoError);
        }
        // Both channels got the same samples, so they must agree; that is why returning the left
        // one is enough.
        EXPECT_EQ(right, left);
        return left;
    }

    // Lets a new threshold settle.
    void settle() { run(std::vector<float>(size_t(kRate) / 10, 0.0f), 512); }

    // Open to the tests because destroyBitCrushUnit() needs the pointer's address in order to
    // clear it.
    CBitCrushIf *unit = nullptr;
};

// Both ends are included, since the last index divided by frames - 1 is 1. Needs at least two
// frames: a single one would divide zero by zero.
std::vector<float> ramp(int frames, float from, float to)
{
    std::vector<float> values(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        values[size_t(i)] = from + (to - from) * float(i) / float(frames - 1);
    return values;
}

// The distribution's upper end is exclusive, so a test that needs exactly full scale has to append
// it.
std::vector<float> noise(int frames, float amplitude)
{
    std::mt19937 random(test::testSeed());
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> values(static_cast<size_t>(frames));
    for (float &v : values)
        v = uniform(random);
    return values;
}

// The threshold parameter is in decibels, while the tables give a linear gain: 0.5 becomes about
// -6.02. The gain must be above zero.
float decibels(float gain)
{
    return 20.0f * std::log10(gain);
}

TEST(BitCrushUnit, ANewUnitPassesItsInputBitForBit)
{
    Unit unit;
    EXPECT_FLOAT_EQ(unit->getParam(CBitCrushIf::kBitCrushOutputBits), 16.0f);
    EXPECT_FLOAT_EQ(unit->getParam(CBitCrushIf::kBitCrushDownsampleFactor), 1.0f);
    EXPECT_FLOAT_EQ(unit->getParam(CBitCrushIf::kBitCrushClippingThreshold), 0.0f);
    EXPECT_FLOAT_EQ(unit->getParam(CBitCrushIf::kBitCrushWrapAround), 0.0f);
    EXPECT_FALSE(unit->getBypass());
    std::vector<float> input = noise(4096, 1.0f);
    // The two full-scale samples sit exactly on the 0 dB threshold and must not be clipped or
    // wrapped.
    input.push_back(1.0f);
    input.push_back(-1.0f);
    // Far smaller than a 16-bit step of 1/32768, so rounding to such steps would turn it into
    // zero. It must come through unchanged.
    input.push_back(1e-7f);
    EXPECT_EQ(unit.run(input), input);

    // Out of place too.
    std::vector<float> out(input.size()), right(input.size());
    // Both inputs share one array while each output has its own, and all 4099 frames go in one
    // call.
    float *in[2] = {input.data(), input.data()};
    float *outs[2] = {out.data(), right.data()};
    EXPECT_EQ(unit->process(in, outs, int(input.size())), kFxNoError);
    EXPECT_EQ(out, input);
    EXPECT_EQ(right, input);
}

TEST(BitCrushUnit, TheQuantiserHasTwoToTheBitsMinusOneStepsEachSideOfZero)
{
    struct Case
    {
        float bits;
        float thresholdGain;
        size_t levels;   // distinct values a full ramp takes
        double stepSize; // of the threshold; 0: fractional steps (only the count is checked)
    };
    // Whole bit counts give 2^(bits-1) steps on each side plus zero: 3 bits make 4 + 4 + 1 = 9
    // levels, a quarter of the threshold apart. For 3.5 bits 2^2.5 is about 5.66, which leaves six
    // nonzero levels on each side, 13 in all.
    const Case cases[] = {
        {1.0f, 1.0f, 3, 1.0},       {3.0f, 1.0f, 9, 0.25},       {8.0f, 1.0f, 257, 1.0 / 128},
        {2.0f, 0.5f, 5, 0.5},       {3.5f, 1.0f, 13, 0.0},       {15.0f, 1.0f, 32769, 1.0 / 16384},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        Unit unit;
        ASSERT_EQ(unit->setParam(CBitCrushIf::kBitCrushOutputBits, c.bits), kFxNoError);
        ASSERT_EQ(unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, decibels(c.thresholdGain)), kFxNoError);
        // Without this the ramp would start while the threshold still glides, and the passing step
        // sizes would add values to the count.
        unit.settle();
        // Long enough to hit every level: at 15 bits a step is about 0.00006 wide and the ramp
        // moves by about 0.00001 a frame, some six frames per level.
        const std::vector<float> out = unit.run(ramp(200000, -c.thresholdGain, c.thresholdGain));
        // The set is sorted, so its ends are the lowest and highest output. Positive and negative
        // zero compare equal and count once.
        const std::set<float> distinct(out.begin(), out.end());
        EXPECT_EQ(distinct.size(), c.levels);
        EXPECT_NEAR(*distinct.begin(), -c.thresholdGain, 1e-6);
        EXPECT_NEAR(*distinct.rbegin(), c.thresholdGain, 1e-6);
        EXPECT_EQ(distinct.count(0.0f), 1u);
        for (float value : distinct) {
            // With a fractional word length the outermost level need not lie on the grid of steps.
            if (c.stepSize == 0.0)
                continue;
            // Should be a whole number: with a threshold of 0.5 and 2 bits, an output of 0.25 is
            // 0.25 / 0.5 / 0.5 = 1 step.
            const double steps = value / c.thresholdGain / c.stepSize;
            EXPECT_NEAR(steps, std::round(steps), 1e-4) << value;
        }
    }
}

TEST(BitCrushUnit, SilenceStaysSilentAtEveryWordLength)
{
    // Zero must be a level of the quantiser for fractional word lengths too. Nothing settles here,
    // so it must also hold while the threshold glides to -30 dB.
    for (float bits : {1.0f, 1.5f, 4.0f, 12.0f, 16.0f, 32.0f}) {
        Unit unit;
        unit->setParam(CBitCrushIf::kBitCrushOutputBits, bits);
        unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, -30.0f);
        unit->setParam(CBitCrushIf::kBitCrushWrapAround, 1.0f);
        EXPECT_EQ(unit.run(std::vector<float>(1000, 0.0f)), std::vector<float>(1000, 0.0f)) << bits;
    }
}

TEST(BitCrushUnit, SampleAndHoldKeepsEachSampleForTheWholeFactor)
{
    struct Case
    {
        float factor;
        int hold;
        int block;
    };
    // The hold is the whole part of the factor, so 2.7 holds for 2 frames. Blocks of 3 against a
    // hold of 5, or 100 against 128, end in the middle of a hold, so the held sample and its count
    // must survive between calls.
    const Case cases[] = {{1.0f, 1, 64}, {2.0f, 2, 37}, {5.0f, 5, 3}, {2.7f, 2, 256}, {128.0f, 128, 100}};
    const std::vector<float> input = ramp(1000, -0.9f, 0.9f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        Unit unit;
        ASSERT_EQ(unit->setParam(CBitCrushIf::kBitCrushDownsampleFactor, c.factor), kFxNoError);
        const std::vector<float> out = unit.run(input, c.block);
        // Each frame shows the first input of its group: with a hold of 5, frame 7 gives input 7 -
        // 7 % 5 = 5.
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(out[i], input[i - i % size_t(c.hold)]) << "frame " << i;
    }
}

TEST(BitCrushUnit, ResetRestartsTheHoldCycle)
{
    Unit unit;
    unit->setParam(CBitCrushIf::kBitCrushDownsampleFactor, 4.0f);
    // Leaves the cycle half done, two of four frames, so the next call still returns the held 0.1
    // instead of its own 0.3.
    unit.run({0.1f, 0.2f});
    EXPECT_EQ(unit.run({0.3f}), std::vector<float>{0.1f});
    EXPECT_EQ(unit->reset(), kFxNoError);
    // After the reset the first frame is taken at once and held for four frames, then 0.8 is
    // taken. The factor itself outlives the reset.
    EXPECT_EQ(unit.run({0.4f, 0.5f, 0.6f, 0.7f, 0.8f}), (std::vector<float>{0.4f, 0.4f, 0.4f, 0.4f, 0.8f}));
}

TEST(BitCrushUnit, ValuesBeyondTheThresholdClipOrWrapAround)
{
    struct Case
    {
        float wrap;
        float in;
        float out;
    };
    // Threshold 0.5: wrap-around folds by the span 1.0 into -0.5 .. 0.5.
    const Case cases[] = {
        {0.0f, 0.7f, 0.5f},   {0.0f, -0.9f, -0.5f}, {0.0f, 0.3f, 0.3f},   {0.0f, 40.0f, 0.5f},
        {1.0f, 0.7f, -0.3f},  {1.0f, -0.8f, 0.2f},  {1.0f, 0.5f, -0.5f},  {1.0f, 1.6f, -0.4f},
        {1.0f, -2.45f, -0.45f}, {1.0f, 0.3f, 0.3f}, {0.5f, 0.7f, -0.3f},  {0.49f, 0.7f, 0.5f},
    };
    for (const Case &c : cases) {
        Unit unit;
        unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, decibels(0.5f));
        unit->setParam(CBitCrushIf::kBitCrushWrapAround, c.wrap);
        unit.settle();
        // The tolerance allows for rounding, as the threshold goes from a gain to decibels and the
        // input may be shifted by spans.
        EXPECT_NEAR(unit.run({c.in})[0], c.out, 1e-5) << "wrap " << c.wrap << " in " << c.in;
    }
}

TEST(BitCrushUnit, AThresholdChangeGlidesInsteadOfStepping)
{
    Unit unit;
    // Runs at the start threshold first, so the change comes in the middle of a playing signal.
    unit.run(std::vector<float>(64, 1.0f));
    unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, -40.0f);
    // One fiftieth of a second is 882 frames; -40 dB is a gain of 0.01, which the last of them
    // must have reached.
    const std::vector<float> out = unit.run(std::vector<float>(size_t(kRate) / 50, 1.0f));
    EXPECT_GT(out.front(), 0.9f);
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(largestStep, 0.03f); // an unsmoothed change would jump by 0.99
    EXPECT_NEAR(out.back(), 0.01f, 1e-6); // settled within 20 ms
}

TEST(BitCrushUnit, BypassCopiesTheInputWhateverTheSettings)
{
    Unit unit;
    unit->setParam(CBitCrushIf::kBitCrushOutputBits, 2.0f);
    unit->setParam(CBitCrushIf::kBitCrushDownsampleFactor, 7.0f);
    unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, -20.0f);
    unit->setParam(CBitCrushIf::kBitCrushWrapAround, 1.0f);
    EXPECT_EQ(unit->setBypass(true), kFxNoError);
    EXPECT_TRUE(unit->getBypass());
    // Peaks up to 3.0 lie well beyond full scale, so equality also shows that bypass does not
    // clip.
    const std::vector<float> input = noise(1000, 3.0f);
    EXPECT_EQ(unit.run(input), input);
    unit->setBypass(false);
    // The same input must now come out changed, which shows that the settings were kept during
    // bypass.
    EXPECT_NE(unit.run(input), input);
}

TEST(BitCrushUnit, RefusesValuesOutsideItsRangesAndKeepsTheOldOnes)
{
    struct Case
    {
        int index;
        float value;
        int status;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Columns are index, value and status, where 0 is accepted and 2 is kFxInvalidArgument.
    // Indices 0 to 3 are bits, factor, threshold and wrap-around. The ends of each range are
    // accepted, and -1 and 4 lie just outside the known indices.
    const Case cases[] = {
        {0, 1.0f, 0},    {0, 32.0f, 0},   {0, 7.3f, 0},     {0, 0.99f, 2},  {0, 32.5f, 2},   {0, nan, 2},
        {1, 1.0f, 0},    {1, 128.0f, 0},  {1, 2.5f, 0},     {1, 0.0f, 2},   {1, 129.0f, 2},  {1, inf, 2},
        {2, -100.0f, 0}, {2, 0.0f, 0},    {2, -12.5f, 0},   {2, 5.0f, 2},   {2, -100.5f, 2}, {2, -inf, 2},
        {3, 0.0f, 0},    {3, 1.0f, 0},    {3, 0.25f, 0},    {3, -0.1f, 2},  {3, 1.1f, 2},    {3, nan, 2},
        {-1, 1.0f, 2},   {4, 1.0f, 2},
    };
    for (const Case &c : cases) {
        Unit unit;
        // Also read for the two unknown indices: getParam() must then give the same comparable
        // value before and after.
        const float before = unit->getParam(c.index);
        EXPECT_EQ(unit->setParam(c.index, c.value), c.status) << c.index << " " << c.value;
        // Compares exactly, so an accepted 7.3 must be kept without rounding.
        EXPECT_EQ(unit->getParam(c.index), c.status == 0 ? c.value : before) << c.index << " " << c.value;
    }
}

TEST(BitCrushUnit, CreationProcessingAndDestructionRefuseBadArguments)
{
    // Starts from a non-null dummy that is never dereferenced, to show that a failed creation
    // overwrites it with null.
    CBitCrushIf *unit = reinterpret_cast<CBitCrushIf *>(1);
    EXPECT_EQ(createBitCrushUnit(&unit, kRate, 0), kFxInvalidArgument);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(createBitCrushUnit(&unit, 0.0f, 2), kFxInvalidArgument);
    EXPECT_EQ(createBitCrushUnit(nullptr, kRate, 2), kFxInvalidArgument);
    // Relies on the failed creations having left the pointer null; there is nothing to destroy.
    EXPECT_EQ(destroyBitCrushUnit(&unit), kFxInvalidArgument);

    Unit made;
    float sample = 0.5f;
    // Only the second channel's plane is null, so checking the first alone would not be enough.
    float *one[2] = {&sample, nullptr};
    float *both[2] = {&sample, &sample};
    EXPECT_EQ(made->process(nullptr, both, 1), kFxInvalidArgument);
    EXPECT_EQ(made->process(one, both, 1), kFxInvalidArgument);
    EXPECT_EQ(made->process(both, both, 0), kFxInvalidArgument);
    EXPECT_EQ(destroyBitCrushUnit(&made.unit), kFxNoError);
    // The cleared pointer keeps the wrapper's destructor from destroying the unit a second time.
    EXPECT_EQ(made.unit, nullptr);
}

TEST(BitCrushUnit, OutputStaysFiniteAndWithinTheThresholdOnWorstCaseInput)
{
    // Loud noise with infinities, NaNs and denormals, for three seconds per setting.
    std::vector<float> input = noise(int(kRate) * 3, 1e6f);
    // As 97 leaves 1 when divided by 3, the three kinds take turns: infinity at 0, NaN at 97, a
    // denormal at 194.
    for (size_t i = 0; i < input.size(); i += 97) {
        input[i] = i % 3 == 0 ? std::numeric_limits<float>::infinity()
                 : i % 3 == 1 ? std::numeric_limits<float>::quiet_NaN()
                              : 1e-42f;
    }
    for (float bits : {1.0f, 1.5f, 16.0f, 32.0f}) {
        for (float factor : {1.0f, 128.0f}) {
            for (float threshold : {-100.0f, -6.0f, 0.0f}) {
                for (float wrap : {0.0f, 1.0f}) {
                    Unit unit;
                    unit->setParam(CBitCrushIf::kBitCrushOutputBits, bits);
                    unit->setParam(CBitCrushIf::kBitCrushDownsampleFactor, factor);
                    unit->setParam(CBitCrushIf::kBitCrushClippingThreshold, threshold);
                    unit->setParam(CBitCrushIf::kBitCrushWrapAround, wrap);
                    // The threshold as a linear gain: 0 dB is 1, -6 dB about 0.5, -100 dB is
                    // 0.00001.
                    const float ceiling = std::pow(10.0f, threshold / 20.0f);
                    std::vector<float> left = input;
                    std::vector<float> right = input;
                    float *planes[2] = {left.data(), right.data()};
                    // Only whole blocks are run: 516 of them, 132096 of the 132300 frames. The
                    // checks must stop there too, because the rest is still raw input.
                    const size_t processed = input.size() - input.size() % 256;
                    for (size_t at = 0; at < processed; at += 256) {
                        float *block[2] = {planes[0] + at, planes[1] + at};
                        ASSERT_EQ(unit->process(block, block, 256), kFxNoError);
                    }
                    // The first 50 ms glide from 0 dB to the threshold.
                    const size_t settled = size_t(kRate) / 20;
                    for (size_t i = 0; i < processed; ++i) {
                        // Holds from the very first frame: the glide starts at 0 dB, so even then
                        // nothing may exceed 1.
                        ASSERT_TRUE(std::isfinite(left[i]) && std::fabs(left[i]) <= 1.0f) << i;
                        if (i >= settled) {
                            // The small factor leaves room for float rounding in the computed
                            // ceiling.
                            ASSERT_LE(std::fabs(left[i]), ceiling * 1.000001f) << i;
                        }
                    }
                }
            }
        }
    }
}

// The filter.

QDomElement savedElement(QDomDocument &document, ZPFilterBase &filter)
{
    // The caller supplies the document and keeps it while it reads the returned element.
    document.setContent(test::savedXml(filter));
    return document.documentElement();
}

TEST(BitCrushFilter, ANewFilterSavesTheUnitsStartValues)
{
    ZPFilterBitCrush filter(kRate, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("BitCrush"));
    EXPECT_EQ(filter.GetTypeId(), 0);
    EXPECT_FALSE(filter.isCopy());
    QDomDocument document;
    const QDomElement element = savedElement(document, filter);
    EXPECT_EQ(element.attribute(QStringLiteral("enabled")), QStringLiteral("1"));
    struct Row
    {
        const char *tag;
        const char *value;
        const char *min;
        const char *max;
    };
    // Compared as text, so the number format counts too: "16", not "16.0". These row ranges are
    // narrower than what the unit accepts, which is up to 32 bits and a factor of 128.
    const Row rows[] = {{"param1", "16", "1", "16"}, {"param2", "1", "1", "10"}, {"param3", "0", "-96", "0"},
                        {"param4", "0", "0", "1"}};
    // Walks from sibling to sibling, so the order of the elements is checked along with their
    // names.
    QDomElement param = element.firstChildElement();
    for (const Row &row : rows) {
        ASSERT_EQ(param.tagName(), QLatin1String(row.tag));
        EXPECT_EQ(param.attribute(QStringLiteral("value")), QLatin1String(row.value)) << row.tag;
        EXPECT_EQ(param.attribute(QStringLiteral("min")), QLatin1String(row.min)) << row.tag;
        EXPECT_EQ(param.attribute(QStringLiteral("max")), QLatin1String(row.max)) << row.tag;
        // A parameter with no curve and no mappings leaves these attributes out altogether.
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("intermediate-points")));
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("mappings")));
        param = param.nextSiblingElement();
    }
    // No fifth element may follow.
    EXPECT_TRUE(param.isNull());
}

TEST(BitCrushFilter, EffectPositionsSetUnroundedValuesAndTextsShowThemRounded)
{
    ZPFilterBitCrush filter(kRate, 2);
    // The range runs downwards, so higher positions mean fewer bits.
    test::loadXml(filter, QStringLiteral("<filter><param1 value=\"16\" min=\"16\" max=\"10\"/></filter>"));
    struct Case
    {
        int position;
        float bits;
        int returned;
    };
    // Positions run from 0 to 1000 across the row: 250 gives 16 - 6 * 0.25 = 14.5 bits, kept
    // unrounded. A position that is applied is returned as it came.
    for (const Case c : {Case{500, 13.0f, 500}, Case{250, 14.5f, 250}, Case{1000, 10.0f, 1000}}) {
        EXPECT_EQ(filter.ApplyEffectParam(0, c.position), c.returned) << c.position;
        EXPECT_FLOAT_EQ(filter.GetParam(0), c.bits) << c.position;
    }
    // The text rounds 14.5 to 15. The percentage uses the rounded value over the full range of 1
    // to 16, not the row's 16 to 10: 14 / 15 is 93.33.
    const FilterParamText text = filter.GetParamText(0, 250);
    EXPECT_FLOAT_EQ(text.value, 15.0f);
    EXPECT_EQ(text.valueText, QStringLiteral("15 Bits"));
    EXPECT_NEAR(text.percent, 93.33f, 0.01f);
    EXPECT_EQ(text.identifier, QStringLiteral("kBitCrushOutputBits"));
    EXPECT_EQ(text.description, QStringLiteral("is the (integer) number of output bits (1...16)"));

    struct TextCase
    {
        int index;
        int position;
        const char *text;
        float percent;
    };
    // Parameter 2 at 500 is 5.5, shown as 6.00, and (6 - 1) / 9 is 55.56 percent. The switch has
    // just two texts, and position 400 still reads as disabled.
    const TextCase texts[] = {{1, 500, "6.00", 55.5556f}, {2, 250, "-72.00dB", 25.0f}, {3, 1000, "enabled", 100.0f},
                              {3, 400, "disabled", 0.0f}};
    for (const TextCase &c : texts) {
        const FilterParamText t = filter.GetParamText(c.index, c.position);
        EXPECT_EQ(t.valueText, QLatin1String(c.text)) << c.index;
        EXPECT_NEAR(t.percent, c.percent, 0.001f) << c.index;
    }
}

TEST(BitCrushFilter, ARefusedPositionReportsThePositionOfTheValueInForce)
{
    ZPFilterBitCrush filter(kRate, 2);
    // A threshold row reaching beyond the unit's 0 dB.
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"-40\" min=\"-80\" max=\"20\"/></filter>"));
    // Position 1000 asks for +20 dB, which the unit refuses. The -40 dB still in force lies 40 of
    // 100 dB up the row, hence 400.
    EXPECT_EQ(filter.ApplyEffectParam(2, 1000), 400);
    EXPECT_EQ(filter.lastResult(), kFxInvalidArgument);
    EXPECT_FLOAT_EQ(filter.GetParam(2), -40.0f);
}

TEST(BitCrushFilter, AnEffectPositionAtTheCurrentValueSetsNothing)
{
    ZPFilterBitCrush filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"4\" min=\"1\" max=\"7\"/></filter>"));
    filter.SetParam(2, 5.0f); // refused: the status stays 2 unless a setter runs
    ASSERT_EQ(filter.lastResult(), kFxInvalidArgument);
    // Halfway from 1 to 7 is 4, the value already set. The call returns 0, not the position, and
    // the old status stays because no setter ran.
    EXPECT_EQ(filter.ApplyEffectParam(1, 500), 0);
    EXPECT_EQ(filter.lastResult(), kFxInvalidArgument);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 4.0f);
}

TEST(BitCrushFilter, LoadingReadsValuesEnabledAndFallsBackOnBadInput)
{
    struct Case
    {
        const char *xml;
        bool startBypassed;
        bool bypassed;
        float values[4];
    };
    // Only "0" and "1" change the bypass; other text or a missing attribute keeps it. A missing or
    // unreadable value, or one too large for a float, falls back to the row's minimum, such as -96
    // dB. 20 bits passes although the row ends at 16. A threshold of 5 is refused, so the start
    // value 0 stays.
    const Case cases[] = {
        {"<filter enabled=\"0\"><param1 value=\"4\"/><param2 value=\"3\"/><param3 value=\"-6\"/>"
         "<param4 value=\"1\"/></filter>",
         false, true, {4, 3, -6, 1}},
        {"<filter enabled=\"1\"/>", true, false, {1, 1, -96, 0}},
        {"<filter enabled=\"abc\"/>", true, true, {1, 1, -96, 0}},
        {"<filter/>", true, true, {1, 1, -96, 0}},
        {"<filter/>", false, false, {1, 1, -96, 0}},
        {"<filter enabled=\"1\"><param1 value=\"20\"/><param2 value=\"nan\"/><param3 value=\"1e39\"/>"
         "<param4 value=\"x\"/></filter>",
         false, false, {20, 1, -96, 0}},
        {"<filter><param1 value=\"8\"/><param3 value=\"5\"/><param4 value=\"0\"/></filter>", false, false,
         {8, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        ZPFilterBitCrush filter(kRate, 2);
        // Sets the bypass despite the name: true means bypassed, matching QueryUnit() below.
        filter.SetUnitEnabled(c.startBypassed);
        test::loadXml(filter, QLatin1String(c.xml));
        EXPECT_EQ(filter.QueryUnit(), c.bypassed) << c.xml;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(filter.GetParam(i), c.values[i]) << c.xml << " param " << i + 1;
            // Bad numbers in a file must not leave an infinite or NaN range in the row.
            EXPECT_TRUE(std::isfinite(filter.paramRow(i).min) && std::isfinite(filter.paramRow(i).max));
        }
    }
}

TEST(BitCrushFilter, ARefusedThresholdKeepsTheOldValueWhileTheRowRecordsTheFileValue)
{
    ZPFilterBitCrush filter(kRate, 2);
    // A value other than the start value, so that keeping it can be told from falling back to 0.
    filter.SetParam(2, -12.0f);
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"5\"/></filter>"));
    EXPECT_FLOAT_EQ(filter.GetParam(2), -12.0f);
    // The row keeps what the file said while GetParam() gives what is in force; the two differ
    // after a refusal.
    EXPECT_FLOAT_EQ(filter.paramRow(2).value, 5.0f);
    EXPECT_EQ(filter.SetParam(2, 5.0f), kFxInvalidArgument);
    EXPECT_EQ(filter.lastResult(), kFxInvalidArgument);
    EXPECT_FLOAT_EQ(filter.GetParam(2), -12.0f);
}

TEST(BitCrushFilter, TheOverflowSwitchSetsWrapAroundOnlyWhenItDiffers)
{
    struct Case
    {
        float wrapBefore;
        bool ticked;
        float wrapAfter;
        bool setterRuns;
    };
    // A wrap-around of 0.3 already counts as on for the switch, so ticking leaves it alone instead
    // of raising it to 1.
    const Case cases[] = {{1.0f, true, 1.0f, false}, {0.0f, true, 1.0f, true}, {1.0f, false, 0.0f, true},
                          {0.0f, false, 0.0f, false}, {0.3f, true, 0.3f, false}};
    for (const Case &c : cases) {
        ZPFilterBitCrush filter(kRate, 2);
        filter.SetParam(3, c.wrapBefore);
        // Checked again at the end: the switch must not disturb the threshold.
        filter.SetParam(2, -20.0f);
        filter.SetParam(0, 99.0f); // refused: the status shows whether a setter ran since
        filter.receiveParam4Changed(c.ticked);
        EXPECT_FLOAT_EQ(filter.GetParam(3), c.wrapAfter) << c.wrapBefore << " " << c.ticked;
        // Without a setter call the refusal of 99 bits is still the last result.
        EXPECT_EQ(filter.lastResult(), c.setterRuns ? kFxNoError : kFxInvalidArgument);
        EXPECT_FLOAT_EQ(filter.GetParam(2), -20.0f);
    }
}

TEST(BitCrushFilter, ASampleRateChangeKeepsTheParametersAndSwitchesTheUnitOn)
{
    ZPFilterBitCrush filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter enabled=\"0\"><param1 value=\"5.5\"/><param2 value=\"3\"/>"
                                         "<param3 value=\"-18\"/><param4 value=\"1\"/></filter>"));
    // Asking for the current rate succeeds and changes nothing, so the bypass from the file is
    // still on.
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    EXPECT_TRUE(filter.QueryUnit());
    EXPECT_TRUE(filter.SampleRateChanged(48000));
    EXPECT_FLOAT_EQ(filter.sampleRate(), 48000.0f);
    // A real change of rate does not carry the bypass over, unlike the parameter values checked
    // next.
    EXPECT_FALSE(filter.QueryUnit());
    const float expected[] = {5.5f, 3.0f, -18.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), expected[i]);

    // A rate no unit can be made for leaves the working one in place.
    EXPECT_FALSE(filter.SampleRateChanged(0));
    // The refusal is reported, and the rate and values stay at those of the last successful
    // change.
    EXPECT_EQ(filter.lastResult(), kFxInvalidArgument);
    EXPECT_FLOAT_EQ(filter.sampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 5.5f);
    test::PlanarBlock block(16, 0.1f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 16), 0);
}

TEST(BitCrushFilter, TheEffectFileFormRoundTrips)
{
    ZPFilterBitCrush filter(kRate, 2);
    // Covers what a plain filter leaves out: a downward range, fractional values, a list of
    // mappings and a curve.
    test::loadXml(filter, QStringLiteral(
                              "<filter enabled=\"0\"><param1 value=\"4\" min=\"16\" max=\"3.5\" mappings=\"1\" "
                              "intermediate-points=\"0=0:0.5=0.2:1=1\"/><param2 value=\"2.5\" mappings=\"2,5\"/>"
                              "<param3 value=\"-24.5\" min=\"-48\" max=\"0\"/><param4 value=\"1\" mappings=\"6\"/>"
                              "</filter>"));
    const QString saved = test::savedXml(filter);
    ZPFilterBitCrush reader(kRate, 2);
    test::loadXml(reader, saved);
    // Equal text alone would miss something that the first load had already dropped, so the
    // mappings and the curve are also checked directly.
    EXPECT_EQ(test::savedXml(reader), saved);
    // The filter parameter is counted from zero, the effect parameters in the answer from one:
    // index 1 is param2 with "2,5".
    EXPECT_EQ(reader.getEffectParamsOf(1), (QVector<int>{2, 5}));
    EXPECT_EQ(reader.getEffectParamsOf(3), QVector<int>{6});
    // One entry for each of the three points in the attribute.
    EXPECT_EQ(reader.curve(0).size(), 3);
}

TEST(BitCrushFilter, ACopyFollowsItsSource)
{
    ZPFilterBitCrush source(kRate, 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"0\"><param1 value=\"6\" min=\"12\" max=\"2\" "
                                         "mappings=\"3\"/><param4 value=\"1\"/></filter>"));
    // The caller owns the copy, hence the unique_ptr.
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    ASSERT_NE(qobject_cast<ZPFilterBitCrush *>(copy.get()), nullptr);
    EXPECT_TRUE(copy->isCopy());
    EXPECT_TRUE(copy->QueryUnit());
    EXPECT_FLOAT_EQ(copy->GetParam(0), 6.0f);
    EXPECT_FLOAT_EQ(copy->GetParam(3), 1.0f);
    EXPECT_FLOAT_EQ(copy->paramRow(0).min, 12.0f);
    // The reverse lookup of getEffectParamsOf(): effect parameter 3, counted from zero as 2, leads
    // to filter parameter 1.
    EXPECT_EQ(copy->getMappedParams(2), QVector<int>{1});
    EXPECT_EQ(test::savedXml(*copy), test::savedXml(source));
}

TEST(BitCrushFilter, ProcessingCrushesAndPassesTheBlockOnUnlessItFails)
{
    ZPFilterBitCrush filter(kRate, 2);
    test::ScriptedFilter next;
    filter.setNextFilter(&next);
    // The threshold must be given: a missing param3 would fall to -96 dB and clip the block to
    // almost nothing.
    test::loadXml(filter, QStringLiteral("<filter><param1 value=\"2\"/><param3 value=\"0\"/></filter>"));
    test::PlanarBlock block(64, 0.3f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 64), 0);
    EXPECT_EQ(block.left, std::vector<float>(64, 0.5f)); // two steps each side: 0.3 rounds to 0.5
    EXPECT_EQ(next.processCalls, 1);
    // Zero frames is an error, so the next filter must not be called and its count stays at 1.
    EXPECT_EQ(filter.Process(block.channels, block.channels, 0), kFxInvalidArgument);
    EXPECT_EQ(next.processCalls, 1);

    // No unit can be made for zero channels. The constructor can only record that in lastResult(),
    // and each Process() call then fails without passing the block on.
    ZPFilterBitCrush without(kRate, 0);
    without.setNextFilter(&next);
    EXPECT_EQ(without.lastResult(), kFxInvalidArgument);
    EXPECT_EQ(without.Process(block.channels, block.channels, 64), kFxInvalidArgument);
    EXPECT_EQ(next.processCalls, 1);
}

TEST(BitCrushFilter, ProcessingAndEffectPositionsAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ZPFilterBitCrush filter(kRate, 2);
    // Effect parameter 1 drives both bits and factor, effect parameter 2 the threshold, so the two
    // calls in the loop move three parameters.
    test::loadXml(filter, QStringLiteral("<filter><param1 value=\"4\" mappings=\"1\"/><param2 value=\"3\" "
                                         "mappings=\"1\"/><param3 value=\"-12\" mappings=\"2\"/>"
                                         "<param4 value=\"1\"/></filter>"));
    test::PlanarBlock block(256);
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Refills the block each time, since processing overwrites it in place.
            for (size_t i = 0; i < block.left.size(); ++i)
                block.left[i] = block.right[i] = 0.9f * float(std::sin(0.03 * double(b * 256 + int(i))));
            // The remainder keeps the position within 0 to 1000 while it jumps about from block to
            // block.
            filter.applyEffectParamToChain(0, float(b * 17 % 1001));
            filter.applyEffectParamToChain(1, float(b * 29 % 1001));
            ASSERT_EQ(filter.Process(block.channels, block.channels, 256), 0);
        }
    };
    // Warm-up outside the counted part, so that one-time allocations on first use do not count.
    run(20);
    const test::AllocationCount count;
    {
        // Counting is tied to this object's scope and ends before the total is read.
        const test::CountAllocationsHere counting;
        run(400);
    }
    EXPECT_EQ(count.total(), 0);
}

TEST(BitCrushFilter, ControlEditsAndRateChangesBesideTheAudioThread)
{
    ZPFilterBitCrush filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter><param1 value=\"6\" mappings=\"1\"/><param3 value=\"-6\"/></filter>"));
    std::atomic<bool> stop{false};
    // Gathers failures from the audio thread; they are judged on the main thread once that thread
    // has ended.
    std::atomic<int> bad{0};
    std::thread audio([&] {
        test::PlanarBlock block(128);
        // Runs at least 200 blocks, even if the edits finish before the thread gets going.
        for (int i = 0; !stop.load() || i < 200; ++i) {
            // Twice full scale, so the threshold has work to do in every block.
            for (size_t f = 0; f < block.left.size(); ++f)
                block.left[f] = block.right[f] = 2.0f * float(std::sin(0.07 * double(i * 128 + int(f))));
            filter.applyEffectParamToChain(0, float(i % 1001));
            if (filter.Process(block.channels, block.channels, 128) != 0)
                bad.fetch_add(1);
            for (float v : block.left)
                bad.fetch_add(std::isfinite(v) ? 0 : 1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        // The first round asks for the rate already set; from then on every round is a real change
        // made while the other thread may be processing.
        filter.SampleRateChanged(round % 2 ? 48000 : 44100);
        filter.receiveParam2Changed(float(1 + round % 10), 1.0f, 10.0f, 1, {});
        filter.receiveParam3Changed(-float(round % 90), -96.0f, 0.0f, 1, {});
        filter.receiveParam4Changed(round % 3 == 0);
        // Switches the mapping that the audio thread's effect positions go through.
        filter.receiveParam1MappingChanged(round % 2);
        filter.receiveEnableFilter(round % 5 != 0);
        // The text is thrown away; what matters is reading the whole state while the other thread
        // changes it.
        test::savedXml(filter);
    }
    stop.store(true);
    // The thread must be joined before its locals go away and before the count is final. The loop
    // above therefore has no assertion that could leave the test early.
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace dj::audio
