#pragma once

#include "platform/fxpack/fx_status.h"

// A feed-forward dynamics processor for every channel of a planar float
// signal: compressor, limiter, expander or noise gate, with attack and release
// smoothing of the gain, a post gain, a look-ahead delay and optional channel
// linking. A unit starts as a compressor: threshold -6 dB, ratio 2, attack
// 0.001 s, release 0.2 s, post gain 0 dB, no look-ahead, channels not linked,
// not bypassed. Calls on one unit are not synchronised: its owner serialises
// them. process allocates, locks and logs nothing. NaN and infinite samples
// count as silence.
class CDynamicsIf
{
public:
    enum Param : int {
        kDynParamThreshold = 0, // dB, -120..0
        kDynParamRatio = 1,     // n:1, 1..100 (compressor and expander)
        kDynParamAttack = 2,    // s, 1e-12..0.1
        kDynParamRelease = 3,   // s, 0.001..4
        kDynParamGain = 4,      // dB, -80..80, applied after the processing
        kDynParamLookAhead = 5, // s, 0..0.01
        kNumDynParams = 6,
    };
    enum Mode : int {
        kDynCompressor = 0,
        kDynLimiter = 1, // no output sample above the threshold (before the post gain)
        kDynExpander = 2,
        kDynNoiseGate = 3,
    };

    virtual ~CDynamicsIf() = default;

    // sideChain null: the input drives the detector. In place when in == out;
    // 2 for null arrays or frames <= 0. The output is the input delayed by the
    // look-ahead time.
    virtual int process(float **in, float **sideChain, float **out, int frames) = 0;
    // Any integer is taken; one outside 0..3 passes the signal through (post gain only).
    virtual int setMode(int mode) = 0;
    virtual int getMode() const = 0;
    // Linked: all channels share one gain, from their common level.
    virtual int setChannelLink(bool linked) = 0;
    virtual bool getChannelLink() const = 0;
    // 2 when index or value is outside its range; the old value stays.
    virtual int setParam(int index, float value) = 0;
    virtual float getParam(int index) const = 0;
    virtual int setBypass(bool bypassed) = 0;
    virtual bool getBypass() const = 0;
    // Clears the envelopes and the look-ahead delay.
    virtual int reset() = 0;
};

// 0 and a unit; 2 and no unit when channels <= 0 or the rate is not positive;
// 1 when allocation fails.
int createDynamicsUnit(CDynamicsIf **unit, float sampleRate, int channels);
// Deletes the unit and nulls the pointer; 2 for a null unit.
int destroyDynamicsUnit(CDynamicsIf **unit);
