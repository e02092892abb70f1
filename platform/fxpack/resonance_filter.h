#pragma once

#include "platform/fxpack/lfo_unit.h"

// A resonant low-pass or high-pass filter of 6, 12, 18 or 24 dB per octave
// whose cutoff an LFO sweeps between the cutoff and a second frequency (the
// depth). Parameters (index: range): 0 LFO depth in Hz (20..19980, at most
// half the rate), 1 LFO rate in Hz (0..20), 2 cutoff in Hz (20..20000, at most
// half the rate), 3 resonance (0..4), 4 order (0..3, the whole number at or
// below the value). A refused value leaves the parameter unchanged.
class CResonanceFilterIf : public CLfoUnitIf
{
public:
    enum Param : int {
        kRFilterParamLfoDepthInHz = 0,
        kRFilterParamLfoFreqInHz = 1,
        kRFilterParamFrequencyInHz = 2,
        kRFilterParamResonance = 3,
        kRFilterParamFilterOrder = 4,
        kNumRFilterParams = 5,
    };
};

// 0 and a low-pass unit for highPass 0, a high-pass unit otherwise; 2 and no
// unit when channels <= 0 or the rate is not positive; 1 when allocation fails.
int createResonanceFilterUnit(CResonanceFilterIf **unit, float sampleRate, int channels, int highPass);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyResonanceFilterUnit(CResonanceFilterIf **unit);
