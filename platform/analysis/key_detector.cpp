#include "platform/analysis/key_detector.h"

#include "platform/analysis/chroma_decimator.h"
#include "platform/analysis/chroma_frames.h"
#include "platform/analysis/key_profiles.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {

constexpr double kChromaRate = 11025.0;
constexpr int kChunk = 4096;
// Below this consistency of the peaks' tuning the input is noise or has no
// pitch (white noise reads about 0.02, chords under as much noise 0.25).
constexpr double kMinCoherence = 0.15;
// A flat or ambiguous chroma: the best key correlates less than this (noise and
// drums read 0.2 to 0.55, chords and scales 0.8 and more) ...
constexpr double kMinCorrelation = 0.6;
// ... or ties with the second best (a lone tone fits several keys alike). A
// near tie still names the better key: on music the two are neighbours
// (relative keys, or a fifth apart).
constexpr double kMinMargin = 1e-4;

// A frame of about 0.74 s at the decimated rate: bins of about 1.35 Hz keep
// the semitones apart down to the bass.
int frameSizeFor(double rate)
{
    const int exponent = int(std::lround(std::log2(rate * 0.74)));
    return 1 << std::clamp(exponent, 8, 15);
}

} // namespace

// The mono mix, decimated to about 11 kHz, cut into frames that overlap by half.
struct KeyDetector::State
{
    State(double sampleRate, int channelCount)
        : channels(channelCount), decimator(std::max(1, int(sampleRate / kChromaRate))),
          spectrum(sampleRate / decimator.factor(), frameSizeFor(sampleRate / decimator.factor())),
          frame(spectrum.frameSize()), mono(kChunk), decimated(kChunk)
    {
    }

    void mix(const float *const *input, int offset, int frames);
    void push(const float *samples, int count);

    int channels;
    ChromaDecimator decimator;
    ChromaFrames spectrum;
    std::vector<float> frame;
    int filled = 0;
    std::vector<float> mono;
    std::vector<float> decimated;
};

// A sample that is not a number (a damaged decode) counts as silence.
void KeyDetector::State::mix(const float *const *input, int offset, int frames)
{
    const float gain = 1.0f / channels;
    std::copy_n(input[0] + offset, frames, mono.data());
    for (int c = 1; c < channels; ++c) {
        const float *source = input[c] + offset;
        for (int i = 0; i < frames; ++i)
            mono[i] += source[i];
    }
    for (int i = 0; i < frames; ++i) {
        const float v = mono[i] * gain;
        mono[i] = std::isfinite(v) ? v : 0.0f;
    }
}

void KeyDetector::State::push(const float *samples, int count)
{
    const int size = int(frame.size());
    while (count > 0) {
        const int take = std::min(count, size - filled);
        std::copy_n(samples, take, frame.data() + filled);
        filled += take;
        samples += take;
        count -= take;
        if (filled == size) {
            spectrum.addFrame(frame.data());
            std::copy(frame.begin() + size / 2, frame.end(), frame.begin());
            filled = size / 2;
        }
    }
}

KeyDetector::KeyDetector(float sampleRate, int channels)
{
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels) {
        m_status = KIT_INVALID_ARGUMENT;
        return;
    }
    m = std::make_unique<State>(sampleRate, channels);
    if (!m->spectrum.valid())
        m_status = KIT_INTERNAL_ERROR;
}

KeyDetector::~KeyDetector() = default;
int KeyDetector::status() const { return m_status; }

int KeyDetector::process(const float *const *channels, int frames)
{
    if (m_status != KIT_OK)
        return m_status;
    if (!channels || frames < 0)
        return KIT_INVALID_ARGUMENT;
    for (int offset = 0; offset < frames; offset += kChunk) {
        const int count = std::min(kChunk, frames - offset);
        m->mix(channels, offset, count);
        m->push(m->decimated.data(), m->decimator.process(m->mono.data(), count, m->decimated.data()));
    }
    return KIT_OK;
}

KeyResult KeyDetector::result() const
{
    if (m_status != KIT_OK || m->spectrum.tuningCoherence() < kMinCoherence)
        return {};
    const KeyMatch match = matchKeyProfiles(m->spectrum.pitchClasses());
    if (match.correlation < kMinCorrelation || match.correlation - match.runnerUp < kMinMargin)
        return {};
    KeyResult result;
    result.name = keyName(match.tonic, match.mode);
    result.tonic = match.tonic;
    result.mode = match.mode;
    result.value = float(std::min(match.correlation, 1.0));
    result.tuning = float(440.0 * std::exp2(m->spectrum.tuningCents() / 1200.0));
    return result;
}

} // namespace dj::analysis
