#pragma once

#include "tests/support/audio_fixtures.h"

#include <QtGlobal>

#include <functional>

namespace dj::test {

// A drum-like pattern in 4/4 at a known tempo and first beat.
struct DrumPattern
{
    double bpm = 120.0;
    double firstBeatSeconds = 0.0; // the first kick, beat 1 of the first bar; silence before
    double seconds = 30.0;
    int sampleRate = 44100;
    int channels = 2;
    bool kickOnEveryBeat = true;  // else the kick plays beats 1 and 3 only
    bool snare = true;            // a snare on beats 2 and 4
    int hatsPerBeat = 2;          // closed hats: 0 none, 2 eighths, 4 sixteenths
    double swing = 0.0;           // delay of every other hat, as a share of the hats' spacing
    float noiseRms = 0.0f;        // steady white noise under the pattern
    bool accentDownbeats = false; // a crash and a louder kick on beat 1 of every bar
    quint32 seed = 1;             // the noise of hats, snare and floor
};

// The pattern as audio: every channel carries the same signal.
AudioBuffer makeDrumPattern(const DrumPattern &pattern);

// Hands the buffer to `process` as planar blocks of at most `blockFrames`
// frames, the way the track analysis feeds its measuring kits; stops at the
// first status other than 0 and returns it.
int feedPlanar(const AudioBuffer &audio, int blockFrames,
               const std::function<int(const float *const *channels, int frames)> &process);

} // namespace dj::test
