#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"
#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"
#include "view/waveform/vulkan_instance.h"
#include "view/waveform/vulkan_window.h"

#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <cstdlib>

namespace dj::view {
namespace {

// A deck's display on a generated track drawn by a Vulkan window made with
// Khronos' validation layer on; any report of the layer fails the test.
class VulkanRig
{
public:
    explicit VulkanRig(QSize size = QSize(600, 100))
        : validation(enableValidation()), log(true), instance(createVulkanInstance(&reason)),
          display(QFont(QStringLiteral("Open Sans"), 15))
    {
        EXPECT_TRUE(instance) << qPrintable(reason);
        widget = std::make_unique<VulkanWaveformWidget>(&display, instance.get(), nullptr);
        display.setVertical(false);
        widget->resize(size);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->vulkanWindow()));
    }
    ~VulkanRig()
    {
        widget.reset();
        EXPECT_TRUE(log.linesStartingWith(QStringLiteral("vkDebug")).isEmpty())
            << qPrintable(log.linesStartingWith(QStringLiteral("vkDebug")).join('\n'));
        qunsetenv("VK_INSTANCE_LAYERS");
    }

    bool load(const test::AudioBuffer &audio)
    {
        test::ReaderRecorder recorder(*display.reader(), false);
        display.reader()->loadTrack(test::writeTrack(folder, QStringLiteral("track"), audio));
        return recorder.waitUntilSettled(0);
    }
    QImage frame()
    {
        // Let a resize reach the window (and its swap chain) first.
        QCoreApplication::processEvents();
        return widget->vulkanWindow()->renderFrame().convertToFormat(QImage::Format_RGB32);
    }

    static bool enableValidation()
    {
        qputenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
        return true;
    }

    bool validation;
    test::LogCapture log;
    QString reason;
    std::unique_ptr<QVulkanInstance> instance;
    QTemporaryDir folder;
    WaveformDisplay display;
    std::unique_ptr<VulkanWaveformWidget> widget;
};

// How far two frames of one size lie apart: the mean difference of a channel
// and the share of pixels with a channel off by more than 16.
struct Difference
{
    double mean = 0;
    double farShare = 0;
};

Difference differenceOf(const QImage &a, const QImage &b)
{
    Difference d;
    qint64 total = 0;
    qint64 far = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channels[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))};
            total += channels[0] + channels[1] + channels[2];
            far += *std::max_element(std::begin(channels), std::end(channels)) > 16;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = total / (3 * pixels);
    d.farShare = far / pixels;
    return d;
}

TEST(VulkanWaveform, DrawsTheSameFramesAsOpenGLAndTheProcessor)
{
    const test::FrameCase cases[] = {
        {"horizontal", {600, 100}, false, false, 1.0, 0.3},
        {"vertical", {100, 600}, true, false, 1.0, 0.3},
        {"slip position, vertical", {100, 600}, true, true, 1.0, 0.3},
        {"zoom 0.05 (held at 0.1)", {600, 100}, false, true, 0.05, 0.3},
        {"zoom 3 (held at 2)", {600, 100}, false, false, 3.0, 0.3},
        {"loop, cues and beat grid", {600, 100}, false, false, 1.0, 0.5},
        {"the track's end in the middle", {600, 100}, false, false, 1.0, 0.998},
    };
    VulkanRig vulkan;
    test::RendererRig<GLWaveformWidget> gl;
    test::RendererRig<PaintedWaveformWidget> painted;
    ASSERT_TRUE(vulkan.load(test::bassAndHats()));
    ASSERT_TRUE(gl.load(test::bassAndHats()));
    ASSERT_TRUE(painted.load(test::bassAndHats()));
    const auto frameOf = [](auto &rig, QWidget &widget, const test::FrameCase &c) {
        widget.resize(c.size);
        rig.display.setVertical(c.vertical);
        rig.display.setZoom(c.tempoRatio);
        rig.display.setSlipVisible(c.slip);
        rig.display.setBeatGrid(0.01, 0.02);
        rig.display.setLoopRegions(0.49, 0.02, 0, 0);
        // No song-end alert: its pulse follows the clock, not the frame.
        rig.display.setPlayPosition(c.position, 10.0, c.position + 0.03);
        return rig.frame();
    };
    for (const test::FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = frameOf(vulkan, *vulkan.widget, c);
        const QImage processor = frameOf(painted, painted.widget, c);
        const QImage opengl = frameOf(gl, gl.widget, c);
        ASSERT_EQ(drawn.size(), opengl.size());
        ASSERT_EQ(drawn.size(), processor.size());
        const Difference fromOpenGL = differenceOf(drawn, opengl);
        EXPECT_LE(fromOpenGL.mean, 2.0);
        EXPECT_LE(fromOpenGL.farShare, 0.01);
        const Difference fromProcessor = differenceOf(drawn, processor);
        EXPECT_LE(fromProcessor.mean, 2.0);
        EXPECT_LE(fromProcessor.farShare, 0.01);
    }
}

TEST(VulkanWaveform, IsBlackUntilTheFirstUpdateThenShowsTheWaveform)
{
    VulkanRig rig;
    const QImage before = rig.frame();
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(test::isBlack(before.pixelColor(before.width() / 2, before.height() / 2)));
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    test::expectBassAndHatsWaveform(rig.frame());
}

TEST(VulkanWaveform, AfterTheSwapChainIsMadeAgainForAnotherSizeTheFrameIsTheOneBefore)
{
    VulkanRig rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    const QImage before = rig.frame();
    for (const QSize size : {QSize(300, 80), QSize(900, 140), QSize(600, 100)}) {
        rig.widget->resize(size);
        const QImage frame = rig.frame();
        EXPECT_EQ(frame.size(), size * rig.widget->devicePixelRatio());
    }
    const QImage after = rig.frame();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(differenceOf(after, before).mean, 0.0);
}

TEST(VulkanWaveform, AViewWhoseVulkanFailsDrawsWithOpenGLInTheSamePlace)
{
    VulkanRig rig;
    test::SkinHarness harness;
    rhythm_view view(nullptr, QStringLiteral("misc/d2_track_rhythm;1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;"),
                     rig.instance.get());
    view.connect_to_view(&harness.hub);
    view.resize(600, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *vulkan = qobject_cast<VulkanWaveformWidget *>(view.renderer());
    ASSERT_TRUE(vulkan);
    const QRect place = vulkan->geometry();

    // What the window says when its device is lost and cannot be made again.
    emit vulkan->vulkanWindow()->failed();
    EXPECT_TRUE(test::waitFor([&view, place] {
        QWidget *renderer = view.renderer();
        const bool openGL = qobject_cast<PaintedWaveformWidget *>(renderer) || qobject_cast<GLWaveformWidget *>(renderer);
        return openGL && renderer->geometry() == place;
    }));
    EXPECT_EQ(rig.log.linesStartingWith(QStringLiteral("Vulkan cannot draw the waveforms any more")).size(), 1);
}

TEST(VulkanWaveform, ShowsFourPlayingDecksWithTheirBeatsCuesAndLoops)
{
    VulkanRig rig;
    test::shootDecks("QUAVEX_WAVEFORM_VULKAN_PNG", QStringLiteral(QUAVEX_WAVEFORM_VULKAN_DEFAULT_PNG),
                     rig.instance.get());
}

} // namespace
} // namespace dj::view
