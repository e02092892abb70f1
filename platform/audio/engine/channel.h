#pragma once

// The audio layer's engine: every stream, mixer and split is a Channel in one
// handle table. See platform/audio/bass.h for the threading rule that all of
// this follows.
//
// A channel is pulled by one thread at a time: pull() try-enters the channel's
// gate and gives nothing when another thread is inside (a concurrent reader or
// a seek). Graph changes (mixer sources, splits, frees) are serialised by
// graphMutex() and publish immutable snapshots that the pull path reads.

#include "platform/audio/engine/api_types.h"
#include "platform/audio/engine/pull_gate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace dj::audiolayer {

class DspChain;
class SplitGroup;

// Receives every frame a channel's pulls hand out, after its DSPs (encoders).
class ChannelTap
{
public:
    virtual ~ChannelTap() = default;
    // Real-time path, inside the channel's gate: `frames` frames of the
    // channel's interleaved float samples.
    virtual void take(const float *samples, int frames) = 0;
};

// A source of interleaved float frames. Positions and lengths are in frames of
// the channel's own rate; bytes exist only at the API boundary.
class Channel
{
public:
    Channel(DWORD freq, DWORD chans, DWORD flags);
    virtual ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    DWORD freq() const { return m_freq; }
    DWORD chans() const { return m_chans; }
    // Creation flags; BASS_SAMPLE_FLOAT decides what GetData hands out.
    DWORD flags() const { return m_flags; }
    virtual DWORD ctype() const { return BASS_CTYPE_STREAM; }
    virtual DWORD origres() const { return 0; }

    // Real-time path: produces up to `frames` frames into `out` (chans() floats
    // each) and runs the DSP chain on them. Returns the frames produced; fewer
    // than asked only at the end of the channel (then ended() is true), except
    // for push streams, splits and stalled mixers, which return what they have.
    // While the channel is locked (BASS_ChannelLock) a pull gives silence.
    int pull(float *out, int frames);
    // The same for a caller that only adds the block to its own (a mixer) or
    // writes the zeros itself (a resampler): `silent` tells that the block is
    // known to be silence (all zeros), and then `out` may have been left as
    // it was.
    int pull(float *out, int frames, bool &silent);

    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    // The channel ended because its source failed to read, not at its end.
    bool sourceFailed() const { return m_sourceFailed.load(std::memory_order_acquire); }

    // Control path (may lock and allocate).
    virtual int64_t lengthFrames() const { return -1; }   // -1: not known
    virtual int64_t positionFrames() const { return m_position.load(std::memory_order_relaxed); }
    // Sample-exact; false (BASS_ERROR_POSITION) past the end. Clears ended().
    // Runs with the channel's gate held (see seek()). The base accepts frame 0
    // only: it restarts the position count and clears ended().
    virtual bool seekFrames(int64_t frame);
    // Takes the gate (waits for a running pull to finish) and seeks. False
    // also when called from inside this channel's own pull.
    bool seek(int64_t frame);

    // Linear volume applied by whoever mixes this channel (BASS_ATTRIB_VOL).
    float volume() const { return m_volume.load(std::memory_order_relaxed); }
    void setVolume(float v) { m_volume.store(v, std::memory_order_relaxed); }

    // BASS_ChannelLock: while locked, pulls give silence without producing.
    // Locking waits for a pull in progress to finish.
    void setLocked(bool locked);
    bool locked() const { return m_locked.load(std::memory_order_acquire); }

    // Percent of real time spent in the pulls of a channel that measures it
    // (mixers do), smoothed over recent pulls.
    float cpuPercent() const { return m_cpu.load(std::memory_order_relaxed); }

    // A stall (a mixer without data that does not end) since the last call.
    bool takeStall() { return m_stallPending.exchange(false, std::memory_order_acq_rel); }
    bool stalled() const { return m_stalled.load(std::memory_order_relaxed); }

    // Control path, not from inside a pull. removeTap returns once no pull
    // can still reach the tap.
    void addTap(std::shared_ptr<ChannelTap> tap);
    void removeTap(const ChannelTap *tap);

    DspChain &dsps() { return *m_dsps; }
    PullGate &gate() { return m_gate; }

    // Control path, graph mutex held: drops this channel's links into the
    // graph before it is freed (a mixer lets its sources go, a split leaves
    // its source).
    virtual void detachFromGraph() {}

    // The mixer this channel is a source of (handle), 0 when none.
    std::atomic<DWORD> mixer{0};
    // The same mixer's object (graph mutex).
    Channel *mixerChannel = nullptr;
    // The readers sharing this channel as their split source (graph mutex).
    std::shared_ptr<SplitGroup> splitGroup;
    // The handle of this channel in the table (set on registration).
    DWORD handle() const { return m_handle; }
    void setHandle(DWORD h) { m_handle = h; }

protected:
    // The channel's own production (decoding, mixing, a stream procedure...).
    virtual int produce(float *out, int frames) = 0;

    void setEnded(bool ended) { m_ended.store(ended, std::memory_order_release); }
    void setSourceFailed(bool failed) { m_sourceFailed.store(failed, std::memory_order_release); }
    void setMeasuresCpu(bool measures) { m_measuresCpu = measures; }
    // Real-time path, from produce(): the block is known to be silence (all
    // zeros), so the DSPs that rest on silence need not look at it.
    void markSilence() { m_producedSilence = true; }
    // Real-time path, from produce(): whether the block may be left
    // unwritten when it is silence; if so, markSilenceUnwritten() says it was.
    bool mayLeaveSilence() const { return m_mayLeaveSilence; }
    void markSilenceUnwritten() { m_producedSilence = m_leftUnwritten = true; }
    // Real-time path: marks the start or end of a stall.
    void setStalled(bool stalled);
    std::atomic<int64_t> m_position{0}; // frames produced since the last seek

private:
    int pull(float *out, int frames, bool &silent, bool mayLeaveSilence);
    void updateCpu(int64_t nanoseconds, int frames);

    const DWORD m_freq;
    const DWORD m_chans;
    const DWORD m_flags;
    DWORD m_handle = 0;
    bool m_measuresCpu = false;
    bool m_producedSilence = false; // the pull path's
    bool m_mayLeaveSilence = false;
    bool m_leftUnwritten = false;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_sourceFailed{false};
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stallPending{false};
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_cpu{0.0f};
    PullGate m_gate;
    std::unique_ptr<DspChain> m_dsps;
    using TapList = std::vector<std::shared_ptr<ChannelTap>>;
    std::mutex m_tapsMutex;
    std::shared_ptr<const TapList> m_taps; // m_tapsMutex
    std::atomic<const TapList *> m_tapView{nullptr};
};

// Bytes per sample GetData hands out for a channel's flags.
inline int bytesPerSample(DWORD flags)
{
    return (flags & BASS_SAMPLE_FLOAT) ? 4 : (flags & BASS_SAMPLE_8BITS) ? 1 : 2;
}

// True while the calling thread runs inside a pull (a stream procedure, file
// procedure or DSP). Such callers may not free channels.
bool insidePull();

// True inside a pull and on a thread that serves a device (a backend's
// callback, the no-sound clock, a recording's delivery): calls made there,
// such as a push from an input procedure, may neither allocate nor wait.
bool onAudioThread();
// Marks the calling thread as serving a device while it lives.
class AudioThreadScope
{
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope &) = delete;
    AudioThreadScope &operator=(const AudioThreadScope &) = delete;
};

// The calling thread's last error; every API function sets it.
void setError(int code);
int lastError();

// Serialises graph changes: adding and removing mixer sources, splits, frees.
// Held while waiting for pulls to leave old snapshots, so it is never taken
// from inside a pull: such calls fail with BASS_ERROR_NOTAVAIL instead.
std::mutex &graphMutex();

// Registers a channel in the handle table (control path) and returns its handle.
HSTREAM registerChannel(std::unique_ptr<Channel> channel);

// A reference to a live channel that keeps it from being freed while held.
// Lookup is lock-free, so it may be used on the real-time path.
class ChannelRef
{
public:
    explicit ChannelRef(DWORD handle);
    ~ChannelRef();
    ChannelRef(const ChannelRef &) = delete;
    ChannelRef &operator=(const ChannelRef &) = delete;
    explicit operator bool() const { return m_channel != nullptr; }
    Channel *operator->() const { return m_channel; }
    Channel &operator*() const { return *m_channel; }
    Channel *get() const { return m_channel; }

private:
    Channel *m_channel = nullptr;
    std::atomic<int> *m_holders = nullptr;
};

// Frees a channel: removes it from the table, waits until no reader holds it,
// unlinks it from the graph and deletes it. False with BASS_ERROR_HANDLE for
// an unknown handle, BASS_ERROR_NOTAVAIL from inside a pull.
bool freeChannel(DWORD handle);

// Frees every channel (BASS_Free of the no-sound device).
void freeAllChannels();

} // namespace dj::audiolayer
