#pragma once

// A deck with a track open whose renderer the test thread pulls block by
// block, as the deck's stream procedure does on the audio thread; no engine
// and no outputs. Its reports are recorded.

#include "tests/dbase/cached_track.h"
#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/bass_stream.h"
#include "audio/deck/scratcher.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bass.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QVariant>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio::test {

constexpr int kTrackRate = 44100;

// Frame f of a marked track carries markAt(f) on the left (negated on the
// right), so a rendered frame tells which source frame it is.
inline float markAt(qint64 frame)
{
    return float(frame + 1) / float(1 << 21);
}

inline qint64 markedFrame(float sample)
{
    return qint64(std::lround(double(sample) * (1 << 21))) - 1;
}

inline dj::test::AudioBuffer markedTrack(qint64 frames)
{
    dj::test::AudioBuffer buffer;
    buffer.samples.resize(int(2 * frames));
    for (qint64 f = 0; f < frames; ++f) {
        buffer.samples[int(2 * f)] = markAt(f);
        buffer.samples[int(2 * f + 1)] = -markAt(f);
    }
    return buffer;
}

struct Report
{
    AUDIOEnum code;
    int channel;
    QVariant value;
};

// D: the deck class, or a test's subclass of it.
template <typename D = BassStream>
class TrackDeck
{
public:
    explicit TrackDeck(int number = 1, TempoClock *clock = nullptr)
    {
        if (!BASS_Init(0, kTrackRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        deck = std::make_unique<D>(number, nullptr, clock, nullptr, &m_owner);
        QObject::connect(deck.get(), &BassStream::stream_property_changed,
                         [this](AUDIOEnum code, int channel, QVariant value) {
                             reports.push_back({code, channel, value});
                         });
    }

    // Opens the track (a few seconds: the ring holds it whole), with the
    // library's record when one is given, and waits until it is decoded.
    bool load(const dj::test::AudioBuffer &buffer, AUDIOTrackInfo info = {})
    {
        const QString path = m_home.path(QStringLiteral("track%1.wav").arg(++m_tracks));
        if (!dj::test::writeWav(path, buffer, dj::test::WavFormat::Float32))
            return false;
        info.media.path = path;
        dj::test::cacheLibraryTrack(info);
        bool opened = false;
        deck->OpenStream(path, [&opened](bool success) { opened = success; }, true, false, true);
        const qint64 length = buffer.frames();
        // A rate without a stretcher at hand opens once one is built.
        if (!dj::test::waitFor([&] { return opened; })
            || !dj::test::waitFor([&] { return ring().framesBufferedAhead() >= length; }))
            return false;
        deck->setOutputsReady(true);
        return true;
    }

    Scratcher &renderer() { return *deck->scratcherProxy().renderer(ScratcherProxy::kTrackSet); }
    BassCircularBuffer &ring() { return *deck->scratcherProxy().ring(ScratcherProxy::kTrackSet); }

    // Pulls frames of audio from the renderer, then hands what the audio
    // thread noted (fired events, beats) to the deck.
    std::vector<float> render(qint64 frames)
    {
        std::vector<float> out(size_t(2 * frames), 0.0f);
        const qint64 bytes = 8 * frames;
        for (qint64 done = 0; done < bytes;) {
            const qint64 chunk = std::min<qint64>(bytes - done, 8 * 512);
            const qint64 written = renderer().process(ring(), out.data() + done / 4, uint32_t(chunk));
            if (written <= 0)
                break;
            done += written;
        }
        renderer().deliverPendingNotifications();
        return out;
    }

    // The values reported under code, in order.
    std::vector<QVariant> reported(AUDIOEnum code) const
    {
        std::vector<QVariant> values;
        for (const Report &r : reports) {
            if (r.code == code)
                values.push_back(r.value);
        }
        return values;
    }

private:
    // Before the deck: its parent outlives it.
    dj::test::TempHome m_home;
    QObject m_owner;
    int m_tracks = 0;

public:
    std::unique_ptr<D> deck;
    std::vector<Report> reports;
};

} // namespace dj::audio::test
