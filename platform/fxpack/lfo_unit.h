#pragma once

#include "platform/fxpack/fx_status.h"

// The operations every modulated unit shares (the resonance filter, the delay,
// the chorus/flanger and the phaser): a low-frequency oscillator with a
// waveform and a phase step between the channels, the tiny anti-denormal
// noise, parameters by index, a bypass and a reset. Calls on one unit are not
// synchronised: its owner serialises them. process allocates, locks and logs
// nothing, and works in place when in == out.
class CLfoUnitIf
{
public:
    enum LfoType : int {
        kLfoSine = 0,
        kLfoSaw = 1,
        kLfoTriangle = 2,
        kLfoNone = 3,
    };

    virtual ~CLfoUnitIf() = default;

    // 2 for null arrays or frames <= 0; while bypassed the input is copied.
    virtual int process(float **in, float **out, int frames) = 0;
    // 2 when index or value is outside the unit's range; the old value stays.
    virtual int setParam(int index, float value) = 0;
    virtual float getParam(int index) const = 0;
    // 0..3 (LfoType); 2 for any other value.
    virtual int setLfoType(int type) = 0;
    virtual int getLfoType() const = 0;
    // 0..3: the LFO of channel c runs c x step quarter cycles ahead; 2 otherwise.
    virtual int setPhase(int step) = 0;
    virtual int getPhase() const = 0;
    virtual int setNoiseAddition(bool on) = 0;
    virtual bool getNoiseAddition() const = 0;
    // true switches the unit off.
    virtual int setBypass(bool bypassed) = 0;
    virtual bool getBypass() const = 0;
    // Clears the signal state (delay lines, filter memories, LFO phase).
    virtual int reset() = 0;
    // Commits the unit's long buffers to memory ahead of its first run, from
    // a thread other than the audio thread (see LineMemory); may run while the
    // unit processes. Units without long buffers have nothing to do.
    virtual void commitMemory() {}
};
