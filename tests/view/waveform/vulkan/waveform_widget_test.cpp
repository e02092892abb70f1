#include "tests/view/waveform/vulkan/vulkan_layer_rig.h"
#include "view/waveform/vulkan/waveform_widget.h"
#include "view/waveform/waveform_overview_image.h"
#include "view/waveform/waveform_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace dj::view {
namespace {

TEST(VulkanWaveformParameters, TheFragmentBlockHoldsTheFramesColoursWindowAndZoom)
{
    EXPECT_EQ(offsetof(WaveformWidget::FragmentParameters, resolution), 64u);
    EXPECT_EQ(offsetof(WaveformWidget::FragmentParameters, textureSize), 68u);
    EXPECT_EQ(offsetof(WaveformWidget::FragmentParameters, chunkStart), 72u);
    EXPECT_EQ(offsetof(WaveformWidget::FragmentParameters, chunkLength), 76u);
    EXPECT_EQ(offsetof(WaveformWidget::FragmentParameters, pixelSize), 80u);
    VulkanFrameState state;
    state.colorMatrix = QMatrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    state.rangeStart = 0.25;
    state.rangeEnd = 1.5;
    state.inverseZoom = 2.0;
    const WaveformWidget::FragmentParameters p = WaveformWidget::fragmentParameters(state, 79);
    EXPECT_EQ(memcmp(p.colorMatrix, state.colorMatrix.constData(), 64), 0);
    EXPECT_EQ(p.resolution, 79.0f);
    EXPECT_EQ(p.textureSize, 512.0f);
    EXPECT_EQ(p.chunkStart, 0.25f);
    EXPECT_EQ(p.chunkLength, 1.25f);
    EXPECT_EQ(p.pixelSize, 1.0f / 524288.0f);
    EXPECT_EQ(p.unused[0] + p.unused[1] + p.unused[2], 0.0f);
}

// A stored overview whose every column spans the same bounds in green.
QByteArray greenOverview()
{
    QByteArray bytes(8192, '\0');
    uchar *b = reinterpret_cast<uchar *>(bytes.data());
    for (int column = 0; column < 1024; ++column) {
        const int bounds[2] = {0x3000, 0xd000};
        for (int i = 0; i < 2; ++i) {
            b[column * 4 + 2 * i] = uchar(bounds[i] & 0xff);
            b[column * 4 + 2 * i + 1] = uchar(bounds[i] >> 8);
        }
        uchar *levels = b + 4096 + column * 4;
        levels[1] = 200;
        levels[3] = 200;
    }
    return bytes;
}

// The reader's texture buffer with columns 5 (flat in the middle) and 10
// (from a quarter to three quarters) computed, in band colour (100, 50, 0, 200);
// every other column not computed yet.
std::vector<uint8_t> twoColumns()
{
    std::vector<uint8_t> buffer(waveform::kBufferBytes, 0);
    const auto set = [&](int column, int maximum, int minimum) {
        uint8_t *amplitude = buffer.data() + column * 4;
        amplitude[0] = uint8_t(maximum & 0xff);
        amplitude[1] = uint8_t(maximum >> 8);
        amplitude[2] = uint8_t(minimum & 0xff);
        amplitude[3] = uint8_t(minimum >> 8);
        uint8_t *band = buffer.data() + waveform::kBandOffset + column * 4;
        band[0] = 100;
        band[1] = 50;
        band[2] = 0;
        band[3] = 200;
    };
    set(5, 0x8000, 0x8000);
    set(10, 0xc000, 0x4000);
    return buffer;
}

// The colours in the shaders' order: out = (g, b, r, a) of the row vector.
const QMatrix4x4 kRotate(0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1);

QRgb texel(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + x * 4;
    return qRgba(p[0], p[1], p[2], p[3]);
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
           && std::abs(qBlue(a) - qBlue(b)) <= 1 && std::abs(qAlpha(a) - qAlpha(b)) <= 1;
}

QString name(QRgb c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

// A 64 x 32 tile of the main (and the slip) waveform layer with its texture
// window's pixel x showing column x + firstColumn.
class WaveformTile : public ::testing::Test
{
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override
    {
        ASSERT_TRUE(rig.ready());
        state.frameSize = QSizeF(kWidth, kHeight);
        state.inverseZoom = 1.0;
        state.rangeStart = 0.0;
        state.rangeEnd = 1.0;
        state.colorMatrix = kRotate;
        state.overviewData = &overview;
        place(0);
    }

    // The tile drawn for the anchor whose first pixel lies at firstPixel of
    // the window (column firstPixel / zoom).
    void place(double firstPixel)
    {
        const double columns = waveform::kColumns;
        const double anchor = (firstPixel + kWidth / 2) / (columns * state.inverseZoom);
        const float c = float(2.0 * kWidth / columns / state.inverseZoom);
        const double halfSpan = c * 0.5;
        state.tileMatrix.setToIdentity();
        state.tileMatrix.ortho(-1, c - 1, 1, -1, 4, 15);
        state.tileMatrix.translate(float(halfSpan - 2 * anchor), 0, -10);
    }

    WaveformWidget *mainLayer()
    {
        WaveformWidget *layer = rig.make<WaveformWidget>(&state, false);
        layer->initResources(rig.functions);
        const std::vector<uint8_t> buffer = twoColumns();
        EXPECT_TRUE(layer->writeTexture(buffer.data(), layer->amplitudeTexture(), true));
        EXPECT_TRUE(layer->writeTexture(buffer.data() + waveform::kBandOffset, layer->bandTexture(), true));
        return layer;
    }

    QImage draw(WaveformWidget *layer)
    {
        rig.inFrame([&] {
            state.targetIndex = 0;
            layer->render();
        });
        return rig.read(*layer->textureAt(0));
    }

    // The pixel of the overview picture's first (or last) column shown in tile row y, through the colours.
    QRgb overviewAt(int y, bool last = false) const
    {
        const QImage picture = render_waveform_overview(overview, kHeight, QMatrix4x4(), 1)
                                   .convertToFormat(QImage::Format_RGBA8888);
        // t = 0 (the picture's first row) is the tile's bottom row.
        const QRgb p = texel(picture, last ? picture.width() - 1 : 0, kHeight - 1 - y);
        return qRgba(qGreen(p), qBlue(p), qRed(p), qAlpha(p));
    }

    test::LayerRig rig;
    VulkanFrameState state;
    QByteArray overview = greenOverview();
};

struct ColumnRows
{
    const char *what;
    int column;
    int firstColoured;
    int lastColoured;
};

TEST_F(WaveformTile, AColumnIsItsBandColourFromMinimumToMaximumWithAWhiteOutline)
{
    WaveformWidget *layer = mainLayer();
    const QImage tile = draw(layer);
    ASSERT_EQ(tile.size(), QSize(kWidth, kHeight));
    const QRgb colour = qRgba(64, 0, 128, 255);
    const QRgb white = qRgba(255, 255, 255, 255);
    const ColumnRows columns[] = {
        {"a flat column: one pixel high", 5, 15, 15},
        {"a quarter to three quarters of the height", 10, 8, 23},
    };
    for (const ColumnRows &c : columns) {
        SCOPED_TRACE(c.what);
        for (int y = 0; y < kHeight; ++y) {
            const QRgb expected = y >= c.firstColoured && y <= c.lastColoured                 ? colour
                                  : y == c.firstColoured - 1 || y == c.lastColoured + 1 ? white
                                                                                        : qRgba(0, 0, 0, 0);
            EXPECT_TRUE(near(texel(tile, c.column, y), expected))
                << "row " << y << ": " << qPrintable(name(texel(tile, c.column, y))) << " for "
                << qPrintable(name(expected));
        }
    }
    // Columns not computed show the overview, through the colours.
    for (int x : {0, 4, 6, 9, 11, 63}) {
        for (int y = 0; y < kHeight; ++y) {
            EXPECT_TRUE(near(texel(tile, x, y), overviewAt(y)))
                << "column " << x << " row " << y << ": " << qPrintable(name(texel(tile, x, y))) << " for "
                << qPrintable(name(overviewAt(y)));
        }
    }
    EXPECT_NE(overviewAt(kHeight / 2), qRgba(0, 0, 0, 0));
}

struct ZoomCase
{
    double zoom;
    double firstPixel;
    std::vector<int> pixelsOfColumn10;
};

TEST_F(WaveformTile, ColumnsArePlacedAtAZoomAndBetweenPixelsAsTheOpenGLViewPlacesThem)
{
    // Tile pixel x shows the window's pixel k = floor(firstPixel + x + 0.5), which shows column floor(k / zoom).
    const ZoomCase cases[] = {
        {1.0, 0.0, {10}}, {2.0, 0.0, {20, 21}}, {0.5, 0.0, {5}}, {1.0, 0.4, {10}}, {1.0, 0.6, {9}}, {2.0, 1.6, {18, 19}},
    };
    WaveformWidget *layer = mainLayer();
    for (const ZoomCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", first pixel " << c.firstPixel);
        state.inverseZoom = c.zoom;
        place(c.firstPixel);
        const QImage tile = draw(layer);
        for (int x = 0; x < kWidth; ++x) {
            const bool column10 = std::find(c.pixelsOfColumn10.begin(), c.pixelsOfColumn10.end(), x)
                                  != c.pixelsOfColumn10.end();
            // Row 16 is inside column 10 and outside the flat column 5.
            EXPECT_EQ(near(texel(tile, x, 16), qRgba(64, 0, 128, 255)), column10) << x;
        }
    }
}

TEST_F(WaveformTile, TheSlipLayerDrawsFromTheMainLayersTextures)
{
    WaveformWidget *main = mainLayer();
    WaveformWidget *slip = rig.make<WaveformWidget>(&state, true);
    slip->shareDataTextures(main->amplitudeTexture(), main->bandTexture());
    slip->initResources(rig.functions);
    EXPECT_EQ(slip->amplitudeTexture(), nullptr);
    EXPECT_EQ(slip->bandTexture(), nullptr);
    const QImage drawn = draw(main);
    EXPECT_EQ(draw(slip), drawn);
}

TEST_F(WaveformTile, TheOverviewIsRebuiltFromNewDataAndEndsWithTheTrack)
{
    overview.clear();
    WaveformWidget *layer = mainLayer();
    // No overview: what is not computed stays transparent.
    QImage tile = draw(layer);
    EXPECT_EQ(texel(tile, 20, kHeight / 2), qRgba(0, 0, 0, 0));

    overview = greenOverview();
    layer->rebuildOverviewTexture();
    tile = draw(layer);
    EXPECT_TRUE(near(texel(tile, 20, kHeight / 2), overviewAt(kHeight / 2)));

    // A window starting at the track's middle, its middle column at the
    // first pixel: that pixel is the track's end, the next ones past it.
    state.rangeStart = 0.5;
    state.rangeEnd = 1.5;
    place(waveform::kColumns / 2);
    tile = draw(layer);
    for (int y = 0; y < kHeight; ++y) {
        EXPECT_TRUE(near(texel(tile, 0, y), overviewAt(y, true))) << y;
        EXPECT_EQ(texel(tile, 1, y), qRgba(0, 0, 0, 0)) << y;
        EXPECT_EQ(texel(tile, 40, y), qRgba(0, 0, 0, 0)) << y;
    }
}

} // namespace
} // namespace dj::view
