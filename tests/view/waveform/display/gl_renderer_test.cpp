#include "common/ui_actions.h"
#include "tests/support/wait_for.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"
#include "view/waveform/rhythm_view.h"

#include <QFile>
#include <QMimeData>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace dj::view {
namespace {

TEST(GLWaveform, AContextCanBeMadeAndTheShadersBuild)
{
    ASSERT_TRUE(GLWaveformWidget::available());
    test::RendererRig<GLWaveformWidget> rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.frame();
    EXPECT_FALSE(rig.widget.disabled());
}

// The shader programs alive in the window's context. Each one the driver
// built holds its memory (Mesa's software driver: megabytes), the painter's
// own included.
int programsIn(GLWaveformWindow &window)
{
    window.makeCurrent();
    QOpenGLFunctions *gl = window.context()->functions();
    int programs = 0;
    for (GLuint name = 1; name < 1024; ++name)
        programs += gl->glIsProgram(name) ? 1 : 0;
    window.doneCurrent();
    return programs;
}

TEST(GLWaveform, BuildsNoShaderUntilItsDeckHasATrackVeiledOrNot)
{
    test::RendererRig<GLWaveformWidget> rig;
    ASSERT_TRUE(test::isBlack(rig.frame().pixelColor(300, 50)));
    rig.display.setVeil(QColor(0, 0, 0, 200));
    ASSERT_TRUE(test::isBlack(rig.frame().pixelColor(300, 50)));
    rig.display.setVeil(Qt::transparent);
    EXPECT_EQ(programsIn(*rig.widget.glWindow()), 0);

    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    test::expectBassAndHatsWaveform(rig.frame());
    EXPECT_GE(programsIn(*rig.widget.glWindow()), 1);
}

TEST(GLWaveform, IsBlackUntilTheFirstUpdateThenShowsTheWaveform)
{
    test::expectBlackUntilTheFirstUpdateThenTheWaveform<GLWaveformWidget>();
}

TEST(GLWaveform, LaysTheMainWindowsVeilOverItself)
{
    test::RendererRig<GLWaveformWidget> rig;
    test::expectTheVeilOverTheWholeFrame(rig);
}

TEST(GLWaveform, DrawsLoopsAndCueLabelsWhereThePositionsSay)
{
    test::expectLoopsAndCueLabelsWhereThePositionsSay<GLWaveformWidget>();
}

// The largest difference of any channel between two frames of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(GLWaveform, DrawsTheSamePictureAsTheProcessor)
{
    const test::FrameCase cases[] = {
        {"horizontal", {600, 100}, false, false, 1.0, 0.3},
        {"vertical", {100, 600}, true, false, 1.0, 0.3},
        {"slip position beside the play position", {600, 100}, false, true, 1.0, 0.3},
        {"slip position, vertical", {100, 600}, true, true, 1.0, 0.3},
        {"zoomed by the tempo", {600, 100}, false, false, 0.73, 0.3},
        {"the track's start in the middle", {600, 100}, false, false, 1.3, 0.002},
        {"the track's end in the middle", {600, 100}, false, false, 1.0, 0.998},
    };
    // One track in both renderers, each case drawn by both.
    test::RendererRig<GLWaveformWidget> gl;
    test::RendererRig<PaintedWaveformWidget> painted;
    ASSERT_TRUE(gl.load(test::bassAndHats()));
    ASSERT_TRUE(painted.load(test::bassAndHats()));
    const auto frameOf = [](auto &rig, const test::FrameCase &c) {
        rig.widget.resize(c.size);
        rig.display.setVertical(c.vertical);
        rig.display.setZoom(c.tempoRatio);
        rig.display.setSlipVisible(c.slip);
        rig.display.setPlayPosition(c.position, 10.0, c.position + 0.03);
        return rig.frame();
    };
    for (const test::FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = frameOf(gl, c);
        const QImage expected = frameOf(painted, c);
        ASSERT_EQ(drawn.size(), expected.size());
        // Apart from rounding: the processor weighs the blur in 256ths.
        EXPECT_LE(largestDifference(drawn, expected), 4);
    }
}

// A frame whose columns are all computed is drawn from the window columns
// summed up: pixel for pixel what its pixels draw when each looks its three
// columns up itself, whatever the size, the passes, the zoom and the colours.
// The sums stay while the deck plays on.
TEST(GLWaveform, DrawsFromTheColumnsSummedUpTheSamePixelsAsFromTheColumnsLookedUp)
{
    const test::FrameCase cases[] = {
        {"horizontal", {600, 100}, false, false, 1.0, 0.3},
        {"a deck view's height", {1280, 70}, false, false, 1.0, 0.41},
        {"an odd size", {777, 69}, false, false, 1.0, 0.52},
        {"vertical", {100, 600}, true, false, 1.0, 0.3},
        {"slip position beside the play position", {600, 100}, false, true, 1.0, 0.3},
        {"slip position, vertical", {100, 600}, true, true, 1.0, 0.6},
        {"zoomed by the tempo", {900, 70}, false, false, 0.73, 0.35},
        {"slowed by the tempo", {900, 130}, false, false, 1.15, 0.5},
        {"the track's start in the middle", {600, 100}, false, false, 1.3, 0.002},
    };
    QMatrix4x4 tinted(0.9f, 0.3f, 0.1f, 0.05f, 0.2f, 0.7f, 0.2f, 0, 0.1f, 0.25f, 0.8f, 0.02f, 0, 0, 0, 1);
    test::DrumPattern pattern;
    pattern.seconds = 20.0;
    pattern.bassGain = 0.35f;
    pattern.introBeats = 4;
    pattern.accentDownbeats = true;
    test::RendererRig<GLWaveformWidget> rig;
    ASSERT_TRUE(rig.load(test::makeDrumPattern(pattern)));
    GLWaveformWindow *window = rig.widget.glWindow();
    for (const QMatrix4x4 &colours : {QMatrix4x4(), tinted}) {
        rig.display.setColorMatrix(colours);
        for (const test::FrameCase &c : cases) {
            SCOPED_TRACE(c.name);
            rig.widget.resize(c.size);
            rig.display.setVertical(c.vertical);
            rig.display.setZoom(c.tempoRatio);
            rig.display.setSlipVisible(c.slip);
            for (const double position : {c.position, c.position + 0.003}) {
                rig.display.setPlayPosition(position, 10.0, position + 0.04);
                window->setColumnSummaries(true);
                const qint64 summed = window->framesFromColumns();
                const qint64 summaries = window->summariesDrawn();
                const QImage fromSummaries = rig.frame();
                ASSERT_GT(window->framesFromColumns(), summed);
                if (position != c.position)
                    EXPECT_EQ(window->summariesDrawn(), summaries) << "summed up again for a frame further on";
                window->setColumnSummaries(false);
                const qint64 lookedUp = window->framesFromColumns();
                const QImage fromColumns = rig.frame();
                ASSERT_EQ(window->framesFromColumns(), lookedUp);
                ASSERT_EQ(fromSummaries.size(), fromColumns.size());
                EXPECT_EQ(largestDifference(fromSummaries, fromColumns), 0) << "at " << position;
            }
        }
    }
}

// A frame whose columns are all computed draws with the shader that leaves
// the overview out; one that shows columns not computed yet (here those past
// the track's end) with the one that shows the overview there.
TEST(GLWaveform, SamplesTheOverviewOnlyInFramesThatShowAColumnNotComputedYet)
{
    test::RendererRig<GLWaveformWidget> rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    GLWaveformWindow *window = rig.widget.glWindow();
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    rig.frame();
    const qint64 withOverview = window->framesWithOverview();
    rig.display.setPlayPosition(0.31, 10.0, 0.0);
    rig.frame();
    EXPECT_EQ(window->framesWithOverview(), withOverview);
    rig.display.setPlayPosition(0.998, 10.0, 0.0);
    rig.frame();
    EXPECT_GT(window->framesWithOverview(), withOverview);
}

TEST(GLWaveform, UploadsTheRowsThatChangedSinceTheLastFrameInOneGo)
{
    test::RendererRig<GLWaveformWidget> rig;
    // A window of no rows published: the window draws with its shaders (and
    // takes every row once) from its first frame on.
    const view::TextureBuffer nothing = view::newTextureBuffer();
    rig.display.reader()->textures().publish(nothing.get(), {}, {}, 0.0, 1.0);
    rig.frame();
    // Hidden, the widget draws only when grabbed: every update of the reader
    // until then reaches the textures with that one frame.
    rig.widget.hide();
    ASSERT_TRUE(test::waitFor([&rig] { return !rig.widget.glWindow()->isExposed(); }));
    rig.display.reader()->setWaveformScale(test::kScaleLevel0);
    ASSERT_TRUE(rig.load(test::makeSine(440.0, 10.0)));
    rig.display.setPlayPosition(0.1, 10.0, 0.0);
    rig.frame();
    // The 10 s track fills the amplitude rows it reaches; the band texture
    // was cleared for the new window, so all of it changed.
    const int framesPerRow = int(44100 * test::kScaleLevel0 * waveform::kTextureSide);
    const int amplitudeRows = (441000 + framesPerRow - 1) / framesPerRow;
    EXPECT_EQ(rig.widget.lastUploadBytes(), qint64(amplitudeRows + waveform::kTextureSide) * waveform::kRowBytes);
    // Nothing changed since: the next frame uploads nothing.
    rig.display.setPlayPosition(0.11, 10.0, 0.0);
    rig.frame();
    EXPECT_EQ(rig.widget.lastUploadBytes(), 0);
}

TEST(GLWaveform, CountsEveryTextureByteItCopiesOnceAndNothingForAFrameWithNothingNew)
{
    test::RendererRig<GLWaveformWidget> rig;
    ASSERT_TRUE(rig.load(test::bassAndHats()));
    rig.display.setBeatGrid(0.01, 0.02);
    rig.display.setPlayPosition(0.3, 10.0, 0.0);
    rig.frame();
    GLWaveformWindow *window = rig.widget.glWindow();
    const qint64 drawn = window->uploadedBytes();
    // The painter keeps the pictures and glyphs it uploaded.
    rig.frame();
    EXPECT_EQ(window->uploadedBytes(), drawn);
    // Every row of both textures, counted as copied, without anything else.
    rig.display.reader()->textures().markAllChanged();
    rig.frame();
    EXPECT_EQ(window->uploadedBytes() - drawn, qint64(waveform::kBufferBytes));
}

TEST(GLWaveform, StartedAfterAnotherRendererTookTheRowsDrawsThemAll)
{
    test::RendererRig<PaintedWaveformWidget> painted;
    ASSERT_TRUE(painted.load(test::bassAndHats()));
    painted.display.setPlayPosition(0.3, 10.0, 0.0);
    painted.frame();

    GLWaveformWidget gl(&painted.display, nullptr);
    gl.resize(painted.widget.size());
    gl.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gl));
    test::expectBassAndHatsWaveform(test::grabOf(gl).convertToFormat(QImage::Format_RGB32));
}

TEST(GLWaveform, ADeckViewDrawsOnTheProcessorUntilItHasShownAndTheGateIsOpenThenWithOpenGLInTheSamePlace)
{
    const auto drawsWithOpenGL = [](const rhythm_view &view) {
        return qobject_cast<GLWaveformWidget *>(view.renderer()) != nullptr;
    };
    const QString definition =
        QStringLiteral("misc/d2_track_rhythm;%1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "start held" : "start free");
        OpenGLStartGate::instance().setHeld(held);
        rhythm_view view(nullptr, definition.arg(1));
        view.resize(600, 120);
        auto *painted = qobject_cast<PaintedWaveformWidget *>(view.renderer());
        ASSERT_NE(painted, nullptr);
        bool firstPainted = false;
        QObject::connect(painted, &PaintedWaveformWidget::firstPainted, [&firstPainted] { firstPainted = true; });
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QRect placed = view.renderer()->geometry();
        if (held) {
            // Painted, and the events after it handled: still on the processor.
            ASSERT_TRUE(test::waitFor([&firstPainted] { return firstPainted; }));
            QCoreApplication::processEvents();
            EXPECT_FALSE(drawsWithOpenGL(view));
            OpenGLStartGate::instance().setHeld(false);
        }
        ASSERT_TRUE(test::waitFor([&] { return drawsWithOpenGL(view); }));
        EXPECT_TRUE(view.renderer()->isVisible());
        EXPECT_EQ(view.renderer()->geometry(), placed);
        EXPECT_TRUE(view.findChildren<PaintedWaveformWidget *>().isEmpty());
    }
}

// A widget that takes the wheel turns its children leave to it.
class WheelTaker : public QWidget
{
public:
    int turns = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        turns += event->angleDelta().y() / 120;
        event->accept();
    }
};

TEST(GLWaveform, OverTheOpenGLWindowTheDeckViewStillScratchesPassesTheWheelOnAndTakesDrops)
{
    test::SkinHarness harness;
    test::HubActions actions{harness.hub};
    OpenGLStartGate::instance().setHeld(false);
    WheelTaker panel;
    auto *view = new rhythm_view(
        &panel, QStringLiteral("misc/d2_track_rhythm;2;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;"));
    view->connect_to_view(&harness.hub);
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->addWidget(view);
    panel.resize(640, 160);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(test::waitFor([view] { return qobject_cast<GLWaveformWidget *>(view->renderer()) != nullptr; }));
    auto *gl = static_cast<GLWaveformWidget *>(view->renderer());
    QWindow *window = gl->glWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // A drag along the waveform scratches the deck: touch, two moves, release.
    QEnterEvent pointerIn(QPointF(200, 40), QPointF(200, 40), window->mapToGlobal(QPoint(200, 40)));
    QCoreApplication::sendEvent(window, &pointerIn);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 40));
    EXPECT_EQ(window->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(window, QPoint(190, 40));
    QTest::mouseMove(window, QPoint(195, 40));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(195, 40));
    ASSERT_EQ(actions.sent.size(), 4u);
    for (const test::HubAction &sent : actions.sent) {
        EXPECT_EQ(sent.action, UI_SCRATCH);
        EXPECT_EQ(sent.channel, 2);
    }
    EXPECT_TRUE(actions.sent[0].value.pressed);
    EXPECT_EQ(actions.sent[1].value.kind, CV_INCREMENT);
    EXPECT_EQ(actions.sent[2].value.kind, CV_DECREMENT);
    EXPECT_FALSE(actions.sent[3].value.pressed);
    // The pointer over the waveform shows the view's open hand, closed while it holds the deck.
    EXPECT_EQ(window->cursor().shape(), Qt::OpenHandCursor);

    // The wheel goes on to the panel, as the view does not take it.
    QWheelEvent wheel(QPointF(200, 40), window->mapToGlobal(QPoint(200, 40)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &wheel);
    EXPECT_EQ(panel.turns, 2);

    // A track dragged over the waveform loads into the view's deck.
    QTemporaryDir folder;
    const QString track = folder.filePath(QStringLiteral("track.wav"));
    QFile file(track);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    test::HubActions dropped;
    dropped.record(static_cast<dropzone_view *>(view), &dropzone_view::do_action);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(track)});
    const QPoint over = gl->mapTo(&panel, gl->rect().center());
    QDragEnterEvent enter(over, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.windowHandle(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(over, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.windowHandle(), &drop);
    ASSERT_EQ(dropped.sent.size(), 1u);
    EXPECT_EQ(dropped.sent[0].action, UI_LOAD);
    EXPECT_EQ(dropped.sent[0].channel, 2);
}

TEST(GLWaveform, ShowsTwoPlayingDecksWithTheirBeatsCuesAndLoops)
{
    test::shootDecks("QUAVEX_WAVEFORM_PNG", QStringLiteral(QUAVEX_WAVEFORM_DEFAULT_PNG));
}

} // namespace
} // namespace dj::view

