#include "view/waveform/waveform_overview_image.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstdlib>
#include <vector>

namespace dj::view {
namespace {

constexpr int kColumns = 1024;

// One overview column: its two amplitude bounds and its band levels.
struct Column
{
    int first;
    int second;
    int bands[4];
};

// The stored overview bytes with `column` in the columns from..to and silence (no colour) elsewhere.
QByteArray overview(const std::vector<std::pair<std::pair<int, int>, Column>> &runs)
{
    QByteArray bytes(8 * kColumns, '\0');
    for (const auto &[range, column] : runs) {
        for (int c = range.first; c <= range.second; ++c) {
            bytes[4 * c] = char(column.first & 0xff);
            bytes[4 * c + 1] = char(column.first >> 8);
            bytes[4 * c + 2] = char(column.second & 0xff);
            bytes[4 * c + 3] = char(column.second >> 8);
            for (int b = 0; b < 4; ++b)
                bytes[4 * kColumns + 4 * c + b] = char(column.bands[b]);
        }
    }
    return bytes;
}

// The colour's channels, whatever its coverage at the picture's soft edges.
::testing::AssertionResult rgbNear(QColor c, int r, int g, int b, int tolerance = 3)
{
    if (std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance
        && std::abs(c.blue() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << c.red() << ", " << c.green() << ", " << c.blue() << ") is not ("
                                         << r << ", " << g << ", " << b << ")";
}

struct BandCase
{
    const char *name;
    Column column;
    QColor expected; // in the middle of a wide run of such columns
};

TEST(WaveformOverviewImage, ColoursEachColumnByItsBandsScaledToTheirLargest)
{
    const BandCase cases[] = {
        {"low", {0, 65535, {200, 40, 0, 200}}, QColor(255, 51, 0)},
        {"mid", {0, 65535, {0, 100, 0, 100}}, QColor(0, 255, 0)},
        {"high", {0, 65535, {10, 0, 20, 20}}, QColor(127, 0, 255)},
    };
    for (const BandCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = render_waveform_overview(overview({{{100, 200}, c.column}}), 40, QMatrix4x4(), 1);
        ASSERT_EQ(image.size(), QSize(kColumns, 40));
        EXPECT_TRUE(rgbNear(image.pixelColor(150, 20), c.expected.red(), c.expected.green(), c.expected.blue()));
    }
}

TEST(WaveformOverviewImage, DrawsEachColumnBetweenItsBoundsOnBlackAndSoftensTheEdges)
{
    // Bounds from a quarter to three quarters of the height, red, over columns 100..199.
    const Column red{16384, 49151, {255, 0, 0, 255}};
    const QImage image = render_waveform_overview(overview({{{100, 199}, red}}), 40, QMatrix4x4(), 2);
    ASSERT_EQ(image.size(), QSize(2 * kColumns, 40));
    EXPECT_TRUE(rgbNear(image.pixelColor(300, 20), 255, 0, 0));
    // Outside the bounds and away from the column, black.
    EXPECT_TRUE(rgbNear(image.pixelColor(300, 2), 0, 0, 0));
    EXPECT_TRUE(rgbNear(image.pixelColor(100, 20), 0, 0, 0));
    // The blur spreads the edge: the pixel just outside takes some red, the one inside gives some.
    const QColor outside = image.pixelColor(199, 20);
    const QColor inside = image.pixelColor(200, 20);
    EXPECT_GT(outside.red(), 0);
    EXPECT_LT(outside.red(), inside.red());
    EXPECT_LT(inside.red(), 255);
    // Repeat 2: each overview column fills two image columns alike.
    EXPECT_EQ(image.pixelColor(260, 12), image.pixelColor(261, 12));
}

TEST(WaveformOverviewImage, TheColourMatrixMapsTheBands)
{
    // Low to blue, high to red.
    const QMatrix4x4 swap(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    const Column low{0, 65535, {255, 0, 0, 255}};
    const QImage image = render_waveform_overview(overview({{{0, 1023}, low}}), 20, swap, 1);
    EXPECT_TRUE(rgbNear(image.pixelColor(500, 10), 0, 0, 255));
}

TEST(WaveformOverviewImage, AColumnWithoutLevelsHasNoColourAndOtherLengthsGiveNoPicture)
{
    // Zero bounds and zero levels: a column never measured is not drawn (no line along the edge either).
    const Column loud{0, 65535, {0, 255, 0, 255}};
    const Column unmeasured{0, 0, {0, 0, 0, 0}};
    const QImage image =
        render_waveform_overview(overview({{{0, 99}, loud}, {{100, 1023}, unmeasured}}), 20, QMatrix4x4(), 1);
    EXPECT_TRUE(rgbNear(image.pixelColor(50, 10), 0, 255, 0));
    EXPECT_TRUE(rgbNear(image.pixelColor(600, 0), 0, 0, 0));
    EXPECT_TRUE(rgbNear(image.pixelColor(600, 10), 0, 0, 0));

    const QByteArray good = overview({{{0, 1023}, loud}});
    EXPECT_FALSE(render_waveform_overview(good, 20, QMatrix4x4(), 1).isNull());
    for (int size : {0, 7, 4096, 8191, 8193, 16384})
        EXPECT_TRUE(render_waveform_overview(good.left(size).leftJustified(size, '\x7f'), 20, QMatrix4x4(), 1).isNull())
            << size;
    EXPECT_TRUE(render_waveform_overview(good, 0, QMatrix4x4(), 1).isNull());
    EXPECT_TRUE(render_waveform_overview(good, 20, QMatrix4x4(), 0).isNull());
}

} // namespace
} // namespace dj::view
