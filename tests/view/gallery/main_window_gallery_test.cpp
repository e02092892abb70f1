// The main window in each of its seven layouts at 1920 x 1080, with two decks
// playing as a fake engine reports them, saved as pictures for a person to
// look at.

#include "tests/view/gallery/gallery_window.h"
#include "tests/view/window/window_rig.h"
#include "view/skin/skin_definition.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

struct PlayingTrack
{
    int deck;
    const char *title;
    const char *artist;
    double bpm;
    int key;
    double duration;
    double position;
};

dj::AudioProp position(double value)
{
    dj::AudioProp prop;
    prop.position = value;
    return prop;
}

// What the engine has reported once two tracks play and the master meter moves.
void feedTwoPlayingDecks(dj::test::WindowRig &rig)
{
    const PlayingTrack tracks[] = {
        {1, "Night Drive (Extended Mix)", "The Gallery Band", 124.0, 5, 372.0, 140.0},
        {2, "Harbour Lights", "Mira Solen", 124.0, 8, 301.0, 62.5},
    };
    dj::AudioSongPos positions;
    for (const PlayingTrack &track : tracks) {
        const QString path = QStringLiteral("/music/%1.mp3").arg(track.deck);
        rig.property(dj::AUDIO_TRACK_OPENED, track.deck, path);
        dj::AUDIOBPMResults tempo;
        tempo.bpm = track.bpm;
        tempo.path = path;
        rig.property(dj::AUDIO_BPM_RESULTS, track.deck, tempo);
        rig.property(dj::AUDIO_MASTER_BPM, track.deck, track.bpm);
        dj::AUDIOKeyResults key;
        key.key = track.key;
        key.path = path;
        rig.property(dj::AUDIO_KEY_RESULTS, track.deck, key);
        dj::AudioMediaInfo media;
        media.owner = track.deck;
        media.path = path;
        media.title = QLatin1String(track.title);
        media.artist = QLatin1String(track.artist);
        media.duration = track.duration;
        media.bpm = float(track.bpm);
        media.keyResults.key = track.key;
        media.waveform = dj::test::trackOverview();
        rig.property(dj::AUDIO_MEDIA_INFO, track.deck, media);
        dj::AUDIOLength length;
        length.length = track.duration;
        length.name = path;
        rig.property(dj::AUDIO_LENGTH, track.deck, length);
        rig.property(dj::AUDIO_PLAY_STATE, track.deck, 0);
        rig.property(dj::AUDIO_DECK_VOLUME, track.deck, position(28000));
        positions.deckPositions[track.deck - 1] = track.position;
    }
    rig.property(dj::AUDIO_MASTER_DECK, 1, 1);
    rig.property(dj::AUDIO_CROSSFADER, 0, position(16383));
    rig.property(dj::AUDIO_MASTER_VOLUME, 0, position(24000));
    rig.engine.emitPositions(positions);
    dj::VisualsSource levels;
    levels.load = 0.2f;
    levels.battery = 0.8f;
    const float left[5] = {0.7f, 0.65f, 0.6f, 0.0f, 0.0f};
    const float right[5] = {0.72f, 0.6f, 0.66f, 0.0f, 0.0f};
    std::copy(std::begin(left), std::end(left), levels.left);
    std::copy(std::begin(right), std::end(right), levels.right);
    rig.engine.emitVisuals(levels);
}

} // namespace

TEST(MainWindowGallery, EveryLayoutAtFullHdWithTwoDecksPlaying)
{
    dj::view::installFontSubstitutes();
    dj::test::WindowRig rig;
    rig.window->setMinimumSize(0, 0);
    rig.window->setGeometry(0, 0, 1920, 1080);
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.settle();
    feedTwoPlayingDecks(rig);
    for (int index = 0; index < int(dj::view::layoutRows.size()); ++index) {
        SCOPED_TRACE(index);
        rig.selectLayout(index);
        // The layout box's own switch, as a click on it would make it.
        for (int tick = 0; tick < 4; ++tick) {
            rig.window->update_loop();
            QCoreApplication::processEvents();
        }
        const QImage shot = rig.window->grab().toImage();
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(1920, 1080));
        const QString path = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/main-window-%1.png").arg(index);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_FALSE(dj::test::Gallery::isOneColour(shot));
    }
}
