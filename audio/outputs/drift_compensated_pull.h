#pragma once

#include "platform/audio/bass.h"

#include <atomic>
#include <vector>

namespace dj::audio {

// The pull of an output endpoint from its device mixer, compensating the drift
// between the endpoint's clock and the clocks that feed the mixer's split
// streams. While the splits hold more than 0.6 of the largest block asked for
// so far, the mixer is read 1 % fast (ratio 1.01) through a 6-point
// interpolator; once they hold less than a fifth of it, at normal speed
// again. The first switch to 1.01 moves the pull into resampling mode for
// good: it then keeps six frames of history instead of two. The state lasts
// as long as the object: a device closed and opened again goes on with it.
//
// prepare() runs on a control thread while no pull runs; pull() on the
// endpoint's audio thread, one at a time. ratio() and isResampling() may be
// read from any thread.
class DriftCompensatedPull
{
public:
    // What the pull reads.
    class Source
    {
    public:
        virtual ~Source() = default;
        // Reads up to `bytes` of interleaved float frames into `to`; returns
        // the bytes read.
        virtual DWORD read(float *to, DWORD bytes) = 0;
        // The most bytes any split stream feeding the source holds.
        virtual DWORD availableInSplits() = 0;
    };

    // Longer blocks are pulled in parts of this many frames.
    static constexpr int chunkFrames = 4096;
    static constexpr double fastRatio = 1.01;

    // Sizes the history for frames of `channels`.
    void prepare(int channels);
    // The channel count of the frames pulled; 0 before prepare.
    int channels() const { return m_channels.load(std::memory_order_acquire); }

    // Fills `out` with `bytes` of interleaved float frames; returns the bytes
    // produced, fewer when the source runs dry.
    DWORD pull(Source &source, float *out, DWORD bytes);

    double ratio() const { return m_publishedRatio.load(std::memory_order_relaxed); }
    bool isResampling() const { return m_publishedResampling.load(std::memory_order_relaxed); }

private:
    DWORD pullPart(Source &source, float *out, int frames);
    // The drift rule, applied before each part.
    void followDrift(Source &source, DWORD available, DWORD read);

    std::atomic<int> m_channels{0};
    // The pull's own state.
    DWORD m_maxBlock = 0; // bytes
    double m_ratio = 1.0; // input frames per output frame
    bool m_resampling = false;
    float m_position = 0.0f;
    // Interleaved frames read from the source: a part of chunkFrames and the
    // resampling margin.
    std::vector<float> m_history;

    std::atomic<double> m_publishedRatio{1.0};
    std::atomic<bool> m_publishedResampling{false};
};

} // namespace dj::audio
