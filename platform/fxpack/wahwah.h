#pragma once

#include "platform/fxpack/lfo_unit.h"

// A wah-wah: a resonant band pass whose centre the LFO sweeps on a logarithmic
// scale from the mid frequency upwards by the modulation range, with feedback
// (through an optional low pass) around it. Parameters (index: range, start):
// 0 mid frequency 0..1 (0.13), 1 modulation range 0..1 (0.5), 2 LFO rate in
// Hz 0..20 (1), 3 feedback 0..0.9999 (0), 4 feed-forward of the band-passed
// signal 0..1 (0.8), 5 blend of the filter's input into the output 0..1
// (0.2), 6 low pass in the feedback path 0..0.9999 (0), 7 cross-channel mix of
// the processed samples 0..1 (0.5), 8 wet amount 0..1 (1). A refused value
// leaves the parameter unchanged. Changes glide in over about 10 ms.
class CWahWahIf : public CLfoUnitIf
{
public:
    enum Param : int {
        kWahParamMidFreq = 0,
        kWahParamLfoDepthRel = 1,
        kWahParamLfoFreqInHz = 2,
        kWahParamFeedbackRel = 3,
        kWahParamFeedForwardRel = 4,
        kWahParamBlendRel = 5,
        kWahParamLpInFeedbackRel = 6,
        kWahParamStereoFadeRel = 7,
        kWahParamWetnessRel = 8,
        kNumWahParams = 9,
    };

    // The band's centre in Hz for a sweep position 0..1 (mid frequency plus
    // the LFO's share of the range): 200 Hz at 0 to 8 kHz at 1, logarithmically.
    static double centreFrequency(double position);
    // The sweep position of a mid frequency, a range and an LFO value 0..1:
    // mid + lfo x range x (1 - mid).
    static double sweepPosition(double mid, double range, double lfo);
};

// 0 and a unit (sine LFO, phase step 0, noise addition on, not bypassed);
// 2 and no unit when channels <= 0 or the rate is not positive; 1 when
// allocation fails.
int createWahWahUnit(CWahWahIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyWahWahUnit(CWahWahIf **unit);
