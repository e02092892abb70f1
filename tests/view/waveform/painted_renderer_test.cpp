#include "tests/view/waveform/decks_scene.h"
#include "tests/view/waveform/renderer_rig.h"

namespace dj::view {
namespace {

TEST(PaintedWaveform, IsBlackUntilTheFirstUpdateThenShowsTheWaveform)
{
    test::expectBlackUntilTheFirstUpdateThenTheWaveform<PaintedWaveformWidget>();
}

TEST(PaintedWaveform, DrawsLoopsAndCueLabelsWhereThePositionsSay)
{
    test::expectLoopsAndCueLabelsWhereThePositionsSay<PaintedWaveformWidget>();
}

TEST(PaintedWaveform, ShowsTwoPlayingDecksWithTheirBeatsCuesAndLoops)
{
    // Held, the views stay on the processor also where OpenGL could start.
    OpenGLStartGate::instance().setHeld(true);
    test::shootDecks("QUAVEX_WAVEFORM_PAINTED_PNG", QStringLiteral(QUAVEX_WAVEFORM_PAINTED_DEFAULT_PNG));
    OpenGLStartGate::instance().setHeld(false);
}

} // namespace
} // namespace dj::view
