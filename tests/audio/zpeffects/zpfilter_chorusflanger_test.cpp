// The chorus/flanger filter: its start values and presets, the unit's ranges,
// the LFO rate following the tempo in beat divisions, its effect-file form
// and fallbacks, copies, sample-rate changes and its real-time path.

#include "audio/zpeffects/zpfilter_chorusflanger.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <thread>

namespace dj::audio {
namespace {

// Drives a chorus/flanger filter through its public calls and reads its state back. Tests change
// the filter by preset, row edit, XML text or effect position, then compare what the unit holds
// with expected numbers. Rows and the unit are separate state: a row keeps what was asked for, the
// unit what it accepted, so the two can differ. A rate bound to the tempo may reach the unit only
// with the next processed block, so several tests process one before reading parameter index 1.
// The last two tests check the processing path for allocations and against edits from another
// thread.
constexpr float kInvSqrt2 = 0.70710677f;

// The nine unit values of each preset.
constexpr float kPresets[5][9] = {
    {0.002f, 1.5f, 0.002f, 0.0f, kInvSqrt2, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.002f, 1.5f, 0.002f, -kInvSqrt2, 1.0f, kInvSqrt2, 0.5f, 0.0f, 1.0f},
    {0.002f, 0.2f, 0.0f, 0.0f, kInvSqrt2, kInvSqrt2, 0.0f, 0.0f, 1.0f},
    {0.005f, 0.1f, 0.0f, kInvSqrt2, kInvSqrt2, kInvSqrt2, 0.3f, 0.0f, 1.0f},
    {0.003f, 3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};

// Reads the unit through GetParam, not the rows. Indexes run from 0 to 8, but a failure message
// counts from 1 to match the param1 to param9 tags of the effect file.
void expectValues(ZPFilterChorusFlanger &filter, const float (&values)[9])
{
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), values[i]) << "parameter " << i + 1;
}

// Processes a constant stereo block in place and returns just the status. The tempo tests call it
// for its side effect: Process is where a changed tempo turns into a new LFO rate.
int processBlock(ZPFilterBase &filter, int frames = 256)
{
    test::PlanarBlock block(frames, 0.25f);
    return filter.Process(block.channels, block.channels, frames);
}

// Saves the filter and parses the result into the caller's document, replacing its former content.
// The caller keeps the document and can read root attributes from it too, such as use-bpm.
QDomElement savedParam(ZPFilterBase &filter, const QString &tag, QDomDocument &document)
{
    document.setContent(test::savedXml(filter));
    return document.documentElement().firstChildElement(tag);
}

TEST(ChorusFlangerFilter, ANewFilterHoldsPresetZero)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("ChorusFlanger"));
    EXPECT_EQ(filter.GetTypeId(), 1);
    EXPECT_EQ(filter.lastResult(), 0);
    expectValues(filter, kPresets[0]);
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 1);
    EXPECT_TRUE(filter.noiseAddition());
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.paramCount(), 9);
    EXPECT_TRUE(filter.followsTempo());
    // Division 0 is selected and the tempo is followed from the start, yet the unit still holds
    // the preset's 1.5 Hz, because no block has been processed so far.
    EXPECT_EQ(filter.beatDivisionIndex(), 0);
    // The rows keep the built-in limits, not the preset.
    EXPECT_FLOAT_EQ(filter.paramRow(6).value, 0.49995f);
    // The row's value of 0.49995 is the middle of 0 to 0.9999, while the unit holds the preset's 0
    // for the same parameter.
    EXPECT_FLOAT_EQ(filter.paramRow(6).max, 0.9999f);
}

TEST(ChorusFlangerFilter, PresetsLoadTheirValuesAndLfo)
{
    for (int preset = 4; preset >= 0; --preset) {
        SCOPED_TRACE(preset);
        ZPFilterChorusFlanger filter(44100.0f, 2);
        // LFO type 2 and phase step 3 differ from the 0 and 1 that a preset sets, so the checks
        // below can tell a reset from an untouched start value.
        filter.receiveLfoTypeChanged(2);
        filter.receivePhaseBetweenChanged(3);
        filter.receiveNosieAdditionChanged(false);
        filter.SetUnitEnabled(true);
        // Loading a neighbour first makes the second load do real work. Without it, preset 0 would
        // pass even if loading did nothing, since a new filter already holds its values.
        filter.receiveLoadPreset((preset + 1) % 5);
        filter.receiveLoadPreset(preset);
        expectValues(filter, kPresets[preset]);
        EXPECT_EQ(filter.lfoType(), 0);
        EXPECT_EQ(filter.phaseStep(), 1);
        // Bypass and noise addition stay as they were.
        EXPECT_FALSE(filter.noiseAddition());
        EXPECT_TRUE(filter.QueryUnit());
    }
}

TEST(ChorusFlangerFilter, PresetsOutsideTheListChangeNothing)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    // No preset has 0.25 at index 3, and each sets LFO type 0, so a load that wrongly went through
    // would show in either check.
    filter.SetParam(3, 0.25f);
    filter.receiveLfoTypeChanged(2);
    for (int preset : {5, -1, 100}) {
        filter.receiveLoadPreset(preset);
        EXPECT_FLOAT_EQ(filter.GetParam(3), 0.25f);
        EXPECT_EQ(filter.lfoType(), 2);
    }
}

TEST(ChorusFlangerFilter, TheUnitRefusesValuesOutsideItsRanges)
{
    struct Case
    {
        int index;
        float value;
        // 0 means the unit took the value, 2 that it refused it. Limits themselves are accepted,
        // such as 0.1 for index 0, while NaN, infinity and indexes outside 0 to 8 are refused.
        int status;
    };
    const Case cases[] = {
        {0, 0.1f, 0},     {0, 0.1001f, 2}, {0, -0.001f, 2}, {1, 20.0f, 0},   {1, 20.5f, 2},
        {2, 0.15f, 0},    {2, 0.151f, 2},  {3, -0.9999f, 0}, {3, 0.9999f, 0}, {3, 1.0f, 2},
        {3, -1.0f, 2},    {4, 1.0f, 0},    {4, 1.01f, 2},   {5, -0.01f, 2},  {6, 0.9999f, 0},
        {6, 1.0f, 2},     {7, 1.0f, 0},    {7, 1.5f, 2},    {8, 0.0f, 0},    {8, -0.5f, 2},
        {0, NAN, 2},      {3, INFINITY, 2}, {9, 0.5f, 2},   {-1, 0.0f, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        ZPFilterChorusFlanger filter(44100.0f, 2);
        // Read before the write, because a refused value must leave the old one in place. For the
        // indexes -1 and 9 this compares two reads of a parameter that doesn't exist.
        const float before = filter.GetParam(c.index);
        EXPECT_EQ(filter.SetParam(c.index, c.value), c.status);
        EXPECT_EQ(filter.lastResult(), c.status);
        EXPECT_FLOAT_EQ(filter.GetParam(c.index), c.status == 0 ? c.value : before);
    }
}

TEST(ChorusFlangerFilter, TheLfoRateFollowsTheTempo)
{
    struct Case
    {
        double bpm; // 0: no beat source
        int division;
        // Beats per second divided by the beats in one LFO cycle. 120 BPM is 2 beats per second:
        // division 4 spans four beats and gives 0.5 Hz, division 10 a quarter beat and gives 8 Hz.
        // Without a source, 0.375 Hz over four beats shows a fallback of 90 BPM.
        float hertz;
    };
    const Case cases[] = {
        {120.0, 4, 0.5f}, {120.0, 10, 8.0f}, {120.0, 7, 2.0f}, {0.0, 4, 0.375f}, {140.0, 0, 140.0f / 60.0f / 64.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, division " << c.division);
        ZPFilterChorusFlanger filter(44100.0f, 2);
        test::FakeBeatSource source(c.bpm);
        if (c.bpm > 0.0)
            filter.setBeatSource(&source);
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(c.division));
        ASSERT_EQ(processBlock(filter), 0);
        EXPECT_FLOAT_EQ(filter.GetParam(1), c.hertz);

        // The same tempo again leaves the unit alone: a rate set meanwhile stays.
        filter.SetParam(1, 3.0f);
        processBlock(filter);
        EXPECT_FLOAT_EQ(filter.GetParam(1), 3.0f);
        // A doubled tempo must double the rate, and the highest result, 16 Hz, still fits the
        // unit's limit of 20. In the case without a beat source this changes nothing, as the
        // source was not attached.
        source.setTempo(c.bpm * 2.0);
        processBlock(filter);
        if (c.bpm > 0.0) {
            EXPECT_FLOAT_EQ(filter.GetParam(1), c.hertz * 2.0f);
        }
    }
}

TEST(ChorusFlangerFilter, ARefusedSyncedRateIsTriedAgain)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::FakeBeatSource source(330.0); // "1/16" would be 22 Hz
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"10\"/></filter>"));
    // 330 BPM is 5.5 beats per second, times four is 22 Hz, above the unit's limit of 20. The unit
    // refuses it and keeps 1.5 Hz, but the block itself must still succeed.
    ASSERT_EQ(processBlock(filter), 0);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.5f);
    source.setTempo(120.0);
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 8.0f);
}

TEST(ChorusFlangerFilter, TheTempoReturnsAfterAPresetOrAFreeRate)
{
    // A preset or a free rate sets the unit's rate by itself; once the row
    // follows the tempo again, the next block puts the tempo's rate back.
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"4\"/></filter>"));
    processBlock(filter);
    ASSERT_FLOAT_EQ(filter.GetParam(1), 0.5f);

    filter.receiveLoadPreset(4);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 3.0f);
    // The tempo is still 120, so comparing tempos alone would leave the preset's 3 Hz standing.
    // Loading a preset therefore has to make the next block write the synced rate again.
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 0.5f);

    filter.receiveUseBPM(false);
    // With tempo following off, the same row value is a rate in hertz, not a division index, so
    // 6.0 goes to the unit as 6 Hz.
    filter.receiveParam2Changed(6.0f, 0.0f, 20.0f, 1, {});
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 6.0f);
    filter.receiveUseBPM(true);
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 0.5f);
}

TEST(ChorusFlangerFilter, APaneRowSetsTheDivisionAtOnce)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    const QVector<QPointF> curve = {{0.0, 0.0}, {0.5, 0.2}, {1.0, 1.0}};
    // A fractional division is cut, not rounded: 7.6 becomes 7. At 120 BPM that division lasts one
    // beat, so the unit holds 2 Hz without a block being processed in between.
    filter.receiveParam2Changed(7.6f, 2.0f, 9.0f, 1, curve);
    EXPECT_EQ(filter.beatDivisionIndex(), 7);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 2.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(1).min, 2.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(1).max, 9.0f);
    EXPECT_EQ(filter.curve(1), curve);
    // 42 is brought down to 10, which is both this row's maximum and the last division.
    filter.receiveParam2Changed(42.0f, 0.0f, 10.0f, 1, {});
    EXPECT_EQ(filter.beatDivisionIndex(), 10);

    filter.receiveParam4Changed(0.4f, 0.1f, 0.8f, 1, {});
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.4f);
    EXPECT_FLOAT_EQ(filter.paramRow(3).min, 0.1f);
}

TEST(ChorusFlangerFilter, EffectPositionsPickDivisions)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"0\" min=\"1\" max=\"9\" mappings=\"1\"/></filter>"));
    const struct
    {
        // Positions run from 0 to 1000 and are spread over the row's range of 1 to 9, then
        // rounded. 500 gives 1 + 8 * 0.5 = 5, and 938 gives 8.504, which becomes 9; cutting it, as
        // a pane edit does, would give 8.
        int position;
        int division;
    } cases[] = {{0, 1}, {500, 5}, {938, 9}, {1000, 9}};
    for (const auto &c : cases) {
        EXPECT_EQ(filter.ApplyEffectParam(1, c.position), 0);
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.position;
    }
    // The rate follows in the next block, not at once.
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.5f);
}

TEST(ChorusFlangerFilter, EffectPositionsSetFreeValues)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter><param4 value=\"0\" min=\"0\" max=\"0.8\"/></filter>"));
    // Half of the range 0 to 0.8 is 0.4. A free row returns about the position it was given, with
    // 1 allowed for rounding, whereas the division row in the test above returns 0.
    EXPECT_NEAR(filter.ApplyEffectParam(3, 500), 500, 1);
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.4f);
    // The same value again sets nothing.
    filter.SetParam(3, 0.4f);
    EXPECT_EQ(filter.ApplyEffectParam(3, 500), 0);
}

TEST(ChorusFlangerFilter, ParameterTexts)
{
    struct Case
    {
        const char *xml;
        int index;
        int position;
        const char *text;
        // Measured against the unit's upper limit, not the row's. A value of 0.5 against 0.9999
        // gives 50.005, and division 1 in a row of 1 to 9 gives 5, because it is compared with 20.
        float percent;
    };
    const Case cases[] = {
        {"<filter><param4 min=\"0\" max=\"1\"/></filter>", 3, 500, "50%", 50.005f},
        {"<filter/>", 0, 500, "0.05 Sec", 50.0f},
        {"<filter/>", 2, 1000, "0.15 Sec", 100.0f},
        {"<filter/>", 1, 500, "1/16", 50.0f}, // division 10 of the built-in 0..20 row
        {"<filter><param2 min=\"1\" max=\"9\"/></filter>", 1, 0, "8 bars", 5.0f},
        {"<filter use-bpm=\"0\"/>", 1, 500, "", 50.0f},
    };
    // With use-bpm off, index 1 has no division to name, so its text is empty while the percentage
    // is still worked out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ZPFilterChorusFlanger filter(44100.0f, 2);
        test::loadXml(filter, QString::fromLatin1(c.xml));
        const FilterParamText text = filter.GetParamText(c.index, c.position);
        EXPECT_EQ(text.valueText, QString::fromLatin1(c.text));
        EXPECT_NEAR(text.percent, c.percent, 0.001f);
    }
    const FilterParamText depth = ZPFilterChorusFlanger(44100.0f, 2).GetParamText(0, 0);
    EXPECT_EQ(depth.identifier, QStringLiteral("kChFlParamLfoDepthInS"));
    EXPECT_EQ(depth.valueUnit, UnitSeconds);
}

TEST(ChorusFlangerFilter, SavedRateIsTheDivisionOrTheFrequency)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"6\"/></filter>"));
    QDomDocument document;
    EXPECT_EQ(savedParam(filter, QStringLiteral("param2"), document).attribute(QStringLiteral("value")),
              QStringLiteral("6"));

    // The use-bpm attribute decides how a saved param2 is to be read: as a division index when on,
    // as hertz when off. The two must therefore be saved together.
    filter.receiveUseBPM(false);
    filter.SetParam(1, 4.25f);
    EXPECT_EQ(savedParam(filter, QStringLiteral("param2"), document).attribute(QStringLiteral("value")),
              QStringLiteral("4.25"));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("use-bpm")), QStringLiteral("0"));
}

TEST(ChorusFlangerFilter, LoadedDivisionsStayInTheTable)
{
    const struct
    {
        const char *value;
        int division;
    } cases[] = {{"12", 10}, {"-3", 0}, {"7.9", 7}, {"x", 0}, {"", 0}, {"nan", 0}};
    for (const auto &c : cases) {
        ZPFilterChorusFlanger filter(44100.0f, 2);
        // Starts from division 5, so a result of 0 proves that loading set it and is not just the
        // value of a new filter.
        filter.receiveParam2Changed(5.0f, 0.0f, 10.0f, 1, {});
        // Whole numbers are clamped to 0 to 10 and fractions cut, so 7.9 loads as 7. Text that is
        // no finite number, and empty text, falls back to the row's lowest value, 0.
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(QLatin1String(c.value)));
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.value;
    }
}

TEST(ChorusFlangerFilter, TheEffectFileRoundTrips)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral(
                              "<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\">"
                              "<param1 value=\"0.004\" min=\"0.001\" max=\"0.01\" mappings=\"3\"/>"
                              "<param2 value=\"7\" min=\"1\" max=\"10\" mappings=\"1,2\"/>"
                              "<param4 value=\"-0.5\" intermediate-points=\"0=0:0.3=0.6:1=1\"/>"
                              "<param8 value=\"0.25\"/><param9 value=\"0.75\" mappings=\"6\"/></filter>"));
    // QueryUnit reports bypass, the opposite of the file's enabled attribute: enabled="0" makes it
    // true.
    EXPECT_TRUE(filter.QueryUnit());
    EXPECT_EQ(filter.lfoType(), 2);
    EXPECT_EQ(filter.phaseStep(), 3);
    EXPECT_FALSE(filter.noiseAddition());
    EXPECT_FLOAT_EQ(filter.GetParam(3), -0.5f);
    EXPECT_EQ(filter.beatDivisionIndex(), 7);
    // The parameter index counts from 0 but the effect numbers in the list count from 1, just as
    // they are written in the mappings attribute.
    EXPECT_EQ(filter.getEffectParamsOf(1), (QVector<int>{1, 2}));

    const QString saved = test::savedXml(filter);
    ZPFilterChorusFlanger reader(44100.0f, 2);
    test::loadXml(reader, saved);
    // Comparing whole saved texts covers every saved setting at once, including limits, curves and
    // mappings that have no check of their own here.
    EXPECT_EQ(test::savedXml(reader), saved);
    ZPFilterChorusFlanger copy(reader);
    EXPECT_EQ(test::savedXml(copy), saved);
    EXPECT_TRUE(copy.isCopy());
}

TEST(ChorusFlangerFilter, BrokenFilesFallBackToTheDefaults)
{
    // Every missing or unreadable value sends the row's lowest value to the
    // unit; an out-of-range one is refused and the unit keeps its value.
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter enabled=\"yes\" lfo-type=\"sine\" phase=\"9\" noise-addition=\"\">"
                                         "<param1 value=\"abc\" min=\"q\" max=\"inf\"/>"
                                         "<param3 value=\"1e9\"/><param4 value=\"5\"/>"
                                         "<param5 value=\"nan\" mappings=\"x,9,2\"/>"
                                         "<param9 intermediate-points=\"a=b:1\"/></filter>"));
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 1);
    EXPECT_TRUE(filter.noiseAddition());
    // Index 0 falls back to its row's minimum, 0. The 1e9 and 5 at indexes 2 and 3 are refused, so
    // 0.002 and 0 stay. Index 1 still has 1.5 Hz, since the synced rate waits for a block.
    const float expected[9] = {0.0f, 1.5f, 0.002f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    expectValues(filter, expected);
    EXPECT_FLOAT_EQ(filter.paramRow(0).min, 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).max, 0.1f);
    // The row keeps the 5 it read from the file even though the unit refused it.
    EXPECT_FLOAT_EQ(filter.paramRow(3).value, 5.0f);
    // Unusable entries are dropped one by one: "x" is no number and 9 is not accepted, but the 2
    // after them survives.
    EXPECT_EQ(filter.getEffectParamsOf(4), QVector<int>{2});
    EXPECT_TRUE(filter.curve(8).isEmpty());
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(std::isfinite(filter.GetParam(i)));
    test::PlanarBlock block(512, 0.5f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 512), 0);
    EXPECT_TRUE(std::isfinite(block.left.back()));
}

TEST(ChorusFlangerFilter, ACopyFollowsItsSource)
{
    ZPFilterChorusFlanger source(48000.0f, 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"0\" lfo-type=\"1\" phase=\"2\" noise-addition=\"0\">"
                                         "<param2 value=\"9\" mappings=\"4\"/><param6 value=\"0.3\" min=\"0.1\"/>"
                                         "</filter>"));
    // The duplicate belongs to the caller, so the unique_ptr deletes it. It comes back as a base
    // pointer, and the cast below checks that the concrete type was kept.
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    auto *chorus = qobject_cast<ZPFilterChorusFlanger *>(copy.get());
    ASSERT_NE(chorus, nullptr);
    EXPECT_TRUE(chorus->isCopy());
    EXPECT_EQ(chorus->sampleRate(), 48000.0f);
    EXPECT_TRUE(chorus->QueryUnit());
    EXPECT_EQ(chorus->lfoType(), 1);
    EXPECT_EQ(chorus->phaseStep(), 2);
    EXPECT_FALSE(chorus->noiseAddition());
    EXPECT_EQ(chorus->beatDivisionIndex(), 9);
    EXPECT_FLOAT_EQ(chorus->GetParam(5), 0.3f);
    EXPECT_FLOAT_EQ(chorus->paramRow(5).min, 0.1f);
    // The reverse lookup of mappings="4": effect index 3, counted from 0, leads to parameter
    // number 2, counted from 1.
    EXPECT_EQ(chorus->getMappedParams(3), QVector<int>{2});
}

TEST(ChorusFlangerFilter, ASampleRateChangeKeepsTheSettings)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    // The preset has to come first, because loading it would overwrite index 7, the LFO type and
    // the phase step set below.
    filter.receiveLoadPreset(3);
    filter.SetParam(7, 0.6f);
    filter.receiveLfoTypeChanged(2);
    filter.receivePhaseBetweenChanged(0);
    filter.receiveNosieAdditionChanged(false);
    filter.SetUnitEnabled(true);

    // An unchanged rate must not replace the unit. Bypass shows this, because a replaced unit
    // starts with bypass off, as the check after the change to 96000 confirms.
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    EXPECT_TRUE(filter.QueryUnit()); // the same unit

    EXPECT_TRUE(filter.SampleRateChanged(96000));
    EXPECT_EQ(filter.sampleRate(), 96000.0f);
    EXPECT_EQ(filter.lastResult(), 0);
    float expected[9];
    std::copy(std::begin(kPresets[3]), std::end(kPresets[3]), expected);
    // The preset has 0 here, so 0.6 proves that the new unit got the current values and not a
    // freshly loaded preset.
    expected[7] = 0.6f;
    expectValues(filter, expected);
    EXPECT_EQ(filter.lfoType(), 2);
    EXPECT_EQ(filter.phaseStep(), 0);
    EXPECT_FALSE(filter.noiseAddition());
    EXPECT_FALSE(filter.QueryUnit()); // the new unit runs
    EXPECT_EQ(processBlock(filter), 0);
}

TEST(ChorusFlangerFilter, WithoutAUnitNothingIsProcessed)
{
    // Zero channels make the unit's setup fail with status 2. Process then reports the same status
    // and leaves the samples as they were.
    ZPFilterChorusFlanger filter(44100.0f, 0);
    EXPECT_EQ(filter.lastResult(), 2);
    test::PlanarBlock block(64, 0.5f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 64), 2);
    EXPECT_EQ(block.left, std::vector<float>(64, 0.5f));
    // Edits and saving must get through without a unit, and GetParam answers 0 instead of reading
    // one.
    filter.receiveLoadPreset(1);
    filter.receiveLfoTypeChanged(1);
    EXPECT_EQ(filter.GetParam(0), 0.0f);
    test::savedXml(filter);
}

TEST(ChorusFlangerFilter, TheAudioPathAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"4\" min=\"1\" max=\"9\" mappings=\"1\"/>"
                                         "<param4 value=\"0.5\" mappings=\"2\"/></filter>"));
    test::PlanarBlock block(256);
    // An ASSERT needs a function returning void, which this lambda is. A failure leaves the lambda
    // but not the test, so the code after the call still runs.
    const auto run = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            // The block is processed in place, so it is refilled each time. The sine's phase uses
            // the running frame number, i * 256 + f, and so continues smoothly from block to
            // block.
            for (size_t f = 0; f < block.left.size(); ++f)
                block.left[f] = block.right[f] = 0.8f * float(std::sin(0.03 * double(i * 256 + int(f))));
            filter.applyEffectParamToChain(0, float((i * 37) % 1001));
            filter.applyEffectParamToChain(1, float((i * 11) % 1001));
            // Cycles through 100 to 139 BPM, so the synced rate has to be worked out again in each
            // block instead of being skipped as unchanged.
            source.setTempo(100.0 + i % 40);
            ASSERT_EQ(filter.Process(block.channels, block.channels, 256), 0);
            if (i % 100 == 0)
                filter.ResetChain();
        }
    };
    // Runs before counting begins, so allocations made once during the first blocks stay out of
    // the total.
    run(20);
    const test::AllocationCount count;
    {
        const test::CountAllocationsHere counting;
        run(400);
    }
    EXPECT_EQ(count.total(), 0);
}

TEST(ChorusFlangerFilter, ControlEditsBesideTheAudioThread)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        test::PlanarBlock block(128, 0.3f);
        // Processes at least 200 blocks even if the edits finish first, and goes on for as long as
        // they last.
        for (int i = 0; !stop.load() || i < 200; ++i) {
            filter.applyEffectParamToChain(0, float(i % 1001));
            // Failures are counted here and checked by the test's own thread once this one has
            // ended.
            if (filter.Process(block.channels, block.channels, 128) != 0 || !std::isfinite(block.left[0]))
                failures.fetch_add(1);
        }
    });
    // The cycles of 5, 3 and 11 share no factor, so 200 rounds cover all 165 combinations of
    // preset, tempo switch and row value.
    for (int round = 0; round < 200; ++round) {
        filter.receiveLoadPreset(round % 5);
        filter.receiveUseBPM(round % 3 != 0);
        filter.receiveParam2Changed(float(round % 11), 0.0f, 10.0f, 1, {});
        filter.receiveParam1MappingChanged(round % 2);
        // From the second round on the rate differs from the one before, so the unit is replaced
        // each time while the other thread may be processing.
        filter.SampleRateChanged(round % 2 ? 48000 : 44100);
        // The tempo ends at 289 BPM, where division 10 gives about 19.3 Hz, still within the
        // unit's limit of 20.
        source.setTempo(90.0 + round);
        test::savedXml(filter);
    }
    // Must come before the join, or the loop would not end. The join in turn must come before the
    // filter and the source go out of scope, since the thread uses them by reference.
    stop.store(true);
    audio.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace dj::audio
