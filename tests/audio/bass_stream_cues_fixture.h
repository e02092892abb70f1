#pragma once

// A deck whose track render set holds a decoded track, for the cue, loop and
// scratch tests. The deck lives on the test thread; render() pulls its
// renderer block by block as the deck's stream procedure does, so the audio
// that a cue jump or a loop produces can be read back. The track is a ramp:
// the sample of frame f tells f, so the output says which source frame plays.

#include "audio/bass_circular_buffer.h"
#include "audio/bass_stream.h"
#include "audio/scratcher.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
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

inline float rampAt(qint64 frame)
{
    return float(double(frame) * kRampStep);
}

// The source frame an output sample came from.
inline qint64 frameOf(float sample)
{
    return qint64(std::llround(double(sample) / kRampStep));
}

struct Report
{
    AUDIOEnum property;
    QVariant value;

    template <typename T>
    T payload() const
    {
        return value.value<T>();
    }
};

class CueDeckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        newDeck();
    }

    void TearDown() override
    {
        deck.reset();
        app_settings::instance().current_deck_settings.set(deck_settings());
        settings_manager::save_and_close();
    }

    // A fresh deck 1 without a track, its reports collected.
    void newDeck()
    {
        deck = std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &m_owner);
        reports.clear();
        QObject::connect(deck.get(), &BassStream::stream_property_changed,
                         [this](AUDIOEnum property, int, QVariant value) { reports.append({property, value}); });
    }

    // Opens the ramp track in the deck's track render set and readies the
    // renderer as opening a track does.
    void loadTrack()
    {
        test::AudioBuffer ramp;
        ramp.samples.resize(int(2 * kTrackFrames));
        for (qint64 f = 0; f < kTrackFrames; ++f)
            ramp.samples[int(2 * f)] = ramp.samples[int(2 * f + 1)] = rampAt(f);
        const QString path = home.path(QStringLiteral("ramp.wav"));
        ASSERT_TRUE(test::writeWav(path, ramp, test::WavFormat::Float32));
        BassCircularBuffer &ring = *deck->scratcherProxy().ring();
        ASSERT_TRUE(ring.open(path, false)) << ring.errorText().toStdString();
        ASSERT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() >= kTrackFrames; }));
        renderer().resetForTrack();
        renderer().setSampleRate(kRate);
        ASSERT_TRUE(renderer().initStretcher(2, kRate));
        renderer().seekTo(0.0, true);
    }

    // The renderer's output for the next frames, as the stream procedure pulls it.
    std::vector<float> render(qint64 frames)
    {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        BassCircularBuffer &ring = *deck->scratcherProxy().ring();
        for (qint64 done = 0; done < frames;) {
            const qint64 bytes = renderer().process(ring, out.data() + 2 * done, uint32_t(frames - done) * 8);
            if (bytes <= 0) {
                ADD_FAILURE() << "the renderer stalls";
                break;
            }
            done += bytes / 8;
        }
        return out;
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

    Scratcher &renderer() { return *deck->scratcherProxy().renderer(); }

    QVector<Report> reportsOf(AUDIOEnum property) const
    {
        QVector<Report> found;
        for (const Report &report : reports) {
            if (report.property == property)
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

    test::TempHome home;
    QObject m_owner;
    std::unique_ptr<BassStream> deck;
    QVector<Report> reports;
};

} // namespace dj::audio::test_cues
