#pragma once

#include "platform/fxpack/lfo_unit.h"

// A modulated short delay per channel (chorus, flanger, vibrato). Parameters
// (index: range): 0 LFO depth in seconds peak to peak (0..0.1), 1 LFO rate in
// Hz (0..20), 2 delay in seconds (0..0.15), 3 feedback (-0.9999..0.9999),
// 4 feed-forward (0..1), 5 blend (0..1), 6 low pass in the feedback
// (0..0.9999), 7 cross feedback (0..1), 8 wetness (0..1). A new unit holds
// preset 0, LFO type 0, phase step 1, noise addition on, not bypassed.
//
// Per channel c and frame, with lfo_c the LFO's 0..1 value for the channel:
//   h   = x + feedback · ((1 − cross) · fb[c] + cross · fb[c + 1])
//   d   = h delayed by delay + depth · lfo_c seconds (fractional read)
//   out = (1 − wetness) · x + wetness · (blend · h + feedForward · d)
// fb[c] is the tap d low-passed by the low-pass amount (0 = none) and softly
// limited, one frame late; the last channel's partner is channel 0. So blend
// is the share of the loop's input heard directly, feed-forward the share of
// the modulated tap, and wetness mixes that sum with the untouched input. The
// loop gain never exceeds |feedback| < 1 for any accepted setting: the tap,
// the low pass and the cross mix are weighted averages and the limiter never
// amplifies. Parameter moves glide over a few milliseconds.
class CChorusFlangerIf : public CLfoUnitIf
{
public:
    enum Param : int {
        kChFlParamLfoDepthInS = 0,
        kChFlParamLfoFreqInHz = 1,
        kChFlParamDelayInS = 2,
        kChFlParamFeedbackRel = 3,
        kChFlParamFeedForwardRel = 4,
        kChFlParamBlendRel = 5,
        kChFlParamLpInFeedbackRel = 6,
        kChFlParamStereoFadeRel = 7,
        kChFlParamWetnessRel = 8,
        kNumChFlParams = 9,
    };
    static constexpr int kNumPresets = 5;

    // Preset 0..4 (default chorus, white chorus, flanger, flanger with
    // feedback, vibrato): the nine values, LFO type 0 and phase step 1; 2 otherwise.
    virtual int setPreset(int preset) = 0;
};

// 0 and a unit; 2 and no unit when channels <= 0 or the rate is not positive; 1 when allocation fails.
int createChorusFlangerUnit(CChorusFlangerIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyChorusFlangerUnit(CChorusFlangerIf **unit);
