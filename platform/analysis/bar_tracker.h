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

// Finds the bar starts (downbeats) of a track in 4/4: it keeps the low-band and
// full-band energy of every 10 ms hop and the onsets while the audio is fed,
// and at the end picks, for the beat grid it is given, the phase whose beats
// carry the strongest accents. Without a grid it finds the beats itself: the
// period where the onsets repeat, refined into a grid on the onsets. Memory
// grows only with the number of hops and onsets kept (a few floats each).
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
    // bars are 4 beats long, or maxBeatsPerBar when that is fewer.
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
