#pragma once

#include "platform/analysis/kit_status.h"
#include "platform/analysis/tempo_tracker.h"

#include <memory>
#include <vector>

namespace dj::analysis {

// One bar: where it starts and its number.
struct BarMarker
{
    float time = 0.0f; // seconds from the start of the input
    int label = 0;     // 1 for the first bar, counting up
};

// Finds the bar starts (downbeats) of a track: it keeps a few accent features
// per short hop (low-band energy, onset strength) while the audio is fed, and
// at the end picks, for the beat grid it is given, the phase whose beats carry
// the strongest accents. Without a grid it derives a coarse one from its own
// features. Memory grows only with the number of hops kept (a few floats each).
class BarTracker
{
public:
    BarTracker(float sampleRate, int channels);
    ~BarTracker();
    BarTracker(const BarTracker &) = delete;
    BarTracker &operator=(const BarTracker &) = delete;

    int status() const;
    int process(const float *const *channels, int frames);
    int finishInput();
    // The beat grid to align the bars to (null with hasTempo false: find one);
    // maxBeatsPerBar bounds the bar lengths tried (4 is always tried first).
    int setTempo(const TempoGrid *grid, bool hasTempo, int maxBeatsPerBar);
    // The bars in time order; KIT_NO_RESULT when none were found.
    int result(std::vector<BarMarker> &bars) const;

    static const char *version();
    static const char *buildDate();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace dj::analysis
