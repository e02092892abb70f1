#include "platform/analysis/key_detector.h"

namespace dj::analysis {

struct KeyDetector::State
{
    int status = KIT_OK;
};

KeyDetector::KeyDetector(float sampleRate, int channels) : m(std::make_unique<State>())
{
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels)
        m->status = KIT_INVALID_ARGUMENT;
}

KeyDetector::~KeyDetector() = default;
int KeyDetector::status() const { return m->status; }
int KeyDetector::process(const float *const *, int) { return m->status; }
KeyResult KeyDetector::result() const { return {}; }

} // namespace dj::analysis
