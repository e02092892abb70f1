#pragma once

#include "platform/fxpack/lfo_unit.h"

// A feedback delay per channel whose time an LFO can modulate, with a low pass
// in the feedback path, cross feedback between the channels and dry, wet and
// wetness mixing. Parameters (index: range): 0 modulation depth relative to the
// delay (0..the unit's maximum depth), 1 LFO rate in Hz (0..20), 2 delay in
// seconds (0..60, and (1 + depth) x time <= (1 + maximum depth) x maximum
// delay), 3 feedback (0..0.9999), 4 dry (input + feedback) amount (0..1),
// 5 feed-forward (wet) amount (0..1), 6 low pass in the feedback
// (0..0.9999), 7 cross feedback (0..1), 8 wetness (0..1). A new unit is not
// bypassed and has noise addition on.
class CDelayIf : public CLfoUnitIf
{
public:
    enum Param : int {
        kDelParamLfoDepthRel = 0,
        kDelParamLfoFreqInHz = 1,
        kDelParamDelayInS = 2,
        kDelParamFeedbackRel = 3,
        kDelParamBlendRel = 4,
        kDelParamFeedForwardRel = 5,
        kDelParamLpInFeedbackRel = 6,
        kDelParamStereoFadeRel = 7,
        kDelParamWetnessRel = 8,
        kNumDelParams = 9,
    };
};

// 0 and a unit whose delay lines hold maxDelay seconds (with maxDepth of
// modulation); 2 and no unit when channels <= 0, the rate is not positive or
// maxDelay is negative; 1 when allocation fails.
int createDelayUnit(CDelayIf **unit, float sampleRate, int channels, float maxDelay, float maxDepth);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyDelayUnit(CDelayIf **unit);
