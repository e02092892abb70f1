// The parametric EQ filter: its effect-file form, the skips by section kind,
// fallbacks, sample-rate changes, slots and its sound.

#include "audio/zpeffects/zpfilter_parameq.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dj::audio {
namespace {

// Loads the equaliser from effect-file elements, drives it through effect parameters and pane
// slots, and checks both the unit's values and the element it saves. Rows 0, 1 and 2 are the
// frequency, Q and gain, and the section kind decides whether the gain is written. This helper
// parses saved text again and picks one parameter's element; the result is a null element when the
// tag is absent, which is how the tests see that a parameter was not saved.
QDomElement child(const QString &xml, const QString &tag)
{
    QDomDocument document;
    document.setContent(xml);
    return document.documentElement().firstChildElement(tag);
}

// Has no paramGain, as its section kind does not use one. mappings="1" names the first effect
// parameter, which the calls address as index 0.
const QString kMagicFader = QStringLiteral(
    "<filter eq-type=\"3\" enabled=\"1\" noise-addition=\"1\" name=\"ParamEQ\">"
    "<paramFC value=\"100\" min=\"20\" max=\"300\" mappings=\"1\"/><paramQ value=\"1.8\" min=\"0.1\" max=\"24\"/>"
    "</filter>");

TEST(ParamEqFilter, AHighPassFollowsEffectParameterOne)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    test::loadXml(filter, kMagicFader);
    EXPECT_EQ(filter.eqType(), ZPFilterPramEQ::EqHighPass2);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 100.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.8f);
    EXPECT_FALSE(filter.QueryUnit());

    // Positions run from 0 to 1000 across the limits in the file, 20 to 300, and not across the
    // factory's 20 to 20000.
    filter.applyEffectParamToChain(0, 0.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 20.0f);
    filter.applyEffectParamToChain(0, 1000.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 300.0f);

    const QString saved = test::savedXml(filter);
    EXPECT_TRUE(child(saved, QStringLiteral("paramGain")).isNull());
    EXPECT_EQ(child(saved, QStringLiteral("paramFC")).attribute(QStringLiteral("mappings")), QStringLiteral("1"));
}

TEST(ParamEqFilter, DisabledInTheFileBypassesTheUnit)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter enabled=\"0\" eq-type=\"9\"/>"));
    // The file's enabled flag and QueryUnit have opposite senses: enabled="0" reads back as true,
    // bypassed.
    EXPECT_TRUE(filter.QueryUnit());
    QDomDocument document;
    document.setContent(test::savedXml(filter));
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("enabled")), QStringLiteral("0"));
}

TEST(ParamEqFilter, NoSectionKindReadsNoParameter)
{
    // The kind is absent in the first case and not a number in the second; both must count as no
    // section kind.
    for (const char *type : {"", "eq-type=\"peak\""}) {
        ZPFilterPramEQ filter(44100.0f, 2);
        // Set before loading so that the test can tell a skipped element from one that was read:
        // 500 must outlast the file's 2000, and the mapping must stay empty.
        filter.SetParam(0, 500.0f);
        test::loadXml(filter, QStringLiteral("<filter %1><paramFC value=\"2000\" mappings=\"1\"/></filter>")
                         .arg(QLatin1String(type)));
        EXPECT_EQ(filter.eqType(), ZPFilterPramEQ::EqLowPass2) << type;
        EXPECT_FLOAT_EQ(filter.GetParam(0), 500.0f);
        EXPECT_TRUE(filter.getMappedParams(0).isEmpty());
    }
}

TEST(ParamEqFilter, MissingValuesFallBackToTheLowestSetting)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    // Three ways of having no usable value: paramFC lacks one, paramQ holds text that is no finite
    // number, and paramGain is missing altogether. Each falls to its factory minimum, and the
    // unreadable min of "x" falls back to the factory limit.
    test::loadXml(filter, QStringLiteral("<filter eq-type=\"9\"><paramFC min=\"x\"/><paramQ value=\"nan\"/></filter>"));
    EXPECT_FLOAT_EQ(filter.GetParam(0), 20.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 0.1f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), -96.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).min, 20.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).max, 20000.0f);
}

TEST(ParamEqFilter, OutOfRangeValuesKeepTheOldValueButTakeTheLimits)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    filter.SetParam(2, -3.0f);
    // The file's own limits would allow 30, but the unit refuses it, so the unit stays at -3 and
    // reports 2.
    test::loadXml(filter, QStringLiteral("<filter eq-type=\"9\"><paramGain value=\"30\" min=\"-40\" max=\"40\"/></filter>"));
    EXPECT_FLOAT_EQ(filter.GetParam(2), -3.0f);
    EXPECT_EQ(filter.lastResult(), 2);
    EXPECT_FLOAT_EQ(filter.paramRow(2).min, -40.0f);
    // The row keeps the file's value separately from the unit, so GetParam and paramRow can
    // disagree after a refusal.
    EXPECT_FLOAT_EQ(filter.paramRow(2).value, 30.0f);
}

TEST(ParamEqFilter, AKindWithoutGainKeepsTheGainAndItsMappingButDoesNotSaveIt)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter eq-type=\"9\"><paramGain value=\"6\" mappings=\"1,2\"/></filter>"));
    EXPECT_EQ(child(test::savedXml(filter), QStringLiteral("paramGain")).attribute(QStringLiteral("mappings")),
              QStringLiteral("1,2"));
    // A low pass has no use for the gain, so saving leaves it out, yet value and mapping stay in
    // memory and would be there again for a kind that has one.
    filter.receiveEQTypeChanged(ZPFilterPramEQ::EqLowPass2);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 6.0f);
    EXPECT_EQ(filter.getEffectParamsOf(2), (QVector<int>{1, 2}));
    EXPECT_TRUE(child(test::savedXml(filter), QStringLiteral("paramGain")).isNull());
    // A negative kind is ignored, and the last valid one stays in force.
    filter.receiveEQTypeChanged(-1);
    EXPECT_EQ(filter.eqType(), ZPFilterPramEQ::EqLowPass2);
}

TEST(ParamEqFilter, ASampleRateChangeKeepsTheSettingsButNotTheBypass)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter enabled=\"0\" noise-addition=\"0\" eq-type=\"6\">"
                                "<paramFC value=\"250\"/><paramQ value=\"0.7\"/><paramGain value=\"-12\"/></filter>"));
    ASSERT_TRUE(filter.QueryUnit());
    // The kind, the noise flag and the three values must be carried across the change, while the
    // bypass set by the file is dropped.
    EXPECT_TRUE(filter.SampleRateChanged(96000));
    EXPECT_EQ(filter.sampleRate(), 96000.0f);
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.eqType(), ZPFilterPramEQ::EqLowShelf2);
    EXPECT_FALSE(filter.noiseAddition());
    EXPECT_FLOAT_EQ(filter.GetParam(0), 250.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 0.7f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), -12.0f);
    // Asking for the rate already in use also counts as success.
    EXPECT_TRUE(filter.SampleRateChanged(96000));
}

TEST(ParamEqFilter, PaneRowsSetTheValueLimitsAndCurve)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    const QVector<QPointF> curve = {{0, 0}, {0.5, 0.25}, {1, 1}};
    filter.receiveParam1Changed(440.0f, 100.0f, 1000.0f, 0, curve);
    // The slot takes the effect parameter counted from 1, so 3 is found below under index 2. The
    // answer counts rows from 1, hence row 0 appears as 1.
    filter.receiveParam1MappingChanged(3);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 440.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).min, 100.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).max, 1000.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).value, 1000.0f); // the value column keeps the factory's
    EXPECT_EQ(filter.curve(0), curve);
    EXPECT_EQ(filter.getMappedParams(2), QVector<int>{1});
    filter.receiveNosieAdditionChanged(false);
    EXPECT_FALSE(filter.noiseAddition());
}

TEST(ParamEqFilter, ApplyingThePositionOfTheCurrentValueSetsNothing)
{
    ZPFilterPramEQ filter(44100.0f, 2);
    filter.SetParam(0, 20.0f);
    // Position 0 of the 20 to 20000 range is 20, the value already set, so the answer is 0.
    // Position 500 changes the value and is answered with the position itself.
    EXPECT_EQ(filter.ApplyEffectParam(0, 0), 0);
    EXPECT_EQ(filter.ApplyEffectParam(0, 500), 500);
}

double rms(const std::vector<float> &samples, size_t from)
{
    // The caller skips the settling time at the start with from, which must be smaller than the
    // sample count; an equal value would divide zero by zero.
    double sum = 0.0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - from));
}

TEST(ParamEqFilter, APeakOfSixDecibelsRaisesASineAtItsCentreBySixDecibels)
{
    constexpr float rate = 48000.0f;
    constexpr int frames = 48000;
    ZPFilterPramEQ filter(rate, 2);
    test::loadXml(filter, QStringLiteral("<filter eq-type=\"9\" noise-addition=\"0\"><paramFC value=\"1000\"/>"
                                "<paramQ value=\"1\"/><paramGain value=\"6\"/></filter>"));
    test::PlanarBlock block(frames);
    // At 48 samples per cycle the sine sits on the filter's centre. A rise of 6 dB about doubles
    // 0.25 to 0.5, which stays below full scale.
    for (int i = 0; i < frames; ++i)
        block.left[size_t(i)] = block.right[size_t(i)] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * i / rate));
    const std::vector<float> dry = block.left;
    // An empty block is answered with 2. The dry copy is taken before this, so the comparison
    // below rests on the untouched input.
    EXPECT_EQ(filter.Process(block.channels, block.channels, 0), 2); // no frames: refused
    float *channels[2];
    // Feeding blocks of 512 checks that the filter's memory carries over between calls. The last
    // block is shorter: 48000 - 93 x 512 = 384 frames.
    for (int at = 0; at < frames; at += 512) {
        channels[0] = block.left.data() + at;
        channels[1] = block.right.data() + at;
        ASSERT_EQ(filter.Process(channels, channels, std::min(512, frames - at)), 0);
    }
    // Skips the first 4800 samples, 100 ms, while the filter settles. The 43200 left are 900 whole
    // cycles, so no part cycle distorts the ratio.
    const double gainDb = 20.0 * std::log10(rms(block.left, 4800) / rms(dry, 4800));
    EXPECT_NEAR(gainDb, 6.0, 0.1);
    EXPECT_NEAR(20.0 * std::log10(rms(block.right, 4800) / rms(dry, 4800)), 6.0, 0.1);
}

} // namespace
} // namespace dj::audio
