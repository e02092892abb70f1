#include "platform/analysis/loudness_meter.h"

namespace dj::analysis {

struct LoudnessMeter::State
{
    int status = KIT_OK;
};

LoudnessMeter::LoudnessMeter(int sampleRate, int channels, int64_t, int) : m(std::make_unique<State>())
{
    if (sampleRate <= 0 || channels < 1 || channels > kMaxKitChannels)
        m->status = KIT_INVALID_ARGUMENT;
}

LoudnessMeter::~LoudnessMeter() = default;
int LoudnessMeter::status() const { return m->status; }
void LoudnessMeter::process(const float *const *, int) {}
float LoudnessMeter::programmeLoudness() const { return kNoLoudness; }
float LoudnessMeter::loudnessRange(float &minimum, float &maximum) const
{
    minimum = maximum = 0.0f;
    return 0.0f;
}

} // namespace dj::analysis
