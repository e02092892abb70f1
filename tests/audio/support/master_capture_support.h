#pragma once

// The whole engine with its master output on the no-sound device, tracks
// generated for its decks and loaded by the load action, and the master mix
// read by the test: once the device's clock is held, every block of the mix
// is pulled from the test thread, so a capture starts at a known frame.

#include "tests/dbase/cached_track.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/deck/bass_circular_buffer.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bass.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/audio/support/no_sound_clock.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace dj::audio::test {

// A beat grid for a track's library record.
struct BeatGrid
{
    double bpm = 0.0; // 0: no grid
    double firstBeat = 0.0;
};

class MasterCaptureEngine : public ::testing::Test
{
protected:
    static constexpr int kRate = 44100;
    static constexpr int kBlockFrames = NoSoundClock::kBlockFrames;

    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        engine = BassControl::instance();
        // Counted on the engine's thread as the reports are made.
        QObject::connect(
            engine, &BassControl::send_audio_property_changed, &m_context,
            [this](AUDIOEnum code, int channel, QVariant) {
                if (code == AUDIO_LOAD_DONE && channel >= 1 && channel <= int(m_loadsDone.size()))
                    m_loadsDone[size_t(channel - 1)].fetch_add(1);
            },
            Qt::DirectConnection);
        m_clock = std::make_unique<NoSoundClock>(engine, inputs);
        ASSERT_TRUE(m_clock->running());
        ASSERT_EQ(m_clock->device()->outputChannels(), 2);
    }

    void TearDown() override
    {
        if (m_clock)
            m_clock->release();
        onEngine(engine, [&] { engine->CloseMixers(); });
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    // Runs a question on the deck in the engine thread.
    template <typename Answer>
    auto ask(int deck, Answer answer)
    {
        decltype(answer(std::declval<BassStream &>())) result{};
        onEngine(engine, [&] { result = answer(*engine->getDeck(deck)); });
        return result;
    }

    // Writes the track as a float WAV with a library record of no known
    // loudness (so auto gain leaves it alone), the grid, if any, and the tags.
    QString writeTrack(const QString &name, const dj::test::AudioBuffer &buffer, BeatGrid grid = {},
                       const QString &title = QString(), const QString &artist = QString())
    {
        const QString path = home.dataFolder() + QLatin1Char('/') + name;
        if (!dj::test::writeWav(path, buffer, dj::test::WavFormat::Float32))
            return {};
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.fileName = QFileInfo(path).fileName();
        info.media.title = title;
        info.media.artist = artist;
        info.media.sampleRate = buffer.sampleRate;
        info.analysed = true;
        info.loudness = -9999.0f;
        if (grid.bpm > 0.0) {
            info.beats.bpm = grid.bpm;
            info.beats.firstBeat = grid.firstBeat;
            const double seconds = double(buffer.frames()) / buffer.sampleRate;
            for (double t = grid.firstBeat; t < seconds; t += 60.0 / grid.bpm)
                info.beats.beats.append(BeatRecord{t, grid.bpm, 0.0f});
        }
        dj::test::cacheLibraryTrack(info);
        return path;
    }

    // Loads the file into the deck by the load action and waits until the
    // deck has it open and the given frames from its play position decoded.
    // The frames are waited for only while the deck stands still: with the
    // clock running, a playing deck may be anywhere by the time its load is
    // done, however long that took, so a test that plays while it loads
    // holds the clock first.
    bool load(int deck, const QString &path, qint64 frames)
    {
        std::atomic<int> &done = m_loadsDone.at(size_t(deck - 1));
        const int before = done.load();
        control_value value;
        value.kind = CV_STRING;
        value.text = path;
        dispatch(engine, UI_LOAD, deck, value);
        return dj::test::waitFor([&] { return done.load() > before; })
               && dj::test::waitFor([&] {
                      return ask(deck, [](BassStream &d) {
                                 return d.scratcherProxy().ring(ScratcherProxy::kTrackSet)->framesBufferedAhead();
                             }) >= frames;
                  });
    }

    // Sets the deck's channel fader (0 to 100) and crossfader fade (0 to 1).
    void setLevels(int deck, float volume, float fade)
    {
        onEngine(engine, [&] {
            engine->getDeck(deck)->setVolume(volume);
            engine->getDeck(deck)->applyFade(fade);
        });
    }

    // Stops the device's clock (see NoSoundClock::hold); from then on only
    // pullMaster advances the output.
    void holdClock() { m_clock->hold(); }
    // Lets go of the held clock, as before the outputs close.
    void releaseClock() { m_clock->release(); }

    // Pulls frames of the master mix (interleaved stereo) from the held clock.
    std::vector<float> pullMaster(int frames) { return m_clock->pull(frames); }
    // The device whose mixer pullMaster pulls, for pulls into a buffer of the test's own.
    const QSharedPointer<AudioDevice> &masterDevice() const { return m_clock->device(); }

    dj::test::TempHome home;
    BassControl *engine = nullptr;
    // Routing elements of inputs opened with the master output (set before SetUp).
    std::vector<AudioElement> inputs;

private:
    std::unique_ptr<NoSoundClock> m_clock;
    // The loads each deck has reported done.
    std::array<std::atomic<int>, 4> m_loadsDone{};
    // Context of the test's connections to the engine.
    QObject m_context;
};

} // namespace dj::audio::test
