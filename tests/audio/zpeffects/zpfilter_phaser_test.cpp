// The Phaser filter: start values, the tempo-synced rate, effect parameters on
// the rate and stage rows, its effect-file form, sample-rate changes, copies,
// and its audio-thread path.

#include "audio/zpeffects/zpfilter_phaser.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace dj::audio {
namespace {

// Drives the phaser through effect-file elements, pane slots, effect parameters and Process, then
// reads back its values and its saved form. Row 1 holds either a free rate in Hz or a beat
// division. A division becomes a rate in Process, from the tempo of the beat source, so tests play
// a block before they read a synced rate. Row 8 is the stage count, which has its own setter. The
// closing tests run the phaser under constant parameter changes, once counting allocations and
// once beside a second thread that edits it.
constexpr float kRate = 44100.0f;

// The caller supplies the document so that the tree lives on while the caller walks the returned
// element.
QDomElement savedElement(ZPFilterBase &filter, QDomDocument &document)
{
    document.setContent(test::savedXml(filter));
    return document.documentElement();
}

// Rows count from 1 here, as in the file's param1 to param9, whereas GetParam and paramRow count
// from 0. A missing element or attribute gives an empty string.
QString paramAttribute(ZPFilterBase &filter, int row, const char *attribute)
{
    QDomDocument document;
    return savedElement(filter, document)
        .firstChildElement(QStringLiteral("param%1").arg(row))
        .attribute(QString::fromLatin1(attribute));
}

// One block of a quiet sine through the filter.
int processBlock(ZPFilterBase &filter, int frames = 256)
{
    // The samples are thrown away: callers want the return code and the side effect, that the
    // block brings the tempo-synced rate up to date.
    test::PlanarBlock block(frames);
    for (int i = 0; i < frames; ++i)
        block.left[size_t(i)] = block.right[size_t(i)] = 0.25f * float(std::sin(0.03 * i));
    return filter.Process(block.channels, block.channels, frames);
}

TEST(PhaserFilter, StartsWithTheUnitsValuesAndItsRows)
{
    ZPFilterPhaser filter(kRate, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("Phaser"));
    EXPECT_EQ(filter.GetTypeId(), 5);
    EXPECT_EQ(filter.lastResult(), 0);
    const float values[] = {0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f, 5.0f};
    // Rows 2 and 5 stop at 0.9999, just short of 1, which the refusal test relies on.
    const float maxima[] = {1.0f, 20.0f, 0.9999f, 1.0f, 1.0f, 0.9999f, 1.0f, 1.0f, 10.0f};
    ASSERT_EQ(filter.paramCount(), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(filter.GetParam(i), values[i]);
        const FilterParamRow row = filter.paramRow(i);
        EXPECT_FLOAT_EQ(row.min, i == 8 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(row.max, maxima[i]);
        EXPECT_EQ(row.beatDivision, i == 1);
        EXPECT_EQ(row.integer, i == 8);
        EXPECT_TRUE(filter.curve(i).isEmpty());
    }
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 1);
    EXPECT_TRUE(filter.noiseAddition());
    EXPECT_FALSE(filter.QueryUnit());
    // Division 0 stands beside a rate of 1.0 because no block has been played yet, so the rate is
    // still the unit's start value.
    EXPECT_EQ(filter.beatDivisionIndex(), 0);
    EXPECT_EQ(filter.stageCount(), 5);
}

TEST(PhaserFilter, SetParamRefusesOutOfRangeValuesAndTheStageRow)
{
    ZPFilterPhaser filter(kRate, 2);
    struct Case
    {
        int index;
        float value;
    };
    // Most of these lie just past a limit, such as 1.0 on row 2 with its maximum of 0.9999. The
    // 7.0 on row 8 is within 1 to 10 but is refused because SetParam does not serve the stage row,
    // and row 9 does not exist.
    const Case refused[] = {{0, 1.5f}, {1, 21.0f}, {2, 1.0f}, {5, -0.1f}, {7, NAN}, {8, 7.0f}, {9, 0.5f}};
    for (const Case &c : refused) {
        const float before = filter.GetParam(c.index);
        EXPECT_EQ(filter.SetParam(c.index, c.value), 2) << c.index;
        EXPECT_EQ(filter.lastResult(), 2);
        // Compares exactly, so a refused value, NaN included, must not have reached the parameter.
        EXPECT_EQ(filter.GetParam(c.index), before);
    }
    EXPECT_EQ(filter.SetParam(2, 0.9999f), 0);
    // The setter accepts 0 although the row's lower limit is 1, and refuses 11 while keeping the
    // old count.
    filter.setStageCount(11);
    EXPECT_EQ(filter.lastResult(), 2);
    EXPECT_EQ(filter.stageCount(), 5);
    filter.setStageCount(0);
    EXPECT_EQ(filter.GetParam(8), 0.0f);
}

TEST(PhaserFilter, TheTempoSetsTheRateOfTheChosenDivision)
{
    struct Case
    {
        double bpm;
        int division;
        float rate;
    };
    // The rate is beats per second divided by the beats in the division. At 120 BPM a quarter is
    // one beat, giving 2 Hz, and 16 bars are 64 beats, giving 1/32 Hz. At 174 BPM a sixteenth is a
    // quarter of a beat: 174 / 60 x 4 = 11.6 Hz.
    const Case cases[] = {
        {120.0, 7, 2.0f},          // "1/4": 0.5 s
        {120.0, 0, 1.0f / 32.0f},  // "16 bars": 32 s
        {90.0, 4, 90.0f / 240.0f}, // "4/4"
        {0.0, 7, 0.0f},            // no tempo: the sweep stands still
        {174.0, 10, 11.6f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM, division " << c.division);
        // Made before the filter, which is given a pointer to it, so that it is destroyed after
        // the filter.
        test::FakeBeatSource source(c.bpm);
        ZPFilterPhaser filter(kRate, 2);
        filter.setBeatSource(&source);
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(c.division));
        // Loading stores just the division; this block is what turns it into the rate checked
        // below.
        EXPECT_EQ(processBlock(filter), 0);
        EXPECT_NEAR(filter.GetParam(1), c.rate, 1e-4f);
    }
}

TEST(PhaserFilter, ARefusedTempoRateIsTriedAgainOnEveryBlock)
{
    test::FakeBeatSource source(120.0);
    ZPFilterPhaser filter(kRate, 2);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"10\"/></filter>"));
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 8.0f);
    // 400 / 60 x 4 = 26.7 lies above the rate's maximum of 20, so the unit keeps the 8 Hz from 120
    // BPM. The refusal must neither fail the block nor show in lastResult.
    source.setTempo(400.0); // "1/16" asks for 26.7 Hz
    EXPECT_EQ(processBlock(filter), 0);
    EXPECT_EQ(processBlock(filter), 0);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 8.0f);
    EXPECT_EQ(filter.lastResult(), 0);
    source.setTempo(150.0);
    // The rate follows again as soon as the tempo allows it: 150 / 60 x 4 = 10 Hz.
    processBlock(filter);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 10.0f);
}

TEST(PhaserFilter, WithoutABeatSourceTheTempoIsNinety)
{
    ZPFilterPhaser filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"7\"/></filter>"));
    processBlock(filter);
    // 90 BPM is 1.5 beats per second, and division 7 lasts one beat.
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.5f);
}

TEST(PhaserFilter, EffectParametersDriveTheDivisionAndTheStageCount)
{
    ZPFilterPhaser filter(kRate, 2);
    // Three effect parameters each drive one row: the first the division, the second the stage
    // count and the third the depth. Calls address them as 0, 1 and 2.
    test::loadXml(filter, QStringLiteral("<filter number-of-stages=\"10\">"
                                         "<param1 value=\"0.8\" mappings=\"3\"/>"
                                         "<param2 value=\"2\" min=\"2\" max=\"10\" mappings=\"1\"/>"
                                         "<param9 value=\"10\" min=\"1\" max=\"10\" mappings=\"2\"/></filter>"));
    struct Case
    {
        int effectParam;
        float position;
        int division;
        int stages;
        float depth;
    };
    // The steps build on each other on one filter. Every column is checked after each step, so a
    // position must move its own row and leave the other two as the step before left them.
    const Case cases[] = {
        {0, 500.0f, 6, 10, 0.8f},    // 2 + 0.5 x 8 = 6, "3/8"
        {0, 1000.0f, 10, 10, 0.8f},
        {1, 0.0f, 10, 1, 0.8f},
        {1, 480.0f, 10, 5, 0.8f},    // 1 + 0.48 x 9 = 5.32, rounded to 5
        {2, 250.0f, 10, 5, 0.25f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.effectParam << " at " << c.position);
        EXPECT_EQ(filter.applyEffectParamToChain(c.effectParam, c.position), 1);
        EXPECT_EQ(filter.beatDivisionIndex(), c.division);
        EXPECT_EQ(filter.stageCount(), c.stages);
        EXPECT_FLOAT_EQ(filter.GetParam(0), c.depth);
    }
    // The value in force answers as a position; the same value again sets nothing.
    EXPECT_EQ(filter.ApplyEffectParam(8, 1000), 1000);
    EXPECT_EQ(filter.ApplyEffectParam(8, 1000), 0);
    // The last step above already put the depth at 0.25, so position 250 brings nothing new.
    EXPECT_EQ(filter.ApplyEffectParam(0, 250), 0);
    // Position 500 means division 6 while 10 is in force, and the answer is still 0. On the
    // tempo-synced row, then, 0 does not show that the division was already there.
    EXPECT_EQ(filter.ApplyEffectParam(1, 500), 0);
}

TEST(PhaserFilter, ParamTextsShowDivisionsPercentsAndStages)
{
    ZPFilterPhaser filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"2\" min=\"2\" max=\"10\"/></filter>"));
    struct Case
    {
        int index;
        int position;
        const char *text;
        float percent;
    };
    // The text follows the loaded limits, the percentage the full factory range: position 500 is 2
    // + 0.5 x 8 = 6, and 6 of 20 is 30%. Percent texts are cut, not rounded, so 25.7 shows as 25%
    // and 0.9999 as 99%. Stages are rounded first: 1 + 0.5 x 9 = 5.5 becomes 6, and (6 - 1) / 9 is
    // 55.56%.
    const Case cases[] = {
        {1, 500, "3/8", 30.0f},      {1, 1000, "1/16", 50.0f}, {0, 257, "25%", 25.7f},
        {8, 500, "6.00", 55.5556f}, {2, 1000, "99%", 100.0f},
    };
    for (const Case &c : cases) {
        const FilterParamText text = filter.GetParamText(c.index, c.position);
        EXPECT_EQ(text.valueText, QString::fromLatin1(c.text)) << c.index;
        EXPECT_NEAR(text.percent, c.percent, 1e-3f) << c.index;
    }
    EXPECT_EQ(filter.GetParamText(8, 0).identifier, QStringLiteral("NUMBER_OF_STAGES_PARAM_ID"));
    EXPECT_EQ(filter.GetParamText(1, 0).description, QStringLiteral("modulation frequency (0...20)"));
}

TEST(PhaserFilter, LoadingFallsBackOnBadOrMissingValues)
{
    struct Case
    {
        const char *xml;
        int division;
        int stages;
    };
    // A numeric division is clamped to 0 to 10 and a fraction is cut, whereas an unusable stage
    // count gives 5 instead of the nearest limit. The attribute decides the stage count: with
    // number-of-stages at 10, the 3 in param9 is ignored.
    const Case cases[] = {
        {"<filter><param2 value=\"12\"/></filter>", 10, 5},
        {"<filter><param2 value=\"-3\"/></filter>", 0, 5},
        {"<filter><param2 value=\"fast\"/></filter>", 0, 5},
        {"<filter><param2 value=\"1.5\"/></filter>", 1, 5}, // no "use-bpm": a division
        {"<filter number-of-stages=\"11\"/>", 0, 5},
        {"<filter number-of-stages=\"many\"/>", 0, 5},
        {"<filter number-of-stages=\"10\"><param9 value=\"3\"/></filter>", 0, 10},
        {"<filter number-of-stages=\"0\"/>", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        ZPFilterPhaser filter(kRate, 2);
        // Puts division 4 in place first, so that a 0 afterwards must come from the second load
        // and cannot be the start value.
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"4\"/></filter>"));
        test::loadXml(filter, QString::fromLatin1(c.xml));
        EXPECT_EQ(filter.beatDivisionIndex(), c.division);
        EXPECT_EQ(filter.stageCount(), c.stages);
        EXPECT_TRUE(filter.paramRow(1).beatDivision);
    }

    // A missing row reads as one without attributes: factory limits, no curve,
    // no mapping, and the unit parameter at the factory minimum.
    ZPFilterPhaser filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter><param5 value=\"0.9\" min=\"0.2\" max=\"0.3\" mappings=\"4\" "
                                         "intermediate-points=\"0=0:0.5=0.2:1=1\"/></filter>"));
    // Loads over a filter that already has a value, limits, a mapping and a curve on row 4. Each
    // must be replaced, not kept, and the unreadable LFO type and empty phase fall back to 0 and
    // 1.
    test::loadXml(filter, QStringLiteral("<filter lfo-type=\"x\" phase=\"\"/>"));
    EXPECT_FLOAT_EQ(filter.GetParam(4), 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(4).min, 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(4).max, 1.0f);
    EXPECT_TRUE(filter.curve(4).isEmpty());
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 1);
}

TEST(PhaserFilter, ItsEffectFileFormRoundTrips)
{
    struct Case
    {
        const char *what;
        bool useBpm;
    };
    for (const Case &c : {Case{"synced", true}, Case{"free rate", false}}) {
        SCOPED_TRACE(c.what);
        ZPFilterPhaser source(kRate, 2);
        // Uses values that differ from the defaults, a curve, a double mapping and limits that run
        // downwards, so that a field lost on the way changes the saved text.
        test::loadXml(source, QStringLiteral("<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\" "
                                             "number-of-stages=\"8\"><param1 value=\"0.7\" mappings=\"1,2\"/>"
                                             "<param2 value=\"6\" min=\"1\" max=\"9\" mappings=\"3\"/>"
                                             "<param3 value=\"0.9999\" intermediate-points=\"0=0:0.4=0.1:1=1\"/>"
                                             "<param8 value=\"0.3\" min=\"1\" max=\"0\"/></filter>"));
        source.receiveUseBPM(c.useBpm);
        // A rate in Hz is set only in the free case, after the sync is off; the synced case keeps
        // division 6.
        if (!c.useBpm)
            source.SetParam(1, 3.25f);
        const QString saved = test::savedXml(source);
        ZPFilterPhaser reader(kRate, 2);
        test::loadXml(reader, saved);
        // Comparing the two texts covers every saved field at once; the checks below pin down the
        // form itself.
        EXPECT_EQ(test::savedXml(reader), saved);
        EXPECT_EQ(reader.paramRow(1).beatDivision, c.useBpm);
        // The synced reader has played no block, so its unit still has the start rate of 1.0
        // although division 6 is loaded.
        EXPECT_FLOAT_EQ(reader.GetParam(1), c.useBpm ? 1.0f : 3.25f);
        EXPECT_EQ(reader.stageCount(), 8);
        EXPECT_TRUE(reader.QueryUnit());

        QDomDocument document;
        const QDomElement element = savedElement(reader, document);
        EXPECT_EQ(element.attribute(QStringLiteral("number-of-stages")), QStringLiteral("8"));
        // use-bpm is written only when the sync is off. A file without it therefore means a
        // division, which is also how loading reads it.
        EXPECT_EQ(element.hasAttribute(QStringLiteral("use-bpm")), !c.useBpm);
        EXPECT_EQ(paramAttribute(reader, 2, "value"), c.useBpm ? QStringLiteral("6") : QStringLiteral("3.25"));
        // The stage count is saved twice, as the element's attribute and as the value of param9,
        // and the two must agree.
        EXPECT_EQ(paramAttribute(reader, 9, "value"), QStringLiteral("8"));
        EXPECT_EQ(paramAttribute(reader, 1, "mappings"), QStringLiteral("1,2"));
        // A row without mappings leaves the attribute out instead of writing an empty one.
        EXPECT_FALSE(element.firstChildElement(QStringLiteral("param4")).hasAttribute(QStringLiteral("mappings")));
    }
}

TEST(PhaserFilter, TheBuiltInPhaserLoads)
{
    ZPFilterPhaser filter(kRate, 2);
    test::loadXml(filter, QStringLiteral(
        "<filter name=\"Phaser\" enabled=\"1\" lfo-type=\"0\" phase=\"1\" noise-addition=\"1\" number-of-stages=\"10\">"
        "<param1 value=\"0.8\" min=\"0\" max=\"1\"/><param2 value=\"2\" min=\"2\" max=\"10\" mappings=\"1\"/>"
        "<param3 value=\"0.5\" min=\"0\" max=\"0.9999\"/><param4 value=\"0.707107\" min=\"0\" max=\"1\"/>"
        "<param5 value=\"0.707107\" min=\"0\" max=\"1\"/><param6 value=\"0.2\" min=\"0\" max=\"0.9999\"/>"
        "<param7 value=\"0.5\" min=\"0\" max=\"1\"/><param8 value=\"1\" min=\"0\" max=\"1\"/>"
        "<param9 value=\"10\" min=\"1\" max=\"10\"/></filter>"));
    EXPECT_EQ(filter.stageCount(), 10);
    EXPECT_EQ(filter.beatDivisionIndex(), 2);
    EXPECT_EQ(filter.getMappedParams(0), QVector<int>{2});
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.707107f);
    // Positions 0 and 1000 land on the loaded limits, divisions 2 and 10, not on the ends of the
    // full division list.
    EXPECT_EQ(filter.GetParamText(1, 0).valueText, QStringLiteral("4 bars"));
    EXPECT_EQ(filter.GetParamText(1, 1000).valueText, QStringLiteral("1/16"));
}

TEST(PhaserFilter, ARateChangeKeepsEverythingButTheBypass)
{
    ZPFilterPhaser filter(kRate, 2);
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    // Only eight values, since row 8 goes through setStageCount. The 7.5 Hz is set while the row
    // is synced and lasts only because no block is played before it is checked; Process would put
    // the tempo's rate in its place.
    const float values[] = {0.1f, 7.5f, 0.9f, 0.2f, 0.8f, 0.6f, 0.3f, 0.0f}; // dry: wetness 0
    for (int i = 0; i < 8; ++i)
        filter.SetParam(i, values[i]);
    filter.setStageCount(9);
    filter.receiveLfoTypeChanged(3);
    filter.receivePhaseBetweenChanged(2);
    filter.receiveNosieAdditionChanged(false);
    filter.SetUnitEnabled(true);
    // Doubles as proof that the unit is left alone: a bypass that survives shows that nothing was
    // rebuilt.
    EXPECT_TRUE(filter.SampleRateChanged(44100)); // the same rate changes nothing
    EXPECT_TRUE(filter.QueryUnit());

    EXPECT_TRUE(filter.SampleRateChanged(96000));
    EXPECT_EQ(filter.sampleRate(), 96000.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), values[i]) << i;
    EXPECT_EQ(filter.stageCount(), 9);
    EXPECT_EQ(filter.lfoType(), 3);
    EXPECT_EQ(filter.phaseStep(), 2);
    EXPECT_FALSE(filter.noiseAddition());
    EXPECT_FALSE(filter.QueryUnit());
    // The new unit starts at the settings: dry from its first frame on.
    test::PlanarBlock block(256, 0.25f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 256), 0);
    EXPECT_EQ(block.left, std::vector<float>(256, 0.25f));
}

TEST(PhaserFilter, ACopyTakesTheSettingsAndFollowsItsOwnUnit)
{
    ZPFilterPhaser source(kRate, 2);
    // With the sync switched off, 4.5 is a rate in Hz; as a division it would be cut to a whole
    // number.
    test::loadXml(source, QStringLiteral("<filter number-of-stages=\"3\" lfo-type=\"1\" use-bpm=\"0\">"
                                         "<param2 value=\"4.5\" mappings=\"2\"/><param9 min=\"2\" max=\"6\"/></filter>"));
    // Declared after its source, so the copy is destroyed first.
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    ASSERT_NE(copy, nullptr);
    auto *phaser = qobject_cast<ZPFilterPhaser *>(copy.get());
    ASSERT_NE(phaser, nullptr);
    EXPECT_TRUE(phaser->isCopy());
    EXPECT_EQ(test::savedXml(*phaser), test::savedXml(source));
    EXPECT_EQ(phaser->CreateSettingsPane(nullptr), nullptr); // the source has no pane to share
    // Changing the source afterwards must leave the copy at 3, so the count is the copy's own and
    // not shared.
    source.setStageCount(7);
    EXPECT_EQ(phaser->stageCount(), 3);
}

TEST(PhaserFilter, RefusedPaneValuesAreLoggedButNotTheStageCount)
{
    test::FakeBeatSource source(400.0);
    ZPFilterPhaser filter(kRate, 2);
    filter.setBeatSource(&source);
    // Has to exist before the slot calls, as it collects what is logged from here on.
    const test::LogCapture log;
    filter.receiveParam2Changed(10.0f, 0.0f, 10.0f, 1, {}); // 26.7 Hz: refused
    filter.receiveParam9Changed(11.0f, 1.0f, 10.0f, 1, {});
    // The 11 stages are refused and the count stays at 5. The division, in contrast, is stored as
    // 10 although the rate it asks for was refused.
    EXPECT_EQ(filter.stageCount(), 5);
    EXPECT_EQ(filter.beatDivisionIndex(), 10);
    // One line for two refusals: the rate reports its own, the stage count stays silent.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("dj::audio::ZPFilterPhaser::changeParam")));
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("could not change parameter")));

    // A valid value brings its limits and curve with it, and the success leaves lastResult at 0.
    filter.receiveParam9Changed(4.0f, 2.0f, 8.0f, 1, {QPointF(0, 0), QPointF(0.5, 0.1), QPointF(1, 1)});
    EXPECT_EQ(filter.stageCount(), 4);
    EXPECT_FLOAT_EQ(filter.paramRow(8).min, 2.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(8).max, 8.0f);
    EXPECT_EQ(filter.curve(8).size(), 3);
    EXPECT_EQ(filter.lastResult(), 0);
}

// A phaser at its heaviest, rate and stage count on effect parameters.
struct BusyPhaser
{
    BusyPhaser()
    {
        // The mappings match the order in run: effect parameter 0 drives the division, 1 the stage
        // count and 2 the depth.
        test::loadXml(filter, QStringLiteral("<filter number-of-stages=\"10\"><param1 value=\"1\" mappings=\"3\"/>"
                                             "<param2 value=\"7\" min=\"0\" max=\"10\" mappings=\"1\"/>"
                                             "<param3 value=\"0.9999\"/><param9 value=\"10\" mappings=\"2\"/></filter>"));
        filter.setBeatSource(&source);
    }

    // Moves the three effect parameters and the tempo before each block, so the rate is worked out
    // anew again and again. The remainder by 1001 keeps positions within 0 to 1000, and the
    // different factors stop the parameters from moving in step. The tempo stays between 100 and
    // 159 BPM; even a sixteenth then asks for at most 10.6 Hz, below the limit of 20, so no rate
    // is refused.
    int run(test::PlanarBlock &block, int i)
    {
        filter.applyEffectParamToChain(0, float(i * 37 % 1001));
        filter.applyEffectParamToChain(1, float(i * 53 % 1001));
        filter.applyEffectParamToChain(2, float(i * 11 % 1001));
        source.setTempo(100.0 + i % 60);
        return filter.Process(block.channels, block.channels, int(block.left.size()));
    }

    // Must stay ahead of the filter: members are destroyed in reverse order, so the filter that
    // points to the source goes first.
    test::FakeBeatSource source{120.0};
    ZPFilterPhaser filter{kRate, 2};
};

TEST(PhaserFilter, ProcessingAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    BusyPhaser phaser;
    test::PlanarBlock block(256);
    // Warm-up blocks let anything that is set up on first use happen before the counting starts.
    for (int i = 0; i < 20; ++i)
        phaser.run(block, i);
    const test::AllocationCount count;
    {
        // Counts only inside this scope, so the setup before it and the check after it stay out of
        // the total.
        const test::CountAllocationsHere counting;
        for (int i = 0; i < 400; ++i) {
            // The sample index runs on across blocks, i x 256 + f, so the sine has no jump at a
            // block's edge.
            for (size_t f = 0; f < block.left.size(); ++f)
                block.left[f] = block.right[f] = 0.9f * float(std::sin(0.02 * double(i * 256 + int(f))));
            ASSERT_EQ(phaser.run(block, i), 0);
            // Puts a reset into the counted stretch every 50 blocks, eight times in all, as it too
            // must not allocate.
            if (i % 50 == 0)
                phaser.filter.ResetChain();
        }
    }
    EXPECT_EQ(count.total(), 0);
}

TEST(PhaserFilter, ControlEditsBesideTheAudioThread)
{
    BusyPhaser phaser;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Captures the locals by reference, so the thread must be joined before they go out of scope.
    std::thread audio([&] {
        test::PlanarBlock block(128);
        // Plays at least 200 blocks even when the control loop ends first, so a fast control
        // thread cannot leave the audio side almost idle.
        for (int i = 0; !stop.load() || i < 200; ++i) {
            for (size_t f = 0; f < block.left.size(); ++f)
                block.left[f] = block.right[f] = 0.9f * float(std::sin(0.02 * double(i * 128 + int(f))));
            // Process must answer 0 even while the other thread is changing the sample rate.
            // Failures are only counted here and checked after the join.
            if (phaser.run(block, i) != 0)
                failures.fetch_add(1);
            for (float sample : block.left) {
                // Catches NaN and infinities, which a feedback path would carry on into later
                // blocks.
                if (!std::isfinite(sample))
                    failures.fetch_add(1);
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Alternates the rate, so from the second round on each call is a real change made while
        // blocks are being played.
        phaser.filter.SampleRateChanged(round % 2 ? 48000 : 44100);
        // Runs through 0 to 10, so the stage count also takes the value 0, below the lower limit
        // of 1 passed with it.
        phaser.filter.receiveParam9Changed(float(round % 11), 1.0f, 10.0f, 1, {});
        phaser.filter.receiveParam2Changed(float(round % 11), 0.0f, 10.0f, 1, {});
        phaser.filter.receiveUseBPM(round % 3 != 0);
        phaser.filter.receiveLfoTypeChanged(round % 4);
        phaser.filter.receiveParam9MappingChanged(round % 3);
        // Saving reads the whole set of settings while the audio thread is moving some of them;
        // the text itself is not checked.
        test::savedXml(phaser.filter);
    }
    stop.store(true);
    // Waits for the last block, after which the failure count is final.
    audio.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace dj::audio
