#pragma once

// A channel's DSPs and effects, run in priority order (higher first, equal
// priorities in install order) on the thread that pulls the channel.
//
// The running order is an immutable snapshot swapped atomically; a change
// frees the old snapshot (and a removed stage) only once no pull is inside it.
// Stage handles (HDSP and HFX) share one numbering and are never reused.

#include "platform/audio/engine/api_types.h"

#include <memory>

namespace dj::audiolayer {

// One stage of a chain: a user DSPPROC or a built-in effect.
class DspProcessor
{
public:
    virtual ~DspProcessor() = default;
    // Real-time path: in place, interleaved float.
    virtual void process(float *buffer, int frames, int chans) = 0;
    // Control path: tells the stage its handle and its channel's handle once
    // it is installed.
    virtual void setHandles(DWORD stage, DWORD channel) {}
    // Whether silence in, once the stage has given silence for a whole block
    // of silence, leaves it with nothing to ring out: its output is then
    // silence and its work can be skipped until sound comes in again. A
    // user DSP may do anything with a block (meter it, hand it on): it runs
    // on every block.
    virtual bool restsOnSilence() const { return false; }
    // Whether the stage only reads the block (a meter, a clock): it runs on
    // every block and leaves it as it was.
    virtual bool readsOnly() const { return false; }
    // Real-time path: a block of silence went by while the stage rested.
    virtual void rest(int frames, int chans) {}

private:
    friend class DspChain;
    bool m_resting = false; // the pull path's
};

// Built-in effects (BASS_ChannelSetFX) also take parameter records.
class FxProcessor : public DspProcessor
{
public:
    virtual bool setParameters(const void *params) = 0;
    virtual bool getParameters(void *params) const = 0;
};

// A user DSP: calls DSPPROC(dsp handle, channel handle, buffer, bytes, user).
// Its owner may say that it only reads blocks or that it rests on silence.
class ProcDsp : public DspProcessor
{
public:
    enum class Kind { Any, ReadsOnly, Rests };
    ProcDsp(DSPPROC *proc, void *user, Kind kind = Kind::Any) : m_proc(proc), m_user(user), m_kind(kind) {}
    void process(float *buffer, int frames, int chans) override;
    void setHandles(DWORD stage, DWORD channel) override;
    bool restsOnSilence() const override { return m_kind == Kind::Rests; }
    bool readsOnly() const override { return m_kind == Kind::ReadsOnly; }
    // A resting DSP is called with no buffer and the block's length.
    void rest(int frames, int chans) override;

private:
    DSPPROC *m_proc;
    void *m_user;
    Kind m_kind;
    DWORD m_stage = 0;
    DWORD m_channel = 0;
};

class DspChain
{
public:
    DspChain();
    ~DspChain();
    DspChain(const DspChain &) = delete;
    DspChain &operator=(const DspChain &) = delete;

    // Control path. add returns the new stage's handle, registered so that
    // channelOfStage finds the channel by the stage's handle alone.
    DWORD add(std::unique_ptr<DspProcessor> stage, int priority, DWORD channelHandle);
    // False when the stage is not one of this chain's, or not of the kind
    // asked (an effect for removeFx, a DSP for removeDsp).
    bool removeDsp(DWORD stageHandle) { return remove(stageHandle, false); }
    bool removeFx(DWORD stageHandle) { return remove(stageHandle, true); }
    bool setPriority(DWORD stageHandle, int priority);
    // An effect's parameter record; false when the stage is not an effect of
    // this chain or the effect refuses the record.
    bool setFxParameters(DWORD fxHandle, const void *params);
    bool getFxParameters(DWORD fxHandle, void *params);

    // Real-time path: runs every stage on the block, but skips a stage that
    // rests on silence while silence comes in. `silent`: the block is known
    // to be silence (all zeros). Returns whether it still is: every stage
    // rested or only read it. Called by one thread at a time (the channel's
    // pull).
    bool run(float *buffer, int frames, int chans, bool silent = false);
    // Real-time path: no stage is installed.
    bool empty() const;

    // Control path: the handle of the channel a stage is installed on, 0 when
    // the stage is unknown.
    static DWORD channelOfStage(DWORD stageHandle);

private:
    struct State;
    bool remove(DWORD stageHandle, bool fx);
    std::unique_ptr<State> d;
};

// The effects family (its own module) hands the core its effect factory
// when it is loaded and withdraws it (null) when it is unloaded.
using FxFactory = std::unique_ptr<FxProcessor> (*)(DWORD type, DWORD freq, DWORD chans);
void setFxFactory(FxFactory factory);

// Creates an effect of the given BASS_FX_* type for a channel's format; null
// for an unknown type, and while the effects family is not loaded.
std::unique_ptr<FxProcessor> createFx(DWORD type, DWORD freq, DWORD chans);

} // namespace dj::audiolayer
