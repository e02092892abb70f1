#pragma once

// The encoders of the audio layer: a channel tap that writes what its channel
// hands out as a WAV stream into a file or into a program's standard input.

#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/spawn.h"

#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dj::audiolayer {

// Where an encoder writes: a WAV file at `path`, or the standard input of the
// program `args` starts (args[0] is the program).
struct EncoderTarget
{
    std::string path;
    std::vector<std::string> args;
};

// The WAV header for `dataBytes` bytes of samples (0xFFFFFFFF: not known);
// 16-byte PCM format for 8- and 16-bit samples, IEEE float with a fact chunk
// for 4-byte samples.
std::vector<unsigned char> wavHeader(DWORD freq, DWORD chans, int sampleBytes, uint64_t dataBytes);

class Encoder final : public ChannelTap
{
public:
    // Control path: opens the file or starts the program and writes (queued:
    // has its writer thread write) the WAV header. Null with the BASS error in
    // *error when the output cannot be opened or the header not written.
    static std::shared_ptr<Encoder> start(const Channel &channel, const EncoderTarget &target, bool queued,
                                          int *error);
    ~Encoder() override;

    // Real-time path when queued; otherwise writes in the calling thread.
    void take(const float *samples, int frames) override;

    DWORD channel() const { return m_channel; }
    // Control path, once the encoder is no longer a tap of its channel: writes
    // what is queued and completes the output. True when every write worked
    // (and the program exited with status 0); see overran() for left-out data.
    bool finish();
    // Control path: as finish(), but the writer thread completes the output
    // on its own; completed() tells when it is done.
    void finishLater();
    bool completed() const { return m_completed.load(std::memory_order_acquire); }
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    // Queued: a block was left out because the queue was full.
    bool overran() const { return m_overran.load(std::memory_order_acquire); }
    uint64_t bytesIn() const { return m_bytesIn.load(std::memory_order_relaxed); }
    uint64_t bytesQueued() const;

private:
    Encoder(const Channel &channel, bool queued);
    bool open(const EncoderTarget &target, int *error);
    void writerLoop();
    // Writes, counting sample bytes; marks the encoder failed when it cannot.
    void write(const void *data, size_t size);
    void complete();
    void push(const unsigned char *bytes, size_t size, uint64_t head);

    const DWORD m_channel;
    const DWORD m_freq;
    const DWORD m_chans;
    const int m_sampleBytes;
    const bool m_queued;
    bool m_program = false;
    int m_fd = -1;
    pid_t m_pid = -1;
    std::vector<unsigned char> m_header;
    uint64_t m_dataWritten = 0; // the writing thread (the writer, or m_directMutex)

    std::atomic<uint64_t> m_bytesIn{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_overran{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_completed{false};

    // Queued: a single-producer (the pull holding the channel's gate),
    // single-consumer (the writer thread) byte ring.
    std::unique_ptr<unsigned char[]> m_ring;
    size_t m_ringMask = 0;
    std::atomic<uint64_t> m_head{0};
    std::atomic<uint64_t> m_tail{0};
    sem_t m_wake;
    std::thread m_writer;

    // Not queued: writes of pulls against finish().
    std::mutex m_directMutex;
    bool m_closed = false; // m_directMutex
};

} // namespace dj::audiolayer
