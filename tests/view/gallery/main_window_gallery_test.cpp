// The main window in each of its seven layouts at 1920 x 1080, with two decks
// playing generated drum tracks as a fake engine reports them, saved as
// pictures for a person to look at.

#include "platform/audio/bass.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/screen_shot.h"
#include "tests/view/gallery/gallery_window.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/rhythm_view.h"
#include "view/skin/skin_definition.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QPainter>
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
        {1, "Night Drive (Extended Mix)", "The Gallery Band", 124.0, 5, 40.0, 14.0},
        {2, "Harbour Lights", "Mira Solen", 124.0, 8, 40.0, 21.5},
    };
    dj::AudioSongPos positions;
    for (const PlayingTrack &track : tracks) {
        // A house pattern the waveform views read as the reader reads any track.
        dj::test::DrumPattern pattern;
        pattern.bpm = track.bpm;
        pattern.seconds = track.duration;
        pattern.bassGain = track.deck == 1 ? 0.5f : 0.3f;
        pattern.hatsPerBeat = track.deck == 1 ? 2 : 4;
        pattern.introBeats = track.deck == 1 ? 0 : 16;
        pattern.accentDownbeats = true;
        const QString path = rig.home.path(QStringLiteral("deck%1.wav").arg(track.deck));
        ASSERT_TRUE(dj::test::writeWav(path, dj::test::makeDrumPattern(pattern)));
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
        rig.engine.setDeckPosition(track.deck, track.position);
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

// The window as a person sees it. A window larger than the test's screen is
// grabbed from its widgets, which leaves out the waveforms' OpenGL windows:
// their own frames are painted in their places.
QImage windowPicture(dj::view::DJMainWindow &window)
{
    QImage shot = dj::test::screenShot(window);
    if (dj::test::shownByServer(window))
        return shot;
    QPainter painter(&shot);
    for (int deck = 1; deck <= 4; ++deck) {
        auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(window.waveform_view(deck)->renderer());
        if (!gl || !gl->isVisible())
            continue;
        const QImage frame = gl->renderFrame();
        if (!frame.isNull())
            painter.drawImage(QRect(gl->mapTo(&window, QPoint(0, 0)), gl->size()), frame);
    }
    return shot;
}

// The share of the pixels of an area of a picture that are not near black.
double litShare(const QImage &picture, const QRect &area)
{
    const qreal ratio = picture.devicePixelRatio();
    const QImage part = picture.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
    qint64 lit = 0;
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            const QColor colour = part.pixelColor(x, y);
            if (std::max({colour.red(), colour.green(), colour.blue()}) > 48)
                ++lit;
        }
    }
    return part.isNull() ? 0.0 : double(lit) / (double(part.width()) * part.height());
}

// The waveforms the layout shows of the two playing decks, in the picture:
// empty areas when their reader has not delivered yet (the position marker and
// the beat grid alone light only a few columns).
std::vector<double> playingWaveformShares(dj::view::DJMainWindow &window, const QImage &picture)
{
    std::vector<double> shares;
    for (int deck = 1; deck <= 2; ++deck) {
        const QWidget *renderer = window.waveform_view(deck)->renderer();
        if (renderer && renderer->isVisible())
            shares.push_back(litShare(picture, QRect(renderer->mapTo(&window, QPoint(0, 0)), renderer->size())));
    }
    return shares;
}

constexpr double kDrawnWaveformShare = 0.2;

// Takes pictures until the playing decks' waveforms show, ticking the display
// meanwhile: the waveform readers decode on their own threads, at their own pace.
QImage pictureOnceWaveformsShow(dj::test::WindowRig &rig)
{
    QImage shot;
    const bool shown = QTest::qWaitFor(
        [&] {
            rig.window->update_loop();
            shot = windowPicture(*rig.window);
            const std::vector<double> shares = playingWaveformShares(*rig.window, shot);
            return std::all_of(shares.cbegin(), shares.cend(),
                               [](double share) { return share >= kDrawnWaveformShare; });
        },
        30000);
    for (double share : playingWaveformShares(*rig.window, shot))
        EXPECT_GE(share, kDrawnWaveformShare) << "a playing deck's waveform stays black";
    EXPECT_TRUE(shown);
    return shot;
}

} // namespace

TEST(MainWindowGallery, EveryLayoutAtFullHdWithTwoDecksPlaying)
{
    dj::view::installFontSubstitutes();
    // The waveform readers' decoding streams belong to the no-sound device, as the engine opens it.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    dj::test::WindowRig rig;
    rig.window->setMinimumSize(0, 0);
    rig.window->setGeometry(0, 0, 1920, 1080);
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.settle();
    dj::test::fillLibrary(rig);
    feedTwoPlayingDecks(rig);
    for (int index = 0; index < int(dj::view::layoutRows.size()); ++index) {
        SCOPED_TRACE(index);
        rig.selectLayout(index);
        // The layout box's own switch, as a click on it would make it.
        for (int tick = 0; tick < 4; ++tick) {
            rig.window->update_loop();
            QCoreApplication::processEvents();
        }
        const QImage shot = pictureOnceWaveformsShow(rig);
        EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(1920, 1080));
        const QString path = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/main-window-%1.png").arg(index);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        EXPECT_FALSE(dj::test::Gallery::isOneColour(shot));
        dj::test::expectNoEmptyControl(*rig.window);
        // The grid editor's buttons show only in grid edit.
        rig.showGridEdit(true);
        // Every track deck shows it: decks 3 and 4 in the four-deck layouts.
        const dj::view::LayoutRow &row = dj::view::layoutRows[size_t(index)];
        const int shown = dj::test::expectSetFirstBeatShown(*rig.window);
        if (dj::test::layoutShowsGridEdit(index))
            EXPECT_EQ(shown, row.fourDecks && !row.samplers ? 4 : 2);
        dj::test::expectNoEmptyControl(*rig.window);
        rig.showGridEdit(false);
    }
    // The four-deck layout on each performance page, deck 1 with two hot cues
    // and a loop roll: the pages of decks 3 and 4 first show here.
    rig.selectLayout(3);
    dj::AudioCue cue;
    cue.name = QStringLiteral("Drop");
    for (int number : {1, 4}) {
        cue.number = number;
        rig.property(dj::AUDIO_CUE, 1, cue);
    }
    dj::AUDIOLoop roll;
    roll.beats = 0.5;
    roll.length = 1.0;
    rig.property(dj::AUDIO_LOOP, 1, roll);
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        for (int deck = 1; deck <= 4; ++deck)
            rig.property(dj::AUDIO_TRACK_TAB, deck, page);
        for (int tick = 0; tick < 4; ++tick) {
            rig.window->update_loop();
            QCoreApplication::processEvents();
        }
        const QImage shot = pictureOnceWaveformsShow(rig);
        const QString path = QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/main-window-page-%1.png").arg(page);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        dj::test::expectNoEmptyControl(*rig.window);
    }
}
