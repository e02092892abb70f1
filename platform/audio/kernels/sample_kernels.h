#pragma once

// The sample kernels: gain, copy, mix and channel conversion on blocks of
// interleaved float frames. The audio layer and the program do this work only
// through them, so a gain change sounds alike everywhere: it is spread over
// the first frames of a block (GainRamp), never stepped from one block to the
// next.
//
// Every kernel is real-time safe: no allocation, lock or system call. Counts
// are >= 0, and `out` and `in` never overlap unless a kernel says they may.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dj::kernels {

// The longest a gain change takes: 128 frames, 2.9 ms at 44.1 kHz.
constexpr int kGainRampFrames = 128;

// The gain over one block: linear from `from` towards `to` over its first
// `frames` frames, frame f at from + (to - from) * (f + 1) / frames (so the
// ramp's last frame is at `to`), then `to` for the rest of the block.
struct GainRamp
{
    float from = 1.0f;
    float to = 1.0f;
    int frames = 0;

    static GainRamp hold(float gain) { return {gain, gain, 0}; }
    // A change within a block of blockFrames, over at most maxFrames of it.
    static GainRamp change(float from, float to, int blockFrames, int maxFrames = kGainRampFrames)
    {
        if (from == to)
            return hold(to);
        return {from, to, std::max(1, std::min(blockFrames, maxFrames))};
    }

    float step() const { return frames > 0 ? (to - from) / float(frames) : 0.0f; }
    float at(int frame) const { return frame + 1 < frames ? from + step() * float(frame + 1) : to; }
    // The gain reached once the first `count` frames are done (`from` before any).
    float reached(int count) const
    {
        if (count >= frames)
            return to;
        return count <= 0 ? from : from + step() * float(count);
    }
    // The same gain for the frames from `offset` (>= 0) on, for a block handled
    // in parts.
    GainRamp after(int offset) const
    {
        if (offset >= frames)
            return hold(to);
        return {reached(offset), to, frames - offset};
    }
    bool isUnity() const { return frames == 0 && to == 1.0f; }
};

// The gain a real-time path applies, carried from block to block: each block
// ramps from where the one before ended to its own target. Touched by one
// thread only.
class GainFollower
{
public:
    // The gain of a block of `frames` aiming at `target`. The first block
    // after construction or reset() starts at its target.
    GainRamp next(float target, int frames, int maxFrames = kGainRampFrames)
    {
        if (!m_started) {
            m_gain = target;
            m_started = true;
        }
        if (frames <= 0)
            return GainRamp::hold(m_gain);
        const GainRamp ramp = GainRamp::change(m_gain, target, frames, maxFrames);
        m_gain = target;
        return ramp;
    }
    // The next block starts from `gain` (0: it fades in from silence).
    void startFrom(float gain)
    {
        m_gain = gain;
        m_started = true;
    }
    void reset() { m_started = false; }
    float gain() const { return m_gain; }

private:
    float m_gain = 0.0f;
    bool m_started = false;
};

// A value that follows its target frame by frame through a one-pole
// smoother: each step takes it to target + (value - target) × coefficient.
// With coefficient e^(-1 / (rate × T)) it covers 63 % of a jump in T seconds,
// and in float it lands exactly on a target that stays put. Touched by one
// thread only.
struct OnePoleFollower
{
    float value = 1.0f;
    float coefficient = 0.0f; // 0: at the target from the first step

    float step(float target)
    {
        const float next = (value - target) * coefficient + target;
        // Rounding stalls the approach short of the target (some hundred
        // steps of the float away, or among denormals on the way to 0): a
        // step that changes nothing lands on the target instead.
        value = next == value ? target : next;
        return value;
    }

    // Steps over `frames` frames without a block (silence).
    void follow(float target, int frames)
    {
        for (int f = 0; f < frames && value != target; ++f)
            step(target);
    }
};

namespace detail {

// Calls body(firstFrame, endFrame, gain) frame by frame over the ramp, then
// once for the held rest of the block.
template<typename Body>
inline void byGain(int frames, const GainRamp &gain, Body body)
{
    const int ramp = std::min(frames, gain.frames);
    const float step = gain.step();
    for (int f = 0; f < ramp; ++f)
        body(f, f + 1, f + 1 < gain.frames ? gain.from + step * float(f + 1) : gain.to);
    if (ramp < frames)
        body(ramp, frames, gain.to);
}

} // namespace detail

// Whether no sample's magnitude exceeds the float whose bits are `limitBits`,
// for `count` samples `stride` floats apart. Magnitudes are compared as
// integers (a NaN's bits lie above every number's, so a NaN is never quiet):
// the limit minus a louder sample's magnitude is negative, and the signs of a
// run are gathered with OR, which the compiler vectorises on every target.
inline bool allQuiet(const float *samples, size_t count, uint32_t limitBits, size_t stride = 1)
{
    if (count == 0)
        return true;
    // Interleaved channels: a quiet span holding every sample asked for
    // answers at the contiguous scan's speed; only sound takes the slow scan.
    if (stride > 1 && allQuiet(samples, (count - 1) * stride + 1, limitBits))
        return true;
    const int32_t limit = int32_t(limitBits & 0x7fffffffu);
    auto louder = [limit](float sample) {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        return uint32_t(limit - int32_t(bits & 0x7fffffffu));
    };
    // Runs of 64 samples, the first sound found ending the scan; the
    // contiguous loop is written apart so that it is vectorised.
    constexpr size_t kRun = 64;
    size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        uint32_t signs = 0;
        if (stride == 1) {
            for (size_t k = 0; k < kRun; ++k)
                signs |= louder(samples[i + k]);
        } else {
            for (size_t k = 0; k < kRun; ++k)
                signs |= louder(samples[(i + k) * stride]);
        }
        if (signs >> 31)
            return false;
    }
    uint32_t signs = 0;
    for (; i < count; ++i)
        signs |= louder(samples[i * stride]);
    return !(signs >> 31);
}

// `count` samples from `in` to `out`; the two may overlap.
inline void copySamples(float *out, const float *in, size_t count)
{
    if (count > 0)
        std::memmove(out, in, count * sizeof(float));
}

// block × gain, in place.
inline void applyGain(float *block, int frames, int channels, GainRamp gain)
{
    if (gain.isUnity())
        return;
    const size_t c = size_t(channels);
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (size_t i = size_t(first) * c; i < size_t(end) * c; ++i)
            block[i] *= g;
    });
}

// block × a gain that follows `target` frame by frame through `gain` (each
// frame steps it, then takes it); once it has settled on the target the rest
// of the block is held there.
inline void applyFollowedGain(float *block, int frames, int channels, float target, OnePoleFollower &gain)
{
    const size_t c = size_t(channels);
    int f = 0;
    for (; f < frames && gain.value != target; ++f) {
        const float g = gain.step(target);
        for (size_t i = size_t(f) * c; i < size_t(f + 1) * c; ++i)
            block[i] *= g;
    }
    if (f < frames)
        applyGain(block + size_t(f) * c, frames - f, channels, GainRamp::hold(target));
}

// out = in × gain; `out` may be `in` itself.
inline void copyWithGain(float *out, const float *in, int frames, int channels, GainRamp gain)
{
    const size_t c = size_t(channels);
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (size_t i = size_t(first) * c; i < size_t(end) * c; ++i)
            out[i] = in[i] * g;
    });
}

// out += in × gain.
inline void mixWithGain(float *__restrict out, const float *__restrict in, int frames, int channels, GainRamp gain)
{
    const size_t c = size_t(channels);
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (size_t i = size_t(first) * c; i < size_t(end) * c; ++i)
            out[i] += g * in[i];
    });
}

// One channel of interleaved frames to one channel of others: `out` and `in`
// point at the channel's first sample, the strides are the frames' widths.
// out = in × gain; `out` may be `in` itself.
inline void copyChannelWithGain(float *out, int outStride, const float *in, int inStride, int frames, GainRamp gain)
{
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (int f = first; f < end; ++f)
            out[size_t(f) * size_t(outStride)] = in[size_t(f) * size_t(inStride)] * g;
    });
}

// Channel conversion by a map of outChannels entries, each naming the input
// channel an output channel takes; an entry outside 0..inChannels-1 gives
// silence. Mono to stereo is {0, 0}, the left of stereo {0}, a 6-channel
// frame's first pair {0, 1}.
inline void convertChannels(float *__restrict out, int outChannels, const float *__restrict in, int inChannels,
                            int frames, const int *map)
{
    for (int f = 0; f < frames; ++f) {
        float *to = out + size_t(f) * size_t(outChannels);
        const float *from = in + size_t(f) * size_t(inChannels);
        for (int d = 0; d < outChannels; ++d)
            to[d] = map[d] >= 0 && map[d] < inChannels ? from[map[d]] : 0.0f;
    }
}

// out += gain × the input converted by `map` (as convertChannels); an
// output channel the map leaves silent is left as it is.
inline void mixChannels(float *__restrict out, int outChannels, const float *__restrict in, int inChannels,
                        int frames, const int *map, GainRamp gain)
{
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (int f = first; f < end; ++f) {
            float *to = out + size_t(f) * size_t(outChannels);
            const float *from = in + size_t(f) * size_t(inChannels);
            for (int d = 0; d < outChannels; ++d) {
                if (map[d] >= 0 && map[d] < inChannels)
                    to[d] += g * from[map[d]];
            }
        }
    });
}

// out += gain × matrix × in, frame by frame: the matrix has outChannels rows
// of inChannels entries each (row-major). Stereo to mono is {0.5, 0.5}.
inline void mixMatrix(float *__restrict out, int outChannels, const float *__restrict in, int inChannels, int frames,
                      const float *matrix, GainRamp gain)
{
    detail::byGain(frames, gain, [&](int first, int end, float g) {
        for (int f = first; f < end; ++f) {
            const float *frame = in + size_t(f) * size_t(inChannels);
            for (int r = 0; r < outChannels; ++r) {
                const float *row = matrix + size_t(r) * size_t(inChannels);
                float sum = 0.0f;
                for (int c = 0; c < inChannels; ++c)
                    sum += row[c] * frame[c];
                out[size_t(f) * size_t(outChannels) + size_t(r)] += g * sum;
            }
        }
    });
}

// A transfer of `count` slots into or out of a ring of `capacity` slots (a
// power of two) from position `at`: calls run(offset, done, n) for each of
// the one or two runs the ring's end splits it into, `offset` in the ring and
// `done` slots into the transfer.
template<typename Run>
inline void forEachRingRun(uint64_t at, size_t count, size_t capacity, Run run)
{
    for (size_t done = 0; done < count;) {
        const size_t offset = size_t((at + done) & (capacity - 1));
        const size_t n = std::min(count - done, capacity - offset);
        run(offset, done, n);
        done += n;
    }
}

} // namespace dj::kernels
