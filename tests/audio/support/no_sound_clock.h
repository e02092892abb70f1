#pragma once

// The engine's master output on the no-sound device, whose clock thread pulls
// the master mix in real time, and the test's hold on that clock. A test that
// compares what the decks did over a stretch of time holds the clock and
// pulls the mix itself: however long the machine makes it wait for loads and
// answers, the decks play exactly what the test pulled.

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "platform/audio/bass.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QSharedPointer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace dj::audio::test {

class NoSoundClock
{
public:
    // The block the test pulls the master mix in, as a sound card would.
    static constexpr int kBlockFrames = 256;

    // Makes the no-sound device the engine's only output, its master, and
    // waits until its clock runs. `inputs`: routing elements of inputs that
    // come with it (a master input on a fake line input plays into the mix).
    explicit NoSoundClock(BassControl *engine, const std::vector<AudioElement> &inputs = {})
        : m_engine(engine),
          m_device(new AudioDevice(QStringLiteral("No sound"), QStringLiteral("No sound"), QString(),
                                   DeviceFamilyBass, -1, false))
    {
        AudioElement master;
        master.device = m_device;
        std::vector<AudioElement> routing = {master};
        routing.insert(routing.end(), inputs.begin(), inputs.end());
        dj::test::runInThreadOf(engine, [&] { engine->applyOutputsSettings(routing); });
        m_running = dj::test::waitFor([&] { return m_device->callbackCount() > 5; });
    }

    ~NoSoundClock() { release(); }

    NoSoundClock(const NoSoundClock &) = delete;
    NoSoundClock &operator=(const NoSoundClock &) = delete;

    // Whether the clock ran at the start.
    bool running() const { return m_running; }
    bool held() const { return m_held; }
    const QSharedPointer<AudioDevice> &device() const { return m_device; }

    // While the clock runs: waits until it has pulled this many more blocks.
    bool waitForBlocks(int blocks)
    {
        const int from = m_device->callbackCount();
        return dj::test::waitFor([&] { return m_device->callbackCount() >= from + blocks; });
    }

    // While the clock runs: waits until it has rendered at least this many
    // more seconds of audio.
    bool waitForSeconds(double seconds)
    {
        return waitForBlocks(int(std::ceil(seconds * 1000.0 / BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD))));
    }

    // Stops the clock from pulling the master mix, once a quarter second of
    // its blocks has carried whatever the test set before (level changes are
    // smoothed over a few hundred frames); from then on only pull() advances
    // the output.
    void hold()
    {
        ASSERT_FALSE(m_held);
        ASSERT_TRUE(waitForBlocks(50));
        ASSERT_TRUE(BASS_ChannelPause(m_device->outputStream()));
        // Waits for a pull in progress; a locked stream is never pulled.
        ASSERT_TRUE(BASS_ChannelLock(m_device->outputStream(), TRUE));
        m_held = true;
    }

    // Lets go of a held clock before the output closes.
    void release()
    {
        if (std::exchange(m_held, false))
            BASS_ChannelLock(m_device->outputStream(), FALSE);
    }

    // Pulls frames of the master mix (interleaved stereo) from the held
    // clock in blocks of kBlockFrames, each once the playing decks have
    // decoded what it reads.
    std::vector<float> pull(int frames)
    {
        EXPECT_TRUE(m_held) << "the clock pulls by itself";
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        for (int done = 0; done < frames;) {
            const int block = std::min(kBlockFrames, frames - done);
            EXPECT_TRUE(waitForDecoded(block)) << "a deck's decoder never reached its play position";
            const DWORD bytes = DWORD(block) * 2 * sizeof(float);
            const DWORD got = m_device->pullDeviceMixer(out.data() + size_t(done) * 2, bytes);
            EXPECT_EQ(got, bytes);
            if (got != bytes)
                break;
            done += block;
        }
        return out;
    }

private:
    // Pulled faster than real time, a deck could reach audio its decoder has
    // not had the time for and play silence: waits until every playing deck
    // has twice the block decoded from its play position on (room for a
    // doubled tempo), or the rest of its track.
    bool waitForDecoded(int frames)
    {
        // Latched: a deck starting after the answer must not turn it back.
        bool reached = false;
        dj::test::waitFor([&] {
            if (reached)
                return true;
            bool ready = true;
            dj::test::runInThreadOf(m_engine, [&] {
                for (int deck = 1; deck <= BassControl::kDeckCount; ++deck) {
                    BassStream *stream = m_engine->getDeck(deck);
                    const BassCircularBuffer *ring = stream->scratcherProxy().ring(ScratcherProxy::kTrackSet);
                    if (!stream->isPlaying() || !ring->isOpen())
                        continue;
                    const qint64 left = std::max<qint64>(ring->lengthInFrames() - ring->readPosition(), 0);
                    ready = ready && ring->framesBufferedAhead() >= std::min<qint64>(2 * frames, left);
                }
            });
            reached = ready;
            return ready;
        });
        return reached;
    }

    BassControl *m_engine;
    QSharedPointer<AudioDevice> m_device;
    bool m_running = false;
    bool m_held = false;
};

} // namespace dj::audio::test
