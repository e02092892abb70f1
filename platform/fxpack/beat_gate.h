#pragma once

// A gate that follows a beat: each beat is cut into equal slices, every other
// slice is muted with a linear decay where it begins and a linear ramp before
// it ends, and the gain is smoothed by a 40-sample running mean. The caller
// gives the tempo and the phase within the beat each block. Nothing here
// allocates, locks or logs.

namespace dj::fxpack {

class BeatGate
{
public:
    static constexpr int kRateCount = 6;
    static constexpr int kHistory = 40;
    // Slice length in beats by rate index; a negative entry shifts the pattern
    // by one slice (index 0 mutes the first half of each beat).
    static const double kSliceBeats[kRateCount];
    static const char *const kRateTexts[kRateCount];

    explicit BeatGate(int rate);

    // Back to the start: 3 ms edges, rate index 2 ("1/4"), empty history.
    void reset();
    // Applies the gate to `frames` frames of every channel in place (unless
    // `bypassed`, which only moves the gate on). bpm 0 or less, or not finite,
    // stands the gate still; a phase that is not finite reads as -1 (no grid).
    // NaN and infinite samples become silence.
    void process(float *const *channels, int channelCount, int frames, double bpm, double phase, bool bypassed);

    // Times in ms, held within 0..60000; their lengths in frames follow the rate.
    void setDecayTime(double ms);
    void setRampTime(double ms);
    // Held within the rate table.
    void setRateIndex(int index);
    void setSampleRate(int rate);

    double decayTime() const { return m_decayTime; }
    double rampTime() const { return m_rampTime; }
    int rateIndex() const { return m_rateIndex; }
    int decayLength() const { return m_decayLength; }
    int rampLength() const { return m_rampLength; }
    int sampleRate() const { return m_rate; }
    double smoothedGain() const { return m_smoothedGain; }
    // The text of a rate index (held within the table).
    static const char *rateText(int index);

private:
    static int lengthOf(double ms, int rate);
    // The gain before smoothing at position t beats, s frames a beat.
    double rawGain(double t, double s, double slice) const;

    int m_decayLength = 0;
    int m_rampLength = 0;
    int m_rate = 0;
    double m_lastPhase = 0.0;
    double m_position = 0.0;
    double m_gainSum = 0.0;
    double m_history[kHistory] = {};
    int m_historyIndex = 0;
    double m_smoothedGain = 1.0;
    double m_decayTime = 3.0;
    double m_rampTime = 3.0;
    int m_rateIndex = 2;
};

} // namespace dj::fxpack
