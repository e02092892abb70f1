#include "audio/analysis/waveform_overview.h"
#include "tests/audio/analysis/analysis_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dj::audio {
namespace {

using test::overviewLower;
using test::overviewUpper;

constexpr int kRate = 44100;

struct BandColumn
{
    int low, mid, high, largest;
    bool operator==(const BandColumn &o) const
    {
        return low == o.low && mid == o.mid && high == o.high && largest == o.largest;
    }
};

std::ostream &operator<<(std::ostream &out, const BandColumn &c)
{
    return out << '{' << c.low << ',' << c.mid << ',' << c.high << ',' << c.largest << '}';
}

BandColumn bandColumn(const QByteArray &overview, int column)
{
    const auto at = [&](int i) { return int(uint8_t(overview.at(WaveformOverview::kBandOffset + 4 * column + i))); };
    return {at(0), at(1), at(2), at(3)};
}

// Sines centred on transform bins: each shows in its bin alone, at its
// amplitude.
std::vector<float> binTones(int frames, const std::vector<std::pair<int, float>> &binsAndAmplitudes)
{
    std::vector<float> out(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        for (const auto &[bin, amplitude] : binsAndAmplitudes)
            out[size_t(i)] += amplitude * float(std::cos(2.0 * M_PI * bin * i / 1024.0));
    }
    return out;
}

TEST(WaveformOverview, PeakColumnsHoldTheBoundsOfTheMonoMixAsLittleEndianValues)
{
    // F = 2047 / 1024 + 1 = 2 frames per column.
    WaveformOverview overview(2047, kRate, 2);
    const std::vector<float> frames = {
        1.0f,  0.0f,  // mean 0.5
        -0.5f, 0.0f,  // -0.25: column 0 ends here, column 1 starts from it
        0.75f, 0.75f, // 0.75
        0.1f,  0.1f,  // column 1 ends
        3.0f,  3.0f,  // beyond full scale
        -4.0f, -4.0f, // column 2 ends
    };
    overview.addFrames(frames.data(), 6);
    const QByteArray &bytes = overview.bytes();
    ASSERT_EQ(bytes.size(), 8192);
    EXPECT_EQ(overviewUpper(bytes, 0), 49151); // (0.5 + 1) × 32767.5
    EXPECT_EQ(overviewLower(bytes, 0), 24575); // (-0.25 + 1) × 32767.5
    EXPECT_EQ(overviewUpper(bytes, 1), 57343);
    EXPECT_EQ(overviewLower(bytes, 1), 24575);
    EXPECT_EQ(overviewUpper(bytes, 2), 65535);
    EXPECT_EQ(overviewLower(bytes, 2), 0);
    // Upper bound first, low byte first.
    EXPECT_EQ(uint8_t(bytes[0]), 49151 & 0xff);
    EXPECT_EQ(uint8_t(bytes[1]), 49151 >> 8);
    EXPECT_EQ(overviewUpper(bytes, 3), 0);
}

TEST(WaveformOverview, BandColumnsAverageTheBandMaximaOfTheirGroups)
{
    // 4096 frames: F = 5, so a group of 1024 frames spans about 205 columns.
    WaveformOverview overview(4096, kRate, 1);
    // Bin 3 (129 Hz) is a low one and bin 28 (1206 Hz) a mid one: a bin is
    // classed by its lower neighbour's frequency.
    const std::vector<float> tones = binTones(1024, {{3, 0.25f}, {28, 0.45f}, {100, 0.65f}});
    const std::vector<float> silence(1024, 0.0f);
    const std::vector<float> lowOnly = binTones(1024, {{3, 0.5f}});
    overview.addFrames(tones.data(), 1024);
    overview.addFrames(silence.data(), 1024);
    overview.addFrames(lowOnly.data(), 1024);
    overview.addFrames(tones.data(), 1024);
    const QByteArray &bytes = overview.bytes();

    struct Expected
    {
        int first, last;
        BandColumn column;
    } expected[] = {
        {0, 203, {63, 114, 165, 165}},     // 1024 / 5 = 204 columns end with the first group
        {204, 408, {255, 0, 0, 255}},      // silence shows as a full low band
        {409, 613, {127, 0, 0, 127}},
        {614, 818, {63, 114, 165, 165}},
        {819, 1023, {0, 0, 0, 0}},         // never reached
    };
    for (const Expected &e : expected) {
        for (int column : {e.first, e.last})
            EXPECT_EQ(bandColumn(bytes, column), e.column) << column;
    }
}

TEST(WaveformOverview, AColumnAveragesTheGroupsItSpans)
{
    // F = 2049 frames: two groups end in column 0, the third ends column 1.
    WaveformOverview overview(1024 * 2048, kRate, 1);
    for (float amplitude : {0.2f, 0.6f}) {
        const std::vector<float> group = binTones(1024, {{100, amplitude}});
        overview.addFrames(group.data(), 1024);
    }
    EXPECT_EQ(bandColumn(overview.bytes(), 0), (BandColumn{0, 0, 0, 0}));
    const std::vector<float> last = binTones(1024, {{100, 0.5f}});
    overview.addFrames(last.data(), 1024);
    // (0.2 + 0.6 + 0.5) / 3 × 255 = 110.5
    EXPECT_EQ(bandColumn(overview.bytes(), 0), (BandColumn{0, 0, 110, 110}));
}

TEST(WaveformOverview, TheColoursUseOnlyWholeGroupsOfABlockAndThePeaksEveryFrame)
{
    WaveformOverview overview(2048, kRate, 1); // F = 3
    const std::vector<float> tones = binTones(1500, {{100, 0.5f}});
    overview.addFrames(tones.data(), 1500); // one group; 476 frames left out of the colours
    overview.addFrames(tones.data(), 1500);
    const QByteArray &bytes = overview.bytes();
    // Two groups: 2048 / 3 = 682 colour columns.
    EXPECT_EQ(bandColumn(bytes, 681).high, 127);
    EXPECT_EQ(bandColumn(bytes, 682), (BandColumn{0, 0, 0, 0}));
    // 3000 frames: 1000 peak columns.
    EXPECT_NE(overviewUpper(bytes, 999), 0);
    EXPECT_EQ(overviewUpper(bytes, 1000), 0);
}

TEST(WaveformOverview, ATrackShorterThanAGroupHasPeaksButNoColours)
{
    WaveformOverview overview(1000, kRate, 1); // F = 1
    const std::vector<float> ramp = [] {
        std::vector<float> v(1000);
        for (int i = 0; i < 1000; ++i)
            v[size_t(i)] = -1.0f + 2.0f * float(i) / 999.0f;
        return v;
    }();
    overview.addFrames(ramp.data(), 1000);
    const QByteArray &bytes = overview.bytes();
    EXPECT_EQ(bytes.mid(WaveformOverview::kBandOffset), QByteArray(4096, '\0'));
    // Column 0 starts from bounds at 0; each later one from the frame before it.
    EXPECT_EQ(overviewUpper(bytes, 0), 32767);
    EXPECT_EQ(overviewLower(bytes, 0), 0);
    EXPECT_EQ(overviewUpper(bytes, 999), 65535);
    EXPECT_EQ(overviewLower(bytes, 999), int((ramp[998] + 1.0f) * 32767.5));
    EXPECT_EQ(overviewUpper(bytes, 1000), 0);
}

TEST(WaveformOverview, AStreamLongerThanItsLengthWritesNoColumnBeyondTheLast)
{
    WaveformOverview overview(2048, kRate, 1); // F = 3, reached at frame 3072
    const std::vector<float> tones = binTones(4096, {{100, 0.5f}});
    for (int i = 0; i < 3; ++i)
        overview.addFrames(tones.data(), 4096);
    const QByteArray &bytes = overview.bytes();
    EXPECT_EQ(bytes.size(), 8192);
    EXPECT_NE(overviewUpper(bytes, 1023), 0);
    EXPECT_EQ(bandColumn(bytes, 1023).high, 127);
}

} // namespace
} // namespace dj::audio
