// The RMS compressor/limiter (id 18): start values, its gain on a full-scale
// sine at the thresholds and ratios of each mode, the ratio element that the
// limiting modes leave out, rate changes, reset and bypass.

#include "audio/zpeffects/mfilter_dynamics.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace dj::audio {
namespace {

// Runs the compressor over whole blocks of a sine and compares the settled output-to-input ratio
// with the gain worked out by hand for each mode. The sine and block length are chosen together so
// that one fixed sample is always a crest, which lets settledGain read the gain by a single
// division. The remaining tests check what the object stores: loaded and saved elements,
// coefficients derived from the sample rate, and the state after a reset.
constexpr float kRate = 44100.0f;
// One period fills the 128-sample window exactly, so the RMS is steady at 1/sqrt(2).
constexpr double kSineHz = kRate / 128.0;

// The gain on the last frames of half a second of a full-scale sine.
double settledGain(MFilterDynamics &filter)
{
    // 86 blocks of 256 frames are 22016 samples, about half a second at 44100. The gain of the
    // last block is returned, so earlier blocks just let the detector and its smoothing settle.
    double gain = 0.0;
    for (int n = 0; n < 86; ++n) {
        test::PlanarBlock block(256);
        for (int i = 0; i < 256; ++i)
            block.left[size_t(i)] = block.right[size_t(i)] = float(std::sin(2.0 * M_PI * kSineHz * (n * 256 + i) / kRate));
        // Each block holds two whole periods and so starts at phase zero. Frame 32 is a quarter of
        // a period, where the sine is 1, far from a zero divisor. It is read before Process
        // because the block is processed in place.
        const float input = block.left[32];
        filter.Process(block.channels, block.channels, 256);
        gain = block.left[32] / input;
    }
    return gain;
}

TEST(MFilterDynamics, StartsUncompressedAtItsResetValues)
{
    MFilterDynamics filter(kRate, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("Compressor/Limiter (by Morvellan)"));
    // The threshold of -10 dB lies below the sine's RMS of -3 dB, but a ratio of 1 leaves the
    // level as it is, hence the gain of 1 below.
    const float start[] = {-10.0f, 1.0f, 0.00001f, 0.001f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), start[i]) << i;
    EXPECT_EQ(filter.operationMode(), 0);
    EXPECT_NEAR(settledGain(filter), 1.0, 1e-6);
    // The name alone does not get this filter from the factory, unlike its number.
    EXPECT_EQ(ZPFilterBase::CreateFilterInstanceFromName(filter.GetName(), kRate, 2), nullptr);
}

TEST(MFilterDynamics, GainAtThresholdsAndRatios)
{
    // Above the threshold the expected gain is (threshold / RMS) to the power 1 - 1/ratio. For -10
    // dB and ratio 4 that is 0.4472^0.75, about 0.55. Modes 1 to 3 use the power 1 whatever the
    // ratio, so the last case still limits to 0.141 at ratio 1.
    const struct
    {
        int mode;
        float threshold, ratio;
        double gain;
    } cases[] = {
        {0, -10.0f, 4.0f, std::pow(0.316228 / 0.707107, 0.75)}, // about 0.55
        {0, -10.0f, 1.0f, 1.0},
        {0, -2.0f, 8.0f, 1.0}, // the RMS (-3 dB) stays under the threshold
        {0, -20.0f, 2.0f, std::pow(0.1 / 0.707107, 0.5)},
        {1, -10.0f, 4.0f, 0.316228 / 0.707107},
        {2, -10.0f, 4.0f, 0.316228 / 0.707107},
        {3, -20.0f, 1.0f, 0.1 / 0.707107},
    };
    for (const auto &c : cases) {
        MFilterDynamics filter(kRate, 2);
        filter.receiveOperationModeChanged(c.mode);
        filter.SetParam(0, c.threshold);
        filter.SetParam(1, c.ratio);
        filter.SetParam(2, 0.001f);
        // A release of 50 ms fits ten times into the half second that settledGain runs.
        filter.SetParam(3, 0.05f);
        EXPECT_NEAR(settledGain(filter), c.gain, 0.01 * c.gain) << c.mode << " " << c.threshold << " " << c.ratio;
    }
}

TEST(MFilterDynamics, LimitingModesLeaveTheRatioOut)
{
    MFilterDynamics filter(kRate, 2);
    test::loadXml(filter, QStringLiteral("<filter mode=\"3\" channel-link=\"1\"><param1 value=\"-20\"/>"
                                         "<param2 value=\"7\"/><param6 value=\"0.004\"/></filter>"));
    EXPECT_EQ(filter.operationMode(), 3);
    EXPECT_TRUE(filter.channelLink());
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.0f); // param2 ignored
    EXPECT_FLOAT_EQ(filter.GetParam(5), 0.0f);
    // The loaded 0.004 of param6 is dropped too: it reads 0 here and is written as 0.
    const QString saved = test::savedXml(filter);
    EXPECT_FALSE(saved.contains(QStringLiteral("<param2")));
    QDomDocument document;
    document.setContent(saved);
    EXPECT_EQ(document.documentElement().firstChildElement(QStringLiteral("param6")).attribute(QStringLiteral("value")),
              QStringLiteral("0"));
    MFilterDynamics reader(kRate, 2);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);
    // The element depends on the mode at the time of saving, so going back to mode 0 brings param2
    // back.
    filter.receiveOperationModeChanged(0);
    EXPECT_TRUE(test::savedXml(filter).contains(QStringLiteral("<param2")));
}

TEST(MFilterDynamics, RateChangesReDeriveTheCoefficients)
{
    MFilterDynamics filter(kRate, 2);
    filter.SetParam(3, 0.1f);
    // Kept to show that going to 48000 and back gives the same attack coefficient again.
    const float attack = filter.params().attackCoefficient.load();
    // The coefficient is exp(-1 / (seconds * rate)): 0.1 s at 44100 is 4410 samples, at 48000 it
    // is 4800.
    EXPECT_NEAR(filter.params().releaseCoefficient.load(), std::exp(-1.0 / 4410.0), 1e-6);
    EXPECT_TRUE(filter.SampleRateChanged(48000));
    EXPECT_NEAR(filter.params().releaseCoefficient.load(), std::exp(-1.0 / 4800.0), 1e-6);
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    EXPECT_NEAR(filter.params().releaseCoefficient.load(), std::exp(-1.0 / 4410.0), 1e-6);
    EXPECT_FLOAT_EQ(filter.params().attackCoefficient.load(), attack);
}

TEST(MFilterDynamics, ResetEndsTheBypassAndRestoresTheParameters)
{
    MFilterDynamics filter(kRate, 2);
    filter.SetParam(0, -30.0f);
    filter.SetParam(1, 9.0f);
    // Despite its name, true switches the bypass on, and QueryUnit then reports true. With a
    // threshold of -30 dB and a ratio of 9, a constant 0.9 would come out changed if the filter
    // were running.
    filter.SetUnitEnabled(true);
    test::PlanarBlock block(256, 0.9f);
    filter.Process(block.channels, block.channels, 256);
    EXPECT_EQ(block.left, std::vector<float>(256, 0.9f)); // bypassed: unchanged
    filter.ResetUnit();
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_FLOAT_EQ(filter.GetParam(0), -10.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 1.0f);
}

} // namespace
} // namespace dj::audio
