#pragma once

// The renderer of one deck pipeline. The deck's stream procedure calls
// process() on the audio thread for every block; it reads source frames from
// the decoding ring, runs them through the time-stretcher (tempo, key and
// varispeed rate), and hands out interleaved stereo floats. It carries out
// seeks and relative jumps with crossfades, wraps loops (one-pass kinds
// included), keeps the slip timeline, fires position events, reports beats,
// fades out on stop, plays backwards, and follows a scratch target.
//
// Threads. process() never allocates, locks (try-lock only), logs or emits.
// The control path writes ratios, run target, reverse flag and jumps as
// atomics and sets seeks under the render state's position lock. The event
// table has a lock of its own, which the audio thread only tries (a busy table
// skips one block's event check). Fired events and beat reports are recorded
// without waiting by the audio thread and delivered on
// this object's thread by deliverPendingNotifications(), which a timer calls
// while the stretcher exists, every few milliseconds while the deck plays or
// scratches and a few times a second while it rests: syncSignal is emitted
// there, and the beat listener is called there.

#include "audio/deck/bass_stream.h"
#include "audio/deck/stretch_kit.h"
#include "common/engine_types.h"
#include "audio/deck/render_state.h"
#include "platform/stretch/time_stretcher.h"

#include <QMutex>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dj::audio {

class BassCircularBuffer;

// Process-wide scratch tuning, written by the developer window: the follower's
// speed factor, read on every scratch block, and its averaging length in
// frames (1..100000), read when a scratch starts.
extern std::atomic<double> scratchSpeed;
extern std::atomic<int> scratchSmoothness;

class Scratcher : public QObject
{
    Q_OBJECT

public:
    using Clock = double (*)();

    // Event kinds.
    static constexpr int kEndOfTrack = 2;
    static constexpr int kPositionAlert = 4;
    static constexpr int kRemoved = -1;
    static constexpr int kMaxEvents = 64;
    // Loop kinds.
    static constexpr int kPlainLoop = 3;
    static constexpr int kOnePassLoop = 5;
    static constexpr int kOnePassKeepingEnd = 6;
    // The scratch follower's default averaging length and its ring.
    static constexpr int kFollowerLength = 2000;
    static constexpr int kFollowerCapacity = 100000;
    static constexpr int kOutputCrossfadeFrames = 100;
    // What one call fills the output FIFO to, at most.
    static constexpr uint32_t kFillBytes = StretchKit::kFillBytes;

    // clock: seconds of a monotonic clock (dj::common::getTimeSeconds).
    explicit Scratcher(RenderState &state, Clock clock = nullptr, QObject *parent = nullptr);
    ~Scratcher() override;

    // Control path, while no process() runs. Faster (R2) is the deck's
    // stretcher; Finer (R3) sounds better at several times the cost.
    bool initStretcher(int channels, int sampleRate,
                       platform::TimeStretcher::Quality quality = platform::TimeStretcher::Quality::Faster);
    // Takes a stretcher kit made beforehand (made outside any lock, it is
    // slow to make) by pointer, allocating nothing; false, and nothing taken,
    // when it is null or one is in place.
    bool installStretcher(std::unique_ptr<StretchKit> kit);
    // Keeps the stretcher for a new track when it has these channels and
    // rate: back to factors 1 and 1 with nothing held, as a new one. False,
    // and nothing done, when there is none or it does not fit.
    bool reuseStretcher(int channels, int sampleRate);
    bool hasStretcher() const { return m_kit != nullptr; }
    // Forgets the track and hands the stretcher kit back (null when there was
    // none), to be freed or kept away from the audio path.
    std::unique_ptr<StretchKit> releaseStretcher();
    // Forgets the track (position, events, notifications); keeps the stretcher.
    void unloadTrack();
    void resetForTrack();
    void setSampleRate(double rate);

    // Control path.
    void setBeatInfo(const dj::AUDIOBPMResults &results, double sampleRate);
    // Called on this object's thread.
    void setBeatListener(IBeatNotify *listener);
    // Ids stay unique while their event lives: a freed entry is taken again
    // under a new id, so a stale id neither removes nor hears the new event.
    // 0 when all kMaxEvents entries are in use.
    int addEvent(int kind, qint64 position);
    bool removeEvent(int id);
    void requestSlipReturn(bool force);
    void requestTimelineReanchor();
    void setSlipModeFlag(const std::atomic<bool> *slipMode);

    // Control path: what the deck's facade sets (this object's thread; a
    // start brings the full delivery pace back at once).
    void setRunTarget(double target);
    // The same from the audio thread (an armed start), which must not ask Qt
    // for its thread: the next delivery brings the full pace back.
    void setRunTargetFromAudioThread(double target) { m_runTarget.store(target); }
    void setRatios(double rate, double tempo, double keyFactor);
    void setReverse(bool reverse);
    // A seek to frames (end-of-track event armed again).
    void seekTo(double frames, bool reanchor);
    // A jump by frames from the current position, optionally on the next beat.
    void jumpBy(double frames, bool reanchor, bool waitForBeat);
    void setLoop(LoopRegion *loop);

    // Scratch, driven by the deck every 15 ms.
    void beginScratch();
    void endScratch();
    double scratchPositionSeconds() const;
    // Control path: the position in source frames; while scratching at rest,
    // folded into the active loop (its record read under its lock).
    double positionFrames() const;
    void setScratchTarget(double seconds);
    double updateScratchSpeed();

    // Audio thread. Bytes written (fewer than asked when the FIFO ran short:
    // the caller asks again), or -1 when the source has no frames at all.
    qint64 process(BassCircularBuffer &ring, float *out, uint32_t bytes);
    // Audio thread: the last process() wrote nothing but zeros (a deck at rest).
    bool gaveSilence() const { return m_gaveSilence; }

    // Any thread.
    qint64 audiblePosition() const { return m_state.audiblePosition.load(std::memory_order_relaxed); }
    // How often the renderer has jumped: seeks and relative jumps (a loop's
    // wraps do not count; a quantised jump's lands in phase anyway).
    quint32 jumpCount() const { return m_jumps.load(std::memory_order_acquire); }
    double timeline() const { return m_state.timeline.load(std::memory_order_relaxed); }
    double renderPosition() const { return m_state.renderPosition.load(std::memory_order_relaxed); }
    // Ratio changes the stretcher refused on the audio thread (the ratios then stay as they were).
    int refusedRatioCount() const { return m_refusedRatios.load(std::memory_order_relaxed); }
    // The longest process() call in this process, in seconds.
    static double maximumProcessSeconds();
    // The scratch speed in frames per second (the sample rate while not scratching).
    double scratchSpeed() const { return m_scratchSpeed.load(std::memory_order_relaxed); }
    // The beat analysis last given to setBeatInfo with beats.
    dj::AUDIOBPMResults beatInfo() const;
    // What the control path set last.
    double runTarget() const { return m_runTarget.load(std::memory_order_relaxed); }
    double rate() const { return m_rate.load(std::memory_order_relaxed); }
    double tempo() const { return m_tempo.load(std::memory_order_relaxed); }
    double keyFactor() const { return m_key.load(std::memory_order_relaxed); }
    bool isReverse() const { return m_reverse.load(std::memory_order_relaxed); }
    const RenderState &renderState() const { return m_state; }
    // Control path: the most source frames one stretcher step reads.
    int maxFramesPerStep() const { return m_kit ? m_kit->maxFrames : 0; }

public slots:
    // Emits syncSignal for fired events, calls the beat listener for the
    // beats the audio thread reported and logs ratios the stretcher refused;
    // run on this object's thread.
    void deliverPendingNotifications();

signals:
    void syncSignal(int id);

private:
    // Ids stay positive ints: an entry's use count wraps after this many.
    static constexpr int kMaxEventUses = std::numeric_limits<int>::max() / kMaxEvents;
    // Guarded by m_eventLock.
    struct Event
    {
        int kind = kRemoved;
        qint64 position = 0;
        bool fired = false;
        int uses = 0; // how often the entry was taken; part of its id
        int id = 0;
    };
    struct BeatReport
    {
        qint64 beat;
        double time;
    };
    // The loop as one block sees it.
    struct LoopView
    {
        bool set = false;
        bool active = false;
        bool mapBeforeStart = false;
        bool onePass = false;
        int kind = 0;
        qint64 start = -1;
        qint64 end = -1;         // where this pass ends
        qint64 previousEnd = -1; // the end in force after a kind-6 pass
        qint64 span() const { return (onePass ? previousEnd : end) - start; }
        bool loops() const { return set && active && end > start; }
        // A one-pass jump to a start after the end it plays on to.
        bool jumpsForward() const { return set && active && onePass && end >= 0 && end < start; }
    };
    struct Block
    {
        double speed = 0.0;   // key x rate, 0 while idle, negative backwards
        double tempoKey = 0.0; // tempo / key
        double stretch = 1.0;
        double pitch = 1.0;
        bool running = false;
        LoopView loop;
    };

    void resetMembers();
    bool startStretcher();
    // The delivery timer's period for what the deck does now, and setting it
    // (on this object's thread).
    int deliveryIntervalMs() const;
    void paceDelivery();
    double now() const;
    LoopView loopSnapshot();
    void applyOnePassWrap(const LoopView &loop);
    void idleBeatTick(const Block &block, double now, int ringRate);
    void reposition(BassCircularBuffer &ring, const Block &block);
    qint64 renderSilence(float *out, int frames, const Block &block);
    void fill(BassCircularBuffer &ring, uint32_t bytes, Block &block);
    void stretchStep(BassCircularBuffer &ring, Block &block);
    void readSource(BassCircularBuffer &ring, int need, Block &block);
    void readForwards(BassCircularBuffer &ring, float *dst, int need, Block &block);
    void readBackwards(BassCircularBuffer &ring, float *dst, int need, const Block &block);
    void takeTail(BassCircularBuffer &ring);
    void mixTail(float *dst, int frames);
    void drainOnStop(BassCircularBuffer &ring, const Block &block);
    void writeOutput(float *const *planes, int frames);
    void updateAudible(BassCircularBuffer &ring, const Block &block, bool fold);
    void noteWrap(qint64 from, qint64 to);
    qint64 foldAudible(qint64 audible, double direction);
    void checkEvents(qint64 readPosition, qint64 length);
    void clearEvents();
    void reportBeats(const Block &block, double now);
    void queueBeat(qint64 beat, double time);
    void slipReturnAtEnd(BassCircularBuffer &ring);
    qint64 processScratch(BassCircularBuffer &ring, float *out, int frames, Block &block);
    bool startScratchBlock(BassCircularBuffer &ring, const Block &block);
    static LoopView viewOf(const LoopBounds &bounds);
    double foldIntoLoop(double position, const LoopView &loop) const;
    void crossfadeOutput(float *out, int frames);
    double currentPosition(const LoopView &loop) const;
    // Control path: the render position while scratching at rest, else the
    // pending seek or the audible position.
    double controlPosition(bool &atRest) const;
    static float scratchGain(double step);

    RenderState &m_state;
    const Clock m_clock;
    QTimer m_deliveryTimer{this}; // a child: it moves to this object's thread with it
    bool m_delivering = false;    // a track is rendered; the timer's thread only

    // Written by the control path, read by the audio thread.
    std::atomic<double> m_rate{1.0};
    std::atomic<double> m_tempo{1.0};
    std::atomic<double> m_key{1.0};
    std::atomic<bool> m_reverse{false};
    std::atomic<double> m_runTarget{0.0};
    std::atomic<double> m_relativeJump{0.0};
    std::atomic<bool> m_beatWait{false};
    std::atomic<bool> m_slipReturn{false};
    std::atomic<bool> m_reanchor{true};
    std::atomic<bool> m_endOfTrackFired{false};
    std::atomic<const std::atomic<bool> *> m_slipMode{nullptr};
    std::atomic<double> m_sampleRate{44100.0};

    // Events: a fixed table whose removed entries are taken again.
    std::mutex m_eventLock; // the audio thread only tries it
    std::array<Event, kMaxEvents> m_events;
    int m_eventCount = 0; // entries ever taken since the last clear
    quint64 m_firedEvents = 0; // entries fired and not yet delivered

    // Beats (the grid is read per block by the audio thread).
    mutable QMutex m_beatLock; // control path only: the copy of the results
    dj::AUDIOBPMResults m_bpmResults;
    std::atomic<double> m_beatRate{44100.0};
    std::atomic<double> m_firstBeat{-1.0};
    std::atomic<double> m_framesPerBeat{29400.0};
    IBeatNotify *m_beatListener = nullptr;
    double m_lastBeatCheck = -1.0;
    double m_lastBeatReport = 0.0;

    // Handed from the audio thread to this object's thread.
    static constexpr int kBeatQueue = 64;
    std::array<BeatReport, kBeatQueue> m_beatQueue{};
    std::atomic<int> m_beatHead{0}; // written by the audio thread
    std::atomic<int> m_beatTail{0}; // written by the delivering thread
    std::atomic<int> m_refusedRatios{0};
    int m_refusalsLogged = 0; // the delivering thread's

    // The stretcher and its buffers.
    std::unique_ptr<StretchKit> m_kit;
    int m_latency = 0;
    bool m_singleStepLast = false;

    // Audio-thread state.
    double m_renderPos = 0.0;
    double m_framesInStretcher = 0.0;
    std::array<float, 2> m_lastFrame{};
    bool m_silent = true;
    bool m_gaveSilence = false;
    int m_crossfade = 0;
    std::array<float, 2> m_crossfadeFrame{};
    LoopView m_loopView;
    bool m_onePassWrapPending = false;
    LoopView m_pendingWrap;
    // The last loop wrap (from the read position there to its target), while
    // the audible position is still before it.
    bool m_wrapPending = false;
    qint64 m_wrapFrom = 0;
    qint64 m_wrapTo = 0;
    std::atomic<quint32> m_jumps{0};

    // Seek crossfade: the old audio's tail, faded out under the new audio.
    std::atomic<int> m_tailLength{200};
    std::vector<float> m_tail;     // the tail being mixed
    std::vector<float> m_tailNext; // the next one while it is built
    int m_tailTaken = 0; // the length of the tail being mixed
    int m_tailLeft = 0;

    // Scratch follower.
    std::atomic<double> m_scratchTarget{0.0};
    std::atomic<double> m_lastTarget{0.0};
    double m_lastUpdate = 0.0;
    std::atomic<double> m_scratchSpeed{44100.0};
    // kFollowerCapacity entries, of which only the first m_followerLength are used (and ever touched).
    std::unique_ptr<double[]> m_follower;
    int m_followerLength = kFollowerLength;
    std::atomic<double> m_followerSum{44100.0};
    int m_followerIndex = 0;
    std::atomic<bool> m_scratchStart{true};
};

} // namespace dj::audio
