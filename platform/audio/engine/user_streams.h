#pragma once

// Streams fed by the program: a STREAMPROC called on the pull path, or data
// queued with BASS_StreamPutData.

#include "platform/audio/engine/channel.h"

#include <mutex>
#include <vector>

namespace dj::audiolayer {

// Converts `samples` samples of the given sample size (1: unsigned 8-bit,
// 2: signed 16-bit, 4: float) to float.
void toFloat(const void *in, int sampleBytes, float *out, size_t samples);

// Calls its STREAMPROC until the request is met, the procedure gives nothing
// or marks the end (BASS_STREAMPROC_END). Ended streams stay silent until a
// seek to 0 revives them.
class ProcStream : public Channel
{
public:
    ProcStream(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user);

protected:
    int produce(float *out, int frames) override;

private:
    int callProc(void *buffer, int frames);

    STREAMPROC *m_proc;
    void *m_user;
    int m_sampleBytes;
    std::vector<unsigned char> m_raw; // a chunk in the stream's sample format
};

// A push stream: a single-producer single-consumer ring of float frames,
// pre-sized for a few seconds. A put that does not fit grows the ring on the
// caller's thread; the reader only try-locks around the swap, so it never
// waits (it gives nothing for that block instead). On an audio thread (an
// input procedure, a DSP) a put never grows the ring nor waits: what does not
// fit is dropped, so an input nobody reads cannot eat memory.
class PushStream : public Channel
{
public:
    PushStream(DWORD freq, DWORD chans, DWORD flags);

    // Any one thread at a time: queues `bytes` in the stream's sample format;
    // BASS_STREAMPROC_END in `length` marks the end. Returns the bytes queued,
    // or -1 with the error in *error.
    DWORD put(const void *buffer, DWORD length, int *error);
    // Bytes queued, in the stream's sample format.
    DWORD queuedBytes() const;
    // Drops what is queued and clears the end (seek to 0).
    bool seekFrames(int64_t frame) override;

protected:
    int produce(float *out, int frames) override;

private:
    int m_sampleBytes;
    std::mutex m_putMutex;  // serialises puts
    std::mutex m_swapMutex; // taken by a growing put; try-locked by the reader
    std::vector<float> m_ring; // m_capacity frames; replaced only under m_swapMutex
    size_t m_capacity;         // a power of two
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
    std::atomic<bool> m_endQueued{false};
};

} // namespace dj::audiolayer
