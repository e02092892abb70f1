#pragma once

#include "platform/fxpack/fx_status.h"

// A bit crusher for every channel of a planar float signal: a quantiser to a
// number of output bits over the range set by a clipping threshold, a
// sample-and-hold that reduces the rate by a whole factor, and either hard
// clipping at the threshold or wrap-around of values above it. A new unit
// passes the signal through unchanged: 16 bits, factor 1, threshold 0 dB,
// wrap-around off, not bypassed. Calls on one unit are not synchronised: its
// owner serialises them. process allocates, locks and logs nothing.
class CBitCrushIf
{
public:
    enum Param : int {
        kBitCrushOutputBits = 0,        // 1..32; fractional values are taken
        kBitCrushDownsampleFactor = 1,  // 1..128
        kBitCrushClippingThreshold = 2, // dB, -100..0
        kBitCrushWrapAround = 3,        // 0..1 (wrap-around on from 0.5)
        kNumBitCrushParams = 4,
    };

    virtual ~CBitCrushIf() = default;

    // In place when in == out; 2 for null arrays or frames <= 0; while bypassed the input is copied.
    virtual int process(float **in, float **out, int frames) = 0;
    // 2 when index or value is outside its range; the old value stays.
    virtual int setParam(int index, float value) = 0;
    virtual float getParam(int index) const = 0;
    virtual int setBypass(bool bypassed) = 0;
    virtual bool getBypass() const = 0;
    // Restarts the sample-and-hold cycle.
    virtual int reset() = 0;
};

// 0 and a unit; 2 and no unit when channels < 1 or the rate is not positive; 1 when allocation fails.
int createBitCrushUnit(CBitCrushIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyBitCrushUnit(CBitCrushIf **unit);
