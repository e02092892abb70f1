// The filter base: value texts, position mapping, the attribute syntaxes, the
// effect-parameter mapping and its application along a chain, and processing
// along a chain.

#include "audio/zpeffects/zpfilter_parameq.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

// Checks the filter base in two layers: its static helpers for texts, curves and attributes,
// called directly, and its mapping and chain logic, run mostly on scripted filters that count the
// calls reaching them. Positions run from 0 to 1000 and pass through a row's curve and range to
// become a value. The unit is called only if that value is new. Both the setting of parameters and
// the processing of sound go along the filters joined by setNextFilter. In this test the texts for
// percent, hertz and milliseconds are cut, not rounded, so 0.257 gives 25% and 12.7 gives 12 ms.
TEST(FilterFormat, ValueTexts)
{
    struct Case
    {
        int unit;
        float value;
        const char *text;
    };
    const Case cases[] = {
        {UnitNone, 3.0f, ""},          {UnitNumber, 0.5f, "0.50"},       {UnitPercent, 0.257f, "25%"},
        {UnitHertz, 99.9f, "99Hz"},    {UnitDecibel, -6.0f, "-6.00dB"},  {UnitSeconds, 0.1f, "0.10 Sec"},
        {UnitMilliseconds, 12.7f, "12 ms"}, {UnitBits, 8.0f, "8 Bits"}, {UnitBeats, 3.0f, ""},
        {UnitOnOff, 0.0f, "disabled"}, {UnitOnOff, 1.0f, "enabled"},     {10, 1.0f, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZPFilterBase::formatValue(c.unit, c.value), QString::fromLatin1(c.text)) << c.unit << " " << c.value;
}

TEST(FilterMapping, PositionsMapThroughTheCurve)
{
    const QVector<QPointF> none;
    // The middle point bends the line: position 500 stands for 0.1 of the range instead of 0.5.
    const QVector<QPointF> bend = {{0, 0}, {0.5, 0.1}, {1, 1}};
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(500, 0, 1000, false, none), 500.0f);
    // A range may run downward, so position 0 gives 20000 and position 1000 gives 100.
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(0, 20000, 100, false, none), 20000.0f);
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(1000, 20000, 100, false, none), 100.0f);
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(500, 20, 300, false, bend), 20.0f + 0.1f * 280.0f);
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPosition(333, 0, 10, true, none), 3.0f);
    // The linear form takes no curve: 20 + 0.5 x 280 = 160, where the bent one gave 48. A
    // whole-numbered row turns 1 + 0.25 x 5 = 2.25 into 2.
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPositionLinear(500, 20, 300, false), 160.0f);
    EXPECT_FLOAT_EQ(ZPFilterBase::mapPositionLinear(250, 1, 6, true), 2.0f);
}

TEST(FilterMapping, AttributeSyntaxes)
{
    EXPECT_EQ(ZPFilterBase::pointsFromString(QStringLiteral("0=0::1=1")), (QVector<QPointF>{{0, 0}, {1, 1}}));
    // A pair that is not exactly two numbers is dropped without harm to the others: "a=1" has no
    // number, "1=2=3" has one part too many and "0.5" one too few.
    EXPECT_EQ(ZPFilterBase::pointsFromString(QStringLiteral("a=1:1=2=3:0.5:0.25=0.75")),
              (QVector<QPointF>{{0.25, 0.75}}));
    EXPECT_EQ(ZPFilterBase::parseMappings(QStringLiteral("1,,2")), (QVector<int>{1, 2}));
    EXPECT_EQ(ZPFilterBase::parseMappings(QStringLiteral("x,3")), (QVector<int>{3}));
    // Text read and written again must come out unchanged, so six significant digits have to
    // survive.
    const QString text = QStringLiteral("0=0:0.25=0.0203252:0.5=0.0853659:0.75=0.349593:1=1");
    EXPECT_EQ(ZPFilterBase::pointsToString(ZPFilterBase::pointsFromString(text)), text);
    EXPECT_EQ(ZPFilterBase::mappingsToString({1, 2}), QStringLiteral("1,2"));
}

TEST(FilterMapping, MovingAParameterBetweenEffectParameters)
{
    test::ScriptedFilter filter;
    filter.setParamMapping(1, 2);
    // The first number is the effect parameter, the second the filter's own, both from one.
    // Parameter 2 has a single master here, so this call takes it away from effect parameter 1.
    filter.setParamMapping(3, 2);
    EXPECT_TRUE(filter.getMappedParams(0).isEmpty());
    EXPECT_EQ(filter.getMappedParams(2), QVector<int>{2});
    // Repeating a mapping must not list the parameter twice.
    filter.setParamMapping(3, 2);
    EXPECT_EQ(filter.getMappedParams(2), QVector<int>{2});
    // Effect parameter 0 stands for none and clears the mapping.
    filter.setParamMapping(0, 2);
    EXPECT_TRUE(filter.getEffectParamsOf(1).isEmpty());
}

TEST(FilterMapping, ChainApplicationSetsEachMappedParameter)
{
    test::ScriptedFilter first;
    test::ScriptedFilter second;
    first.setNextFilter(&second);
    QDomDocument document;
    // The same parameter listed twice applies twice; the second sets nothing.
    QDomElement element = test::filterElement(document, QStringLiteral("<filter><param1 mappings=\"1,1\"/></filter>"));
    first.LoadXml(element);
    second.setParamMapping(1, 1);
    first.setParamMapping(4, 2);
    // Loading may already have set parameters, so the counters start again from zero here.
    first.setParamCalls = 0;
    second.setParamCalls = 0;

    // The result counts the mappings met, not the changes: two from the first filter and one from
    // the second. Parameter 2 of the first follows effect parameter 4 and is not touched.
    EXPECT_EQ(first.applyEffectParamToChain(0, 250.9f), 3);
    // The position 250.9 is cut to 250, which gives 25.0 and not 25.09.
    EXPECT_FLOAT_EQ(first.GetParam(0), 25.0f);
    EXPECT_FLOAT_EQ(second.GetParam(0), 25.0f);
    EXPECT_EQ(first.setParamCalls, 1);
    EXPECT_EQ(second.setParamCalls, 1);
    EXPECT_EQ(first.applyEffectParamToChain(5, 100.0f), 0);
}

TEST(FilterMapping, ApplyingReturnsThePlaceOrNothingWhenUnchanged)
{
    test::ScriptedFilter filter;
    EXPECT_EQ(filter.ApplyEffectParam(0, 400), 400);
    // Zero here means that the value was already set, and the call count confirms that the unit
    // was left alone.
    EXPECT_EQ(filter.ApplyEffectParam(0, 400), 0);
    EXPECT_EQ(filter.setParamCalls, 1);
}

TEST(FilterMapping, BeatDivisionRowIgnoresItsCurveAndNeverCallsTheUnit)
{
    test::ScriptedFilter filter;
    QDomDocument document;
    // The curve would lift position 500 to 0.9 of the range, so it is easy to see whether it was
    // used.
    QDomElement element = test::filterElement(
        document, QStringLiteral("<filter><param2 value=\"2\" min=\"1\" max=\"9\" "
                                 "intermediate-points=\"0=0:0.5=0.9:1=1\"/></filter>"));
    filter.LoadXml(element);
    filter.setParamCalls = 0;
    struct Case
    {
        int position;
        int division;
    };
    // The division is linear and rounded: position 500 gives 1 + 0.5 x 8 = 5, and 938 gives 8.504
    // and so 9.
    for (const Case c : {Case{0, 1}, Case{500, 5}, Case{938, 9}, Case{1000, 9}}) {
        // The result is 0 even when the division changes, so it cannot be used to detect a change
        // in this row.
        EXPECT_EQ(filter.ApplyEffectParam(1, c.position), 0);
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.position;
    }
    EXPECT_EQ(filter.setParamCalls, 0);
    // The text follows the curve: 1 + 0.9 x 8 = 8.2 gives division 8.
    EXPECT_EQ(filter.GetParamText(1, 500).valueText, QStringLiteral("3/16"));
}

TEST(FilterMapping, BeatDivisionValuesAreHeldInsideTheTable)
{
    struct Case
    {
        const char *value;
        int division;
    };
    // Loaded values are held to 0 and 10, and text that is no number gives 0. A fraction is cut,
    // so 4.7 becomes 4, whereas a position is rounded.
    for (const Case c : {Case{"12", 10}, Case{"-3", 0}, Case{"abc", 0}, Case{"4.7", 4}}) {
        test::ScriptedFilter filter;
        QDomDocument document;
        QDomElement element = test::filterElement(
            document, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(QLatin1String(c.value)));
        filter.LoadXml(element);
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.value;
    }
}

TEST(FilterMapping, ParameterTextsOfParamEq)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    const FilterParamText frequency = filter.GetParamText(0, 500);
    EXPECT_EQ(frequency.valueText, QStringLiteral("10010Hz"));
    EXPECT_EQ(frequency.identifier, QStringLiteral("kEqParamFrequency"));
    EXPECT_EQ(frequency.valueUnit, UnitHertz);
    EXPECT_NEAR(frequency.percent, 50.0f, 0.01f);
    EXPECT_EQ(filter.GetParamText(2, 1000).valueText, QStringLiteral("24.00dB"));
    EXPECT_TRUE(filter.GetParamText(3, 0).valueText.isEmpty());
}

TEST(FilterChain, ANonZeroStatusStopsTheChain)
{
    test::ScriptedFilter first;
    test::ScriptedFilter second;
    test::ScriptedFilter third;
    first.setNextFilter(&second);
    second.setNextFilter(&third);
    test::PlanarBlock block(32);

    EXPECT_EQ(first.Process(block.channels, block.channels, 32), 0);
    EXPECT_EQ(third.processCalls, 1);

    second.processStatus = 2;
    EXPECT_EQ(first.Process(block.channels, block.channels, 32), 2);
    // The second filter ran and reported 2, so the third keeps its count of 1. The status travels
    // back to the head, whose lastResult is 2 as well.
    EXPECT_EQ(second.processCalls, 2);
    EXPECT_EQ(third.processCalls, 1);
    EXPECT_EQ(first.lastResult(), 2);

    second.unitPresent = false; // no unit: the stored status, and nothing further runs
    EXPECT_EQ(first.Process(block.channels, block.channels, 32), 2);
    EXPECT_EQ(second.processCalls, 2);
}

TEST(FilterChain, PaneSlotsSwitchTheBypassOnlyWhenItDisagrees)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    // The slot's sense is the reverse of QueryUnit: true asks for a filter that works, false for a
    // bypassed one.
    filter.receiveEnableFilter(true); // already enabled: nothing changes
    EXPECT_FALSE(filter.QueryUnit());
    filter.receiveEnableFilter(false);
    EXPECT_TRUE(filter.QueryUnit());
    filter.receiveEnableFilter(true);
    EXPECT_FALSE(filter.QueryUnit());
}

} // namespace
} // namespace dj::audio
