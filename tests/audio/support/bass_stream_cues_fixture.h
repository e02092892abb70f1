#pragma once

// A deck with a track opened through the library and the decoding ring, for
// the cue, loop and scratch tests. The deck lives on the test thread; render()
// pulls its channel block by block as the deck mixer does, so the audio that a
// cue jump or a loop produces can be read back. The track is a ramp: the
// sample of frame f tells f, so the output says which source frame plays.

#include "tests/dbase/cached_track.h"
#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/deck_open_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QVariant>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio::test_cues {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// The ramp's length: short enough for the ring to hold it whole.
constexpr qint64 kTrackFrames = 4 * kRate;
// A ramp sample step of one frame; the ramp stays below 1.0.
constexpr double kRampStep = 1.0 / double(1 << 20);
// The track's beat grid: 120 BPM from 0.5 s on (the grid needs only its first entry).
constexpr double kTrackBpm = 120.0;
constexpr double kFirstBeat = 0.5;

// The source frame an output sample came from.
inline qint64 frameOf(float sample)
{
    return qint64(std::llround(double(sample) / kRampStep));
}

using Report = test::DeckOpenHarness::Report;

class CueDeckTest : public ::testing::Test
{
protected:
    void SetUp() override { newDeck(); }

    void TearDown() override
    {
        m_harness.reset();
        app_settings::instance().current_deck_settings.set(deck_settings());
        settings_manager::save_and_close();
    }

    // A fresh deck 1 without a track, its reports recorded.
    void newDeck()
    {
        m_harness.reset();
        m_harness = std::make_unique<test::DeckOpenHarness>(1);
        deck = &m_harness->deck();
    }

    // Opens the ramp track with the library's beat grid, as the engine's load
    // does; a bpm of 0 leaves the deck without a tempo.
    void loadTrack(double bpm = kTrackBpm)
    {
        dj::test::AudioBuffer ramp;
        ramp.samples.resize(int(2 * kTrackFrames));
        for (qint64 f = 0; f < kTrackFrames; ++f)
            ramp.samples[int(2 * f)] = ramp.samples[int(2 * f + 1)] = float(double(f) * kRampStep);
        const QString path = home.path(QStringLiteral("ramp.wav"));
        ASSERT_TRUE(dj::test::writeWav(path, ramp, dj::test::WavFormat::Float32));
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.sampleRate = kRate;
        info.beats.bpm = bpm;
        info.beats.firstBeat = kFirstBeat;
        info.beats.beats.append(BeatRecord{kFirstBeat, bpm, 0.0f});
        info.analysed = true;
        dj::test::cacheLibraryTrack(info);
        ASSERT_EQ(m_harness->open(path), std::optional<bool>(true));
        BassCircularBuffer &ring = *deck->scratcherProxy().ring();
        ASSERT_TRUE(dj::test::waitFor([&] { return ring.framesBufferedAhead() >= kTrackFrames; }));
        // The library hands every track a tempo (90 without one) and the deck
        // refuses a tempo of 0, so a deck without a tempo is made here.
        if (bpm == 0.0)
            const_cast<AUDIOTrackInfo &>(deck->trackInfo()).beats.bpm = 0.0;
        m_harness->clear();
    }

    // The deck's output for the next frames.
    std::vector<float> render(qint64 frames)
    {
        const QVector<float> pulled = m_harness->pull((double(frames) + 0.5) / kRate, kRate);
        return std::vector<float>(pulled.cbegin(), pulled.cend());
    }

    Scratcher &renderer() { return *deck->scratcherProxy().renderer(); }

    void startPlaying()
    {
        deck->setOutputsReady(true);
        ASSERT_TRUE(deck->play(false));
    }

    // Puts a saved loop of the given beats into the deck's cue map, as opening a track does.
    void storeSavedLoop(int number, double seconds, float beats)
    {
        AudioCue cue;
        cue.number = number;
        cue.position = seconds;
        cue.frames = qint64(seconds * kRate);
        cue.loopLength = beats;
        deck->storeCue(cue);
    }

    const QVector<Report> &reports() const { return m_harness->reports(); }
    void clearReports() { m_harness->clear(); }

    QVector<Report> reportsOf(AUDIOEnum property) const
    {
        QVector<Report> found;
        for (const Report &report : reports()) {
            if (report.code == property)
                found.append(report);
        }
        return found;
    }

    static void setDeckSettings(int scratchSensitivity, bool cueReturn)
    {
        app_settings::instance().current_deck_settings.update([&](deck_settings &settings) {
            settings.scratch_sensitivity = scratchSensitivity;
            settings.lock_cue_on_scratch = cueReturn;
        });
    }

    dj::test::TempHome home;
    BassStream *deck = nullptr;

private:
    std::unique_ptr<test::DeckOpenHarness> m_harness;
};

} // namespace dj::audio::test_cues
