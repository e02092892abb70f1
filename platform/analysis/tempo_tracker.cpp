#include "platform/analysis/tempo_tracker.h"

namespace dj::analysis {

struct TempoTracker::State
{
    int status = KIT_OK;
};

TempoTracker::TempoTracker(float sampleRate, int channels) : m(std::make_unique<State>())
{
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels)
        m->status = KIT_INVALID_ARGUMENT;
}

TempoTracker::~TempoTracker() = default;
int TempoTracker::status() const { return m->status; }
void TempoTracker::setTempoHint(float) {}
int TempoTracker::process(const float *const *, int) { return m->status; }
void TempoTracker::finishInput() {}
int TempoTracker::computeResults() { return KIT_NO_RESULT; }
float TempoTracker::tempo(int) const { return 0.0f; }
int TempoTracker::beatCount(int) const { return 0; }
TempoBeat TempoTracker::beat(int, int) const { return {}; }
int TempoTracker::timeSignature(int) const { return 4; }
int TempoTracker::referenceIndex(int) const { return 0; }
int TempoTracker::fillTempoResult(TempoGrid &, int) const { return KIT_NO_RESULT; }
const char *TempoTracker::version() { return "0"; }
const char *TempoTracker::buildDate() { return __DATE__; }

} // namespace dj::analysis
