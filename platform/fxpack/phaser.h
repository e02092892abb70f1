#pragma once

#include "platform/fxpack/lfo_unit.h"

// An all-pass phaser whose notches an LFO sweeps. Parameters (index: range):
// 0 LFO depth (0..1), 1 LFO rate in Hz (0..20), 2 feedback (0..0.9999),
// 3 feed-forward (0..1), 4 blend (0..1), 5 low pass in the feedback
// (0..0.9999), 6 cross-channel amount (0..1), 7 wetness (0..1). A new unit is
// not bypassed, has noise addition on, phase step 1, 5 stages and the values
// 0.5, 1.0, 0.5, 0.5, 0.5, 0.2, 0.5, 1.0. The LFO sweeps the stages' break
// frequency log-symmetrically around about 894 Hz: depth 1 spans 200 Hz .. 4 kHz.
class CPhaserIf : public CLfoUnitIf
{
public:
    enum Param : int {
        kPhParamLfoDepthRel = 0,
        kPhParamLfoFreqInHz = 1,
        kPhParamFeedbackRel = 2,
        kPhParamFeedForwardRel = 3,
        kPhParamBlendRel = 4,
        kPhParamLpInFeedbackRel = 5,
        kPhParamStereoFadeRel = 6,
        kPhParamWetnessRel = 7,
        kNumPhParams = 8,
    };
    static constexpr int kMaxStages = 10;

    // 0..10 all-pass stages; 2 for any other count.
    virtual int setNumberOfStages(int stages) = 0;
    virtual int getNumberOfStages() const = 0;
};

// 0 and a unit; 2 and no unit when channels <= 0 or the rate is not positive; 1 when allocation fails.
int createPhaserUnit(CPhaserIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyPhaserUnit(CPhaserIf **unit);
