#pragma once

#include "platform/fxpack/fx_status.h"

// One equaliser section for every channel of a planar float signal. A unit
// starts as a second-order low pass (type 1) at 1000 Hz, Q 1, 0 dB, with noise
// addition on and not bypassed. Calls on one unit are not synchronised: its
// owner serialises them. process allocates, locks and logs nothing. A NaN or
// infinite input clears the section: the output is silence from that sample
// to the end of the block (of the glide step while a setting glides).
class CParametricEqIf
{
public:
    enum Param : int {
        kEqParamFrequency = 0, // Hz, 10..20000 (cutoff, or centre)
        kEqParamQ = 1,         // 0.1..24
        kEqParamGain = 2,      // dB, -96..24
        kNumEqParams = 3,
    };
    // The section kinds; any other integer is taken and passes the signal through.
    enum EqType : int {
        kEqLowPass1 = 0,
        kEqLowPass2 = 1,
        kEqHighPass1 = 2,
        kEqHighPass2 = 3,
        kEqBandPass2 = 4,
        kEqLowShelf1 = 5,
        kEqLowShelf2 = 6,
        kEqHighShelf1 = 7,
        kEqHighShelf2 = 8,
        kEqPeak2 = 9,
        kEqNotch2 = 10,
        kEqAllPass1 = 11,
        kEqAllPass2 = 12,
        kNumEqTypes = 13,
    };

    virtual ~CParametricEqIf() = default;

    // In place when in == out; 2 for null arrays or frames <= 0.
    virtual int process(float **in, float **out, int frames) = 0;
    virtual int setEqType(int type) = 0;
    virtual int getEqType() const = 0;
    // 2 when index or value is outside its range; the old value stays.
    virtual int setParam(int index, float value) = 0;
    virtual float getParam(int index) const = 0;
    // 20·log10 |H(f)| of the current section at the unit's rate; may be -inf.
    virtual float getMagnitudeDb(float frequency) const = 0;
    // A tiny noise that keeps the section's state out of denormal numbers.
    virtual int setNoiseAddition(bool on) = 0;
    virtual bool getNoiseAddition() const = 0;
    // Bypassed: the input passes through unchanged.
    virtual int setBypass(bool bypassed) = 0;
    virtual bool getBypass() const = 0;
    // Clears the section's signal history.
    virtual int reset() = 0;
};

// 0 and a unit; 2 and no unit when channels <= 0 or the rate is not positive;
// 1 when allocation fails.
int createParametricEqUnit(CParametricEqIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyParametricEqUnit(CParametricEqIf **unit);
