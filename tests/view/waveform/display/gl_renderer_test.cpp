#include "tests/support/wait_for.h"
#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"
#include "view/waveform/rhythm_view.h"

namespace dj::view {
namespace {

TEST(GLWaveform, AContextCanBeMadeAndTheShadersBuild)
{
    ASSERT_TRUE(GLWaveformWidget::available());
    test::RendererRig<GLWaveformWidget> rig;
    rig.frame();
    EXPECT_FALSE(rig.widget.disabled());
}

TEST(GLWaveform, IsBlackUntilTheFirstUpdateThenShowsTheWaveform)
{
    test::expectBlackUntilTheFirstUpdateThenTheWaveform<GLWaveformWidget>();
}

TEST(GLWaveform, DrawsLoopsAndCueLabelsWhereThePositionsSay)
{
    test::expectLoopsAndCueLabelsWhereThePositionsSay<GLWaveformWidget>();
}

TEST(GLWaveform, UploadsTheRowsThatChangedSinceTheLastFrameInOneGo)
{
    test::RendererRig<GLWaveformWidget> rig;
    rig.frame();
    // Hidden, the widget draws only when grabbed: every update of the reader
    // until then reaches the textures with that one frame.
    rig.widget.hide();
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

TEST(GLWaveform, ShowsTwoPlayingDecksWithTheirBeatsCuesAndLoops)
{
    test::shootDecks("QUAVEX_WAVEFORM_PNG", QStringLiteral(QUAVEX_WAVEFORM_DEFAULT_PNG));
}

} // namespace
} // namespace dj::view
