#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"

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

TEST(GLWaveform, ShowsTwoPlayingDecksWithTheirBeatsCuesAndLoops)
{
    test::shootDecks("QUAVEX_WAVEFORM_PNG", QStringLiteral(QUAVEX_WAVEFORM_DEFAULT_PNG));
}

} // namespace
} // namespace dj::view
