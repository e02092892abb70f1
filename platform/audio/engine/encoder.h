#pragma once

// The encoders of the audio layer: a channel tap that hands what its channel
// gives out to an output (a WAV file, a program's standard input, a file
// encoder), from the reading thread or from its own writer thread.

#include "platform/audio/engine/channel.h"

#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dj::audiolayer {

// The channel format an output is made for.
struct EncoderFormat
{
    DWORD freq = 0;
    DWORD chans = 0;
    int sampleBytes = 4; // 4: float, 2: 16-bit, 1: unsigned 8-bit
    size_t frameBytes() const { return size_t(chans) * size_t(sampleBytes); }
};

// The format in which `channel` hands its samples to encoders.
EncoderFormat encoderFormat(const Channel &channel);

// Where an encoder's samples go. Called by one thread at a time: begin, then
// writes, then complete exactly once (also after a failed write).
class EncoderOutput
{
public:
    virtual ~EncoderOutput() = default;
    // What comes before the samples (a header); false when it cannot be written.
    virtual bool begin() = 0;
    // Whole frames in the channel's format; false when the write failed.
    virtual bool write(const unsigned char *samples, size_t bytes) = 0;
    // Finishes and closes the output. After a failed write (`failed`) it only
    // keeps what was written readable. False when that does not work.
    virtual bool complete(bool failed) = 0;
};

// The WAV header for `dataBytes` bytes of samples (0xFFFFFFFF: not known);
// 16-byte PCM format for 8- and 16-bit samples, IEEE float with a fact chunk
// for 4-byte samples.
std::vector<unsigned char> wavHeader(DWORD freq, DWORD chans, int sampleBytes, uint64_t dataBytes);

// Creates (truncates) the file at the UTF-8 `path` for writing; -1 when it
// cannot.
int createOutputFile(const std::string &path);

// A WAV file whose sizes are brought up to date every second of samples, so
// that a process that dies while writing leaves a playable file.
std::unique_ptr<EncoderOutput> wavFileOutput(const EncoderFormat &format, int fd);
// The standard input of the started program `pid`: a WAV header of unknown
// size and the samples.
std::unique_ptr<EncoderOutput> programOutput(const EncoderFormat &format, int fd, pid_t pid);

class Encoder final : public ChannelTap
{
public:
    // Control path: begins the output (queued: has its writer thread begin
    // it). Null with BASS_ERROR_FILEOPEN in *error when that fails.
    static std::shared_ptr<Encoder> start(const Channel &channel, std::unique_ptr<EncoderOutput> output,
                                          bool queued, int *error);
    ~Encoder() override;

    // Real-time path when queued; otherwise writes in the calling thread.
    void take(const float *samples, int frames) override;

    DWORD channel() const { return m_channel; }
    // Control path, once the encoder is no longer a tap of its channel: writes
    // what is queued and completes the output. True when every write worked
    // (and the output completed); see overran() for left-out data.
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
    Encoder(const Channel &channel, std::unique_ptr<EncoderOutput> output, bool queued);
    void writerLoop();
    // Writes unless the output has failed or closed; a failed write completes
    // the output at once.
    void write(const unsigned char *data, size_t size);
    void closeOutput();
    void push(const unsigned char *bytes, size_t size, uint64_t head);

    const DWORD m_channel;
    const EncoderFormat m_format;
    const bool m_queued;
    std::unique_ptr<EncoderOutput> m_output; // the writing thread (the writer, or m_directMutex)
    bool m_closed = false; // the writing thread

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
};

} // namespace dj::audiolayer
