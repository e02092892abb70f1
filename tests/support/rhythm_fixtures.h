#pragma once

#include "tests/support/audio_fixtures.h"

#include <QtGlobal>

#include <functional>
#include <random>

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
    quint32 seed = 1;             // the noise of hats, snare and floor, and the timing jitter
    double jitterSeconds = 0.0;   // every hit lands up to this early or late (uniformly)
    int introBeats = 0;           // beats from the first that play without the kick
    float kickGain = 0.6f;
    double kickDecaySeconds = 0.15;
    float snareGain = 1.0f;       // of the usual snare
    float hatGain = 0.15f;
    float bassGain = 0.0f;        // a bass note on every off-beat (house); none at 0
};

// One pattern of the kind DJs play, drawn from `random`: a kick on every beat
// (on one and three only in one of five), a snare on two and four, hats on
// the eighths or sixteenths, swing on a third, timing jitter of 2 to 8 ms on
// half, an intro of 8, 12 or 16 beats without the kick on half, the levels of
// the sounds and the length of the kick varied. The tempo lies anywhere in 70..180 BPM for half of the
// patterns, below 90 or above 160 (where a reading at half or twice the tempo
// is the usual mistake) for the other half; one in two is a whole number.
DrumPattern randomDrumPattern(std::mt19937 &random, double seconds);

// The pattern as audio: every channel carries the same signal.
AudioBuffer makeDrumPattern(const DrumPattern &pattern);

// Hands the buffer to `process` as planar blocks of at most `blockFrames`
// frames, the way the track analysis feeds its measuring kits; stops at the
// first status other than 0 and returns it.
int feedPlanar(const AudioBuffer &audio, int blockFrames,
               const std::function<int(const float *const *channels, int frames)> &process);

} // namespace dj::test
