/*
 * Feeds channels with audio the program supplies, either asked for during a pull or queued ahead
 * of it. ProcStream calls the program's procedure from produce() and delivers float frames,
 * written straight to the output when the stream is already float. PushStream converts on the way
 * in: put() writes float frames to a ring and advances m_write, then produce() copies them out and
 * advances m_read. Both positions count frames and are masked to a slot only on access, so their
 * difference is the amount queued.
 */
#include "platform/audio/engine/user_streams.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <cstring>

namespace dj::audiolayer {

namespace {

constexpr int kChunkFrames = 2048;
// At 44100 Hz this asks for 176400 frames, which the constructor rounds up to 262144.
constexpr int kPushSeconds = 4;

} // namespace

// 16-bit -32768 gives -1 and 16384 gives 0.5; 8-bit 128 is the midpoint and gives 0. Any size
// other than 4 or 2 is read as 8-bit.
void toFloat(const void *in, int sampleBytes, float *out, size_t samples)
{
    if (sampleBytes == 4) {
        std::memcpy(out, in, samples * sizeof(float));
    } else if (sampleBytes == 2) {
        const auto *s = static_cast<const int16_t *>(in);
        for (size_t i = 0; i < samples; ++i)
            out[i] = s[i] * (1.0f / 32768.0f);
    } else {
        const auto *s = static_cast<const uint8_t *>(in);
        for (size_t i = 0; i < samples; ++i)
            out[i] = (int(s[i]) - 128) * (1.0f / 128.0f);
    }
}

ProcStream::ProcStream(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user)
    : Channel(freq, chans, flags), m_proc(proc), m_user(user), m_sampleBytes(bytesPerSample(flags))
{
    if (m_sampleBytes != 4)
        m_raw.resize(size_t(kChunkFrames) * chans * m_sampleBytes);
}

// Fills `buffer` with up to `frames` frames in the stream's format.
int ProcStream::callProc(void *buffer, int frames)
{
    const DWORD frameBytes = chans() * m_sampleBytes;
    const DWORD want = DWORD(frames) * frameBytes;
    auto *bytes = static_cast<unsigned char *>(buffer);
    DWORD got = 0;
    while (got < want) {
        DWORD result = m_proc(handle(), bytes + got, want - got, m_user);
        const bool end = result & BASS_STREAMPROC_END;
        const bool silence = result & BASS_STREAMPROC_SILENCE;
        result &= ~(BASS_STREAMPROC_END | BASS_STREAMPROC_SILENCE);
        // With the flags stripped only the byte count is left; the clamp keeps an oversized answer
        // from moving `got` past the buffer.
        const DWORD n = std::min(result, want - got);
        if (silence) {
            // The whole block of a float stream stays unwritten when the
            // puller allows it; otherwise the silence is written out.
            const bool whole = got == 0 && n == want && m_sampleBytes == 4;
            if (whole && mayLeaveSilence()) {
                markSilenceUnwritten();
            } else {
                // Unsigned 8-bit silence is 0x80, which toFloat turns into 0; the other formats
                // are silent at zero bytes.
                std::fill_n(bytes + got, n, m_sampleBytes == 1 ? 0x80 : 0);
                if (whole)
                    markSilence();
            }
        }
        got += n;
        if (end) {
            setEnded(true);
            break;
        }
        // Without this a procedure that has nothing to give would be called again and again within
        // one pull.
        if (result == 0)
            break;
    }
    return int(got / frameBytes);
}

int ProcStream::produce(float *out, int frames)
{
    if (ended())
        return 0;
    if (m_sampleBytes == 4)
        return callProc(out, frames);
    int done = 0;
    // m_raw holds one chunk, so a pull of 5000 frames is taken as 2048, 2048 and 904. A full chunk
    // can carry the end mark too, hence the check of ended() each time.
    while (done < frames && !ended()) {
        const int n = std::min(frames - done, kChunkFrames);
        const int got = callProc(m_raw.data(), n);
        toFloat(m_raw.data(), m_sampleBytes, out + size_t(done) * chans(), size_t(got) * chans());
        done += got;
        if (got < n)
            break;
    }
    return done;
}

PushStream::PushStream(DWORD freq, DWORD chans, DWORD flags)
    : Channel(freq, chans, flags), m_sampleBytes(bytesPerSample(flags))
{
    m_capacity = nextPowerOfTwo(size_t(freq) * kPushSeconds);
    m_ring.resize(m_capacity * chans);
}

DWORD PushStream::put(const void *buffer, DWORD length, int *error)
{
    const bool end = length & BASS_STREAMPROC_END;
    const DWORD bytes = length & ~BASS_STREAMPROC_END;
    const bool audioThread = onAudioThread();
    std::unique_lock<std::mutex> putLock(m_putMutex, std::defer_lock);
    if (!audioThread) {
        putLock.lock();
    } else if (!putLock.try_lock()) {
        *error = BASS_OK; // an overrun: this block is dropped
        return queuedBytes();
    }
    if (m_endQueued.load(std::memory_order_acquire)) {
        *error = BASS_ERROR_ENDED;
        return DWORD(-1);
    }
    // Null is accepted when there are no bytes, so the end can be marked on its own.
    if (bytes && !buffer) {
        *error = BASS_ERROR_ILLPARAM;
        return DWORD(-1);
    }
    size_t frames = bytes / (chans() * m_sampleBytes);
    const uint64_t write = m_write.load(std::memory_order_relaxed);
    // With capacity 8, write 10 and read 5, five frames are queued and three fit.
    const size_t room = m_capacity - size_t(write - m_read.load(std::memory_order_acquire));
    if (frames > room && audioThread) {
        frames = room; // an overrun: the newest frames are dropped
    } else if (frames > room) {
        // Grow: the reader is held off only while the ring is swapped.
        std::lock_guard<std::mutex> swapLock(m_swapMutex);
        // Read again under the lock, as the reader may have advanced since `room` was worked out.
        const uint64_t read = m_read.load(std::memory_order_relaxed);
        const size_t queued = size_t(write - read);
        const size_t capacity = nextPowerOfTwo(queued + frames);
        std::vector<float> ring(capacity * chans());
        kernels::forEachRingRun(read, queued, m_capacity, [&](size_t offset, size_t done, size_t n) {
            kernels::copySamples(&ring[done * chans()], &m_ring[offset * chans()], n * chans());
        });
        m_ring.swap(ring);
        m_capacity = capacity;
        // The copy laid the queued frames out from slot 0, so the positions restart there,
        // together with the new capacity that masks them.
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(queued, std::memory_order_relaxed);
    }
    const uint64_t at = m_write.load(std::memory_order_relaxed);
    const auto *in = static_cast<const unsigned char *>(buffer);
    kernels::forEachRingRun(at, frames, m_capacity, [&](size_t offset, size_t done, size_t n) {
        toFloat(in + done * chans() * m_sampleBytes, m_sampleBytes, &m_ring[offset * chans()], n * chans());
    });
    // Order matters: samples, then m_write, then the end flag. A reader that sees the flag
    // therefore also sees the final m_write and cannot end early.
    m_write.store(at + frames, std::memory_order_release);
    if (end)
        m_endQueued.store(true, std::memory_order_release);
    *error = BASS_OK;
    return queuedBytes();
}

DWORD PushStream::queuedBytes() const
{
    const uint64_t queued = m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
    return DWORD(queued * chans() * m_sampleBytes);
}

int PushStream::produce(float *out, int frames)
{
    // Held through the copy, so neither m_ring nor m_capacity can change under it.
    if (!m_swapMutex.try_lock())
        return 0;
    const uint64_t write = m_write.load(std::memory_order_acquire);
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    const size_t n = std::min<size_t>(frames, size_t(write - read));
    kernels::forEachRingRun(read, n, m_capacity, [&](size_t offset, size_t done, size_t count) {
        kernels::copySamples(out + done * chans(), &m_ring[offset * chans()], count * chans());
    });
    // Published only after the copy, because put() may overwrite these slots once it sees them as
    // read.
    m_read.store(read + n, std::memory_order_release);
    // The end counts once everything queued before it has been read.
    const bool end =
        m_endQueued.load(std::memory_order_acquire) && read + n == m_write.load(std::memory_order_acquire);
    m_swapMutex.unlock();
    if (end)
        setEnded(true);
    return int(n);
}

bool PushStream::seekFrames(int64_t frame)
{
    if (frame != 0)
        return false;
    std::lock_guard<std::mutex> putLock(m_putMutex);
    // Moving m_read up to m_write empties the ring; the put lock keeps m_write still meanwhile.
    m_read.store(m_write.load(std::memory_order_relaxed), std::memory_order_release);
    m_endQueued.store(false, std::memory_order_release);
    return Channel::seekFrames(0);
}

} // namespace dj::audiolayer
