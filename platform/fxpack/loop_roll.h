#pragma once

#include "platform/fxpack/fx_status.h"

// A loop roll for every channel of a planar float signal: from a start it
// records the input and plays the recording back in its place, the first pass
// being the input itself; each time one loop (a length in beats at the tempo
// given to init) has played, playback starts over at the loop's start, the
// loop's start fading in over the crossfade while the sound recorded after the
// loop's end fades out. The output is dry + ratio x (loop - dry). A bypassed
// unit passes its input; an armed one passes it for its delay, then rolls.
// Calls on one unit are not synchronised: its owner serialises them. process
// allocates, locks and logs nothing; init sizes the buffers.
class CLoopRollIf
{
public:
    enum Param : int {
        kLRLoopLengthInBeats = 0,   // (0, maximum of init]; fractional beats are taken
        kLRCrossfadeLengthInMS = 1, // 0 up to, not including, the maximum of init
        kLRDryWetRatio = 2,         // 0..1
        kNumLoopRollParams = 3,
    };
    // The fade-in shapes over n samples: i / n, sqrt(i / n), cos((n - i) pi / 2 / n).
    enum FadeType : int { kFadeLinear = 0, kFadeSquareRoot = 1, kFadeCosine = 2 };

    virtual ~CLoopRollIf() = default;

    // Sizes the buffers for loops of maxBeats at bpm plus the longest
    // crossfade; parameters 1 beat, 20 ms, ratio 1; resets. 2 for a tempo or
    // a length below 1 or a negative crossfade, 1 when the memory is missing.
    virtual int init(int bpm, int maxBeats, float maxCrossfadeMs) = 0;
    // In place when in == out; 2 for null arrays or frames <= 0. A NaN or
    // infinite input sample is silence and starts the roll over.
    virtual int process(float **in, float **out, int frames) = 0;
    // 2 when the value is refused; the old value stays. Takes effect at the next reset.
    virtual int setParameter(int index, float value) = 0;
    virtual float getParameter(int index) const = 0;
    // Stored; takes effect at the next reset. Shapes other than the three fade linearly.
    virtual int setFadeType(int type) = 0;
    virtual int getFadeType() const = 0;
    // Resets, then bypasses or arms with `delay` frames of input passed through first.
    virtual int setBypass(bool bypassed, int delay) = 0;
    virtual bool getBypass() const = 0;
    // Drops the recording, clears bypass and delay, brings in changed settings.
    virtual int reset() = 0;
    // Maps the buffers ahead of the first block, so the audio thread never faults a fresh page.
    virtual void commit() const = 0;

    // 0 and a unit; 2 and no unit when channels < 1 or the rate is not positive; 1 when allocation fails.
    static int create(CLoopRollIf **unit, float sampleRate, int channels);
    // Deletes the unit and nulls the pointer; 2 for a null unit.
    static int destroy(CLoopRollIf **unit);
};
