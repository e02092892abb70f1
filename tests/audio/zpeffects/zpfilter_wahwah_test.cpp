// The wah-wah filter: a new filter's values and element, ranges and refusals,
// value texts, its own attributes, the element round trip, copies and a
// change of the output rate.

#include "audio/zpeffects/zpfilter_wahwah.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

// Start values and maxima in the order of param1 to param9; the minimum of each is 0. Parameters 4
// and 7 stop at 0.9999, just short of 1.
const float kStart[9] = {0.13f, 0.5f, 1.0f, 0.0f, 0.8f, 0.2f, 0.0f, 0.5f, 1.0f};
const float kMax[9] = {1.0f, 1.0f, 20.0f, 0.9999f, 1.0f, 1.0f, 0.9999f, 1.0f, 1.0f};

// The caller passes the document in, so that the parsed tree outlives this function while its
// element is read.
QDomElement savedElement(ZPFilterBase &filter, QDomDocument &document)
{
    document.setContent(test::savedXml(filter));
    return document.documentElement();
}

TEST(ZPFilterWahWah, ANewFilterWritesItsUnitsStartValues)
{
    ZPFilterWahWah filter(44100.0f, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("WahWah"));
    EXPECT_EQ(filter.GetTypeId(), 13);
    QDomDocument document;
    const QDomElement element = savedElement(filter, document);
    const struct
    {
        const char *name;
        const char *value;
    } attributes[] = {{"enabled", "1"}, {"lfo-type", "0"}, {"phase", "1"}, {"noise-addition", "1"}};
    for (const auto &a : attributes)
        EXPECT_EQ(element.attribute(QLatin1String(a.name)), QLatin1String(a.value)) << a.name;
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(filter.GetParam(i), kStart[i]) << i;
        // Elements count from 1 and indexes from 0: param3 holds GetParam(2).
        const QDomElement param = element.firstChildElement(QStringLiteral("param%1").arg(i + 1));
        EXPECT_FLOAT_EQ(param.attribute(QStringLiteral("value")).toFloat(), kStart[i]) << i;
        EXPECT_FLOAT_EQ(param.attribute(QStringLiteral("min")).toFloat(), 0.0f) << i;
        EXPECT_FLOAT_EQ(param.attribute(QStringLiteral("max")).toFloat(), kMax[i]) << i;
        // A parameter without curve points or mappings is saved without those attributes.
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("intermediate-points")));
        EXPECT_FALSE(param.hasAttribute(QStringLiteral("mappings")));
    }
}

TEST(ZPFilterWahWah, RefusesValuesOutsideTheRangesAndShowsItsUnits)
{
    ZPFilterWahWah filter(44100.0f, 2);
    // SetParam answers 2 for a refused value and leaves the old one, here the start value 1; 0
    // means the value was taken.
    EXPECT_EQ(filter.SetParam(2, 25.0f), 2);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 1.0f);
    // The limit belongs to the range: 1 is refused, 0.9999 itself is accepted.
    EXPECT_EQ(filter.SetParam(3, 1.0f), 2);
    EXPECT_EQ(filter.SetParam(3, 0.9999f), 0);
    const struct
    {
        // Positions run from 0 to 1000 across the range: 1000 of 0 to 20 gives 20Hz, and 500 of 0
        // to 1 gives 50%.
        int index, position;
        float value;
        const char *text;
        float percent;
    } texts[] = {{2, 1000, 20.0f, "20Hz", 100.0f}, {0, 500, 0.5f, "50%", 50.0f}, {8, 0, 0.0f, "0%", 0.0f}};
    for (const auto &t : texts) {
        const FilterParamText text = filter.GetParamText(t.index, t.position);
        EXPECT_FLOAT_EQ(text.value, t.value);
        EXPECT_EQ(text.valueText, QLatin1String(t.text));
        EXPECT_NEAR(text.percent, t.percent, 0.01f);
    }
    // The parameter stands at 0.9999 from above, so reading 0 shows that the load replaced the
    // value and did not just keep it.
    test::loadXml(filter, QStringLiteral("<filter><param4 min=\"0\" max=\"0.5\"/></filter>"));
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.0f); // a missing value reads as the row's minimum
}

TEST(ZPFilterWahWah, OwnAttributesRoundTripAndCopiesFollow)
{
    ZPFilterWahWah source(44100.0f, 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\">"
                                         "<param1 value=\"0.4\" min=\"0.2\" max=\"0.9\" mappings=\"3\"/>"
                                         "<param3 value=\"4\"/></filter>"));
    EXPECT_EQ(source.lfoType(), 2);
    EXPECT_EQ(source.phaseStep(), 3);
    EXPECT_FALSE(source.noiseAddition());
    // The file's enabled="0" comes back as the bypass flag being true.
    EXPECT_TRUE(source.QueryUnit());
    const QString saved = test::savedXml(source);
    ZPFilterWahWah reader(44100.0f, 2);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);
    // The factory hands over a new filter that the caller owns, hence the unique_ptr.
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    EXPECT_EQ(test::savedXml(*copy), saved);
    // Combo boxes without a current item change nothing.
    source.receiveLfoTypeChanged(-1);
    source.receivePhaseBetweenChanged(-1);
    EXPECT_EQ(source.lfoType(), 2);
    EXPECT_EQ(source.phaseStep(), 3);
}

TEST(ZPFilterWahWah, ARateChangeKeepsTheSettingsButNotTheBypass)
{
    ZPFilterWahWah filter(44100.0f, 2);
    filter.SetParam(0, 0.7f);
    filter.SetParam(6, 0.3f);
    filter.receiveLfoTypeChanged(3);
    filter.receivePhaseBetweenChanged(2);
    filter.receiveNosieAdditionChanged(false);
    filter.SetUnitEnabled(true);
    // Taken with the bypass on, which is why the flag has to be set again before the comparison
    // below.
    const QString before = test::savedXml(filter);
    // The filter already runs at this rate, so the bypass stays; the real change to 96000 clears
    // it.
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    EXPECT_TRUE(filter.QueryUnit());
    EXPECT_TRUE(filter.SampleRateChanged(96000));
    EXPECT_FLOAT_EQ(filter.sampleRate(), 96000.0f);
    EXPECT_FALSE(filter.QueryUnit());
    filter.SetUnitEnabled(true);
    EXPECT_EQ(test::savedXml(filter), before);
    // Processing goes on at the new rate with the bypass set: the call must still return 0.
    test::PlanarBlock block(256, 0.25f);
    EXPECT_EQ(filter.Process(block.channels, block.channels, 256), 0);
}

} // namespace
} // namespace dj::audio
