#include "common/app_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"
#include "tests/view/hub_actions.h"
#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"
#include "view/waveform/vulkan/vulkan_widget.h"
#include "view/waveform/vulkan_instance.h"
#include "view/waveform/vulkan_window.h"
#include "view/waveform/waveform_overlay.h"
#include "view/waveform/waveform_texture.h"

#include <QDirIterator>
#include <QMouseEvent>
#include <QPainter>
#include <QVulkanInstance>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>

namespace dj::view {
namespace {

// A deck's display on a generated track drawn by a Vulkan window made with
// Khronos' validation layer on; any report of the layer fails the test.
class VulkanRig
{
public:
    // deck: the window's entry in the window table (-1: none).
    explicit VulkanRig(QSize size = QSize(600, 100), int deck = -1)
        : validation(enableValidation()), log(true), instance(createVulkanInstance(&reason)),
          display(QFont(QStringLiteral("Open Sans"), 15))
    {
        EXPECT_TRUE(instance) << qPrintable(reason);
        widget = std::make_unique<VulkanWaveformWidget>(&display, instance.get(), nullptr, deck);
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

// A stand-in for a window in the table: the tick only hands its address on.
VulkanWindow *fakeWindow(int deck)
{
    static char windows[4];
    return reinterpret_cast<VulkanWindow *>(&windows[deck]);
}

TEST(VulkanWindowTable, TheTickAsksForAFrameOnlyWithSomethingToDrawAndTheLastFrameDone)
{
    // Per tick: what happened before it (c change, d the last frame drawn,
    // p the deck plays, s the slip view shows), and whether a frame is asked for.
    struct Tick
    {
        const char *before;
        bool frame;
    };
    struct Case
    {
        const char *name;
        std::vector<Tick> ticks;
    };
    const Case cases[] = {
        {"a stopped deck: a frame per change and one after it",
         {{"cd", true}, {"d", true}, {"d", false}, {"d", false}, {"c", true}, {"d", true}, {"d", false}}},
        {"a change waits for the frame before it", {{"c", false}, {"", false}, {"d", true}, {"d", true}, {"d", false}}},
        {"a playing deck: a frame on every tick it drew",
         {{"pd", true}, {"pd", true}, {"p", false}, {"pd", true}, {"d", true}, {"d", false}}},
        {"the slip view moves by itself", {{"sd", true}, {"sd", true}, {"d", true}, {"d", false}}},
        {"nothing changed, nothing drawn", {{"d", false}, {"d", false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VulkanWindowTable table;
        table[1].window = fakeWindow(1);
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            SCOPED_TRACE(i);
            const QString before = QString::fromLatin1(c.ticks[i].before);
            VulkanWindowEntry &entry = table[1];
            entry.dirty = entry.dirty || before.contains('c');
            entry.frameDone = entry.frameDone || before.contains('d');
            entry.animating = before.contains('p');
            entry.slipVisible = before.contains('s');
            const QVector<VulkanWindow *> due = windowsDueAFrame(table);
            EXPECT_EQ(due, c.ticks[i].frame ? QVector<VulkanWindow *>{fakeWindow(1)} : QVector<VulkanWindow *>{});
        }
    }
}

TEST(VulkanWindowTable, EachDeckIsAskedOnItsOwnAndAnEmptyEntryNever)
{
    VulkanWindowTable table;
    for (int deck : {0, 2, 3}) {
        table[size_t(deck)].window = fakeWindow(deck);
        table[size_t(deck)].frameDone = true;
    }
    table[0].dirty = true;
    table[1].dirty = table[1].frameDone = true; // no window
    table[3].animating = true;
    EXPECT_EQ(windowsDueAFrame(table), (QVector<VulkanWindow *>{fakeWindow(0), fakeWindow(3)}));
    EXPECT_FALSE(table[0].frameDone);
    EXPECT_TRUE(table[2].frameDone);
}

TEST(VulkanWindowTable, TheFirstWindowOfTheTableServesTheTickAndTheNextOneOnceItIsGone)
{
    WaveformDisplay display{QFont()};
    QWidget input;
    auto first = std::make_unique<VulkanWindow>(&display, 1, &input);
    VulkanWindow second(&display, 2, &input);
    VulkanWindowEntry &entry = VulkanWindow::windowTable()[2];
    entry.frameDone = entry.dirty = true;
    second.update();
    EXPECT_TRUE(entry.dirty); // every window gets the tick; one serves them all
    first->update();
    EXPECT_FALSE(entry.dirty);
    // Deck 1's view went: the decks after it still get their frames.
    first.reset();
    entry.frameDone = entry.dirty = true;
    second.update();
    EXPECT_FALSE(entry.dirty);
}

TEST(VulkanPositionExtrapolation, APlayingDeckRunsOnBetweenReportsAndNeverGoesBack)
{
    // Per step: a report (position >= 0) at time, or a frame at time and the position it shows.
    struct Step
    {
        qint64 time;
        double reported;
        double shown;
        bool jump = false;
    };
    struct Case
    {
        const char *name;
        bool animating;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"steady play: reports in blocks, frames in between",
         true,
         {{0, 0.100, -1},
          {0, -1, 0.100},
          {10, 0.101, -1},
          {15, -1, 0.1015},
          {20, 0.102, -1},
          {20, -1, 0.102},
          {28, -1, 0.1028}}},
        {"a late report does not pull the picture back",
         true,
         {{0, 0.2, -1}, {5, -1, 0.2}, {10, 0.21, -1}, {30, -1, 0.23}, {31, 0.215, -1}, {31, -1, 0.23}, {40, -1, 0.23}}},
        {"the first frame after an anchoring shows the report; a jump back anchors",
         true,
         {{0, 0.5, -1},
          {10, 0.51, -1},
          {20, -1, 0.51},
          {25, -1, 0.525},
          {26, 0.3, -1, true},
          {27, -1, 0.3},
          {36, 0.31, -1},
          {40, -1, 0.314}}},
        {"a paused deck shows its report", false, {{0, 0.4, -1}, {50, -1, 0.4}, {60, 0.35, -1}, {70, -1, 0.35}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PositionExtrapolation extrapolation;
        double reported = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.time);
            if (step.reported >= 0) {
                reported = step.reported;
                extrapolation.report(reported, step.jump, c.animating, false, step.time);
            } else {
                EXPECT_NEAR(extrapolation.displayPosition(reported, c.animating, step.time), step.shown, 1e-9);
            }
        }
    }
}

TEST(VulkanPositionExtrapolation, ScratchingAnchorsAtEveryReportAndOnceAfter)
{
    PositionExtrapolation extrapolation;
    extrapolation.report(0.5, false, true, false, 0);
    extrapolation.report(0.51, false, true, false, 10);
    EXPECT_GT(extrapolation.speed(), 0);
    extrapolation.report(0.505, false, true, true, 20);
    EXPECT_EQ(extrapolation.speed(), 0);
    EXPECT_EQ(extrapolation.displayPosition(0.505, true, 25), 0.505);
    extrapolation.report(0.503, false, true, false, 30); // released: anchors once more
    EXPECT_EQ(extrapolation.speed(), 0);
    extrapolation.report(0.504, false, true, false, 40);
    EXPECT_NEAR(extrapolation.speed(), 0.0001, 1e-12);
}

// A deck view on the tests' hub drawing with Vulkan.
class VulkanDeck
{
public:
    explicit VulkanDeck(QVulkanInstance *instance)
        : view(nullptr, QStringLiteral("misc/d2_track_rhythm;2;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;"),
               instance)
    {
        view.connect_to_view(&harness.hub);
        view.resize(400, 80);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto *vulkan = qobject_cast<VulkanWaveformWidget *>(view.renderer());
        window = vulkan ? vulkan->vulkanWindow() : nullptr;
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
    }

    void mouse(QEvent::Type type, QPoint at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, window->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

    test::SkinHarness harness;
    test::HubActions actions{harness.hub};
    rhythm_view view;
    VulkanWindow *window = nullptr;
};

TEST(VulkanWaveform, ADeckViewTakesItsDecksEntryOfTheTableAndGoingClearsIt)
{
    VulkanRig rig;
    {
        VulkanDeck deck(rig.instance.get());
        ASSERT_TRUE(deck.window);
        EXPECT_EQ(VulkanWindow::windowTable()[1].window, deck.window);
        deck.harness.property(AUDIO_PLAY_STATE, 2, 0);
        EXPECT_TRUE(VulkanWindow::windowTable()[1].animating);
        deck.harness.property(AUDIO_PLAY_STATE, 2, 1);
        EXPECT_FALSE(VulkanWindow::windowTable()[1].animating);
    }
    EXPECT_EQ(VulkanWindow::windowTable()[1].window, nullptr);
}

TEST(VulkanWaveform, AControllerActionStopsThePlayingPositionsAnimationUntilTheNextMove)
{
    VulkanRig rig;
    VulkanDeck deck(rig.instance.get());
    ASSERT_TRUE(deck.window);
    deck.harness.property(AUDIO_TRACK_OPENED, 2, QStringLiteral("/nowhere/track.mp3"));
    AUDIOLength length;
    length.length = 100.0;
    deck.harness.property(AUDIO_LENGTH, 2, length);
    const VulkanWindowEntry &entry = VulkanWindow::windowTable()[1];
    const auto tick = [&deck](double seconds) {
        deck.harness.engine.setDeckPosition(2, seconds);
        deck.harness.tick();
    };
    deck.harness.property(AUDIO_PLAY_STATE, 2, 0);
    tick(10.0);
    ASSERT_TRUE(entry.animating);
    // The engine tells of any controller's action on channel 0.
    deck.harness.property(AUDIO_CONTROLLER_ACTION, 0, 0);
    EXPECT_FALSE(entry.animating);
    tick(10.0);
    EXPECT_FALSE(entry.animating); // the deck has not moved
    tick(10.1);
    EXPECT_TRUE(entry.animating);

    // A paused deck stays still after the action.
    deck.harness.property(AUDIO_PLAY_STATE, 2, 1);
    deck.harness.property(AUDIO_CONTROLLER_ACTION, 0, 0);
    tick(12.0);
    EXPECT_FALSE(entry.animating);
}

TEST(VulkanWaveform, ANewTempoAnchorsThePlayingPositionAgain)
{
    VulkanRig rig(QSize(600, 100), 3);
    VulkanWindow *window = rig.widget->vulkanWindow();
    window->setAnimating(true);
    rig.display.setPlayPosition(0.5, 10.0, 0.0);
    EXPECT_EQ(window->displayPosition(), 0.5);
    QTest::qWait(5);
    rig.display.setPlayPosition(0.51, 10.0, 0.0);
    // At the new tempo the first report anchors: the frame shows it, not a guess from the old speed.
    rig.display.setZoom(0.5);
    QTest::qWait(5);
    rig.display.setPlayPosition(0.511, 10.0, 0.0);
    QTest::qWait(5);
    EXPECT_EQ(window->displayPosition(), 0.511);
    window->setAnimating(false);
}

TEST(VulkanWaveform, DraggingOnTheWindowScratchesItsDeckAndLearnModeLearnsThePress)
{
    VulkanRig rig;
    VulkanDeck deck(rig.instance.get());
    ASSERT_TRUE(deck.window);
    // The cursors the view asks for show over its window.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(deck.window, &enter);
    EXPECT_EQ(deck.window->cursor().shape(), Qt::OpenHandCursor);
    deck.mouse(QEvent::MouseButtonPress, QPoint(200, 40));
    EXPECT_EQ(deck.window->cursor().shape(), Qt::ClosedHandCursor);
    deck.mouse(QEvent::MouseMove, QPoint(190, 40));
    deck.mouse(QEvent::MouseMove, QPoint(196, 40));
    deck.mouse(QEvent::MouseButtonRelease, QPoint(196, 40));
    const double step = WaveformReaderThread::kDefaultScale * 32766.0 / 1.8181818181818181;
    struct Expected
    {
        ControlValueKind kind;
        double value;
        bool pressed;
    };
    const Expected expected[] = {
        {CV_SET, 0, true}, {CV_INCREMENT, 10 * step, true}, {CV_DECREMENT, 6 * step, true}, {CV_SET, 0, false}};
    ASSERT_EQ(deck.actions.sent.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const test::HubAction &sent = deck.actions.sent[i];
        EXPECT_EQ(sent.action, UI_SCRATCH);
        EXPECT_EQ(sent.channel, 2);
        EXPECT_EQ(sent.value.kind, expected[i].kind);
        EXPECT_DOUBLE_EQ(sent.value.value, expected[i].value);
        EXPECT_EQ(sent.value.pressed, expected[i].pressed);
    }

    std::vector<UIActionEnum> learned;
    QObject context;
    QObject::connect(&app_settings::instance(), &app_settings::control_learned, &context,
                     [&](UIActionEnum action, int, control_value) { learned.push_back(action); });
    app_settings::instance().learnModeActive = true;
    deck.mouse(QEvent::MouseButtonPress, QPoint(100, 40));
    app_settings::instance().learnModeActive = false;
    deck.mouse(QEvent::MouseButtonRelease, QPoint(100, 40));
    EXPECT_EQ(learned, std::vector<UIActionEnum>{UI_SCRATCH});
    EXPECT_EQ(deck.actions.sent.size(), std::size(expected) + 1); // the release only
}

// Cue numbers as a deck view draws them: a square band of side each, from the top.
QImage cueLabelBands(int count, int side)
{
    QImage labels(side, 1024, QImage::Format_ARGB32);
    labels.fill(Qt::transparent);
    QPainter painter(&labels);
    painter.setPen(QColor(0, 0, 0, 200));
    for (int i = 0; i < count; ++i)
        painter.drawText(QRect(0, i * side, side, side), Qt::AlignCenter, QString::number(i + 1));
    return labels;
}

TEST(VulkanWaveform, DrawsTheSameFramesAsOpenGLAndTheProcessor)
{
    // Beside each frame: whether the slicer is on (eight slices from just
    // before the position, the third and fourth selected), whether the
    // position is past the song-end alert's start (a third into its pulse)
    // and whether the deck plays (its position anchored at the report: with
    // a loop every report may have jumped).
    struct Case
    {
        test::FrameCase frame;
        bool slicer = false;
        bool alert = false;
        bool playing = false;
    };
    const Case cases[] = {
        {{"horizontal", {600, 100}, false, false, 1.0, 0.3}},
        {{"vertical", {100, 600}, true, false, 1.0, 0.3}},
        {{"slip position, vertical", {100, 600}, true, true, 1.0, 0.3}},
        {{"slip position, horizontal", {600, 100}, false, true, 1.0, 0.3}},
        {{"zoom 0.05 (held at 0.1)", {600, 100}, false, true, 0.05, 0.3}},
        {{"zoom 3 (held at 2)", {600, 100}, false, false, 3.0, 0.3}},
        {{"loop, cues and beat grid", {600, 100}, false, false, 1.0, 0.5}},
        {{"slicer", {600, 100}, false, false, 1.0, 0.5}, true},
        {{"slicer, vertical", {100, 600}, true, false, 1.0, 0.5}, true},
        {{"the track's end in the middle", {600, 100}, false, false, 1.0, 0.998}},
        {{"the track's start in the middle", {600, 100}, false, false, 1.0, 0.002}},
        {{"a slice number over a cue", {600, 100}, false, false, 1.0, 0.49}, true},
        {{"the alert's pulse", {600, 100}, false, false, 1.0, 0.9}, false, true},
        {{"the alert's pulse, vertical, slip position", {100, 600}, true, true, 1.0, 0.9}, false, true},
        {{"playing", {600, 100}, false, false, 1.0, 0.5}, false, false, true},
        {{"playing, vertical, slip position", {100, 600}, true, true, 1.0, 0.3}, false, false, true},
    };
    // In the table, so that the deck can play.
    VulkanRig vulkan(QSize(600, 100), 3);
    test::RendererRig<GLWaveformWidget> gl;
    test::RendererRig<PaintedWaveformWidget> painted;
    ASSERT_TRUE(vulkan.load(test::bassAndHats()));
    ASSERT_TRUE(gl.load(test::bassAndHats()));
    ASSERT_TRUE(painted.load(test::bassAndHats()));
    const QVector<CueMarker> cues = {{0.49, 0, 0, 2}, {0.5, 0, 1, 4}, {0.52, 1, 0, 7}, {0.3, 0, 0, 0}};
    const QImage labels = cueLabelBands(cues.size(), 15);
    // One held clock for the three displays, so that one pulse drives them all.
    static double now = 50.0;
    for (WaveformDisplay *display : {&vulkan.display, &gl.display, &painted.display})
        display->setClock([] { return now; });
    const auto frameOf = [&](auto &rig, QWidget &widget, const Case &k) {
        const test::FrameCase &c = k.frame;
        widget.resize(c.size);
        rig.display.setVertical(c.vertical);
        rig.display.setZoom(c.tempoRatio);
        rig.display.setSlipVisible(c.slip);
        rig.display.setBeatGrid(0.01, 0.02);
        if (k.slicer)
            rig.display.setLoopRegions(0.4825, 0.01, 0.4725, 0.005);
        else
            rig.display.setLoopRegions(0.49, 0.02, 0, 0);
        rig.display.setCueMarkers(cues, labels, 15);
        rig.display.setPlayPosition(c.position, k.alert ? c.position - 0.05 : 10.0, c.position + 0.03);
        if (k.alert) {
            now = 50.0;
            EXPECT_EQ(rig.display.blink(), 1.0); // the pulse starts
            now = 50.25;
        }
        return rig.frame();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame.name);
        vulkan.widget->vulkanWindow()->setAnimating(c.playing);
        const QImage drawn = frameOf(vulkan, *vulkan.widget, c);
        vulkan.widget->vulkanWindow()->setAnimating(false);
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

TEST(VulkanWaveform, AwayFromTheMarkersTheWaveformIsOpenGLsPixelForPixel)
{
    // No grid, cues or regions: the position indicator in the middle is the only marker.
    const test::FrameCase cases[] = {
        {"horizontal", {600, 100}, false, false, 1.0, 0.3},
        {"vertical", {100, 600}, true, false, 1.0, 0.3},
        {"zoom 0.05 (held at 0.1)", {600, 100}, false, false, 0.05, 0.3},
        {"zoom 3 (held at 2)", {600, 100}, false, false, 3.0, 0.3},
        {"zoom 3, vertical", {100, 600}, true, false, 3.0, 0.6},
        // The main window's deck views at 1920 x 1080, bands an odd number of
        // pixels shorter than them; where the views reach neither end of the track.
        {"a deck view 68 high", {1859, 68}, false, false, 1.0, 0.22},
        {"a deck view 70 high", {1859, 70}, false, false, 1.0, 0.22},
        {"a vertical deck view 69 wide", {69, 600}, true, false, 1.0, 0.3},
    };
    // The position set, then moved on as when playing: by a part of a pixel
    // from the tile drawn at the first, then in steps under a view's width
    // (shares of it) until a tile's width on, so the view shows the cached
    // tiles at an offset from where they were drawn and two of them side by side.
    const double moves[] = {0.0, 0.0, 0.45, 0.9, 1.35};
    const double nudge = 0.0037;
    constexpr int kMoves = int(std::size(moves));
    VulkanRig vulkan;
    test::RendererRig<GLWaveformWidget> gl;
    ASSERT_TRUE(vulkan.load(test::bassAndHats()));
    ASSERT_TRUE(gl.load(test::bassAndHats()));
    for (const test::FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        QImage frames[2][kMoves];
        for (int r = 0; r < 2; ++r) {
            WaveformDisplay &display = r == 0 ? vulkan.display : gl.display;
            QWidget &widget = r == 0 ? static_cast<QWidget &>(*vulkan.widget) : gl.widget;
            widget.resize(c.size);
            display.setVertical(c.vertical);
            display.setZoom(c.tempoRatio);
            display.setBeatGrid(-1, -1);
            display.setPlayPosition(c.position, 10.0, 0.0);
            frames[r][0] = r == 0 ? vulkan.frame() : gl.frame();
            // The view's width as a fraction of the track.
            const WaveformFrame geometry = display.frame(QSizeF(widget.size()), widget.devicePixelRatioF());
            const double view = geometry.layerWidth / (waveform::kColumns * geometry.zoom) * geometry.chunkLength;
            ASSERT_GT(view, 0.0);
            for (int m = 1; m < kMoves; ++m) {
                display.setPlayPosition(c.position + nudge + moves[m] * view, 10.0, 0.0);
                frames[r][m] = r == 0 ? vulkan.frame() : gl.frame();
            }
        }
        for (int m = 0; m < kMoves; ++m) {
            SCOPED_TRACE(testing::Message() << "move " << m);
            const QImage &drawn = frames[0][m];
            const QImage &opengl = frames[1][m];
            ASSERT_EQ(drawn.size(), opengl.size());
            const QSize size = drawn.size();
            // The indicator's strip across the middle of the long side.
            const int middle = (c.vertical ? size.height() : size.width()) / 2;
            const int strip = int(12 * vulkan.widget->devicePixelRatio());
            int far = 0;
            int lit = 0;
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    if (std::abs((c.vertical ? y : x) - middle) <= strip)
                        continue;
                    const QRgb p = drawn.pixel(x, y);
                    lit += !test::isBlack(QColor(p));
                    const QRgb q = opengl.pixel(x, y);
                    far += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                     std::abs(qBlue(p) - qBlue(q))})
                           > 16;
                }
            }
            EXPECT_EQ(far, 0);
            EXPECT_GT(lit, size.width() * size.height() / 10); // the waveform shows
        }
    }
}

TEST(VulkanWaveform, APausedDecksChangeOfLoopSlicerColoursOrSlipViewShowsAtTheNextFrame)
{
    // The tiles cover the view: the change itself must draw them again.
    struct Case
    {
        const char *name;
        void (*change)(WaveformDisplay &display);
    };
    const Case cases[] = {
        {"a loop set", [](WaveformDisplay &d) { d.setLoopRegions(0.49, 0.02, 0, 0); }},
        {"the slicer on", [](WaveformDisplay &d) { d.setLoopRegions(0.4825, 0.01, 0.4725, 0.005); }},
        {"other colours",
         [](WaveformDisplay &d) {
             QMatrix4x4 swapped(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
             d.setColorMatrix(swapped);
         }},
        {"the slip view shown", [](WaveformDisplay &d) { d.setSlipVisible(true); }},
    };
    VulkanRig vulkan;
    test::RendererRig<GLWaveformWidget> gl;
    ASSERT_TRUE(vulkan.load(test::bassAndHats()));
    ASSERT_TRUE(gl.load(test::bassAndHats()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (WaveformDisplay *display : {&vulkan.display, &gl.display}) {
            display->setLoopRegions(0, 0, 0, 0);
            display->setColorMatrix(QMatrix4x4());
            display->setSlipVisible(false);
            display->setPlayPosition(0.5, 10.0, 0.47);
        }
        vulkan.frame();
        // A step on within the tiles: none is drawn again for the next frames.
        for (WaveformDisplay *display : {&vulkan.display, &gl.display})
            display->setPlayPosition(0.5002, 10.0, 0.4702);
        vulkan.frame();
        vulkan.frame();
        for (WaveformDisplay *display : {&vulkan.display, &gl.display})
            c.change(*display);
        const Difference difference = differenceOf(vulkan.frame(), gl.frame());
        EXPECT_LE(difference.mean, 2.0);
        EXPECT_LE(difference.farShare, 0.01);
    }
}

TEST(VulkanWaveform, LaysTheMainWindowsVeilOverItself)
{
    VulkanRig rig;
    test::expectTheVeilOverTheWholeFrame(rig);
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

TEST(VulkanWaveform, WithoutTheBeatGridsShaderTheRendererSaysSoAndDrawsTheRest)
{
    QTemporaryDir shaders;
    QDirIterator files(QStringLiteral(":/shaders/res/shaders"));
    while (files.hasNext()) {
        const QString file = files.next();
        if (!file.endsWith(QStringLiteral("beatgrid.spv")))
            ASSERT_TRUE(QFile::copy(file, shaders.filePath(files.fileName())));
    }
    VulkanWidget::setShaderFolder(shaders.path() + '/');
    {
        VulkanRig rig;
        ASSERT_TRUE(rig.load(test::bassAndHats()));
        rig.display.setPlayPosition(0.3, 10.0, 0.0);
        test::expectBassAndHatsWaveform(rig.frame());
        EXPECT_FALSE(rig.log.lines(QtWarningMsg).filter(QStringLiteral("beatgrid.spv")).isEmpty());
    }
    VulkanWidget::setShaderFolder(QStringLiteral(":/shaders/res/shaders/"));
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

TEST(VulkanWaveform, APlayingDecksSwapChainMadeAgainForAnotherSizeDrawsTheSameFrameAtTheHeldPosition)
{
    VulkanRig rig(QSize(600, 100), 3);
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    VulkanWindow *window = rig.widget->vulkanWindow();
    window->setAnimating(true);
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    // Going back anchors the picture at the reported position.
    rig.display.setPlayPosition(0.28, 10.0, 0.0);
    const QImage before = rig.frame();
    for (const QSize size : {QSize(300, 80), QSize(900, 140), QSize(600, 100)}) {
        rig.widget->resize(size);
        EXPECT_EQ(rig.frame().size(), size * rig.widget->devicePixelRatio());
    }
    const QImage after = rig.frame();
    window->setAnimating(false);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(differenceOf(after, before).mean, 0.0);
}

// Makes a rig's window lose its tiles while its deck plays on: its swap chain
// made again for other sizes and back, or its device lost and made again;
// the window is first of size, its view vertical or not at a tempo ratio.
struct Remaking
{
    const char *name;
    QSize size;
    std::vector<QSize> sizes;
    bool deviceLost;
    bool vertical = false;
    double tempoRatio = 1.0;
};

TEST(VulkanWaveform, AWindowMadeAgainWhileItsDeckPlaysOnDrawsTheFrameOfOneNeverMadeAgain)
{
    const Remaking remakings[] = {
        {"resized while the position runs on", {600, 100}, {{300, 80}, {900, 140}, {450, 120}, {600, 100}}, false},
        {"the device lost while the position runs on", {600, 100}, {{600, 100}, {600, 100}}, true},
        {"resized, vertical, at half the tempo", {100, 600}, {{80, 300}, {140, 900}, {100, 600}}, false, true, 0.5},
        {"the device lost, at a tempo ratio of 1.3", {600, 100}, {{600, 100}}, true, false, 1.3},
    };
    for (const Remaking &remaking : remakings) {
        SCOPED_TRACE(remaking.name);
        // Two playing decks fed alike; only the second window is made again.
        VulkanRig kept(remaking.size, 2);
        VulkanRig remade(remaking.size, 3);
        for (VulkanRig *rig : {&kept, &remade}) {
            ASSERT_TRUE(rig->load(test::bassAndHats()));
            rig->display.setVertical(remaking.vertical);
            rig->display.setZoom(remaking.tempoRatio);
            rig->display.setBeatGrid(0.01, 0.02);
            rig->display.setLoopRegions(0.29, 0.02, 0, 0);
            rig->widget->vulkanWindow()->setAnimating(true);
            rig->display.setPlayPosition(0.3, 10.0, 0.0);
            rig->frame();
        }
        // A pixel of the view in track fractions: the steps are not whole pixels.
        const WaveformFrame geometry = kept.display.frame(QSizeF(remaking.size), 1);
        const double pixel = geometry.fractionAt(1, 0.3) - geometry.fractionAt(0, 0.3);
        ASSERT_GT(pixel, 0);
        double position = 0.3;
        for (const QSize size : remaking.sizes) {
            position += 31.37 * pixel;
            for (VulkanRig *rig : {&kept, &remade})
                rig->display.setPlayPosition(position, 10.0, 0.0);
            VulkanWindow *window = remade.widget->vulkanWindow();
            if (remaking.deviceLost) {
                remade.widget->hide();
                window->destroy();
                remade.widget->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
                ASSERT_TRUE(test::waitFor([window] { return window->isValid(); }));
            } else {
                remade.widget->resize(size);
            }
            EXPECT_EQ(remade.frame().size(), size * remade.widget->devicePixelRatio());
            kept.frame();
        }
        // Both back at one place the tiles of both still cover.
        position -= 90.61 * pixel;
        for (VulkanRig *rig : {&kept, &remade})
            rig->display.setPlayPosition(position, 10.0, 0.0);
        const QImage expected = kept.frame();
        const QImage drawn = remade.frame();
        for (VulkanRig *rig : {&kept, &remade})
            rig->widget->vulkanWindow()->setAnimating(false);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_EQ(differenceOf(drawn, expected).mean, 0.0);
    }
}

TEST(VulkanWaveform, ChangedRowsReachTheTexturesOnceAtTheNextFrameAndNothingElse)
{
    VulkanRig rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    rig.frame();
    VulkanWindow *window = rig.widget->vulkanWindow();
    // Every row of both textures changed (as for a new device): all of them in one frame, once.
    rig.display.reader()->textures().markAllChanged();
    window->renderFrame();
    EXPECT_EQ(window->lastUploadBytes(), waveform::kBufferBytes);
    window->renderFrame();
    EXPECT_EQ(window->lastUploadBytes(), 0);
}

TEST(VulkanWaveform, AFrameWithNothingNewAndTheNextBeatCopyNothingToTheDevice)
{
    const auto prepare = [](VulkanRig &rig) { rig.display.setBeatGrid(0.01, 0.02); };
    // Where the counter lies in a frame of the rig's window.
    const auto counterOf = [](VulkanRig &rig, const QImage &frame) {
        VulkanWindow *window = rig.widget->vulkanWindow();
        const qreal ratio = window->devicePixelRatio();
        const QRectF box = barCounterBox(rig.display.frame(QSizeF(window->size()), ratio), rig.display);
        return frame.copy(QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect());
    };
    QImage nextBeat;
    {
        VulkanRig rig;
        ASSERT_TRUE(rig.load(test::bassAndHats()));
        prepare(rig);
        rig.display.setPlayPosition(0.3, 10.0, 0.0);
        rig.frame();
        VulkanWindow *window = rig.widget->vulkanWindow();
        const qint64 drawn = window->uploadedBytes();
        ASSERT_GT(drawn, 0);
        // The markers, labels, indicator and the counter's characters are on the device already.
        rig.frame();
        EXPECT_EQ(window->uploadedBytes(), drawn);
        // The next beat changes the counter's text ("4.3" to "4.4"), drawn from those characters.
        rig.display.setPlayPosition(0.32, 10.0, 0.0);
        nextBeat = counterOf(rig, rig.frame());
        EXPECT_EQ(window->uploadedBytes(), drawn);
    }
    // The counter changed in place shows as one drawn whole for that beat.
    VulkanRig rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    prepare(rig);
    rig.display.setPlayPosition(0.32, 10.0, 0.0);
    const QImage whole = counterOf(rig, rig.frame());
    ASSERT_EQ(whole.size(), nextBeat.size());
    EXPECT_EQ(differenceOf(whole, nextBeat).mean, 0.0);
}

// The box's cell stretched over the box and each character's cell at its
// place make the very pixels the painted counter has.
TEST(VulkanWaveform, TheBarCounterPutTogetherFromItsCharactersCellsIsTheOnePaintedWhole)
{
    struct Case
    {
        bool vertical;
        qreal ratio;
        double position;
    };
    // Before and after the first beat, bars of one and two digits, at pixel ratios 1, 1.5 and 2.
    for (const Case &c : {Case{false, 1, 0.3}, Case{false, 1, 0.0}, Case{true, 1, 0.01 - 1.5 * 0.02},
                          Case{true, 1, 0.01 + 60 * 0.02}, Case{false, 2, 0.3}, Case{false, 1.5, 0.0},
                          Case{true, 2, 0.3}}) {
        SCOPED_TRACE(QStringLiteral("vertical %1 ratio %2 position %3").arg(c.vertical).arg(c.ratio).arg(c.position)
                         .toStdString());
        WaveformDisplay display(QFont(QStringLiteral("Open Sans"), 15));
        display.setVertical(c.vertical);
        display.setBeatGrid(0.01, 0.02);
        display.setPlayPosition(c.position, 10.0, 0.0);
        const QSize size = c.vertical ? QSize(100, 600) : QSize(600, 100);
        const WaveformFrame frame = display.frame(QSizeF(size), c.ratio);
        SCOPED_TRACE(display.barBeatText().toStdString());
        ASSERT_FALSE(barCounterBox(frame, display).isEmpty());
        const QSize pixels = (QSizeF(size) * c.ratio).toSize();
        QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
        painted.fill(QColor(120, 80, 40));
        QImage composed = painted;
        painted.setDevicePixelRatio(c.ratio);
        {
            QPainter painter(&painted);
            paintBarCounter(painter, frame, display);
        }
        const CounterGlyphs glyphs(frame, display);
        ASSERT_TRUE(glyphs.matches(frame, display));
        const auto cellOf = [&](int j) {
            return glyphs.atlas().copy(QRect(QPoint(j * glyphs.cell().width(), 0), glyphs.cell()));
        };
        {
            QPainter painter(&composed);
            painter.drawImage(CounterGlyphs::boxPixels(frame, display), cellOf(glyphs.boxCell()));
            for (const CounterGlyphs::Place &place : glyphs.places(frame, display))
                painter.drawImage(place.topLeft, cellOf(place.cell));
        }
        EXPECT_EQ(differenceOf(painted, composed).mean, 0.0);
    }
}

TEST(VulkanWaveform, AfterItsDeviceWentAndWasMadeAgainTheFrameIsTheOneBefore)
{
    VulkanRig rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setBeatGrid(0.01, 0.02);
    rig.display.setLoopRegions(0.29, 0.02, 0, 0);
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    const QImage before = rig.frame();
    // As when the device is lost: the window lets go of the device and all
    // made on it, and makes them again when it shows.
    VulkanWindow *window = rig.widget->vulkanWindow();
    rig.widget->hide();
    window->destroy();
    rig.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(test::waitFor([window] { return window->isValid(); }));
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
