#pragma once

// Sources and readers for the audio layer's graph tests: stream procedures
// with known content, and pulls through the public API.

#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace dj::test {

// Selects the no-sound device, initialising it when nothing has yet.
inline void initNoSound()
{
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

// A STREAMPROC source of float frames. Content per frame index i and channel c:
// a sine, a constant (c + 1) / 10, or a ramp i (exactly representable up to
// 2^24) on every channel. With `limit` set it ends after that many frames.
struct ProcSource
{
    enum class Kind { Sine, Constant, Ramp };
    Kind kind = Kind::Sine;
    int rate = 44100;
    int chans = 2;
    double frequency = 1000.0;
    float amplitude = 0.5f;
    long long limit = -1;
    int maxBytesPerCall = 0; // 0: fill the whole request at once
    // At amplitude 0 the block is left unwritten and said to be silence, as a stopped player's.
    bool saysSilence = false;
    std::atomic<long long> produced{0};
    std::atomic<int> calls{0};

    float value(long long frame, int channel) const
    {
        switch (kind) {
        case Kind::Sine:
            return amplitude * float(std::sin(2.0 * M_PI * frequency * double(frame) / rate));
        case Kind::Constant:
            return float(channel + 1) / 10.0f;
        case Kind::Ramp:
            return float(frame);
        }
        return 0.0f;
    }

    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<ProcSource *>(user);
        self->calls.fetch_add(1);
        DWORD bytes = length;
        if (self->maxBytesPerCall > 0)
            bytes = std::min<DWORD>(bytes, DWORD(self->maxBytesPerCall));
        long long frames = bytes / (self->chans * sizeof(float));
        const long long start = self->produced.load();
        bool end = false;
        if (self->limit >= 0 && start + frames >= self->limit) {
            frames = self->limit - start;
            end = true;
        }
        self->produced.store(start + frames);
        if (self->saysSilence && self->amplitude == 0.0f && !end)
            return DWORD(frames * self->chans * sizeof(float)) | BASS_STREAMPROC_SILENCE;
        auto *out = static_cast<float *>(buffer);
        for (long long f = 0; f < frames; ++f) {
            for (int c = 0; c < self->chans; ++c)
                out[f * self->chans + c] = self->value(start + f, c);
        }
        const DWORD written = DWORD(frames * self->chans * sizeof(float));
        return end ? (written | BASS_STREAMPROC_END) : written;
    }

    // A decoding float stream fed by this source.
    HSTREAM create()
    {
        return BASS_StreamCreate(rate, chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &ProcSource::proc, this);
    }
};

// Counts the blocks it is given and, after a block of sound, rings for
// `tailBlocks` blocks at a low level, as an effect's tail does.
struct TailDsp
{
    int tailBlocks = 0;
    int blocks = 0;
    int rests = 0; // silent blocks it was told of without a buffer
    int ringing = 0;

    static void proc(HDSP, DWORD, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<TailDsp *>(user);
        if (!buffer) {
            ++self->rests;
            return;
        }
        ++self->blocks;
        auto *samples = static_cast<float *>(buffer);
        const size_t count = length / sizeof(float);
        if (std::any_of(samples, samples + count, [](float s) { return s != 0.0f; }))
            self->ringing = self->tailBlocks;
        else if (self->ringing > 0) {
            --self->ringing;
            std::fill_n(samples, count, 0.01f);
        }
    }
};

// Reads float frames from the channel's position: `frames` of them in one
// read, or with -1 everything up to its end, in blocks. Stops at a read that
// comes back short. `chans` 0 asks the channel for its channel count.
inline std::vector<float> readFloats(DWORD handle, long long frames = -1, int chans = 0)
{
    if (chans <= 0) {
        BASS_CHANNELINFO info{};
        chans = BASS_ChannelGetInfo(handle, &info) ? int(info.chans) : 0;
    }
    const size_t want = size_t(frames < 0 ? 8192 : frames) * size_t(chans);
    std::vector<float> data;
    for (size_t got = want; got == want && want > 0;) {
        const size_t at = data.size();
        data.resize(at + want);
        const DWORD bytes =
            BASS_ChannelGetData(handle, data.data() + at, DWORD(want * sizeof(float)) | BASS_DATA_FLOAT);
        got = bytes == DWORD(-1) ? 0 : bytes / sizeof(float);
        data.resize(at + got);
        if (frames >= 0)
            break;
    }
    return data;
}

// A decoding float mixer (non-stop unless asked otherwise).
inline HSTREAM makeMixer(int rate = 44100, int chans = 2, DWORD extraFlags = BASS_MIXER_NONSTOP)
{
    return BASS_Mixer_StreamCreate(rate, chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | extraFlags);
}

} // namespace dj::test
