#include "audio/deck/stretch_kit.h"

#include <QDebug>

#include <algorithm>
#include <new>

namespace dj::audio {

namespace {
constexpr uint32_t kFrameBytes = 8; // stereo float
// Frames of one step when the stretcher sets no limit.
constexpr int kUnlimitedStepFrames = 65536;
} // namespace

std::unique_ptr<StretchKit> StretchKit::make(std::unique_ptr<platform::TimeStretcher> stretcher)
{
    if (!stretcher) {
        qWarning() << "Elastique Instance Create Error!";
        return nullptr;
    }
    const int maxFrames = stretcher->maxFramesPerCall() > 0 ? stretcher->maxFramesPerCall() : kUnlimitedStepFrames;
    // Half a second of output, and room for a whole flush above the fill level.
    const uint32_t fifoBytes = std::max<uint32_t>(uint32_t(stretcher->sampleRate()) * kFrameBytes / 2,
                                                  uint32_t(2 * stretcher->maxOutputFrames()) * kFrameBytes + kFillBytes);
    try {
        return std::make_unique<StretchKit>(std::move(stretcher), maxFrames, fifoBytes);
    } catch (const std::bad_alloc &) {
        qWarning() << "Elastique Memory Allocation Error";
        return nullptr;
    }
}

StretchKit::StretchKit(std::unique_ptr<platform::TimeStretcher> made, int maxFramesPerStep, uint32_t fifoBytes)
    : stretcher(std::move(made)), maxFrames(maxFramesPerStep), outCapacity(stretcher->maxOutputFrames()),
      planarIn(size_t(2 * maxFrames), 0.0f), interleaved(size_t(2 * maxFrames), 0.0f),
      planarOut(size_t(2 * outCapacity), 0.0f), outFrames(size_t(2 * outCapacity), 0.0f), fifo(fifoBytes)
{
    fifo.touchStorage();
}

} // namespace dj::audio
