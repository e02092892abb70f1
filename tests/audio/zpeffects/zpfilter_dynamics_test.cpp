// The dynamics filter: the master limiter's form, the ratio's skip by mode,
// fallbacks, sample-rate changes, slots and the limiter's ceiling.

#include "audio/zpeffects/zpfilter_dynamics.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace dj::audio {
namespace {

// Drives a ZPFilterDynamics by its three ways in, the loaded element, SetParam and the receive
// slots, and reads the result back through GetParam, paramRow and the saved element. Tests build
// their own filter at 44100 Hz with two channels, so no state passes between them. Elements and
// slots number the parameters from one while GetParam, SetParam and paramRow count from zero, so
// param2, the ratio, is index 1. The helper here saves a filter, parses the text again and lists
// the tags of the root's children in document order, which shows what a save left out.
QStringList savedChildren(ZPFilterBase &filter)
{
    QDomDocument document;
    document.setContent(test::savedXml(filter));
    QStringList tags;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        tags.append(e.tagName());
    return tags;
}

// There is no param2 here, and param3 to param6 come without min and max, so a load has to cope
// with a missing ratio and missing ranges.
const QString kMasterLimiter = QStringLiteral(
    "<filter mode=\"1\" enabled=\"1\" name=\"Dynamics\" channel-link=\"0\">"
    "<param1 value=\"0\" min=\"0\" max=\"-120\"/><param3 value=\"0.001\"/><param4 value=\"0.1\"/>"
    "<param5 value=\"0\"/><param6 value=\"0\"/></filter>");

TEST(DynamicsFilter, TheMasterLimiterLoadsAndSavesWithoutRatio)
{
    ZPFilterDynamics filter(44100.0f, 2);
    // The ratio is taken from the fresh filter instead of being written as a number, so the later
    // comparison shows that the load left it alone.
    const float ratio = filter.GetParam(1);
    test::loadXml(filter, kMasterLimiter);
    EXPECT_EQ(filter.mode(), ZPFilterDynamics::DynLimiter);
    EXPECT_FALSE(filter.channelLink());
    // QueryUnit is true while the filter is bypassed, the reverse of the element's attribute:
    // enabled="1" must read back as false.
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_FLOAT_EQ(filter.GetParam(0), 0.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), ratio);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 0.001f);
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.1f);
    EXPECT_FLOAT_EQ(filter.GetParam(4), 0.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(5), 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(3).min, 0.001f);
    EXPECT_FLOAT_EQ(filter.paramRow(3).max, 4.0f);
    // The lists are compared with their order, so a param2 written by the save or a changed
    // sequence fails here.
    EXPECT_EQ(savedChildren(filter),
              (QStringList{"param1", "param3", "param4", "param5", "param6"}));
}

TEST(DynamicsFilter, TheRatioIsReadOnlyByModesThatUseIt)
{
    struct Case
    {
        const char *mode;
        bool ratioRead;
    };
    // Each string is a whole attribute, so the empty one builds an element without a mode. Modes 3
    // and 1 skip param2; a missing mode and the unreadable "gate" read it just as modes 0 and 2
    // do.
    for (const Case c : {Case{"mode=\"3\"", false}, Case{"mode=\"1\"", false}, Case{"mode=\"2\"", true},
                         Case{"mode=\"0\"", true}, Case{"", true}, Case{"mode=\"gate\"", true}}) {
        ZPFilterDynamics filter(44100.0f, 2);
        // The start value 4 differs from the element's 8, so the value found afterwards tells
        // whether param2 was read.
        filter.SetParam(1, 4.0f);
        test::loadXml(filter, QStringLiteral("<filter %1><param2 value=\"8\"/></filter>").arg(QLatin1String(c.mode)));
        EXPECT_FLOAT_EQ(filter.GetParam(1), c.ratioRead ? 8.0f : 4.0f) << c.mode;
    }
}

TEST(DynamicsFilter, AMissingModeLeavesTheUnitsMode)
{
    ZPFilterDynamics filter(44100.0f, 2);
    filter.receiveOperationModeChanged(ZPFilterDynamics::DynNoiseGate);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"8\"/></filter>"));
    EXPECT_EQ(filter.mode(), ZPFilterDynamics::DynNoiseGate);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 8.0f);
    // Loading decides by the element's mode attribute, saving by the unit's own mode: the ratio 8
    // was taken in above, yet the noise gate does not write it out.
    EXPECT_FALSE(savedChildren(filter).contains(QStringLiteral("param2")));
}

TEST(DynamicsFilter, MissingValuesAndElementsFallBackToTheStaticMinimum)
{
    ZPFilterDynamics filter(44100.0f, 2);
    filter.SetParam(0, -20.0f);
    // Two gaps are tried at once: param5 is there without a value, and param1 is missing
    // altogether. Param5 falls to -80, the static minimum, and not to the -10 its element names;
    // param1 loses its -20 and goes to 0, the minimum of a row that runs from 0 down to -120.
    test::loadXml(filter, QStringLiteral("<filter mode=\"0\"><param5 min=\"-10\"/></filter>"));
    EXPECT_FLOAT_EQ(filter.GetParam(4), -80.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).min, 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).max, -120.0f);
    // The row does take the element's min, so after such a load the value -80 lies below its own
    // row's -10.
    EXPECT_FLOAT_EQ(filter.paramRow(4).min, -10.0f);
}

TEST(DynamicsFilter, OutOfRangeValuesKeepTheOldValue)
{
    ZPFilterDynamics filter(44100.0f, 2);
    filter.SetParam(0, -12.0f);
    // The range is 0 to -120, so 5 is just outside one end and -121 just outside the other. The
    // load keeps -12, and SetParam answers the same number with status 2.
    for (const char *value : {"5", "-121"}) {
        test::loadXml(filter, QStringLiteral("<filter mode=\"1\"><param1 value=\"%1\"/></filter>").arg(QLatin1String(value)));
        EXPECT_FLOAT_EQ(filter.GetParam(0), -12.0f) << value;
        EXPECT_EQ(filter.SetParam(0, std::stof(value)), 2);
    }
    // An infinite or overflowing number is no number: the missing value's fallback.
    for (const char *value : {"inf", "1e40"}) {
        // The value is set again on each pass, because the 0 left by the pass before would hide a
        // fallback that did not happen.
        filter.SetParam(0, -12.0f);
        test::loadXml(filter, QStringLiteral("<filter mode=\"1\"><param1 value=\"%1\"/></filter>").arg(QLatin1String(value)));
        EXPECT_FLOAT_EQ(filter.GetParam(0), 0.0f) << value;
    }
}

TEST(DynamicsFilter, ASampleRateChangeKeepsTheSettingsButNotTheBypass)
{
    ZPFilterDynamics filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter mode=\"2\" enabled=\"0\" channel-link=\"1\">"
                                "<param1 value=\"-30\"/><param2 value=\"3\"/><param3 value=\"0.01\"/>"
                                "<param4 value=\"0.5\"/><param5 value=\"6\"/><param6 value=\"0.002\"/></filter>"));
    // The bypass must be on before the change of rate, or finding it off afterwards would prove
    // nothing.
    ASSERT_TRUE(filter.QueryUnit());
    EXPECT_TRUE(filter.SampleRateChanged(48000));
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.mode(), ZPFilterDynamics::DynExpander);
    EXPECT_TRUE(filter.channelLink());
    const float expected[] = {-30.0f, 3.0f, 0.01f, 0.5f, 6.0f, 0.002f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), expected[i]) << i;
}

TEST(DynamicsFilter, PaneRowsAlsoStoreTheValue)
{
    ZPFilterDynamics filter(44100.0f, 2);
    filter.receiveParam5Changed(12.0f, -20.0f, 20.0f, 7, {});
    filter.receiveParam5MappingChanged(1);
    filter.receiveChannelLinkChanged(true);
    EXPECT_FLOAT_EQ(filter.GetParam(4), 12.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(4).value, 12.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(4).max, 20.0f);
    EXPECT_EQ(filter.getEffectParamsOf(4), QVector<int>{1});
    EXPECT_TRUE(filter.channelLink());
    // The mode -1 names no entry, and the filter must be on the compressor afterwards.
    filter.receiveOperationModeChanged(-1);
    EXPECT_EQ(filter.mode(), ZPFilterDynamics::DynCompressor);
}

TEST(DynamicsFilter, TheThresholdRunsDownward)
{
    ZPFilterDynamics filter(44100.0f, 2);
    const FilterParamText text = filter.GetParamText(0, 500);
    // Position 500 is half of the 1000 steps: 0 + 0.5 x (-120 - 0) = -60. The percentage follows
    // the position, so it is 50 although the values fall.
    EXPECT_EQ(text.valueText, QStringLiteral("-60.00dB"));
    EXPECT_NEAR(text.percent, 50.0f, 0.01f);
}

TEST(DynamicsFilter, ALimiterKeepsSamplesUnderItsThreshold)
{
    constexpr float rate = 44100.0f;
    constexpr int frames = 44100;
    ZPFilterDynamics filter(rate, 2);
    test::loadXml(filter, QStringLiteral("<filter mode=\"1\" channel-link=\"1\"><param1 value=\"-12\"/>"
                                "<param3 value=\"0.001\"/><param4 value=\"0.1\"/><param5 value=\"0\"/>"
                                "<param6 value=\"0.005\"/></filter>"));
    test::PlanarBlock block(frames);
    // The sine peaks at 0.9, about -0.9 dB, far above the -12 dB threshold, so the limiter has to
    // work throughout the second of sound.
    for (int i = 0; i < frames; ++i)
        block.left[size_t(i)] = block.right[size_t(i)] = 0.9f * float(std::sin(2.0 * M_PI * 440.0 * i / rate));
    float *channels[2];
    for (int at = 0; at < frames; at += 256) {
        channels[0] = block.left.data() + at;
        channels[1] = block.right.data() + at;
        // Input and output are the same buffers, so the block holds the limited sound after the
        // loop. 44100 frames make 172 blocks of 256 and a last one of 68.
        ASSERT_EQ(filter.Process(channels, channels, std::min(256, frames - at)), 0);
    }
    // -12 dB is a factor of 10^(-0.6) = 0.2512; the extra 0.1 percent leaves room for rounding.
    const float ceiling = std::pow(10.0f, -12.0f / 20.0f) * 1.001f;
    const auto peak = [](const std::vector<float> &samples) {
        float largest = 0.0f;
        for (float s : samples)
            largest = std::max(largest, std::fabs(s));
        return largest;
    };
    EXPECT_LE(peak(block.left), ceiling);
    EXPECT_LE(peak(block.right), ceiling);
    // The lower bound of about 0.126 keeps a filter that puts out silence from passing.
    EXPECT_GT(peak(block.left), ceiling * 0.5f);
}

} // namespace
} // namespace dj::audio
