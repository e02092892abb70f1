// Every filter kind's effect-file form: a save read into a new filter saves the
// same element; the pass-through filters keep their own attributes, the
// reverbs' hold and the "Use BPM" switch; garbage leaves the defaults.

#include "audio/zpeffects/zpfilter_chorusflanger.h"
#include "audio/zpeffects/zpfilter_delay.h"
#include "audio/zpeffects/zpfilter_reverb.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace dj::audio {
namespace {

// The type ids the factory is asked for: 0 to 16 and 18, eighteen kinds. 17 is not among them.
const int kAllIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18};

std::unique_ptr<ZPFilterBase> create(int id)
{
    return std::unique_ptr<ZPFilterBase>(ZPFilterBase::CreateFilterInstance(id, 44100.0f, 2));
}

// A filter with every parameter moved inside its row, mapped and curved, and switched off.
void edit(ZPFilterBase &filter)
{
    filter.SetUnitEnabled(true);
    for (int i = 0; i < filter.paramCount(); ++i) {
        const FilterParamRow row = filter.paramRow(i);
        // Three tenths of the way up the range, so a value inside it: BitCrush's bits of 1 to 16
        // give 1 + 15 * 0.3 = 5.5.
        filter.SetParam(i, row.min + (row.max - row.min) * 0.3f);
        // Effect parameters 1 to 6 are used in turn: filter parameter 7 (i = 6) shares effect
        // parameter 1 with the first.
        filter.setParamMapping(1 + i % 6, i + 1);
    }
}

TEST(FilterXml, EveryKindRoundTrips)
{
    for (int id : kAllIds) {
        SCOPED_TRACE(id);
        std::unique_ptr<ZPFilterBase> source = create(id);
        edit(*source);
        const QString saved = test::savedXml(*source);
        std::unique_ptr<ZPFilterBase> reader = create(id);
        test::loadXml(*reader, saved);
        EXPECT_EQ(test::savedXml(*reader), saved);
        EXPECT_TRUE(reader->QueryUnit());
    }
}

TEST(FilterXml, ReverbsKeepTheirHold)
{
    std::unique_ptr<ZPFilterBase> filter = create(10);
    test::loadXml(*filter, QStringLiteral("<filter><param12 value=\"0.75\"/><hold value=\"2\"/></filter>"));
    EXPECT_EQ(qobject_cast<ZPFilterReverb *>(filter.get())->holdState(), 2);
    EXPECT_FLOAT_EQ(filter->GetParam(11), 0.75f);
    QDomDocument document;
    document.setContent(test::savedXml(*filter));
    EXPECT_EQ(document.documentElement().firstChildElement(QStringLiteral("hold")).attribute(QStringLiteral("value")),
              QStringLiteral("2"));
}

TEST(FilterXml, AFreeRateSavesUseBpmOffAndReadsBackAsARate)
{
    // The chorus's LFO rate row follows the tempo until "Use BPM" is switched off.
    ZPFilterChorusFlanger filter(44100.0f, 2);
    // While the row follows the tempo, the stored number stands for a beat division, not a rate; 4
    // gives index 4.
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"4\"/></filter>"));
    EXPECT_EQ(filter.beatDivisionIndex(), 4);
    QDomDocument synced;
    synced.setContent(test::savedXml(filter));
    EXPECT_FALSE(synced.documentElement().hasAttribute(QStringLiteral("use-bpm")));

    // This comes before SetParam, so that 2.5 is taken as a free rate and not as a division.
    filter.receiveUseBPM(false);
    filter.SetParam(1, 2.5f);
    const QString saved = test::savedXml(filter);
    // The new reader's row still follows the tempo, so the switch to a free rate has to come from
    // the saved element.
    ZPFilterChorusFlanger reader(44100.0f, 2);
    test::loadXml(reader, saved);
    EXPECT_FALSE(reader.paramRow(1).beatDivision);
    EXPECT_FLOAT_EQ(reader.GetParam(1), 2.5f);
    EXPECT_EQ(test::savedXml(reader), saved);
}

TEST(FilterXml, DelayDivisionsComeFromItsOwnTable)
{
    ZPFilterDelay filter(44100.0f, 2);
    // The delay turns the value 8 into index 6, so a value is not simply a table position here.
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"8\"/></filter>"));
    EXPECT_EQ(filter.beatDivisionIndex(), 6);
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"4\" min=\"0\" max=\"6\"/></filter>"));
    EXPECT_EQ(filter.GetParamText(2, 1000).valueText, QStringLiteral("4/4"));
}

TEST(FilterXml, BadNumbersFallBackAndKeepLimits)
{
    std::unique_ptr<ZPFilterBase> filter = create(0); // BitCrush: bits 1..16
    // Unreadable limits fall back to the row's own 1 and 16 while the readable 12 is kept; an
    // unreadable enabled leaves the filter running.
    test::loadXml(*filter, QStringLiteral("<filter enabled=\"abc\"><param1 value=\"12\" min=\"two\" max=\"nan\"/></filter>"));
    EXPECT_FALSE(filter->QueryUnit());
    EXPECT_FLOAT_EQ(filter->GetParam(0), 12.0f);
    EXPECT_FLOAT_EQ(filter->paramRow(0).min, 1.0f);
    EXPECT_FLOAT_EQ(filter->paramRow(0).max, 16.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(1), 1.0f); // a missing element sets the factory min
}

// Seeded garbage of the effect files' own names with values no reader takes:
// every kind ends as it does when its element says nothing at all.
TEST(FilterXml, SeededGarbageLeavesTheDefaults)
{
    std::mt19937 random(test::testSeed());
    const QStringList names = {"value", "min", "max", "mappings", "intermediate-points", "eq-type", "mode",
                               "enabled", "use-bpm", "lfo-type", "phase", "noise-addition", "channel-link",
                               "number-of-stages", "x"};
    // The two 1e39 texts are well-formed numbers but lie beyond a float's largest value, about
    // 3.4e38; "7x" starts as a number and fails on its trailing letter.
    const QStringList unreadable = {"nan", "inf", "-inf", "-1e39", "1e39", "x", "", "7x", "=:=", ",,", "0x10"};
    const QStringList tags = {"param1", "param2", "param3", "param4", "param9", "paramFC", "paramQ",
                              "paramGain", "hold", "param12", "filter"};
    const auto pick = [&](const QStringList &list) { return list[int(random() % unsigned(list.size()))]; };
    const int rounds = test::fuzzCases(300);
    for (int round = 0; round < rounds; ++round) {
        QString xml = QStringLiteral("<filter %1=\"%2\" %3=\"%4\">").arg(pick(names), pick(unreadable), pick(names),
                                                                         pick(unreadable));
        for (int e = 0; e < 4; ++e)
            xml += QStringLiteral("<%1 %2=\"%3\" %4=\"%5\"/>").arg(pick(tags), pick(names), pick(unreadable),
                                                                  pick(names), pick(unreadable));
        xml += QStringLiteral("</filter>");
        // The rounds walk through the kinds in turn; 300 rounds make 16 full passes over the
        // eighteen and 12 more.
        const int id = kAllIds[round % int(std::size(kAllIds))];
        SCOPED_TRACE(xml.toStdString());
        std::unique_ptr<ZPFilterBase> filter = create(id);
        test::loadXml(*filter, xml);
        // The yardstick is a filter that has read an empty element, not a new one, because a
        // missing parameter is set to its minimum, which need not be its start value.
        std::unique_ptr<ZPFilterBase> silent = create(id);
        test::loadXml(*silent, QStringLiteral("<filter/>"));
        EXPECT_EQ(test::savedXml(*filter), test::savedXml(*silent));
        // The comparison is exact, and a NaN that had got through would fail it, as NaN does not
        // equal even itself.
        for (int i = 0; i < filter->paramCount(); ++i)
            EXPECT_EQ(filter->GetParam(i), silent->GetParam(i)) << filter->GetName().toStdString() << " " << i;
        // No result is checked: the call must simply get through on the state the garbage left,
        // with a first argument of 0 to 6 and a second of 0 to 1000.
        filter->applyEffectParamToChain(round % 7, float(round * 3 % 1001));
    }
}

} // namespace
} // namespace dj::audio
