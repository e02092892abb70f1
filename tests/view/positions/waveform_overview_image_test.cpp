/*
 * Builds overview bytes by hand and checks the image drawn from them at chosen pixels. All column
 * bounds come first, four bytes each with the low byte leading, followed by four band bytes per
 * column. The eight test columns give an image 16 wide when the last argument is 2 and 8 wide when
 * it is 1, so x = 13 and x = 6 both fall in loud column 6.
 */
#include "view/positions/waveform_overview_image.h"

#include <gtest/gtest.h>

#include <QColor>

namespace dj::view {
namespace {

// Overview bytes of columns with the given bounds and band colours.
struct Column
{
    int upper;
    int lower;
    int bands[4];
};

QByteArray overview(const std::vector<Column> &columns)
{
    QByteArray bytes(int(columns.size()) * 8, '\0');
    const int n = int(columns.size());
    for (int c = 0; c < n; ++c) {
        const Column &column = columns[size_t(c)];
        bytes[4 * c] = char(column.upper & 0xff);
        bytes[4 * c + 1] = char(column.upper >> 8);
        bytes[4 * c + 2] = char(column.lower & 0xff);
        bytes[4 * c + 3] = char(column.lower >> 8);
        for (int b = 0; b < 4; ++b)
            bytes[4 * n + 4 * c + b] = char(column.bands[b]);
    }
    return bytes;
}

TEST(WaveformOverviewImage, DrawsEachColumnBetweenItsBoundsInItsBandColour)
{
    // 32767 is half of 65535, so both bounds meet at row 10 of 21.
    const Column quietBlue{32767, 32767, {0, 0, 255, 255}};
    const Column loudRed{65535, 0, {255, 0, 0, 255}};
    const QByteArray bytes = overview({quietBlue, quietBlue, quietBlue, quietBlue, loudRed, loudRed, loudRed, loudRed});

    const QImage image = render_waveform_overview(bytes, 21, QMatrix4x4(), 2);
    ASSERT_EQ(image.size(), QSize(16, 21));
    // Quiet columns: a line at the middle row only.
    EXPECT_EQ(image.pixelColor(1, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(1, 10).alpha(), 0);
    EXPECT_GT(image.pixelColor(1, 10).blue(), image.pixelColor(1, 10).red());
    // Loud columns fill their height, softened at the edges.
    EXPECT_GT(image.pixelColor(13, 0).alpha(), 100);
    EXPECT_EQ(image.pixelColor(13, 10).alpha(), 255);
    EXPECT_GT(image.pixelColor(13, 10).red(), image.pixelColor(13, 10).blue());

    // The colour matrix maps the bands: here low to blue.
    QMatrix4x4 swap(0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    // The rows of swap give red nothing and blue the first band, so the red columns turn blue.
    const QImage swapped = render_waveform_overview(bytes, 21, swap, 1);
    ASSERT_EQ(swapped.size(), QSize(8, 21));
    EXPECT_GT(swapped.pixelColor(6, 10).blue(), 200);
    EXPECT_EQ(swapped.pixelColor(6, 10).red(), 0);

    // No whole column fits in 0 or 7 bytes, eight being the least.
    EXPECT_TRUE(render_waveform_overview(QByteArray(), 21, QMatrix4x4(), 1).isNull());
    EXPECT_TRUE(render_waveform_overview(QByteArray(7, '\0'), 21, QMatrix4x4(), 1).isNull());
    EXPECT_TRUE(render_waveform_overview(bytes, 0, QMatrix4x4(), 1).isNull());
}

} // namespace
} // namespace dj::view
