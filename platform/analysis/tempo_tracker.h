#pragma once

#include "platform/analysis/kit_status.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dj::analysis {

// One entry of the tracker's beat list. The list holds every half beat from
// the first at or after frame 0 to the end of the input: the entries whose
// index has the parity of referenceIndex() are the beats, the others the
// points halfway between them.
struct TempoBeat
{
    int64_t frame = 0;   // position in sample frames from the start of the input
    float value = 0.0f;  // local tempo at this entry, BPM
    float value2 = 0.0f; // onset strength found at this entry, 0..1
};

// The beat grid a tempo result hands to the bar tracker.
struct TempoGrid
{
    double bpm = 0.0;
    std::vector<double> beats; // seconds of the beats (not the half beats), ascending
};

// Tempo and beat tracking of one track, fed block by block in one pass.
// aubio's beat tracker proposes beat candidates on the mono mix while our own
// onset detector places every onset to the sample. The candidates give a rough
// period and anchors; a grid grown from them is fitted by least squares to the
// onsets over the whole track and moved to the octave of the beat (half, once
// or twice the candidates' period) that the energy of kick and bass and of the
// kick and snare bodies per 10 ms hop supports best:
//   mode 1 (straight): that one constant grid;
//   mode 0 (dynamic): beats that follow the onsets from it, through tempo changes.
// Memory grows with the onsets, the beats and two floats per hop, never with
// the audio itself.
class TempoTracker
{
public:
    enum Mode { Dynamic = 0, Straight = 1 };

    TempoTracker(float sampleRate, int channels);
    ~TempoTracker();
    TempoTracker(const TempoTracker &) = delete;
    TempoTracker &operator=(const TempoTracker &) = delete;

    // 0 when the tracker was made; otherwise every later call fails with it.
    int status() const;
    // The tempo the caller expects: the octave around it is preferred to
    // those half or twice as fast, unless the audio clearly supports them.
    void setTempoHint(float bpm);
    // Planar blocks: one pointer per channel, `frames` samples each.
    int process(const float *const *channels, int frames);
    // Ends the input; process() refuses afterwards.
    void finishInput();
    // KIT_OK when a tempo was found; KIT_NO_RESULT for audio without a steady
    // pulse (silence, noise), which leaves every result empty.
    int computeResults();

    float tempo(int mode) const; // BPM as measured (not rounded), 0 without results
    int beatCount(int mode) const;
    TempoBeat beat(int index, int mode) const;
    int timeSignature(int mode) const; // beats per bar, 4 unless measured
    // Index of an entry of the beat list that is a beat (not a half beat).
    int referenceIndex(int mode) const;
    // The grid for the bar tracker; KIT_NO_RESULT without results.
    int fillTempoResult(TempoGrid &result, int mode) const;

    static const char *version();
    static const char *buildDate();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace dj::analysis
