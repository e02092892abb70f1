#pragma once

// A plate reverberator after Dattorro (input diffusers, a figure-of-eight tank
// of two decaying branches with modulated all-passes, damping and decay
// diffusion, output taps), with a pre-delay, early reflections, a bass shelf
// and a high cut on the reverberation and a wet/dry mix, behind a plain
// function interface. Every function takes the unit first. Calls on one unit
// are not synchronised: its owner serialises them. reverbProcess allocates,
// locks and logs nothing.

class CReverb;

enum ReverbStatus : int {
    kReverbNoError = 0,
    kReverbMemError = 1000001,
    kReverbNoUnit = 5000002,
    kReverbOutOfRange = 5000003, // the value was clamped into range and taken
    kReverbUnknownPreset = 9999999,
};

// The hold states: the tail repeats without new input; no hold; the tail holds and takes new input.
enum ReverbHold : int {
    _HOLD_ON = 0,
    _HOLD_OFF = 1,
    _HOLD_ACCUMULATE = 2,
};

// The reverberation time a held tank reports.
constexpr float kReverbHeldTime = 1e38f;
constexpr int kReverbPresetCount = 7;

// type 0: a tank per input channel (at most two), 1: one tank, 2: one tank at
// half the rate, 3: one tank at a quarter of the rate. A new unit has preset
// 0's voicing and values, wetness 0.2, balance 0 and hold _HOLD_OFF.
// kReverbOutOfRange and no unit for a rate or channel count below 1 or a type outside 0..3.
int reverbCreate(CReverb **unit, int sampleRate, int channels, int type);
// kReverbOutOfRange when there is no unit.
int reverbDestroy(CReverb **unit);
// In place when in == out. A NaN or infinite input sample is silence and clears the unit.
int reverbProcess(CReverb *unit, float **in, float **out, int frames);
int reverbReset(CReverb *unit);
// Maps the unit's memory ahead of its first block, so the audio thread never faults a fresh page.
int reverbCommit(CReverb *unit);
int reverbSetHold(CReverb *unit, int hold);
int reverbGetHold(CReverb *unit);
int reverbLoadPreset(CReverb *unit, int preset);

// The twelve parameters, each clamped to its range (kReverbOutOfRange when it had to be).
int reverbSetWetness(CReverb *unit, float value);          // 0..1
int reverbSetPreDelay(CReverb *unit, float value);         // seconds, 0..0.3
int reverbSetBassBoost(CReverb *unit, float value);        // dB, -18..18
int reverbSetHighCut(CReverb *unit, float value);          // Hz, 100..min(18000, rate / (2.2 x decimation))
int reverbSetLPAmount(CReverb *unit, float value);         // tank damping, 0.0005..0.9995
int reverbSetReverbTime(CReverb *unit, float value);       // RT60 in seconds, 0 and above
int reverbSetERLRBalance(CReverb *unit, float value);      // -1..1
int reverbSetERGain(CReverb *unit, float value);           // dB, any; -96 or less silences
int reverbSetLRGain(CReverb *unit, float value);           // dB, any; -96 or less silences
int reverbSetLiveness(CReverb *unit, float value);         // 0..1
int reverbSetDiffusion(CReverb *unit, float value);        // 0..1
int reverbSetBuildUpSteepness(CReverb *unit, float value); // 0..1

// kReverbNoUnit as a float without a unit.
float reverbGetWetness(CReverb *unit);
float reverbGetPreDelay(CReverb *unit);
float reverbGetBassBoost(CReverb *unit);
float reverbGetHighCut(CReverb *unit);
float reverbGetLPAmount(CReverb *unit);
float reverbGetReverbTime(CReverb *unit); // kReverbHeldTime while held
float reverbGetERLRBalance(CReverb *unit);
float reverbGetERGain(CReverb *unit); // -60 while the reflections are silenced
float reverbGetLRGain(CReverb *unit);
float reverbGetLiveness(CReverb *unit);
float reverbGetDiffusion(CReverb *unit);
float reverbGetBuildUpSteepness(CReverb *unit);
