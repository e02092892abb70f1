#pragma once

#include <QtGlobal>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace dj::audio {

class LoopRegion;

// What one render pipeline of a deck shares with its Scratcher. Positions are
// frames of the source. The audio thread writes the positions; the control
// path sets a seek under positionLock, which the audio thread only tries (a
// seek that finds it busy waits a block).
struct RenderState
{
    static constexpr double noSeek() { return std::numeric_limits<double>::quiet_NaN(); }

    std::mutex positionLock;
    std::atomic<bool> scratching{false};
    // Target of the next reposition (NaN: none); while scratching, the scratch position.
    std::atomic<double> pendingSeek{noSeek()};
    // The slip timeline: moves on with the nominal play speed whatever the audio does.
    std::atomic<double> timeline{0.0};
    // The source frame being heard: the render position less what the stretcher and the output still hold.
    std::atomic<qint64> audiblePosition{0};
    // The ring's read position the next source frame comes from.
    std::atomic<double> renderPosition{0.0};
    std::atomic<double> framesInStretcher{0.0};
    std::atomic<int> sampleRate{44100};
    // The deck's loop record of this pipeline, or none.
    std::atomic<LoopRegion *> loop{nullptr};
};

} // namespace dj::audio
