#include "platform/analysis/bar_tracker.h"

namespace dj::analysis {

struct BarTracker::State
{
    int status = KIT_OK;
};

BarTracker::BarTracker(float sampleRate, int channels) : m(std::make_unique<State>())
{
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels)
        m->status = KIT_INVALID_ARGUMENT;
}

BarTracker::~BarTracker() = default;
int BarTracker::status() const { return m->status; }
int BarTracker::process(const float *const *, int) { return m->status; }
int BarTracker::finishInput() { return m->status; }
int BarTracker::setTempo(const TempoGrid *, bool, int) { return m->status; }
int BarTracker::result(std::vector<BarMarker> &) const { return KIT_NO_RESULT; }
const char *BarTracker::version() { return "0"; }
const char *BarTracker::buildDate() { return __DATE__; }

} // namespace dj::analysis
