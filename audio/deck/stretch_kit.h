#pragma once

// A time-stretcher with the work buffers and the output FIFO a renderer runs
// it with. Made where a wait does no harm (the stretcher stock's thread):
// every buffer is sized and each of its pages written there, so a renderer
// takes the kit by pointer under its lock and its audio thread meets no
// fresh page.

#include "audio/engine/circular_byte_buffer.h"
#include "platform/stretch/time_stretcher.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dj::audio {

struct StretchKit
{
    // What one renderer call fills the FIFO to, at most.
    static constexpr uint32_t kFillBytes = 800;

    // Null, with a warning, when stretcher is null or its buffers cannot be had.
    static std::unique_ptr<StretchKit> make(std::unique_ptr<platform::TimeStretcher> stretcher);

    StretchKit(std::unique_ptr<platform::TimeStretcher> made, int maxFramesPerStep, uint32_t fifoBytes);
    StretchKit(const StretchKit &) = delete;
    StretchKit &operator=(const StretchKit &) = delete;

    bool fits(int channels, int sampleRate) const
    {
        return stretcher->channels() == channels && stretcher->sampleRate() == sampleRate;
    }

    const std::unique_ptr<platform::TimeStretcher> stretcher;
    const int maxFrames;   // the most source frames one step reads
    const int outCapacity; // the most output frames one fetch hands out
    std::vector<float> planarIn;    // 2 x maxFrames
    std::vector<float> interleaved; // 2 x maxFrames
    std::vector<float> planarOut;   // 2 x outCapacity
    std::vector<float> outFrames;   // 2 x outCapacity, interleaved
    CircularByteBuffer fifo;
};

} // namespace dj::audio
