#pragma once

// Drives the engine's action dispatcher from a test and records what the
// engine reports, as it reports it (before the property cache), in order.

#include "tests/dbase/cached_track.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/engine/bass_control.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bass.h"
#include "tests/audio/support/no_sound_clock.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::audio::test {

struct EngineReport
{
    AUDIOEnum code;
    int channel;
    QVariant value;
};

struct EngineError
{
    int signalCode;
    int channel;
    UIDJError record;
};

// Runs fn in the engine thread and returns when it is done.
inline void onEngine(BassControl *engine, const std::function<void()> &fn)
{
    dj::test::runInThreadOf(engine, fn);
}

// Runs one monitor tick now, in the engine thread, and takes here what it
// sent: everything reported before it has been flushed.
inline void runMonitorTick(BassControl *engine)
{
    onEngine(engine, [engine] { engine->onMonitorTimer(); });
    QCoreApplication::processEvents();
}

// Runs one action in the engine thread, as a queued call of a view would,
// and returns once it has run.
inline void dispatch(BassControl *engine, UIActionEnum action, int channel, const control_value &value = {})
{
    onEngine(engine, [&] { engine->received_ui_action(action, channel, value); });
}

// A value of a button press (or its release) carrying a number.
inline control_value buttonValue(bool pressed, double number = 0.0, ControlValueKind kind = CV_SET)
{
    control_value value;
    value.kind = kind;
    value.value = number;
    value.hasValue = true;
    value.pressed = pressed;
    return value;
}

// The engine's property reports and errors, recorded in the engine thread as
// they are made: what an action reports is here when dispatch returns. Let it
// outlive the engine.
class EngineRecorder
{
public:
    explicit EngineRecorder(BassControl *engine)
    {
        QObject::connect(engine, &BassControl::send_audio_property_changed, &m_context,
                         [this](AUDIOEnum code, int channel, QVariant value) { record(code, channel, value); },
                         Qt::DirectConnection);
        QObject::connect(
            engine, &BassControl::send_error, &m_context,
            [this](DJErrorEnum code, int channel, QVariant value) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_errors.push_back({int(code), channel, value.value<UIDJError>()});
            },
            Qt::DirectConnection);
    }

    // A deck's own reports, before the engine's property road sorts them.
    explicit EngineRecorder(BassStream *deck)
    {
        QObject::connect(deck, &BassStream::stream_property_changed, &m_context,
                         [this](AUDIOEnum code, int channel, QVariant value) { record(code, channel, value); },
                         Qt::DirectConnection);
    }

    QVector<EngineReport> reports() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<EngineReport>(m_reports.begin(), m_reports.end());
    }

    QVector<EngineReport> of(AUDIOEnum code) const
    {
        QVector<EngineReport> found;
        for (const EngineReport &report : reports()) {
            if (report.code == code)
                found.append(report);
        }
        return found;
    }

    // The channels of the reports of a code, in order.
    QVector<int> channelsOf(AUDIOEnum code) const
    {
        QVector<int> channels;
        for (const EngineReport &report : of(code))
            channels.append(report.channel);
        return channels;
    }

    QVector<EngineError> errors() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<EngineError>(m_errors.begin(), m_errors.end());
    }

    bool waitFor(AUDIOEnum code, int count = 1) const
    {
        return dj::test::waitFor([&] { return of(code).size() >= count; });
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
        m_errors.clear();
    }

private:
    void record(AUDIOEnum code, int channel, const QVariant &value)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({code, channel, value});
    }

    // Plain vectors: copies handed to the test thread share no storage with
    // what the engine thread appends to.
    mutable std::mutex m_mutex;
    std::vector<EngineReport> m_reports;
    std::vector<EngineError> m_errors;
    // Declared last, so its connections go first.
    QObject m_context;
};

// The engine with its master output on the no-sound device, which plays in
// real time, and tracks generated for its decks.
class EngineWithTracks : public ::testing::Test
{
protected:
    static constexpr double kBpm = 120.0;
    static constexpr double kBeat = 60.0 / kBpm;

    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        engine = BassControl::instance();
        recorder = std::make_unique<EngineRecorder>(engine);
        m_clock = std::make_unique<NoSoundClock>(engine);
        ASSERT_TRUE(m_clock->running());
        recorder->clear();
    }

    void TearDown() override
    {
        if (m_clock)
            m_clock->release();
        onEngine(engine, [&] { engine->CloseMixers(); });
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    // Stops the device's clock (see NoSoundClock::hold): from then on the
    // decks play only what playOn pulls, however long the machine makes the
    // test wait in between.
    void holdClock() { m_clock->hold(); }

    // Pulls frames of the master mix (interleaved stereo) from the held clock.
    std::vector<float> pullMaster(int frames) { return m_clock->pull(frames); }
    // One block of the master mix into out, on the calling thread, with
    // nothing else around it (no wait for decoders, no allocation).
    bool pullMasterBlock(float *out, int frames)
    {
        const DWORD bytes = DWORD(frames) * 2 * sizeof(float);
        return m_clock->device()->pullDeviceMixer(out, bytes) == bytes;
    }

    // Lets the master output render at least this much more audio: pulled
    // from a held clock, or waited for while the clock runs.
    void playOn(double seconds)
    {
        if (m_clock->held())
            m_clock->pull(int(std::ceil(seconds * 44100)));
        else
            ASSERT_TRUE(m_clock->waitForSeconds(seconds));
    }

    // A sine track of seconds whose library record holds a beat grid at bpm
    // from 0 s and no loudness.
    QString track(const QString &name, double seconds = 20.0, double frequency = 440.0, double bpm = kBpm)
    {
        const QString path = home.dataFolder() + QLatin1Char('/') + name;
        if (!dj::test::writeWav(path, dj::test::makeSine(frequency, seconds, 44100), dj::test::WavFormat::Float32))
            return {};
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.fileName = QFileInfo(path).fileName();
        info.media.sampleRate = 44100;
        info.beats.bpm = bpm;
        info.beats.firstBeat = 0.0;
        for (double t = 0.0; t < seconds; t += 60.0 / bpm)
            info.beats.beats.append(BeatRecord{t, bpm, 0.0f});
        info.analysed = true;
        info.loudness = -9999.0f; // unknown: no automatic gain
        dj::test::cacheLibraryTrack(info);
        return path;
    }

    // Loads the file into the deck through the load action and waits until it is open.
    bool load(int deck, const QString &path)
    {
        const int before = recorder->channelsOf(AUDIO_LOAD_DONE).count(deck);
        control_value value;
        value.kind = CV_STRING;
        value.text = path;
        dispatch(engine, UI_LOAD, deck, value);
        return dj::test::waitFor([&] { return recorder->channelsOf(AUDIO_LOAD_DONE).count(deck) > before; });
    }

    // Runs a question on the deck in the engine thread.
    template <typename Answer>
    auto ask(int deck, Answer answer)
    {
        decltype(answer(std::declval<BassStream &>())) result{};
        onEngine(engine, [&] { result = answer(*engine->getDeck(deck)); });
        return result;
    }

    // Runs a question on the engine in its thread.
    template <typename Answer>
    auto engineAsk(Answer answer)
    {
        decltype(answer()) result{};
        onEngine(engine, [&] { result = answer(); });
        return result;
    }

    // Where the deck, played from `from` seconds, reports its song-end alert
    // (the automix out point); -1 when it does not within the wait.
    double songEndAlertAt(int deck, double from)
    {
        std::atomic<double> alertedAt{-1.0};
        // Gone with this call, before the deck could report again.
        QObject context;
        BassStream *stream = engine->getDeck(deck);
        QObject::connect(
            stream, &BassStream::stream_property_changed, &context,
            [&](AUDIOEnum code, int, QVariant) {
                if (code == AUDIO_AUTOMIX_OUT_POINT && alertedAt < 0.0)
                    alertedAt = stream->getPlayPosition();
            },
            Qt::DirectConnection);
        onEngine(engine, [&] {
            stream->setPositionSeconds(from, false, true);
            stream->play(false);
        });
        dj::test::waitFor([&] { return alertedAt >= 0.0; });
        return alertedAt;
    }

    bool isPlaying(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isPlaying(); });
    }

    double position(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getPlayPosition(); });
    }

    dj::test::TempHome home;
    // Context of the test's own queued connections to the engine.
    QObject receiver;
    BassControl *engine = nullptr;
    // Outlives the engine.
    std::unique_ptr<EngineRecorder> recorder;

private:
    std::unique_ptr<NoSoundClock> m_clock;
};

} // namespace dj::audio::test
