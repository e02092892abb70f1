#pragma once

#include "platform/analysis/kit_status.h"

#include <memory>

namespace dj::analysis {

// The key of a track.
struct KeyResult
{
    const char *name = "none"; // "C major", "F# minor", ...; "none" without a key
    int tonic = -1;            // semitones from C, 0..11; -1 when no key was found
    int mode = 0;              // 0 major, 1 minor
    float value = 0.0f;        // strength of the match, 0..1
    float tuning = 0.0f;       // Hz of concert A as measured; 0 without a key
};

// Key detection: a chromagram of the decimated mono mix (FFTW), with the
// tuning estimated from the spectral peaks, matched against major and minor
// key profiles. Silence and noise give no key (tonic -1). All memory is taken
// at creation, whatever the length of the input.
class KeyDetector
{
public:
    KeyDetector(float sampleRate, int channels);
    ~KeyDetector();
    KeyDetector(const KeyDetector &) = delete;
    KeyDetector &operator=(const KeyDetector &) = delete;

    int status() const;
    int process(const float *const *channels, int frames);
    // The key of everything fed so far.
    KeyResult result() const;

private:
    struct State;
    int m_status = KIT_OK;
    std::unique_ptr<State> m; // absent when the format was refused
};

} // namespace dj::analysis
