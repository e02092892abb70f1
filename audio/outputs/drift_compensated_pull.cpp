/*
 * Pulls audio blocks for an output and reads slightly fast when the streams feeding the source
 * hold too much. pull() cuts a block into parts; pullPart() reads each behind the history left by
 * the part before, lets followDrift() choose the ratio, then copies or interpolates. History,
 * position and ratio carry over between parts, so the parts must run in order and after prepare().
 */
#include "audio/outputs/drift_compensated_pull.h"

#include "audio/deck/six_point_interpolator.h"
#include "platform/audio/kernels/sample_kernels.h"
#include "platform/runtime_assert.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// With the four frames followDrift() adds, these two make the six of resampling mode.
constexpr int kDirectHistory = 2;     // frames kept before new data in direct mode
constexpr int kResamplingHistory = 6; // and in resampling mode
// Frames a resampling part may read beyond its block, plus the history.
constexpr int kHistoryMarginFrames = DriftCompensatedPull::chunkFrames / 64 + 16;

} // namespace

void DriftCompensatedPull::prepare(int channels)
{
    // Room for 4096 + 64 + 16 = 4176 frames. A full part at ratio 1.01 ends near position 4138 at
    // most and needs about 4143 frames.
    const size_t floats = size_t(std::max(channels, 1)) * size_t(chunkFrames + kHistoryMarginFrames);
    if (m_history.size() < floats)
        m_history.resize(floats, 0.0f);
    // Stored last, with release order: a pull that sees the new count also sees the sized history.
    m_channels.store(std::max(channels, 0), std::memory_order_release);
}

DWORD DriftCompensatedPull::pull(Source &source, float *out, DWORD bytes)
{
    const int channels = this->channels();
    if (channels <= 0)
        return 0;
    m_maxBlock = std::max(m_maxBlock, bytes);
    const DWORD frameBytes = DWORD(channels) * 4;
    const int frames = int(bytes / frameBytes);
    DWORD written = 0;
    for (int done = 0; done < frames;) {
        const int part = std::min(chunkFrames, frames - done);
        const DWORD got = pullPart(source, out + size_t(done) * size_t(channels), part);
        written += got;
        if (got < DWORD(part) * frameBytes)
            break;
        done += part;
    }
    m_publishedRatio.store(m_ratio, std::memory_order_relaxed);
    m_publishedResampling.store(m_resampling, std::memory_order_relaxed);
    return written;
}

void DriftCompensatedPull::followDrift(Source &source, DWORD available, DWORD read)
{
    const size_t c = size_t(channels());
    // With a largest block of 8192 bytes, the fast ratio starts above 4915 bytes held and ends
    // below 1638. In between the ratio stays, so it does not flip from part to part.
    if (m_ratio == 1.0 && available > 0.6 * m_maxBlock) {
        m_ratio = fastRatio;
        if (!m_resampling) {
            // Four frames more give the history of resampling mode.
            float *after = m_history.data() + kDirectHistory * c + read / 4;
            const DWORD extra = source.read(after, DWORD(16 * c));
            std::fill(after + extra / 4, after + 4 * c, 0.0f);
            m_resampling = true;
        }
    }
    if (m_ratio > 1.0 && 0.2 * m_maxBlock > available)
        m_ratio = 1.0;
}

DWORD DriftCompensatedPull::pullPart(Source &source, float *out, int frames)
{
    const size_t c = size_t(channels());
    std::vector<float> &history = m_history;
    // prepare() sized the history for this channel count.
    if (!QUAVEX_ASSERT(history.size() >= c * size_t(chunkFrames + kHistoryMarginFrames)))
        return 0;
    const DWORD available = source.availableInSplits();
    // Chosen before followDrift() may switch modes. In the switching part the new data follows two
    // frames and four more are read behind it: 2 + got + 4 = got + 6, the end assumed below.
    const size_t keep = size_t(m_resampling ? kResamplingHistory : kDirectHistory);
    const DWORD len = source.read(history.data() + keep * c, DWORD(frames) * DWORD(c) * 4);
    followDrift(source, available, len);

    const int got = int(len / DWORD(c * 4));
    if (m_resampling) {
        int end = got + kResamplingHistory;
        double position = m_position;
        for (int i = 0; i < got; ++i) {
            position = float(position + m_ratio);
            const int need = int(position + kResamplingHistory);
            // At 1.01, 512 frames from position 0 end at 517.12 and need 523 frames, but only 518
            // are there: five more are read along the way. Input that is missing becomes silence.
            if (need > end) {
                const DWORD bytes = DWORD(need - end) * DWORD(c) * 4;
                const DWORD read = source.read(history.data() + size_t(end) * c, bytes);
                if (read < bytes)
                    std::fill(history.begin() + std::ptrdiff_t(size_t(end) * c + read / 4),
                              history.begin() + std::ptrdiff_t(size_t(need) * c), 0.0f);
                end = need;
            }
            const int base = int(std::floor(position));
            const float fraction = float(position - base);
            const float *frame = history.data() + size_t(base) * c;
            for (size_t k = 0; k < c; ++k)
                out[size_t(i) * c + k] = interpolate6(frame + k, fraction, std::ptrdiff_t(c));
        }
        // The frame under the last position becomes frame 0. In the example that is frame 523 - 6
        // = 517, and m_position keeps the 0.12.
        kernels::copySamples(history.data(), history.data() + size_t(end - kResamplingHistory) * c,
                             kResamplingHistory * c);
        m_position = float(position - std::floor(position));
    } else {
        kernels::copySamples(out, history.data() + kDirectHistory * c, size_t(got) * c);
        if (got >= kDirectHistory)
            kernels::copySamples(history.data(), history.data() + size_t(got) * c, kDirectHistory * c);
    }
    return len;
}

} // namespace dj::audio
