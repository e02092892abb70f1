#pragma once

#include "tests/support/audio_fixtures.h"

#include <QVector>

#include <functional>

namespace dj::test {

// The scale a key's notes come from.
enum class Scale { Major, NaturalMinor, HarmonicMinor };

struct TonalOptions
{
    int sampleRate = 44100;
    int channels = 2;
    double concertA = 440.0;  // Hz of the A above middle C
    double noteSeconds = 0.5; // one chord, or one step of a scale
    int repeats = 2;          // how often the progression or scale is played
    // makeChords: a bass line under the chords at this peak level (none at 0):
    // each chord's root two octaves below it, four plucked notes of a bright,
    // sawtooth-like tone per chord.
    float bassGain = 0.0f;
};

// Triads on the given scale degrees (0 = the tonic), each over its root an
// octave below, the tonic's triad around middle C. Every note is a few
// harmonics that fade. A minor key takes its chords from the harmonic minor
// scale, so that V is major.
AudioBuffer makeChords(int tonic, Scale scale, const QVector<int> &degrees, const TonalOptions &options = {});

// The scale up an octave from the tonic next to middle C and down again,
// ending on the tonic held for two steps; notes as for makeChords.
AudioBuffer makeScale(int tonic, Scale scale, const TonalOptions &options = {});

// `chords` mixed over `base` (drums, say) where both play: each sample
// (1 - share) of the base and `share` of the chords; as long as the base.
AudioBuffer mixedWith(AudioBuffer base, const AudioBuffer &chords, float share);

// One stretch of a tone burst fixture: its length and the peak amplitude of
// the tone (0 for silence).
struct ToneSegment
{
    double seconds;
    double amplitude;
};

// A sine of the given frequency through the segments, its phase running on
// through silences, on as many channels as there are gains, each channel
// scaled by its own gain.
AudioBuffer makeToneBursts(double frequency, const QVector<ToneSegment> &segments, int sampleRate,
                           const QVector<float> &channelGains);

// Hands the buffer to fn as planar blocks (one pointer per channel) of at most
// blockFrames frames, the way the analysis feeds its measurements.
void forEachPlanarBlock(const AudioBuffer &buffer, int blockFrames,
                        const std::function<void(const float *const *channels, int frames)> &fn);

} // namespace dj::test
