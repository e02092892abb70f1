#pragma once

// Two decks playing generated dance tracks, each with its beat grid, cues,
// a loop (and on one a slicer), shown by two deck waveform views on the tests'
// hub and fake engine; saved as a picture for a person to look at.

#include "audio/analysis/waveform_overview.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/screen_shot.h"
#include "tests/view/skin_harness.h"
#include "tests/view/waveform/waveform_rig.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/waveform_display.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dj::test {

struct SceneDeck
{
    int deck;
    double bpm;
    double firstBeat;
    double position; // seconds, where the deck plays
    double loopStart;
    double loopBeats;
    bool slicer;
};

inline QByteArray overviewOf(const AudioBuffer &audio)
{
    audio::WaveformOverview overview(audio.frames(), audio.sampleRate, audio.channels);
    overview.addFrames(audio.samples.constData(), audio.frames());
    return overview.bytes();
}

class DecksScene
{
public:
    // instance: the views draw with Vulkan on it, else with OpenGL.
    explicit DecksScene(const std::vector<int> &decks = {1, 2}, QVulkanInstance *instance = nullptr)
    {
        m_window.resize(1280, 180 * int(decks.size()));
        m_window.setStyleSheet(QStringLiteral("background: #151515"));
        auto *layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->setSpacing(4);
        for (int deck : decks) {
            auto *view = new view::rhythm_view(
                &m_window,
                QStringLiteral("misc/d2_track_rhythm;%1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;").arg(deck),
                instance);
            view->connect_to_view(&m_harness.hub);
            layout->addWidget(view);
            m_views.push_back(view);
        }
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Loads and plays a generated track on a deck, and waits until its waveform is decoded.
    void play(const SceneDeck &d)
    {
        DrumPattern pattern;
        pattern.bpm = d.bpm;
        pattern.firstBeatSeconds = d.firstBeat;
        pattern.seconds = 60.0;
        pattern.bassGain = 0.35f;
        pattern.introBeats = 8;
        pattern.accentDownbeats = true;
        pattern.seed = quint32(d.deck);
        const AudioBuffer audio = makeDrumPattern(pattern);
        const QString path = writeTrack(m_folder, QStringLiteral("deck%1").arg(d.deck), audio, WavFormat::Pcm16);
        view::rhythm_view *view = m_views[size_t(d.deck - 1)];
        ReaderRecorder decoded(*view->display()->reader(), false);

        m_harness.property(AUDIO_TRACK_OPENED, d.deck, path);
        AUDIOLength length;
        length.length = pattern.seconds;
        m_harness.property(AUDIO_LENGTH, d.deck, length);
        AudioMediaInfo media;
        media.waveform = overviewOf(audio);
        m_harness.property(AUDIO_MEDIA_INFO, d.deck, media);
        AUDIOBPMResults beats;
        beats.bpm = d.bpm;
        beats.firstBeat = d.firstBeat;
        beats.beats = {BeatRecord{d.firstBeat, d.firstBeat, 1.0f}};
        m_harness.property(AUDIO_BPM_RESULTS, d.deck, beats);
        const double beat = 60.0 / d.bpm;
        const int types[] = {0, 4, 2, 7};
        for (int number = 0; number <= 3; ++number) {
            AudioCue cue;
            cue.number = number;
            cue.position = d.position + (number - 1.5) * 2 * beat;
            cue.type = types[number];
            m_harness.property(AUDIO_CUE, d.deck, cue);
        }
        if (d.slicer) {
            AUDIOLoop slicer;
            slicer.start = d.loopStart;
            slicer.length = beat;
            m_harness.property(AUDIO_SLICER_LOOP, d.deck, slicer);
            AUDIOSlicer slices;
            slices.slices = {3, 4};
            m_harness.property(AUDIO_SLICER, d.deck, slices);
        } else {
            AUDIOLoop loop;
            loop.start = d.loopStart;
            loop.length = d.loopBeats * beat;
            loop.beats = d.loopBeats;
            m_harness.property(AUDIO_LOOP, d.deck, loop);
        }
        m_harness.property(AUDIO_PLAY_STATE, d.deck, 0);
        m_harness.engine.setDeckPosition(d.deck, d.position);
        EXPECT_TRUE(decoded.waitUntilSettled(0));
    }

    // The window as it shows once both views have drawn their waveforms (on a
    // busy machine that takes some display ticks).
    QImage shot()
    {
        QImage image;
        bool drawn = false;
        waitFor([&] {
            // waitFor asks once more after the last try: the picture that passed stays.
            if (drawn)
                return true;
            m_harness.tick();
            QTest::qWait(50);
            image = screenShot(m_window).convertToFormat(QImage::Format_RGB32);
            drawn = std::all_of(m_views.begin(), m_views.end(),
                                [&](const view::rhythm_view *view) { return bandIsColoured(image, view); });
            return drawn;
        });
        return image;
    }

    // Fails unless each view's waveform band shows colour across its width.
    void expectColouredBands(const QImage &shot) const
    {
        for (const view::rhythm_view *view : m_views)
            EXPECT_TRUE(bandIsColoured(shot, view)) << "deck " << view->deck();
    }

private:
    // Colour in the middle half of the view's waveform band in at least three
    // quarters of the columns sampled across its width.
    static bool bandIsColoured(const QImage &shot, const view::rhythm_view *view)
    {
        const QRect r = view->renderer()->geometry().translated(view->pos());
        int coloured = 0;
        int samples = 0;
        for (int x = r.left() + 5; x < r.right(); x += 16) {
            ++samples;
            for (int y = r.top() + r.height() / 4; y < r.bottom() - r.height() / 4; ++y) {
                const QColor c = shot.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60) {
                    ++coloured;
                    break;
                }
            }
        }
        return coloured > samples * 3 / 4;
    }

    QTemporaryDir m_folder;
    SkinHarness m_harness;
    QWidget m_window;
    std::vector<view::rhythm_view *> m_views;
};

// The scene of two decks (four with an instance: drawn with Vulkan on it),
// saved to the file named by the variable, else to fallback.
inline void shootDecks(const char *variable, const QString &fallback, QVulkanInstance *instance = nullptr)
{
    DecksScene scene(instance ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 2}, instance);
    // Deck 1 just past its intro's start, the tint before the track at the left; deck 2 in a slicer.
    scene.play({1, 124.0, 1.2, 2.6, 3.135, 4.0, false});
    scene.play({2, 128.0, 0.4, 31.0, 30.3, 4.0, true});
    if (instance) {
        scene.play({3, 120.0, 0.8, 12.0, 11.5, 2.0, false});
        scene.play({4, 132.0, 0.2, 45.0, 44.6, 8.0, false});
    }
    const QImage shot = scene.shot();
    const QString path = qEnvironmentVariable(variable, fallback);
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    scene.expectColouredBands(shot);
}

} // namespace dj::test
