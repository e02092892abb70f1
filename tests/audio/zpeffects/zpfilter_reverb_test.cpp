// The plate reverb filter: its four types, start values, ranges and refusals,
// value texts, presets, hold, bypass, a change of rate, copies, the element it
// writes, and the decay time it sounds.

#include "audio/zpeffects/zpfilter_reverb.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

constexpr float kRate = 44100.0f;

// Types 0 to 3 map to factory ids 8 to 11, so type 3 asks for id 11. The qobject_cast gives null
// if the factory returns another class, and the caller owns the result.
std::unique_ptr<ZPFilterReverb> createReverb(int type, float rate = kRate)
{
    return std::unique_ptr<ZPFilterReverb>(
        qobject_cast<ZPFilterReverb *>(ZPFilterBase::CreateFilterInstance(8 + type, rate, 2)));
}

std::vector<float> values(ZPFilterBase &filter)
{
    std::vector<float> all;
    for (int i = 0; i < filter.paramCount(); ++i)
        all.push_back(filter.GetParam(i));
    return all;
}

// The tolerance is one part in ten thousand plus a fixed 1e-6: an expected 8000 may be off by
// about 0.8, while an expected 0 still has a little room. The size assertion comes first, because
// the loop indexes both vectors by the expected length. It ends this helper but not the test that
// called it.
void expectValues(ZPFilterBase &filter, const std::vector<float> &expected)
{
    const std::vector<float> actual = values(filter);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], std::abs(expected[i]) * 1e-4 + 1e-6) << "parameter " << i;
}

// In parameter index order. Indices 1 to 5 and 7 to 11 equal the first row of the preset table
// further down; indices 0 and 6 are the two values that presets leave alone.
const std::vector<float> kStart = {0.2f, 0.01f, 3.0f, 8000.0f, 0.0105f, 1.3333f, 0, 0, 0, 0.5802f, 0.75f, 0.5f};

TEST(ReverbFilter, EachTypeStartsAtPresetZeroUnderItsOwnNameAndCeiling)
{
    const struct
    {
        int type;
        const char *name;
        float highCut;
    } types[] = {{0, "Reverb High Quality", 8000.0f},
                 {1, "Reverb Quality", 8000.0f},
                 {2, "Reverb Fast", 8000.0f},
                 {3, "Reverb Fastest", 5011.36f}};
    for (const auto &t : types) {
        SCOPED_TRACE(t.name);
        std::unique_ptr<ZPFilterReverb> filter = createReverb(t.type);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->GetName(), QLatin1String(t.name));
        EXPECT_EQ(filter->GetTypeId(), 8 + t.type);
        EXPECT_EQ(filter->lastResult(), 0);
        std::vector<float> start = kStart;
        // Index 3 is the one start value that depends on the type: type 3 starts at 5011.36
        // instead of 8000.
        start[3] = t.highCut;
        expectValues(*filter, start);
        EXPECT_FALSE(filter->QueryUnit());
        EXPECT_EQ(filter->holdState(), _HOLD_OFF);
    }
}

TEST(ReverbFilter, ANewFilterWritesFullRangesAndItsHold)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(0);
    QDomDocument document;
    const QDomElement element = test::filterElement(document, test::savedXml(*filter));
    EXPECT_EQ(element.attribute(QStringLiteral("enabled")), QStringLiteral("1"));
    // Minimum and maximum by parameter index. The element counts from one, so row 0 is checked
    // against param1 and row 11 against param12.
    const float full[12][2] = {{0, 1},    {0, 0.3f}, {-18, 18},  {100, 20000}, {0.0005f, 0.9995f}, {1e-10f, 100},
                               {-1, 1},   {-12, 12}, {-12, 12},  {0, 1},       {0, 1},             {0, 1}};
    for (int i = 0; i < 12; ++i) {
        const QDomElement param = element.firstChildElement(QStringLiteral("param%1").arg(i + 1));
        EXPECT_FLOAT_EQ(param.attribute(QStringLiteral("min")).toFloat(), full[i][0]) << i;
        EXPECT_FLOAT_EQ(param.attribute(QStringLiteral("max")).toFloat(), full[i][1]) << i;
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("intermediate-points")));
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("mappings")));
    }
    // The hold element has to come after the parameters. Its value 1 stands for _HOLD_OFF, the
    // state a new filter reports; in the later tests 0 loads as _HOLD_ON and 2 as
    // _HOLD_ACCUMULATE.
    EXPECT_EQ(element.lastChildElement().tagName(), QStringLiteral("hold"));
    EXPECT_EQ(element.lastChildElement().attribute(QStringLiteral("value")), QStringLiteral("1"));
}

TEST(ReverbFilter, ValuesOutsideTheUnitsRangeAreClampedAndReported)
{
    // A clamped value is still applied: the call returns kReverbOutOfRange and the nearest limit
    // reads back. The limit can depend on the type, as index 3 stops at 18000 for type 1 and at
    // 5011.36 for type 3. Index 7 is different: -100 returns 0 yet reads back as -60, while -70 is
    // kept, so -60 is not a lower limit. Indices 7 and 8 also accept values far outside the -12 to
    // 12 written to the element.
    const struct
    {
        int type, index;
        float value;
        int status;
        float readBack;
    } cases[] = {
        {1, 3, 20000.0f, kReverbOutOfRange, 18000.0f}, {1, 0, 1.5f, kReverbOutOfRange, 1.0f},
        {3, 3, 8000.0f, kReverbOutOfRange, 5011.36f},  {0, 7, -100.0f, 0, -60.0f},
        {0, 7, -70.0f, 0, -70.0f},                      {0, 1, 0.31f, kReverbOutOfRange, 0.3f},
        {0, 2, -20.0f, kReverbOutOfRange, -18.0f},      {0, 4, 0.0001f, kReverbOutOfRange, 0.0005f},
        {0, 5, -1.0f, kReverbOutOfRange, 0.0f},          {0, 5, 100.0f, 0, 100.0f},
        {0, 8, 30.0f, 0, 30.0f},                         {0, 6, 2.0f, kReverbOutOfRange, 1.0f},
        {2, 3, 10022.0f, 0, 10022.0f},                   {0, 3, 99.0f, kReverbOutOfRange, 100.0f},
    };
    for (const auto &c : cases) {
        // A new filter for every case keeps an earlier value or status from affecting the next
        // one.
        std::unique_ptr<ZPFilterReverb> filter = createReverb(c.type);
        EXPECT_EQ(filter->SetParam(c.index, c.value), c.status) << c.type << " " << c.index << " " << c.value;
        EXPECT_NEAR(filter->GetParam(c.index), c.readBack, std::abs(c.readBack) * 1e-4 + 1e-6)
            << c.type << " " << c.index << " " << c.value;
    }
}

TEST(ReverbFilter, ValueTextsFollowTheRowsUnits)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(0);
    // Position 1000 is the top of the row's range. Index 6 spans -1 to 1, so position 250 gives -1
    // + 0.25 * 2 = -0.5, at 25 percent.
    const struct
    {
        int index, position;
        float value;
        const char *text;
        float percent;
    } cases[] = {{3, 1000, 20000.0f, "20000.00dB", 100.0f},
                 {0, 500, 0.5f, "50%", 50.0f},
                 {5, 1000, 100.0f, "100.00 Sec", 100.0f},
                 {6, 250, -0.5f, "-0.50", 25.0f}};
    for (const auto &c : cases) {
        // The text is worked out from the position passed in; the parameter itself is never set
        // here.
        const FilterParamText text = filter->GetParamText(c.index, c.position);
        EXPECT_FLOAT_EQ(text.value, c.value) << c.index;
        EXPECT_EQ(text.valueText, QLatin1String(c.text)) << c.index;
        EXPECT_NEAR(text.percent, c.percent, 1e-3) << c.index;
    }
    EXPECT_EQ(filter->GetParamText(11, 0).identifier, QStringLiteral("ZPFilterReverb_BuildUpSteepness"));
}

TEST(ReverbFilter, PresetsSetTheirValuesAndKeepWetnessAndBalance)
{
    // Ten values per preset, without indices 0 and 6: the first five belong to indices 1 to 5 and
    // the last five to indices 7 to 11.
    const std::vector<std::vector<float>> presets = {
        {0.01f, 3, 8000, 0.0105f, 1.3333f, 0, 0, 0.5802f, 0.75f, 0.5f},
        {0.02f, 4, 6000, 0.0005f, 2.1758f, 0, 0, 0.6382f, 0.8f, 0.5f},
        {0.001f, -6, 16000, 0.0001f, 1.8352f, 1.584f, 0, 0.2321f, 0.8f, 0.5f},
        {0.035f, 9, 5000, 0.5f, 4.1036f, -3.742f, 0, 0.6962f, 0.95f, 0.5f},
        {0.001f, 0, 8000, 0.0005f, 2.1e-7f, 7.959f, -6, 0.2321f, 0.25f, 0.5f},
        {0.001f, 0, 5000, 0.0005f, 0.0209f, 0, -6, 0.2321f, 0.25f, 0.5f},
        {0.001f, 0, 6000, 0.0005f, 0.0209f, 6.021f, -6, 0.058f, 0.25f, 0.5f},
    };
    for (int n = 0; n < int(presets.size()); ++n) {
        SCOPED_TRACE(n);
        std::unique_ptr<ZPFilterReverb> filter = createReverb(1);
        // Both values differ from the start values 0.2 and 0, so a preset that reset them would be
        // noticed.
        filter->SetParam(0, 0.7f);
        filter->SetParam(6, -0.25f);
        filter->receiveLoadPreset(n);
        std::vector<float> expected = {0.7f, presets[size_t(n)][0], presets[size_t(n)][1], presets[size_t(n)][2],
                                       presets[size_t(n)][3], presets[size_t(n)][4], -0.25f};
        // Index 6 already closes the list above, so the second half of the row lands on indices 7
        // to 11.
        expected.insert(expected.end(), presets[size_t(n)].begin() + 5, presets[size_t(n)].end());
        expectValues(*filter, expected);
    }
    // A preset is subject to the type's ceiling too: preset 2 asks for 16000 at index 3, and type
    // 3 ends at 5011.36.
    std::unique_ptr<ZPFilterReverb> fastest = createReverb(3);
    fastest->receiveLoadPreset(2);
    EXPECT_NEAR(fastest->GetParam(3), 5011.36f, 0.01f);
    // The valid numbers are 0 to 6, so these are the nearest ones on either side. Both must leave
    // the start values untouched.
    for (int ignored : {7, -1}) {
        std::unique_ptr<ZPFilterReverb> filter = createReverb(0);
        filter->receiveLoadPreset(ignored);
        expectValues(*filter, kStart);
    }
}

TEST(ReverbFilter, HoldFreezesTheDecayAndGoesThroughTheElement)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(0);
    filter->receiveHoldChanged(_HOLD_ON);
    EXPECT_EQ(filter->GetParam(5), kReverbHeldTime);
    // An unknown state is ignored and does not release the hold.
    filter->receiveHoldChanged(-1);
    EXPECT_EQ(filter->holdState(), _HOLD_ON);
    filter->receiveHoldChanged(_HOLD_OFF);
    // Releasing the hold brings back the decay time from before it, so holding must not overwrite
    // the stored value.
    EXPECT_NEAR(filter->GetParam(5), 1.3333f, 1e-4);

    test::loadXml(*filter, QStringLiteral("<filter><hold value=\"2\"/></filter>"));
    EXPECT_EQ(filter->holdState(), _HOLD_ACCUMULATE);
    // A missing hold element, an unreadable value and a missing value attribute each keep the
    // current state. _HOLD_ACCUMULATE is not the state of a new filter, so a fall back to the
    // default would show.
    for (const char *kept : {"<filter/>", "<filter><hold value=\"x\"/></filter>", "<filter><hold/></filter>"}) {
        test::loadXml(*filter, QLatin1String(kept));
        EXPECT_EQ(filter->holdState(), _HOLD_ACCUMULATE) << kept;
    }
}

TEST(ReverbFilter, TheElementRoundTripsThroughAnotherFilter)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(2);
    // The range is deliberately upside down, with min 0.6 above max 0, and has to survive as
    // written. The value 0.4 lies between the two ends.
    test::loadXml(*filter, QStringLiteral("<filter enabled=\"0\"><param1 value=\"0.4\" min=\"0.6\" max=\"0\" "
                                          "mappings=\"1,3\" intermediate-points=\"0=0:0.5=0.2:1=1\"/>"
                                          "<param6 value=\"2.5\"/><param8 value=\"-3\"/><hold value=\"0\"/></filter>"));
    const QString saved = test::savedXml(*filter);
    std::unique_ptr<ZPFilterReverb> reread = createReverb(2);
    test::loadXml(*reread, saved);
    expectValues(*reread, values(*filter));
    // QueryUnit is true when the unit is bypassed, so it is the inverse of the enabled attribute:
    // enabled="0" loads as true.
    EXPECT_TRUE(reread->QueryUnit());
    EXPECT_EQ(reread->holdState(), _HOLD_ON);
    EXPECT_EQ(reread->getEffectParamsOf(0), QVector<int>({1, 3}));
    EXPECT_EQ(reread->curve(0).size(), 3);
    EXPECT_FLOAT_EQ(reread->paramRow(0).min, 0.6f);
    // Comparing lengths lets attributes appear in another order, yet still notices one that was
    // dropped.
    EXPECT_EQ(test::savedXml(*reread).size(), saved.size());
}

TEST(ReverbFilter, ABypassedReverbHandsTheBlockOnAsItIs)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(1);
    test::ScriptedFilter next;
    filter->setNextFilter(&next);
    // Type 1 stops at 18000, so this leaves an error status behind. Process must still return 0
    // below.
    EXPECT_EQ(filter->SetParam(3, 30000.0f), kReverbOutOfRange);
    // Despite the name, true switches the bypass on.
    filter->SetUnitEnabled(true);
    test::PlanarBlock block(64, 0.25f);
    // Input and output are the same buffers, so an untouched block means nothing was written over
    // it with other values. The next filter in the chain must still be called once.
    EXPECT_EQ(filter->Process(block.channels, block.channels, 64), 0);
    EXPECT_EQ(block.left, std::vector<float>(64, 0.25f));
    EXPECT_EQ(next.processCalls, 1);
}

TEST(ReverbFilter, ANewRateKeepsValuesAndBypassAndEndsTheHold)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(0);
    filter->SetParam(0, 0.6f);
    filter->SetParam(5, 3.0f);
    filter->SetUnitEnabled(true);
    EXPECT_TRUE(filter->SampleRateChanged(48000));
    EXPECT_FLOAT_EQ(filter->sampleRate(), 48000.0f);
    EXPECT_TRUE(filter->QueryUnit());
    EXPECT_FLOAT_EQ(filter->GetParam(0), 0.6f);
    EXPECT_NEAR(filter->GetParam(5), 3.0f, 1e-4);

    filter->receiveHoldChanged(_HOLD_ACCUMULATE);
    // Setting the rate already in use succeeds but changes nothing, so the hold stays. The real
    // change to 44100 below is what ends it.
    EXPECT_TRUE(filter->SampleRateChanged(48000));
    EXPECT_EQ(filter->holdState(), _HOLD_ACCUMULATE);
    EXPECT_TRUE(filter->SampleRateChanged(44100));
    EXPECT_EQ(filter->holdState(), _HOLD_OFF);
}

TEST(ReverbFilter, ACopyTakesBypassHoldAndValues)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(1);
    filter->receiveHoldChanged(_HOLD_ACCUMULATE);
    filter->SetUnitEnabled(true);
    filter->SetParam(9, 0.25f);
    // The copy belongs to this pointer; the cast below merely borrows it to reach the reverb's own
    // methods.
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    auto *reverb = qobject_cast<ZPFilterReverb *>(copy.get());
    ASSERT_NE(reverb, nullptr);
    EXPECT_TRUE(reverb->isCopy());
    EXPECT_EQ(reverb->GetTypeId(), 9);
    EXPECT_TRUE(reverb->QueryUnit());
    EXPECT_EQ(reverb->holdState(), _HOLD_ACCUMULATE);
    EXPECT_FLOAT_EQ(reverb->GetParam(9), 0.25f);
}

// The time the impulse response's energy takes to fall by 60 dB, from the
// backward-integrated decay between -5 and -25 dB.
double measuredRt60(int type, float rt60)
{
    std::unique_ptr<ZPFilterReverb> filter = createReverb(type);
    // Index 5 is the decay time under test. Statuses are ignored because some types clamp these
    // values: type 1 takes 18000 for index 3 instead of 20000.
    const struct
    {
        int index;
        float value;
    } settings[] = {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 20000.0f}, {4, 0.0005f}, {5, rt60}, {7, -100.0f}, {9, 0.0f}};
    for (const auto &s : settings)
        filter->SetParam(s.index, s.value);
    constexpr int kBlock = 256;
    // 44100 / 256 gives 172 blocks, just under a second, which run before the impulse and are left
    // out of the measurement.
    const int settle = int(kRate) / kBlock;
    // Recording for 1.6 times the set time covers about 96 dB of decay at the expected slope, plus
    // 0.3 s. For 0.5 s that is 1.1 s, or 189 blocks.
    const int blocks = int((1.6 * rt60 + 0.3) * kRate) / kBlock;
    std::vector<double> energy;
    for (int n = 0; n < settle + blocks; ++n) {
        // Processing is in place, so a new block each time keeps the last output from being fed
        // back in as input.
        test::PlanarBlock block(kBlock);
        if (n == settle)
            block.left[0] = block.right[0] = 1.0f;
        filter->Process(block.channels, block.channels, kBlock);
        if (n < settle)
            continue;
        for (int i = 0; i < kBlock; ++i)
            energy.push_back(double(block.left[size_t(i)]) * block.left[size_t(i)] +
                             double(block.right[size_t(i)]) * block.right[size_t(i)]);
    }
    // Entry i holds the energy from sample i to the end; the extra last entry stays zero to start
    // the sum. Energies 4, 2, 1 give 7, 3, 1, 0.
    std::vector<double> remaining(energy.size() + 1, 0.0);
    for (size_t i = energy.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + energy[i];
    // Finds the first moment, in seconds after the impulse, at which the remaining energy is at or
    // below the given level relative to the total.
    const auto crossing = [&](double db) {
        for (size_t i = 0; i < energy.size(); ++i) {
            if (10.0 * std::log10(remaining[i] / remaining[0]) <= db)
                return double(i) / kRate;
        }
        // Silent output divides zero by zero, and the comparison with NaN is false throughout.
        // Both crossings are then -1 and the measured time is 0, which fails the check in the test
        // below.
        return -1.0;
    };
    // From -5 to -25 dB is 20 dB, a third of the 60 wanted. Crossings at 0.1 s and 0.6 s would
    // give 1.5 s.
    return 3.0 * (crossing(-25.0) - crossing(-5.0));
}

TEST(ReverbFilter, TheTailDecaysInTheTimeSet)
{
    for (int type : {0, 1, 2, 3}) {
        for (float rt60 : {0.5f, 1.3333f, 3.0f}) {
            const double measured = measuredRt60(type, rt60);
            // Ten percent either way: a setting of 0.5 s must measure between 0.45 and 0.55 s.
            EXPECT_NEAR(measured, rt60, 0.1 * rt60) << "type " << type << " at " << rt60 << " s";
        }
    }
}

} // namespace
} // namespace dj::audio
