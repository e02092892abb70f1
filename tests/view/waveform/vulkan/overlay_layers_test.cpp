#include "tests/support/log_capture.h"
#include "view/waveform/vulkan_instance.h"
#include "view/waveform/vulkan/overlay_atlas.h"
#include "view/waveform/vulkan/overlay_layers.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QVulkanDeviceFunctions>
#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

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

TEST(OverlayChoices, ACueFlagOfNoKnownColourIsRed)
{
    const struct
    {
        int texture;
        int flag;
    } cases[] = {{4, 4}, {8, 8}, {12, 12}, {13, 8}, {3, 8}, {-1, 8}, {100, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(cueFlagTexture(c.texture), c.flag) << c.texture;
    EXPECT_TRUE(markerFiles()[8].endsWith(QStringLiteral("cue_flag_red.svg")));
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

    // Before the first texture window: no regions, the pulse all the same.
    state.rangeStart = state.rangeEnd = -1.0;
    state.loopLength = 0.02;
    u = gridUniforms(state, 10.0, 0.5);
    EXPECT_EQ(u.loopLength, 0.0f);
    EXPECT_FLOAT_EQ(u.blink, 0.5f);
}

TEST(OverlayChoices, TheComposedBandIsAsHighAsTheTiles)
{
    EXPECT_FLOAT_EQ(bandShare(52, 66), 52.0f / 66);
    // A band of whole pixels, as the OpenGL view has it: 63 of 80, not 63.03.
    EXPECT_FLOAT_EQ(bandShare(63, 80), 63.0f / 80);
    EXPECT_FLOAT_EQ(bandShare(0, 80), kBandShare);
    EXPECT_FLOAT_EQ(bandShare(50, 0), kBandShare);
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

TEST(OverlayChoices, TheCompositesOwnTileShadersDrawOnlyPixelsWhoseTapsAllLieInTheirTile)
{
    // A view of 100 pixels; tiles as far from the view as whole pixels
    // (delta 0.3: 30 pixels to the right), one view wide each.
    const struct
    {
        float delta1, delta2, delta3;
        QVector<CompositeRun> runs;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, {{0, 99, 0}}}, // one tile covers the view: to its edges
        {0.3f, -0.7f, 5.0f, {{0, 27, 1}, {28, 31, -1}, {32, 99, 0}}}, // tile 1 before pixel 30, tile 0 after
        {-0.7f, 0.3f, 5.0f, {{0, 27, 0}, {28, 31, -1}, {32, 99, 1}}}, // a seam at pixel 30
        {0.3f, 5.0f, 5.0f, {{0, 31, -1}, {32, 99, 0}}}, // no tile before pixel 30
        {5.0f, 5.0f, 5.0f, {{0, 99, -1}}},
    };
    for (const auto &c : cases) {
        CompositeUniforms u;
        u.delta1 = c.delta1;
        u.delta2 = c.delta2;
        u.delta3 = c.delta3;
        u.width = 1.0f;
        u.pixels = 100.0f;
        const QVector<CompositeRun> runs = compositeRuns(u);
        // Every own-tile pixel's three taps (clamped at the view's ends) lie in its tile.
        for (const CompositeRun &run : runs) {
            for (int x = run.first; x <= run.last && run.tile >= 0; ++x) {
                for (int k = -1; k <= 1; ++k)
                    ASSERT_EQ(compositeTile(u, (float(std::clamp(x + k, 0, 99)) + 0.5f) / 100.0f), run.tile) << x;
            }
        }
        ASSERT_EQ(runs.size(), c.runs.size()) << c.delta1 << " " << c.delta2;
        for (int i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first) << i;
            EXPECT_EQ(runs[i].last, c.runs[i].last) << i;
            EXPECT_EQ(runs[i].tile, c.runs[i].tile) << i;
        }
    }
}

TEST(OverlayChoices, AMarkerSpansTheViewWithItsPicturesHalvesAtTheEnds)
{
    // A view 100 pixels high (a band of 78.79); a marker of size 13 with a
    // picture 16 high, and one whose picture is as high as its size.
    const struct
    {
        double size, picture;
    } cases[] = {{13, 16}, {16, 16}, {43, 32}};
    for (const auto &k : cases) {
        const QVector<float> shape = markerShape(78.78788, k.size, 1.0, k.picture);
        ASSERT_EQ(shape.size(), 32);
        const float c = float(100 / k.size);
        const float e = float(k.picture / k.size);
        const float y[] = {-c, -c, e - c, e - c, c - e, c - e, c, c};
        const float v[] = {0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1};
        for (int i = 0; i < 8; ++i) {
            EXPECT_FLOAT_EQ(shape[4 * i], i % 2 ? 1.0f : -1.0f) << i;
            EXPECT_NEAR(shape[4 * i + 1], y[i], 1e-4) << k.size << " " << i;
            EXPECT_FLOAT_EQ(shape[4 * i + 2], float(i % 2)) << i;
            EXPECT_FLOAT_EQ(shape[4 * i + 3], v[i]) << i;
        }
        // Scaled by size / 100 the marker spans the view, its halves half the picture's height in pixels.
        EXPECT_NEAR(shape[29] * k.size / 100, 1.0, 1e-5);
        EXPECT_NEAR((shape[29] - shape[21]) * k.size / 100 * 50, k.picture / 2, 1e-3);
    }

    // A view lower than the picture: the picture stretched over it whole.
    const QVector<float> low = markerShape(7.878788, 16, 1.0, 16);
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

// A marker picture that does not exist, of a name of its own each time (each is told once).
QString missingMarker(const QString &name)
{
    static int made = 0;
    return QStringLiteral(":/ResSkin/res/res_skin/vectorial/waveform/%1_%2.svg").arg(name).arg(++made);
}

TEST(OverlayPictures, AMissingMarkerIsToldOnceAndGivesNoPicture)
{
    test::LogCapture log;
    const QString missing = missingMarker(QStringLiteral("no_such_marker"));
    EXPECT_TRUE(markerPicture(missing, 1.0).isNull());
    EXPECT_TRUE(markerPicture(missing, 1.0).isNull());
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 1) << qPrintable(log.lines().join('\n'));
}

TEST(OverlayPictures, TheSlipVeilShadesTheWholeWindow)
{
    const QImage veil = slipVeil(QSize(30, 20));
    EXPECT_EQ(veil.size(), QSize(30, 20));
    EXPECT_EQ(veil.pixelColor(5, 5), QColor(26, 26, 26, 100));
    EXPECT_EQ(slipVeil(QSize()).size(), QSize(1, 1));
}

} // namespace
} // namespace dj::view

// ------------------------------------------------------------ on a device

namespace dj::view {
namespace {

// Tiles of pictures a test writes, standing in for the waveform layer.
class PictureTiles : public VulkanWidget
{
public:
    PictureTiles(QVulkanWindow *window, const VulkanFrameState *state) : VulkanWidget(window), m_state(state) {}

    void initResources(QVulkanDeviceFunctions *functions) override
    {
        deviceFunctions = functions;
        textures.resize(kTiles);
        createRenderTargets(m_state->frameSize.toSize());
    }
    void render() override { flushPendingUploads(); }
    void createDescriptorSetLayout() override {}
    void createDescriptorPool() override {}
    void createDescriptorSets(bool) override {}
    void updateUniforms() override {}

    // Tile i shows picture (of the tile's size) and lies at anchor.
    void show(int i, const QImage &picture, double anchor)
    {
        TextureRecord *tile = textureAt(i);
        const QImage pixels = picture.convertToFormat(QImage::Format_RGBA8888);
        writeTexture(pixels.constBits(), tile, true);
        tile->anchor = anchor;
    }
    std::array<TextureRecord *, kTiles> tiles()
    {
        return {textureAt(0), textureAt(1), textureAt(2)};
    }

private:
    const VulkanFrameState *m_state;
};

class LayerWindow;

// What a test draws in a frame: into the tiles first, then in the window's pass.
struct Scene
{
    std::function<void()> offscreen;
    std::function<void()> onscreen;
};

class LayerRenderer : public QVulkanWindowRenderer
{
public:
    explicit LayerRenderer(LayerWindow *window) : m_window(window) {}
    void initResources() override;
    void initSwapChainResources() override;
    void releaseSwapChainResources() override;
    void releaseResources() override;
    void startNextFrame() override;

private:
    LayerWindow *m_window;
    QVulkanDeviceFunctions *m_functions = nullptr;
};

// A small window with the overlay layers on a state the test sets: the view
// shows the whole texture window (0 .. 1 of the track) with its tiles at 0.5.
class LayerWindow : public QVulkanWindow
{
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 66;
    // The band's rows: 0.7878788 of the height, centred.
    static constexpr int kBandTop = 7;
    static constexpr int kBandRows = 52;

    LayerWindow()
    {
        setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM});
        state.frameSize = QSizeF(kWidth, kBandRows);
        state.rangeStart = 0.0;
        state.rangeEnd = 1.0;
        state.viewPosition = 0.5;
        state.displayPosition = 0.5;
        state.halfSpan = 1.0;
        state.alertStart = 2.0;
        state.tileMatrix.ortho(-1, 1, 1, -1, 4, 15);
        state.tileMatrix.translate(0, 0, -10);
        state.instanceCapacity = 4;
    }
    QVulkanWindowRenderer *createRenderer() override { return new LayerRenderer(this); }

    // Draws scene and returns the frame as it shows.
    QImage draw(const Scene &next)
    {
        scene = next;
        const QImage frame = grab();
        const bool blueFirst = colorFormat() == VK_FORMAT_B8G8R8A8_UNORM;
        return (blueFirst ? frame.rgbSwapped() : frame).convertToFormat(QImage::Format_RGB32);
    }
    // Draws the tiles of every index, and the composite over them.
    void drawTiles(bool blur = true)
    {
        for (int tile = 0; tile < VulkanWidget::kTiles; ++tile) {
            state.targetIndex = tile;
            source->render();
            if (blur)
                this->blur->render();
            grid->render();
        }
    }
    // A solid picture of the tiles' size with one pixel of its own.
    static QImage tilePicture(QColor colour, QPoint at = QPoint(-1, -1), QColor pixel = Qt::white)
    {
        QImage picture(kWidth, kBandRows, QImage::Format_RGBA8888);
        picture.fill(colour);
        if (picture.rect().contains(at))
            picture.setPixelColor(at, pixel);
        return picture;
    }

    VulkanFrameState state;
    Scene scene;
    std::unique_ptr<PictureTiles> source;
    std::unique_ptr<BlurWidget> blur;
    std::unique_ptr<BeatgridWidget> grid;
    std::unique_ptr<DefaultWidget> composite;
    std::unique_ptr<TextureWidget> beats;
    std::unique_ptr<CueWidget> cells;
    QStringList markers = markerFiles();
    QImage cellPicture;
    float cellSize = 0.25f;
};

void LayerRenderer::initResources()
{
    m_functions = m_window->vulkanInstance()->deviceFunctions(m_window->device());
}

void LayerRenderer::initSwapChainResources()
{
    LayerWindow &w = *m_window;
    w.source = std::make_unique<PictureTiles>(&w, &w.state);
    w.blur = std::make_unique<BlurWidget>(&w, &w.state);
    w.grid = std::make_unique<BeatgridWidget>(&w, &w.state);
    w.composite = std::make_unique<DefaultWidget>(&w, &w.state, &w.state.viewPosition);
    w.beats = std::make_unique<TextureWidget>(&w, &w.state, 13.0f, w.markers);
    w.cells = std::make_unique<CueWidget>(&w, &w.state, &w.cellSize, &w.cellPicture, 2);
    w.source->initResources(m_functions);
    w.blur->setSourceTiles(w.source->tiles());
    w.blur->initResources(m_functions);
    w.grid->initResources(m_functions);
    w.composite->setWaveformTiles({w.blur->textureAt(0), w.blur->textureAt(1), w.blur->textureAt(2)});
    w.composite->setGridTiles({w.grid->textureAt(0), w.grid->textureAt(1), w.grid->textureAt(2)});
    w.composite->initResources(m_functions);
    w.beats->initResources(m_functions);
    w.cells->initResources(m_functions);
}

void LayerRenderer::releaseSwapChainResources()
{
    LayerWindow &w = *m_window;
    for (VulkanWidget *layer : std::initializer_list<VulkanWidget *>{w.cells.get(), w.beats.get(), w.composite.get(),
                                                                    w.grid.get(), w.blur.get(), w.source.get()}) {
        if (layer)
            layer->releaseAll();
    }
}

void LayerRenderer::releaseResources()
{
    VulkanWidget::destroyOffscreenRenderPass(m_functions, m_window->device());
}

void LayerRenderer::startNextFrame()
{
    const Scene &scene = m_window->scene;
    if (scene.offscreen)
        scene.offscreen();
    const QSize size = m_window->swapChainImageSize();
    VkCommandBuffer commands = m_window->currentCommandBuffer();
    beginWindowPass(m_window, m_functions, commands);
    const VkViewport viewport{0, 0, float(size.width()), float(size.height()), 0, 1};
    const VkRect2D scissor{{0, 0}, {uint32_t(size.width()), uint32_t(size.height())}};
    m_functions->vkCmdSetViewport(commands, 0, 1, &viewport);
    m_functions->vkCmdSetScissor(commands, 0, 1, &scissor);
    if (scene.onscreen)
        scene.onscreen();
    m_functions->vkCmdEndRenderPass(commands);
    m_window->frameReady();
}

// The window on lavapipe with Khronos' validation layer on: any report of the layer fails the test.
class OverlayLayers : public ::testing::Test
{
protected:
    OverlayLayers() : validation(enableValidation()), log(true), instance(createVulkanInstance(&reason)) {}

    void SetUp() override
    {
        ASSERT_TRUE(instance) << qPrintable(reason);
        window.setVulkanInstance(instance.get());
        window.resize(LayerWindow::kWidth, LayerWindow::kHeight);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.devicePixelRatio(), 1.0);
    }
    void TearDown() override
    {
        window.destroy();
        const QStringList reports = log.linesStartingWith(QStringLiteral("vkDebug"));
        EXPECT_TRUE(reports.isEmpty()) << qPrintable(reports.join('\n'));
        qunsetenv("VK_INSTANCE_LAYERS");
    }
    static bool enableValidation()
    {
        qputenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
        return true;
    }
    // The frame with the source tiles (all at 0.5) blurred and composed, and the overlay.
    QImage composed(const QImage &tile)
    {
        return window.draw({[&] {
                                for (int i = 0; i < VulkanWidget::kTiles; ++i)
                                    window.source->show(i, tile, 0.5);
                                window.drawTiles();
                            },
                            [&] { window.composite->render(); }});
    }

    bool validation;
    test::LogCapture log;
    QString reason;
    std::unique_ptr<QVulkanInstance> instance;
    LayerWindow window;
};

// A row of a source tile's picture in the window: the blur turns the tile
// upside down, the composite shows its first row at the band's bottom.
int screenRow(int tileRow)
{
    return LayerWindow::kBandTop + tileRow;
}

void expectColour(const QImage &frame, int x, int y, QColor expected, int tolerance = 2)
{
    const QColor c = frame.pixelColor(x, y);
    EXPECT_LE(std::abs(c.red() - expected.red()), tolerance) << x << "," << y << " " << qPrintable(c.name());
    EXPECT_LE(std::abs(c.green() - expected.green()), tolerance) << x << "," << y << " " << qPrintable(c.name());
    EXPECT_LE(std::abs(c.blue() - expected.blue()), tolerance) << x << "," << y << " " << qPrintable(c.name());
}

TEST_F(OverlayLayers, TheBlurSpreadsOneWhitePixelAsAGaussian)
{
    const QPoint at(20, 26);
    const QImage frame = composed(LayerWindow::tilePicture(Qt::black, at));
    const double side = std::exp(-0.5 / (0.7 * 0.7));
    const double sum = 1 + 2 * side;
    const int x = at.x();
    const int y = screenRow(at.y());
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const auto weight = [&](int d) { return std::abs(d) > 1 ? 0.0 : (d == 0 ? 1.0 : side) / sum; };
            const int level = int(std::lround(255 * weight(dx) * weight(dy)));
            expectColour(frame, x + dx, y + dy, QColor(level, level, level));
        }
    }
}

TEST_F(OverlayLayers, TheLoopShowsInItsColourOverTheWaveform)
{
    window.state.loopStart = 0.25;
    window.state.loopLength = 0.25;
    const QImage frame = composed(LayerWindow::tilePicture(Qt::black));
    // (20, 96, 255) at alpha 127 over black; outside the loop and the band nothing.
    for (int row : {screenRow(2), screenRow(40)})
        expectColour(frame, 20, row, QColor(10, 48, 127));
    expectColour(frame, 40, screenRow(20), Qt::black);
    expectColour(frame, 20, 2, Qt::black, 0);
}

TEST_F(OverlayLayers, TheSliceNumbersStripLiesAtTheBandsBottomAndOutsideTheTrackIsTinted)
{
    // The texture window is -0.25 .. 0.75 of the track: its first quarter lies before the track.
    window.state.rangeStart = -0.25;
    window.state.rangeEnd = 0.75;
    window.state.slicerStart = 0.3;
    window.state.sliceLength = 0.04;
    const QImage frame = composed(LayerWindow::tilePicture(Qt::white));
    // In the slicer, outside a loop: black at 0.7 in the numbers' strip, green at 0.5 above it.
    expectColour(frame, 44, LayerWindow::kBandTop + LayerWindow::kBandRows - 1, QColor(77, 77, 77));
    expectColour(frame, 44, 30, QColor(138, 181, 138));
    // Before the track: its tint keeps 30 % of the colour in the lower half, 50 % in the upper.
    expectColour(frame, 8, 50, QColor(201, 164, 164));
    expectColour(frame, 8, 15, QColor(191, 172, 172));
    expectColour(frame, 30, 30, Qt::white);
}

TEST_F(OverlayLayers, AVerticalViewRunsDownwardsWithTheBandAcross)
{
    window.state.vertical = true;
    window.state.loopStart = 0.25;
    window.state.loopLength = 0.25;
    // The layers are made again for the vertical view.
    window.resize(LayerWindow::kWidth, LayerWindow::kHeight + 2);
    QTRY_COMPARE(window.swapChainImageSize().height(), LayerWindow::kHeight + 2);
    window.resize(LayerWindow::kWidth, LayerWindow::kHeight);
    QTRY_COMPARE(window.swapChainImageSize().height(), LayerWindow::kHeight);
    const QImage frame = composed(LayerWindow::tilePicture(Qt::black));
    // Positions 0.25 .. 0.5 are rows 16.5 .. 33; the band is 0.7878788 of the width.
    expectColour(frame, 32, 24, QColor(10, 48, 127));
    expectColour(frame, 10, 24, QColor(10, 48, 127));
    expectColour(frame, 32, 45, Qt::black);
    expectColour(frame, 2, 24, Qt::black, 0);
}

TEST_F(OverlayLayers, TheAlertsPulseTintsTheOverlayTowardsRed)
{
    const struct
    {
        double blink;
        QColor colour;
    } cases[] = {{1.0, Qt::black}, {0.0, QColor(163, 66, 63)}}; // (0.8, 0.32, 0.31) at alpha 0.8 over black
    for (const auto &c : cases) {
        window.state.blink = c.blink;
        expectColour(composed(LayerWindow::tilePicture(Qt::black)), 30, screenRow(20), c.colour);
    }
}

TEST_F(OverlayLayers, WhereTilesOverlapTheLowerNumberedShowsAndWhereNoneLiesBlack)
{
    // The view shows positions 0.5 .. 1.5 (one pixel 1/64); tile 0 red, 1 green, 2 blue.
    const auto frameWith = [&](double anchor0, double anchor1, double anchor2) {
        return window.draw({[&] {
                                const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
                                const double anchors[] = {anchor0, anchor1, anchor2};
                                for (int i = 0; i < VulkanWidget::kTiles; ++i)
                                    window.source->show(i, LayerWindow::tilePicture(colours[i]), anchors[i]);
                                window.drawTiles();
                            },
                            [&] { window.composite->render(); }});
    };
    // Tile 1 holds 0 .. 1.0625, tile 0 1.0 .. 2.0: pixels 32 to 35 lie in both.
    QImage frame = frameWith(1.0, 0.0625, -5.0);
    const int row = screenRow(10);
    expectColour(frame, 28, row, Qt::green);
    for (int x : {33, 34, 40})
        expectColour(frame, x, row, Qt::red);
    // The other way round: tile 0 on the left keeps the overlap.
    frame = frameWith(0.0625, 1.0, -5.0);
    for (int x : {28, 33, 34})
        expectColour(frame, x, row, Qt::red);
    expectColour(frame, 40, row, Qt::green);
    // Tiles 1 and 2 overlap; no tile holds the left half.
    frame = frameWith(-5.0, 1.0, 1.0);
    expectColour(frame, 40, row, Qt::green);
    frame = frameWith(1.0, -5.0, -5.0);
    expectColour(frame, 10, row, Qt::black, 0);
    expectColour(frame, 40, row, Qt::red);
}

// Beat marks 0, 4 and 5 side by side, their pictures' columns one to one.
struct BeatMarks
{
    static constexpr int kBeats[] = {0, 4, 5};
    static constexpr int kTextures[] = {0, 1, 2};
    static int left(int i) { return 8 + 20 * i; }

    static QImage draw(LayerWindow &window)
    {
        return window.draw({{}, [&] {
                                for (int i = 0; i < 3; ++i) {
                                    QSize picture = window.beats->markerSize(kTextures[i]);
                                    if (picture.isEmpty())
                                        picture = QSize(9, 16); // a missing picture's

                                    QMatrix4x4 m;
                                    m.ortho(-1, 1, 1, -1, 0, 15);
                                    m.translate(float((left(i) + picture.width() / 2.0) / 32 - 1), 0, -8);
                                    m.scale(float(picture.width()) / LayerWindow::kWidth, 13.0f / LayerWindow::kHeight);
                                    window.state.markerMatrix = m;
                                    window.state.markerTexture = kBeats[i];
                                    window.state.instanceIndex = i;
                                    window.beats->render();
                                }
                            }});
    }
    // The middle row of the picture stretches over the view's middle.
    static void expectMark(const QImage &frame, int i)
    {
        const QImage picture = markerPicture(markerFiles()[kTextures[i]], 1.0);
        for (int x = 0; x < picture.width(); ++x) {
            const QColor texel = QColor::fromRgba(picture.pixel(x, picture.height() / 2));
            expectColour(frame, left(i) + x, LayerWindow::kHeight / 2, texel);
        }
    }
};

TEST_F(OverlayLayers, BeatMarksShowTheirPictureByBeatNumber)
{
    const QImage frame = BeatMarks::draw(window);
    for (int i = 0; i < 3; ++i)
        BeatMarks::expectMark(frame, i);
    expectColour(frame, 62, LayerWindow::kHeight / 2, Qt::black, 0);
    // The picture's upper half at the view's top, its lower half at the bottom, one to one.
    const QImage drawn = markerPicture(markerFiles()[1], 1.0).mirrored(false, true);
    const int half = drawn.height() / 2;
    for (int y = 0; y < half; ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            expectColour(frame, BeatMarks::left(1) + x, y, QColor::fromRgba(drawn.pixel(x, y)));
            expectColour(frame, BeatMarks::left(1) + x, LayerWindow::kHeight - half + y,
                         QColor::fromRgba(drawn.pixel(x, half + y)));
        }
    }
}

TEST_F(OverlayLayers, AMissingMarkerPictureIsToldAndTheOtherMarksDrawn)
{
    window.markers[1] = missingMarker(QStringLiteral("no_bit_measure"));
    // The layers are made again for the new pictures.
    window.resize(LayerWindow::kWidth, LayerWindow::kHeight + 2);
    QTRY_COMPARE(window.swapChainImageSize().height(), LayerWindow::kHeight + 2);
    window.resize(LayerWindow::kWidth, LayerWindow::kHeight);
    QTRY_COMPARE(window.swapChainImageSize().height(), LayerWindow::kHeight);
    const QImage frame = BeatMarks::draw(window);
    BeatMarks::expectMark(frame, 0);
    BeatMarks::expectMark(frame, 2);
    for (int x = BeatMarks::left(1); x < BeatMarks::left(1) + 9; ++x)
        expectColour(frame, x, LayerWindow::kHeight / 2, Qt::black, 0);
    EXPECT_EQ(log.lines(QtWarningMsg).filter(QStringLiteral("no_bit_measure")).size(), 1);
}

TEST_F(OverlayLayers, AQuadInASlotPastTheCapacityAskedForIsLeftOut)
{
    window.cellPicture = QImage(4, 4, QImage::Format_ARGB32);
    window.cellPicture.fill(Qt::white);
    window.cellSize = 1.0f;
    window.cells->releaseTexture();
    window.cells->rebuildTexture(true);
    const auto quadAt = [&](float x, int slot) {
        QMatrix4x4 m;
        m.ortho(-1, 1, 1, -1, 0, 15);
        m.translate(x, 0, -7.9f);
        m.scale(0.1f, 0.1f);
        window.state.quadMatrix = m;
        window.state.quadIndex = 0.0f;
        window.state.instanceIndex = slot;
        window.cells->render();
    };
    window.state.instanceCapacity = 2;
    const QImage frame = window.draw({{}, [&] {
                                          quadAt(-0.5f, 1);
                                          quadAt(0.5f, 1000);
                                      }});
    expectColour(frame, 16, 33, Qt::white);
    expectColour(frame, 48, 33, Qt::black, 0);
}

TEST_F(OverlayLayers, AGlyphQuadShowsTheCellOfItsIndex)
{
    // Four cells across the picture: red, green, blue, white.
    window.cellPicture = QImage(8, 4, QImage::Format_ARGB32);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y)
            window.cellPicture.setPixelColor(x, y, colours[x / 2]);
    }
    window.cells->releaseTexture();
    window.cells->rebuildTexture(true);
    const QImage frame = window.draw({{}, [&] {
                                          QMatrix4x4 m;
                                          m.ortho(-1, 1, 1, -1, 0, 15);
                                          m.translate(0, 0, -7.9f);
                                          m.scale(0.25f, 0.25f);
                                          window.state.quadMatrix = m;
                                          window.state.quadIndex = 0.5f;
                                          window.state.instanceIndex = 0;
                                          window.cells->render();
                                      }});
    expectColour(frame, 32, 33, Qt::blue);
    expectColour(frame, 4, 33, Qt::black, 0);
}

} // namespace
} // namespace dj::view
