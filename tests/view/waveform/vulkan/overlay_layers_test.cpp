#include "tests/support/log_capture.h"
#include "view/waveform/vulkan/overlay_atlas.h"
#include "view/waveform/vulkan/overlay_layers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace dj::view {
namespace {

using namespace overlay;

TEST(OverlayChoices, BeatMarksTakeTheFirstBarOrOtherPicture)
{
    const struct
    {
        qint64 beat;
        int texture;
    } cases[] = {{0, 0}, {4, 1}, {8, 1}, {-4, 1}, {-8, 1}, {1, 2}, {3, 2}, {5, 2}, {-1, 2}, {-3, 2}, {-5, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(beatMarkerTexture(c.beat), c.texture) << c.beat;
}

TEST(OverlayChoices, TheAlertPulsesAsATriangleOfThreeQuartersOfASecondFromOne)
{
    AlertBlink blink;
    EXPECT_DOUBLE_EQ(blink.level(false, 5.0), 1.0);
    const struct
    {
        double now;
        double level;
    } pulse[] = {{10.0, 1.0}, {10.1875, 0.5}, {10.375, 0.0}, {10.5625, 0.5}, {10.75, 1.0}, {11.125, 0.0}};
    for (const auto &c : pulse)
        EXPECT_NEAR(blink.level(true, c.now), c.level, 1e-9) << c.now;
    // Back before the alert start it stops; the next pass starts again at 1.
    EXPECT_DOUBLE_EQ(blink.level(false, 11.2), 1.0);
    EXPECT_DOUBLE_EQ(blink.level(true, 20.3), 1.0);
    EXPECT_NEAR(blink.level(true, 20.675), 0.0, 1e-9);
}

VulkanFrameState gridState()
{
    VulkanFrameState state;
    state.rangeStart = 0.2;
    state.rangeEnd = 0.6;
    state.frameSize = QSizeF(600, 78);
    state.devicePixelRatio = 1.0;
    return state;
}

TEST(OverlayChoices, LoopAndSlicerFollowThePositionInCyclesOfEightSlices)
{
    VulkanFrameState state = gridState();
    state.slicerStart = 0.3;
    state.sliceLength = 0.01;
    state.loopStart = 0.32;
    state.loopLength = 0.02;
    const struct
    {
        double position;
        double offset;
    } cases[] = {{0.29, 0.0}, {0.3, 0.0}, {0.379, 0.0}, {0.385, 0.08}, {0.465, 0.16}};
    for (const auto &c : cases) {
        state.displayPosition = c.position;
        const GridUniforms u = gridUniforms(state, 10.0, 1.0);
        EXPECT_NEAR(u.slicerStart, (c.offset + 0.3 - 0.2) / 0.4, 1e-6) << c.position;
        EXPECT_NEAR(u.loopStart, (c.offset + 0.32 - 0.2) / 0.4, 1e-6) << c.position;
        EXPECT_NEAR(u.slicerLength, 0.025, 1e-7);
        EXPECT_NEAR(u.loopLength, 0.05, 1e-7);
        EXPECT_NEAR(u.sliceNumberSize, 10.0 / 78 * 0.6, 1e-7);
    }
    // The strip of the numbers never takes more than half the band.
    EXPECT_FLOAT_EQ(gridUniforms(state, 100.0, 1.0).sliceNumberSize, 0.5f);
}

TEST(OverlayChoices, WithoutSlicerTheLoopStaysAndNothingElseShows)
{
    VulkanFrameState state = gridState();
    state.loopStart = 0.32;
    state.loopLength = 0.02;
    state.displayPosition = 0.5;
    GridUniforms u = gridUniforms(state, 10.0, 0.25);
    EXPECT_NEAR(u.loopStart, 0.3, 1e-6);
    EXPECT_NEAR(u.loopLength, 0.05, 1e-7);
    EXPECT_EQ(u.slicerStart, 0.0f);
    EXPECT_EQ(u.slicerLength, 0.0f);
    EXPECT_EQ(u.sliceNumberSize, 0.0f);
    EXPECT_FLOAT_EQ(u.blink, 0.25f);
    // The track's start and end in the window: outside them the overlay tints.
    EXPECT_NEAR(u.introPos, -0.5, 1e-6);
    EXPECT_NEAR(u.outroPos, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(u.loopColor[1], 96 / 255.0f);
    EXPECT_FLOAT_EQ(u.textureSize, 512.0f);

    state.loopLength = 0.0;
    u = gridUniforms(state, 10.0, 1.0);
    EXPECT_EQ(u.loopStart, 0.0f);
    EXPECT_EQ(u.loopLength, 0.0f);
}

TEST(OverlayChoices, UniformBlocksLieAsTheShadersReadThem)
{
    EXPECT_EQ(offsetof(GridUniforms, textureSize), 16u);
    EXPECT_EQ(offsetof(GridUniforms, blink), 40u);
    EXPECT_EQ(offsetof(GridUniforms, outroPos), 48u);
    EXPECT_EQ(offsetof(CompositeUniforms, width), 16u);
}

TEST(OverlayChoices, TheCompositeTakesTheLowerTileOnABoundaryAndBlackWhereNoneIs)
{
    // The view shows positions 0.5 .. 1.5; s = 0.5 is position 1.0.
    const struct
    {
        float delta1, delta2, delta3;
        float s;
        int tile;
    } cases[] = {
        {1.0f, 0.0f, -5.0f, 0.5f, 0}, // the boundary: tiles 0 and 1 both hold it
        {0.0f, 1.0f, -5.0f, 0.5f, 0}, // the other way round, still tile 0
        {1.0f, 0.0f, -5.0f, 0.25f, 1},
        {1.0f, 0.0f, -5.0f, 0.75f, 0},
        {-5.0f, 1.0f, 0.0f, 0.5f, 1}, // tiles 1 and 2 at the boundary
        {1.0f, -5.0f, -5.0f, 0.25f, -1}, // no tile holds it
        {0.5f, 0.5f, 0.5f, 1.0f, 0},
    };
    for (const auto &c : cases) {
        CompositeUniforms u;
        u.delta0 = 0.5f;
        u.delta1 = c.delta1;
        u.delta2 = c.delta2;
        u.delta3 = c.delta3;
        u.width = 1.0f;
        EXPECT_EQ(compositeTile(u, c.s), c.tile) << c.delta1 << " " << c.delta2 << " " << c.s;
    }
}

TEST(OverlayChoices, AMarkerSpansTheViewWithItsHalvesAtTheEnds)
{
    // A view 100 pixels high (a band of 78.79), a marker 16 high.
    const QVector<float> shape = markerShape(78.78788, 16, 1.0);
    ASSERT_EQ(shape.size(), 32);
    const float c = 6.25f;
    const float y[] = {-c, -c, 1 - c, 1 - c, c - 1, c - 1, c, c};
    const float v[] = {0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(shape[4 * i], i % 2 ? 1.0f : -1.0f) << i;
        EXPECT_NEAR(shape[4 * i + 1], y[i], 1e-4) << i;
        EXPECT_FLOAT_EQ(shape[4 * i + 2], float(i % 2)) << i;
        EXPECT_FLOAT_EQ(shape[4 * i + 3], v[i]) << i;
    }
    // Scaled by 16 / 100 the marker spans the view, its halves 8 pixels each.
    EXPECT_NEAR(shape[31 - 2] * 16 / 100.0, 1.0, 1e-5);

    // A view lower than the marker: the picture stretched over it whole.
    const QVector<float> low = markerShape(7.878788, 16, 1.0);
    EXPECT_NEAR(low[1], -0.625, 1e-5);
    EXPECT_NEAR(low[29], 0.625, 1e-5);
    for (int i = 2; i < 6; ++i)
        EXPECT_FLOAT_EQ(low[4 * i + 1], 0.0f) << i;
    // The indices make six triangles of the eight vertices.
    EXPECT_EQ(*std::max_element(kMarkerIndices.begin(), kMarkerIndices.end()), 7);
}

TEST(OverlayPictures, MarkersAreTheSkinsPicturesMirroredAndPremultiplied)
{
    const QStringList files = markerFiles();
    ASSERT_EQ(files.size(), kMarkerTextures);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("bit_first.svg")));
    EXPECT_TRUE(files[3].endsWith(QStringLiteral("cue_arrow_orange.svg")));
    EXPECT_TRUE(files[kFirstCueFlag].endsWith(QStringLiteral("cue_flag_blue.svg")));
    EXPECT_TRUE(files[12].endsWith(QStringLiteral("cue_flag_yellow.svg")));
    for (const QString &file : files)
        EXPECT_FALSE(markerPicture(file, 1.0).isNull()) << qPrintable(file);

    const QImage arrow = markerPicture(files[3], 1.5);
    const QSize size = (QSizeF(QSvgRenderer(files[3]).defaultSize()) * 1.5).toSize();
    EXPECT_EQ(arrow.size(), size);
    EXPECT_EQ(arrow.format(), QImage::Format_RGBA8888_Premultiplied);
    // Mirrored: the picture's first row is the drawing's last.
    QImage drawn(size, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        QSvgRenderer(files[3]).render(&painter);
    }
    const QImage expected = drawn.mirrored(false, true).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(arrow, expected);
}

TEST(OverlayPictures, AMissingMarkerIsToldOnceAndGivesNoPicture)
{
    test::LogCapture log;
    const QString missing = QStringLiteral(":/ResSkin/res/res_skin/vectorial/waveform/no_such_marker.svg");
    EXPECT_TRUE(markerPicture(missing, 1.0).isNull());
    EXPECT_TRUE(markerPicture(missing, 1.0).isNull());
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 1) << qPrintable(log.lines().join('\n'));
}

QColor colourAt(const QImage &image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

TEST(OverlayPictures, TheCounterAtlasHoldsSixteenGlyphsAndTheBox)
{
    const GlyphAtlas atlas = counterAtlas(QFont(QStringLiteral("Open Sans")), 2.0, false);
    EXPECT_EQ(atlas.font.pixelSize(), 24);
    ASSERT_EQ(counterGlyphs().size(), 16);
    EXPECT_EQ(atlas.image.width(), int(atlas.cell.width()) * 17);
    EXPECT_EQ(atlas.image.height(), QFontMetrics(atlas.font).height() + 2);
    EXPECT_FLOAT_EQ(atlas.cellRatio, 1.0f / 17);
    const int cell = int(atlas.cell.width());
    EXPECT_EQ(colourAt(atlas.image, cell * 16 + cell / 2, atlas.image.height() / 2), QColor(26, 26, 26, 200));
    // The glyph "1" (cell 7) is drawn in the counter's colour.
    bool coloured = false;
    for (int x = cell * 7; x < cell * 8; ++x) {
        for (int y = 0; y < atlas.image.height(); ++y)
            coloured |= colourAt(atlas.image, x, y) == QColor(96, 177, 214);
    }
    EXPECT_TRUE(coloured);
    EXPECT_EQ(counterAtlas(QFont(), 1.0, true).font.pixelSize(), 10);
}

TEST(OverlayPictures, TheIndicatorAtlasHoldsTheIndicatorsAndTheSliceNumbersOnTop)
{
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(12);
    const GlyphAtlas atlas = indicatorAtlas(font, 1.0);
    EXPECT_EQ(atlas.image.size(), QSize(512, 256));
    const int slot = int(atlas.cell.width());
    EXPECT_EQ(slot, QSvgRenderer(QStringLiteral(":/ResSkin/res/res_skin/vectorial/waveform/songpos_indicator.svg"))
                        .defaultSize()
                        .width());
    EXPECT_FLOAT_EQ(atlas.cellRatio, float(slot) / 512);
    const auto drawnRows = [&](int first, int last) {
        int lowest = -1;
        for (int y = 0; y < atlas.image.height(); ++y) {
            for (int x = first * slot; x < (last + 1) * slot; ++x) {
                if (qAlpha(atlas.image.pixel(x, y)) > 0)
                    lowest = y;
            }
        }
        return lowest;
    };
    EXPECT_GT(drawnRows(3, 3), 0);
    EXPECT_GT(drawnRows(4, 4), 0);
    // The slice numbers lie in the top tenth, which the number quads sample.
    const int numbers = drawnRows(5, 12);
    EXPECT_GT(numbers, 0);
    EXPECT_LT(numbers, 256 / 10);
    EXPECT_EQ(slipVeil(QSize(30, 20)).pixelColor(5, 5), QColor(26, 26, 26, 100));
}

} // namespace
} // namespace dj::view
