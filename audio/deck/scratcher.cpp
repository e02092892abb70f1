/*
 * Renders a deck's output block by block. In normal play, source frames go from the ring through
 * the time-stretcher into a FIFO and out; in a scratch they are read from the ring directly, at a
 * position that chases a target. Control calls leave their requests in atomics, and seeks under
 * positionLock; process() takes them up in a later block and keeps loop, slip timeline, audible
 * position and beat count in step. Events and beats met while rendering are queued, and a timer
 * delivers them on the object's thread. A stretcher must be installed before a block can sound.
 */
#include "audio/deck/scratcher.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/braking_ramp.h"
#include "audio/deck/stretcher_stock.h"
#include "common/time_profile.h"
#include "platform/runtime_assert.h"
#include "platform/stretch/time_stretcher.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dj::audio {

// Multiplies the mean distance between scratch target and render position. At 16 and 44100 Hz,
// with rate and key at 1, a steady distance of 2756.25 frames gives a step of one source frame per
// output frame, which is normal speed.
std::atomic<double> scratchSpeed{16.0};
// Number of entries in the moving average that smooths a scratch. It is read when a scratch
// starts, so a change takes effect with the next scratch.
std::atomic<int> scratchSmoothness{Scratcher::kFollowerLength};

namespace {

constexpr int kFrameBytes = 8; // stereo float
// A fill never runs more stretcher steps than this in one call, so a
// stretcher that gives nothing cannot hold the audio thread.
constexpr int kMaxStepsPerCall = 32;
// The seek tail at the highest rate the program opens (384 kHz).
constexpr int kMaxTailFrames = 200 * 9;
constexpr float kDenormal = 0.000001f;
// How often notifications are delivered while the deck plays or scratches,
// and while it rests (idle beat reports only, once a beat). Coarse timers of
// one period fire together: resting decks wake their thread with the engine's
// quiet monitor tick.
constexpr int kDeliveryMs = 5;
constexpr int kRestingDeliveryMs = 100;

// Shared by all renderers of the program and never lowered: the longest single process() call so
// far.
std::atomic<double> g_maximumProcessSeconds{0.0};

// 0 .. +5 dB over the speeds 1 .. 4 of a scratch.
const std::array<float, 10001> &gainTable()
{
    // Index i stands for the speed 1 + 3 * i / 10000. Entry 0 is 1.0 and entry 10000 is 10^0.25,
    // about 1.78.
    static const std::array<float, 10001> table = [] {
        std::array<float, 10001> t{};
        for (int i = 0; i <= 10000; ++i)
            t[size_t(i)] = float(std::pow(10.0, (i / 10000.0) * 0.25));
        return t;
    }();
    return table;
}

int tailLengthFor(double rate)
{
    // 200 frames for each 44100 Hz, rounded to the nearest multiple: 44100 gives 200, 96000 gives
    // 400 and 384000 gives 1800, the size of the tail buffers. A rate below 22050 gives 0, which
    // means no tail at all.
    return std::min(kMaxTailFrames, int(rate / 44100.0 + 0.5) * 200);
}

// x mod m into [0, m).
double positiveMod(double x, double m)
{
    // std::fmod keeps the sign of x, so a negative remainder is moved up by one span: -3 mod 10 is
    // -3 here and leaves as 7.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

void noteProcessTime(double seconds)
{
    // A failed exchange reloads `seen`, so the loop also ends when another deck's thread has
    // meanwhile stored a longer time.
    double seen = g_maximumProcessSeconds.load(std::memory_order_relaxed);
    while (seconds > seen && !g_maximumProcessSeconds.compare_exchange_weak(seen, seconds, std::memory_order_relaxed)) {
    }
}

} // namespace

Scratcher::Scratcher(RenderState &state, Clock clock, QObject *parent)
    : QObject(parent), m_state(state), m_clock(clock ? clock : &common::getTimeSeconds),
      m_tail(size_t(2 * kMaxTailFrames), 0.0f), m_tailNext(size_t(2 * kMaxTailFrames), 0.0f),
      m_follower(new double[size_t(kFollowerCapacity)])
{
    std::fill_n(m_follower.get(), kFollowerLength, 0.0);
    // Builds the table now, so that the first fast scratch does not compute 10001 powers on the
    // audio thread.
    gainTable();
    resetMembers();
    // The delivery comes before the test, so whatever was queued up to the unload still goes out
    // on the timer's last tick.
    connect(&m_deliveryTimer, &QTimer::timeout, this, [this] {
        deliverPendingNotifications();
        if (!m_delivering)
            m_deliveryTimer.stop();
    });
}

Scratcher::~Scratcher()
{
    // Another renderer of its rate takes it without building one.
    StretcherStock::instance().give(std::move(m_kit));
}

double Scratcher::maximumProcessSeconds()
{
    return g_maximumProcessSeconds.load(std::memory_order_relaxed);
}

double Scratcher::now() const
{
    return m_clock();
}

// Set-up and tear-down ---------------------------------------------------------

bool Scratcher::initStretcher(int channels, int sampleRate, platform::TimeStretcher::Quality quality)
{
    if (m_kit) {
        qDebug() << "elastique already initialized!";
        return false;
    }
    return installStretcher(StretchKit::make(platform::TimeStretcher::create(channels, sampleRate, quality, 0.1)));
}

bool Scratcher::installStretcher(std::unique_ptr<StretchKit> kit)
{
    // Takes ownership of the kit. A second kit is refused rather than swapped in: the present one
    // has to be released first.
    if (m_kit || !kit)
        return false;
    m_kit = std::move(kit);
    return startStretcher();
}

bool Scratcher::reuseStretcher(int channels, int sampleRate)
{
    if (!m_kit || !m_kit->fits(channels, sampleRate))
        return false;
    // Output of the previous track may still wait in the FIFO, and startStretcher() resets the
    // stretcher but not the FIFO.
    m_kit->fifo.clear();
    return startStretcher();
}

bool Scratcher::startStretcher()
{
    // Factors first: the reset starts the output path that suits them.
    if (m_kit->stretcher->setFactors(1.0, 1.0) == platform::TimeStretcher::kRefused) {
        qWarning() << "Stretch and/or pitch ratio not allowed!";
        return false;
    }
    m_kit->stretcher->reset();
    m_framesInStretcher = 0.0;
    m_latency = 0;
    m_singleStepLast = false;
    m_tailLength.store(tailLengthFor(m_kit->stretcher->sampleRate()));
    // Notifications only arise while rendering, which needs the stretcher.
    // A timer still running from the last track goes on: a stretcher swapped
    // in under the deck's lock then registers nothing.
    m_delivering = true;
    if (!m_deliveryTimer.isActive())
        m_deliveryTimer.start(deliveryIntervalMs());
    return true;
}

std::unique_ptr<StretchKit> Scratcher::releaseStretcher()
{
    // The unload runs while the kit is still here. Afterwards m_kit is empty, and process() gives
    // zeros until another kit is installed.
    unloadTrack();
    return std::move(m_kit);
}

void Scratcher::unloadTrack()
{
    // Must come before clearEvents(), which forgets the firings not yet delivered.
    deliverPendingNotifications();
    m_delivering = false; // the timer stops at its next tick
    clearEvents();
    m_state.pendingSeek.store(RenderState::noSeek());
    m_state.audiblePosition.store(0);
    m_state.renderPosition.store(0.0);
    m_state.framesInStretcher.store(0.0);
    m_state.scratching.store(false);
    m_state.sampleRate.store(44100);
    m_renderPos = 0.0;
    m_framesInStretcher = 0.0;
    qDebug() << "maximum time spent processing audio" << maximumProcessSeconds() << "seconds!!!";
}

void Scratcher::resetForTrack()
{
    resetMembers();
}

void Scratcher::resetMembers()
{
    m_state.timeline.store(0.0);
    m_state.loop.store(nullptr);
    m_rate.store(1.0);
    m_tempo.store(1.0);
    m_key.store(1.0);
    m_reverse.store(false);
    m_runTarget.store(0.0);
    m_relativeJump.store(0.0);
    m_beatWait.store(false);
    m_slipReturn.store(false);
    m_reanchor.store(true);
    m_endOfTrackFired.store(false);
    clearEvents();
    // Moving the tail up to the head drops undelivered beat reports without touching the head,
    // which is the rendering side's index.
    m_beatTail.store(m_beatHead.load());
    m_beatRate.store(44100.0);
    m_firstBeat.store(-1.0);
    // Until beat data arrives the grid is 29400 frames a beat, which is 90 beats a minute at 44100
    // Hz (60 / 90 * 44100).
    m_framesPerBeat.store(29400.0);
    m_beatListener = nullptr;
    // A negative value means there is no earlier position to compare with, so the next
    // reportBeats() just records where it stands.
    m_lastBeatCheck = -1.0;
    m_lastBeatReport = 0.0;
    m_renderPos = 0.0;
    m_framesInStretcher = 0.0;
    m_lastFrame = {};
    m_silent = true;
    m_crossfade = 0;
    m_crossfadeFrame = {};
    m_loopView = LoopView();
    m_onePassWrapPending = false;
    m_wrapPending = false;
    m_tailLeft = 0;
    m_scratchStart.store(true);
    m_lastTarget.store(RenderState::noSeek());
    // The constructor comes through here before there is a kit.
    if (m_kit) {
        m_kit->fifo.clear();
        m_kit->stretcher->reset();
        m_latency = 0;
    }
}

void Scratcher::setSampleRate(double rate)
{
    m_sampleRate.store(rate);
    m_state.sampleRate.store(int(rate));
    // The scratch speed is in source frames per second, so the sample rate itself stands for
    // normal speed.
    m_scratchSpeed.store(rate);
    m_followerSum.store(rate);
    m_followerIndex = 0;
}

void Scratcher::setBeatInfo(const dj::AUDIOBPMResults &results, double sampleRate)
{
    const double oldRate = m_beatRate.load();
    if (sampleRate != oldRate)
        m_tailLength.store(tailLengthFor(sampleRate));
    // Results without beats or without a positive tempo do not replace the stored ones. Otherwise
    // the beat length becomes a frame count: 120 beats a minute at 48000 Hz are 24000 frames.
    if (!results.beats.isEmpty() && results.bpm > 0.0) {
        QMutexLocker lock(&m_beatLock);
        m_bpmResults = results;
        m_beatRate.store(sampleRate);
        m_firstBeat.store(sampleRate * results.firstBeat);
        m_framesPerBeat.store(60.0 / results.bpm * sampleRate);
    } else if (sampleRate != oldRate && sampleRate > 0.0) {
        // The beat keeps its length in seconds: 29400 frames at 44100 Hz become 32000 at 48000 Hz.
        m_framesPerBeat.store(m_framesPerBeat.load() * sampleRate / oldRate);
        m_beatRate.store(sampleRate);
    }
}

dj::AUDIOBPMResults Scratcher::beatInfo() const
{
    // The copy is made under the lock, so a caller never sees results half replaced by
    // setBeatInfo().
    QMutexLocker lock(&m_beatLock);
    return m_bpmResults;
}

void Scratcher::setBeatListener(IBeatNotify *listener)
{
    m_beatListener = listener;
}

// Control path -----------------------------------------------------------------

int Scratcher::addEvent(int kind, qint64 position)
{
    const std::lock_guard<std::mutex> lock(m_eventLock);
    int index = 0;
    // Takes the first removed entry, or the one after the last used. Entries are never moved,
    // because the bit in m_firedEvents and the id both depend on the index.
    while (index < m_eventCount && m_events[size_t(index)].kind != kRemoved)
        ++index;
    // A full table gives 0, which no event has as its id; removeEvent(0) simply returns false.
    if (index == kMaxEvents) {
        qWarning() << "dj::audio::Scratcher: no room for another position event";
        return 0;
    }
    m_eventCount = std::max(m_eventCount, index + 1);
    Event &event = m_events[size_t(index)];
    // Ids run index + 1, then index + 1 + kMaxEvents ... as the entry is taken again.
    event.uses = event.uses < kMaxEventUses ? event.uses + 1 : 1;
    event.id = index + 1 + (event.uses - 1) * kMaxEvents;
    event.kind = kind;
    event.position = position;
    event.fired = false;
    // One bit per entry in a 64-bit word, so the table cannot grow beyond 64 entries. A reused
    // entry must start without a firing of its predecessor.
    m_firedEvents &= ~(quint64(1) << index);
    return event.id;
}

bool Scratcher::removeEvent(int id)
{
    if (id < 1)
        return false;
    const std::lock_guard<std::mutex> lock(m_eventLock);
    // The id modulo the table size gives the entry. The comparison with the stored id then turns
    // away an old id whose entry has since gone to another event.
    const int index = (id - 1) % kMaxEvents;
    Event &event = m_events[size_t(index)];
    if (index >= m_eventCount || event.id != id || event.kind == kRemoved)
        return false;
    event.kind = kRemoved;
    // A firing not yet delivered goes with it.
    m_firedEvents &= ~(quint64(1) << index);
    return true;
}

void Scratcher::clearEvents()
{
    const std::lock_guard<std::mutex> lock(m_eventLock);
    // The use counts go back to their default along with the entries, so an id given out before
    // the clear can come up again for a new event.
    m_events.fill(Event{});
    m_eventCount = 0;
    m_firedEvents = 0;
}

void Scratcher::requestSlipReturn(bool force)
{
    // The flag belongs to someone else and is read through a pointer that may be null. Without
    // `force` the request counts only while slip mode is on.
    const std::atomic<bool> *slipMode = m_slipMode.load();
    if (force || (slipMode && slipMode->load()))
        m_slipReturn.store(true);
}

void Scratcher::requestTimelineReanchor()
{
    m_reanchor.store(true);
}

void Scratcher::setSlipModeFlag(const std::atomic<bool> *slipMode)
{
    m_slipMode.store(slipMode);
}

void Scratcher::setRunTarget(double target)
{
    m_runTarget.store(target);
    // A start brings the full pace back at once; the next delivery slows it
    // after a stop.
    if (target > 0.0)
        paceDelivery();
}

int Scratcher::deliveryIntervalMs() const
{
    return m_runTarget.load() > 0.0 || m_state.scratching.load() ? kDeliveryMs : kRestingDeliveryMs;
}

void Scratcher::paceDelivery()
{
    // A start from another thread is seen by the next delivery.
    if (QThread::currentThread() != thread() || !m_deliveryTimer.isActive())
        return;
    const int interval = deliveryIntervalMs();
    // Setting the interval of a running QTimer starts its period again, so this is done on a
    // change and not at each delivery.
    if (m_deliveryTimer.interval() != interval)
        m_deliveryTimer.setInterval(interval);
}

void Scratcher::setRatios(double rate, double tempo, double keyFactor)
{
    // Only the rate is limited. The three values are stored one after another, so a block can meet
    // a new rate together with the old tempo or key; the following block has them all.
    m_rate.store(std::clamp(rate, -2.0, 2.0));
    m_tempo.store(tempo);
    m_key.store(keyFactor);
}

void Scratcher::setReverse(bool reverse)
{
    m_reverse.store(reverse);
}

void Scratcher::seekTo(double frames, bool reanchor)
{
    // The lock keeps this store from falling between the point where reposition() reads the target
    // and the point where it writes "none" over it, which would lose the seek. The wait is short,
    // as the audio thread holds the lock just for that exchange.
    std::lock_guard<std::mutex> lock(m_state.positionLock);
    m_state.pendingSeek.store(frames);
    // Lets the end-of-track event fire again after the deck has been moved.
    m_endOfTrackFired.store(false);
    if (reanchor)
        m_reanchor.store(true);
}

void Scratcher::jumpBy(double frames, bool reanchor, bool waitForBeat)
{
    if (waitForBeat)
        m_beatWait.store(true);
    if (reanchor)
        m_reanchor.store(true);
    // Stored last: once the audio thread sees the jump, the beat wait and the re-anchoring that
    // belong to it are already set. A second jump made before the first is taken replaces it, and
    // a jump of 0 counts as none.
    m_relativeJump.store(frames);
}

void Scratcher::setLoop(LoopRegion *loop)
{
    // What is kept is the pointer to the record, not its bounds. Each block reads the bounds
    // afresh, so edits to the record take effect without another call here.
    m_state.loop.store(loop);
}

// Notifications ----------------------------------------------------------------

void Scratcher::deliverPendingNotifications()
{
    // The ids are read with the fired set, so that a removal on another thread
    // cannot hand a firing to the event that takes its entry next.
    std::array<int, kMaxEvents> ids{};
    int firedCount = 0;
    {
        const std::lock_guard<std::mutex> lock(m_eventLock);
        for (int i = 0; i < m_eventCount; ++i) {
            if (m_firedEvents & (quint64(1) << i))
                ids[size_t(firedCount++)] = m_events[size_t(i)].id;
        }
        // Cleared in the same locked section that read the set, so an event firing right
        // afterwards is kept for the next delivery.
        m_firedEvents = 0;
    }
    // Emitted after the lock is released: a directly connected slot may add or remove events, and
    // m_eventLock cannot be taken twice by one thread.
    for (int i = 0; i < firedCount; ++i)
        emit syncSignal(ids[size_t(i)]);
    // Pairs with the release in queueBeat(): reports below this head are completely written.
    const int head = m_beatHead.load(std::memory_order_acquire);
    int tail = m_beatTail.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) {
        const BeatReport report = m_beatQueue[size_t(tail) % kBeatQueue];
        if (m_beatListener)
            m_beatListener->beatArrived(report.beat, report.time);
    }
    // Frees the entries for the audio thread only now that they have all been copied out.
    m_beatTail.store(tail, std::memory_order_release);
    // The audio thread merely counts refusals. However many came since the last delivery, a single
    // warning is logged.
    const int refused = m_refusedRatios.load(std::memory_order_relaxed);
    if (refused != m_refusalsLogged) {
        qWarning() << "Stretch and/or pitch ratio not allowed!";
        m_refusalsLogged = refused;
    }
    paceDelivery();
}

void Scratcher::queueBeat(qint64 beat, double time)
{
    // One thread renders and one delivers, so each index has a single writer in normal running.
    // Both count on without wrapping, and their difference is the number of waiting reports; the
    // modulo comes in only when the array is accessed.
    const int head = m_beatHead.load(std::memory_order_relaxed);
    if (head - m_beatTail.load(std::memory_order_acquire) >= kBeatQueue)
        return; // nobody delivers: the oldest reports stay, later ones are dropped
    m_beatQueue[size_t(head) % kBeatQueue] = {beat, time};
    m_beatHead.store(head + 1, std::memory_order_release);
}

void Scratcher::checkEvents(qint64 readPosition, qint64 length)
{
    // While the control path changes the table, the next block checks.
    const std::unique_lock<std::mutex> lock(m_eventLock, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // The position compared is that of the ring's reader, before this step's read, so an event
    // fires somewhat ahead of the moment its frame is heard.
    for (int i = 0; i < m_eventCount; ++i) {
        Event &event = m_events[size_t(i)];
        bool fire = false;
        if (event.kind == kEndOfTrack) {
            // Fires from the last frame on: for a track of 1000 frames, at position 999. The
            // exchange runs only once the end is reached, and the flag is shared, so of several
            // such events the first in the table takes the firing.
            fire = readPosition >= length - 1 && !m_endOfTrackFired.exchange(true);
        } else if (event.kind == kPositionAlert && readPosition >= event.position && !event.fired) {
            // Stays set while the event exists, so an alert fires once even if the deck goes back
            // and passes its position again.
            event.fired = true;
            fire = true;
        }
        if (fire)
            m_firedEvents |= quint64(1) << i;
    }
}

// The block ----------------------------------------------------------------------

qint64 Scratcher::process(BassCircularBuffer &ring, float *out, uint32_t bytes)
{
    // Returns the bytes written to `out`, or -1 with `out` untouched when the ring has no source.
    // The order is fixed: take the settings, then a seek or jump, then decide on silence, then
    // render, and finally report positions and beats.
    const auto started = std::chrono::steady_clock::now();
    m_gaveSilence = false;
    if (ring.lengthInFrames() < 1)
        return -1;
    const int frames = int(bytes / kFrameBytes);
    if (!QUAVEX_ASSERT(m_kit)) {
        std::fill(out, out + 2 * frames, 0.0f);
        return qint64(frames) * kFrameBytes;
    }
    const double t = now();
    const double rate = m_rate.load(), tempo = m_tempo.load(), key = m_key.load();
    const bool scratching = m_state.scratching.load();
    Block block;
    block.running = m_runTarget.load() > 0.0;
    const bool stopRamp = ring.isRamping(false);
    // The sign of the speed gives the reading direction. A negative rate runs backwards, and
    // together with the reverse switch forwards again.
    block.speed = key * rate;
    // At rest with nothing left to play the speed counts as zero, which leads to silence and lets
    // the idle beat run.
    if (!scratching && !(block.running || stopRamp || m_kit->fifo.bytesAvailable() > 0))
        block.speed = 0.0;
    if (m_reverse.load())
        block.speed = -block.speed;
    block.tempoKey = tempo / key;
    // Rate changes duration and pitch together, tempo duration alone. Rate 1.25 at tempo 1 gives
    // stretch 0.8 and pitch 1.25; tempo 1.25 at rate 1 gives stretch 0.8 and pitch 1. A rate of 0
    // makes the stretch infinite, so code that divides by it tests for a finite value first.
    block.stretch = 1.0 / double(std::fabs(float(rate))) / tempo;
    block.pitch = double(std::fabs(float(rate))) * key;
    block.loop = loopSnapshot();

    // Waits while a seek or jump is open, so the timeline is tied to the place the deck lands on
    // and not to the one it leaves.
    if (m_reanchor.load() && std::isnan(m_state.pendingSeek.load()) && m_relativeJump.load() == 0.0) {
        m_state.timeline.store(m_renderPos);
        m_reanchor.store(false);
    }
    // Comes before the test of m_beatWait: an idle deck meets no beat of its own, and this call
    // releases the wait so that the jump can be made.
    idleBeatTick(block, t, ring.sampleRate());

    qint64 written = 0;
    bool silent = false;
    if (scratching) {
        written = processScratch(ring, out, frames, block);
    } else {
        // A jump that waits for a beat holds back a pending seek as well, until reportBeats() or
        // the idle beat clears the flag.
        if (!m_beatWait.load() && (!std::isnan(m_state.pendingSeek.load()) || m_relativeJump.load() != 0.0)) {
            reposition(ring, block);
            // A slip return past the end stops the deck where it landed, before this block plays.
            block.running = block.running && m_runTarget.load() > 0.0;
        }
        // Decided after the reposition, which empties both stretcher and FIFO: a stopped deck that
        // was just moved has nothing left to play.
        silent = std::fabs(block.speed) < 0.01 || std::fabs(block.tempoKey) < 0.01
                 || (!block.running && !ring.isRamping(false) && m_framesInStretcher == 0.0
                     && m_kit->fifo.bytesAvailable() == 0);
        if (silent) {
            written = renderSilence(out, frames, block);
        } else {
            fill(ring, bytes, block);
            drainOnStop(ring, block);
            // May give less than was asked when the stretcher has not produced enough; the
            // returned size then tells the caller so.
            written = m_kit->fifo.read(out, std::min(m_kit->fifo.bytesAvailable(), bytes - bytes % kFrameBytes));
            // Without braking a stop is a short fade over the frames just read: for n = 4 the
            // gains are 1, 0.75, 0.5 and 0.25. The rest of the FIFO is thrown away and the block
            // filled up with zeros.
            if (!block.running && brakingEndMs() <= 0) {
                const int n = int(written / kFrameBytes);
                for (int i = 0; i < n; ++i) {
                    const float gain = float(n - i) / float(n);
                    out[2 * i] *= gain;
                    out[2 * i + 1] *= gain;
                }
                m_kit->fifo.clear();
                std::fill(out + 2 * n, out + 2 * frames, 0.0f);
                written = qint64(frames) * kFrameBytes;
            }
            crossfadeOutput(out, int(written / kFrameBytes));
            // After the read: the audible frame is the next one out, wherever
            // the block was split between calls, so all decks count alike.
            updateAudible(ring, block, true);
        }
    }
    if (!silent) {
        reportBeats(block, t);
        // After the beats, since it can move the render position that they are measured from in a
        // scratch.
        slipReturnAtEnd(ring);
    }
    const int writtenFrames = int(written / kFrameBytes);
    // Kept as the starting level for the decay into silence and for the crossfade after a jump.
    if (writtenFrames > 0)
        m_lastFrame = {out[2 * writtenFrames - 2], out[2 * writtenFrames - 1]};
    m_state.renderPosition.store(m_renderPos, std::memory_order_relaxed);
    m_state.framesInStretcher.store(m_framesInStretcher, std::memory_order_relaxed);
    noteProcessTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return written;
}

Scratcher::LoopView Scratcher::loopSnapshot()
{
    // Gives the loop this block works with. While the record is being edited the view of the
    // previous block stays in force, so the audio thread never waits for the editor.
    LoopRegion *region = m_state.loop.load();
    if (!region)
        return m_loopView = LoopView();
    if (m_onePassWrapPending) {
        applyOnePassWrap(m_pendingWrap);
        if (m_onePassWrapPending)
            return m_loopView; // the record is busy: keep what the wrap made of it
        // Read again because the wrap just applied may have removed the loop.
        region = m_state.loop.load();
        if (!region)
            return m_loopView = LoopView();
    }
    const std::optional<LoopBounds> bounds = region->tryRead();
    if (!bounds)
        return m_loopView;
    const LoopView view = viewOf(*bounds);
    if (!view.set && (bounds->kind == kOnePassLoop || bounds->kind == kOnePassKeepingEnd))
        m_state.loop.store(nullptr); // a one-pass loop that ran out
    return m_loopView = view;
}

Scratcher::LoopView Scratcher::viewOf(const LoopBounds &bounds)
{
    LoopView view;
    view.set = true;
    view.active = bounds.active;
    view.mapBeforeStart = bounds.mapBeforeStart;
    view.kind = bounds.kind;
    view.onePass = bounds.kind == kOnePassLoop || bounds.kind == kOnePassKeepingEnd;
    view.start = bounds.start;
    view.end = bounds.end;
    view.previousEnd = bounds.previousEnd;
    // With an end of 2000 and a previous end of 1000, this view ends at 1000 and keeps 2000 aside;
    // readForwards() puts the 2000 in place when the pass is over.
    if (bounds.kind == kOnePassKeepingEnd)
        std::swap(view.end, view.previousEnd); // this pass still ends where the loop ended before
    // A loop without length would make the span of the wrap arithmetic zero, so it counts as no
    // loop.
    if (view.start == view.end)
        return LoopView();
    return view;
}

// A one-pass loop after its wrap: kind 6 goes on as a plain loop with its new
// end, kind 5 is gone. When the record is busy, the change waits for a later block.
void Scratcher::applyOnePassWrap(const LoopView &loop)
{
    LoopRegion *region = m_state.loop.load();
    if (!region) {
        m_onePassWrapPending = false;
        return;
    }
    // The change is made inside the record's own update, so an editor never sees the kind changed
    // without its end.
    const bool done = region->tryUpdate([&loop](LoopBounds &bounds) {
        if (loop.kind == kOnePassKeepingEnd) {
            bounds.kind = kPlainLoop;
            bounds.previousEnd = bounds.end;
        } else {
            bounds = LoopBounds();
        }
    });
    // Keeps the wrap for loopSnapshot() to try again. Until it succeeds, the snapshot goes on
    // using the view that readForwards() left.
    m_onePassWrapPending = !done;
    m_pendingWrap = loop;
    if (done && loop.kind == kOnePassLoop)
        m_state.loop.store(nullptr);
}

void Scratcher::idleBeatTick(const Block &block, double now, int ringRate)
{
    const double framesPerBeat = m_framesPerBeat.load(std::memory_order_relaxed);
    const bool idle = (framesPerBeat > 0 && std::fabs(block.speed) < 0.01) || std::fabs(block.tempoKey) < 0.01
                      || m_state.scratching.load();
    if (!idle || ringRate <= 0)
        return;
    // Seconds per beat: 29400 frames at 44100 Hz are about 0.67 s.
    const double beatLength = framesPerBeat / ringRate;
    const double elapsed = now - m_lastBeatReport;
    if (beatLength <= elapsed) {
        // Beat -1 marks a tick of the clock that belongs to no beat of the track.
        queueBeat(-1, now);
        // The lateness is credited to the next beat, so ticks do not drift with the block size:
        // with a beat of 0.5 s and 0.6 s elapsed, the next one is due in 0.4 s. After a gap of two
        // beats or more the count starts from now, without a burst.
        double overshoot = elapsed - beatLength;
        if (overshoot >= beatLength || overshoot < 0)
            overshoot = 0;
        m_lastBeatReport = now - overshoot;
    }
    m_beatWait.store(false);
}

void Scratcher::reposition(BassCircularBuffer &ring, const Block &block)
{
    {
        std::unique_lock<std::mutex> lock(m_state.positionLock, std::try_to_lock);
        if (!lock.owns_lock())
            return; // the control path is setting a seek: take it next block
        double target = m_state.pendingSeek.load();
        // Taken only once the lock is held, so a jump is not lost when the lock is busy.
        const double jump = m_relativeJump.exchange(0.0);
        if (std::isnan(target) && jump == 0.0)
            return;
        // Must precede the resets below, because the lag is worked out from the latency and the
        // FIFO they clear.
        updateAudible(ring, block, false);
        const double audible = double(m_state.audiblePosition.load());
        // Takes what was read but not heard off the timeline: with the render position at 10000
        // and 9000 audible, it goes back by 1000 frames.
        m_state.timeline.store(m_state.timeline.load() + audible - m_renderPos);
        // A jump adds to a seek still pending, otherwise to what is being heard. "None" is NaN,
        // which fails the comparison and so leads to the audible frame.
        if (jump != 0.0)
            target = (target >= 0 ? target : audible) + jump;
        // A slip return overrides the seek or jump that brought us here. In a loop the timeline is
        // folded in: for 1000 to 3000 and a timeline of 7500, the target is 1000 + 6500 mod 2000 =
        // 1500.
        if (m_slipReturn.load() && block.running) {
            const double timeline = m_state.timeline.load();
            if (block.loop.loops()) {
                target = block.loop.start + positiveMod(timeline - block.loop.start, block.loop.end - block.loop.start);
            } else if (timeline < ring.lengthInFrames()) {
                target = timeline;
            } else {
                m_runTarget.store(0.0);
                target = 0.0;
            }
            m_slipReturn.store(false);
        }
        // A jump is a distance in fractions of a frame (a beat offset): it lands on the nearest frame.
        const qint64 position = jump != 0.0 ? std::llround(target) : qint64(target);
        m_state.audiblePosition.store(position);
        m_state.pendingSeek.store(RenderState::noSeek());
        // Without this, the distance jumped would look like playback and report a beat that was
        // never passed.
        m_lastBeatCheck = -1.0;
        m_wrapPending = false;
        ring.seekTo(position, m_framesInStretcher > 0.0);
        if (m_silent && (std::fabs(block.speed) < 0.01 || std::fabs(block.tempoKey) < 0.01))
            ring.clearReserve();
        m_silent = false;
        m_renderPos = double(position);
        m_kit->stretcher->reset();
        m_framesInStretcher = 0.0;
        m_latency = 0;
        m_singleStepLast = false;
        // The FIFO still holds audio from the old place. The crossfade set up below covers the
        // cut.
        m_kit->fifo.clear();
        m_jumps.fetch_add(1, std::memory_order_release);
    }
    // Read again rather than taken from the block, because the slip return above may have stopped
    // the deck.
    if (m_runTarget.load() > 0.0) {
        m_crossfade = kOutputCrossfadeFrames;
        m_crossfadeFrame = m_lastFrame;
    }
    ring.setRampState(block.running);
}

qint64 Scratcher::renderSilence(float *out, int frames, const Block &block)
{
    // At 0.995 per frame a full-scale sample needs about 1840 frames to fall to the 0.0001 that
    // counts as zero, so the decay can run over several blocks.
    bool allZero = true;
    int i = 0;
    // The last frame decays until both channels are zero; zeros follow.
    for (; i < frames && (m_lastFrame[0] != 0.0f || m_lastFrame[1] != 0.0f); ++i) {
        for (int c = 0; c < 2; ++c) {
            float v = m_lastFrame[size_t(c)] * 0.995f;
            if (std::fabs(v) <= 0.0001f)
                v = 0.0f;
            m_lastFrame[size_t(c)] = v;
            out[2 * i + c] = v;
            allZero = allZero && v == 0.0f;
        }
    }
    std::fill(out + 2 * i, out + 2 * frames, 0.0f);
    m_gaveSilence = allZero;
    if (allZero) {
        m_silent = true;
        // Sound that follows silence is crossfaded from a zero frame, which makes it a fade-in.
        m_crossfade = kOutputCrossfadeFrames;
        m_crossfadeFrame = {};
    }
    // A running deck with silent output still moves along its slip timeline: 512 output frames at
    // stretch 0.8 count as 640 source frames.
    if (block.running && std::isfinite(block.stretch) && block.stretch > 0)
        m_state.timeline.store(m_state.timeline.load() + frames / block.stretch);
    return qint64(frames) * kFrameBytes;
}

void Scratcher::fill(BassCircularBuffer &ring, uint32_t bytes, Block &block)
{
    // A stop without braking reads nothing more: the stretcher is drained.
    if (!block.running && !ring.isRamping(false))
        return;
    const uint32_t want = std::min(bytes, kFillBytes);
    // Goes on until the FIFO holds more than the block needs, and past that if the last step was a
    // single one: one more step feeds the stretcher, so its next output is already being prepared.
    for (int steps = 0; steps < kMaxStepsPerCall && (m_kit->fifo.bytesAvailable() <= want || m_singleStepLast); ++steps)
        stretchStep(ring, block);
    const int pending = m_kit->stretcher->pendingSteps();
    if (pending > 0) {
        // Spread the expensive steps over the blocks the FIFO already holds.
        const uint32_t held = bytes > 0 ? m_kit->fifo.bytesAvailable() / bytes : 0;
        // With 7 steps pending and 3 blocks in the FIFO, 2 steps are done now. With less than one
        // block in hand nothing can be put off and all of them are done.
        const int now = held == 0 ? pending : pending / int(held);
        for (int i = 0; i < now; ++i)
            m_kit->stretcher->step();
    }
}

void Scratcher::stretchStep(BassCircularBuffer &ring, Block &block)
{
    // A refusal is only counted here, because logging has no place on the audio thread;
    // deliverPendingNotifications() writes the warning.
    if (m_kit->stretcher->setFactors(block.stretch, block.pitch) == platform::TimeStretcher::kRefused)
        m_refusedRatios.fetch_add(1, std::memory_order_relaxed);
    const float *inPlanes[2] = {m_kit->planarIn.data(), m_kit->planarIn.data() + m_kit->maxFrames};
    float *outPlanes[2] = {m_kit->planarOut.data(), m_kit->planarOut.data() + m_kit->outCapacity};
    int produced = 0;
    int need = 0;
    // An empty stretcher takes input and gives output in one call, so sound starts at once. Later
    // steps work one ahead: they finish and fetch what the previous feed prepared, then feed the
    // next piece.
    if (m_framesInStretcher == 0.0) {
        // Limited to the size of the planar input buffer, here and in the other branch.
        need = std::min(m_kit->stretcher->framesNeeded(), m_kit->maxFrames);
        readSource(ring, need, block);
        produced = m_kit->stretcher->processSingle(inPlanes, need, outPlanes, m_kit->outCapacity);
        m_singleStepLast = true;
    } else {
        while (m_kit->stretcher->pendingSteps() > 0)
            m_kit->stretcher->step();
        produced = m_kit->stretcher->fetch(outPlanes, m_kit->outCapacity);
        need = std::min(m_kit->stretcher->framesNeeded(), m_kit->maxFrames);
        readSource(ring, need, block);
        m_kit->stretcher->feed(inPlanes, need);
        m_singleStepLast = false;
    }
    m_latency = m_kit->stretcher->latency();
    // A running total since the last reset, not a fill level: the renderer only asks whether it is
    // zero, meaning nothing was fed yet.
    m_framesInStretcher += need;
    // Counts the frames consumed and takes no notice of loop wraps, so in a loop the timeline runs
    // on to where the deck would be without it.
    m_state.timeline.store(m_state.timeline.load() + (block.speed < 0 ? -need : need));
    writeOutput(outPlanes, produced);
}

void Scratcher::writeOutput(float *const *planes, int frames)
{
    for (int i = 0; i < frames; ++i) {
        m_kit->outFrames[size_t(2 * i)] = planes[0][i];
        m_kit->outFrames[size_t(2 * i + 1)] = planes[1][i];
    }
    if (frames > 0)
        m_kit->fifo.write(m_kit->outFrames.data(), uint32_t(frames) * kFrameBytes);
}

// Reads need source frames into the interleaved buffer, then hands them to
// the planar one with denormals flushed.
void Scratcher::readSource(BassCircularBuffer &ring, int need, Block &block)
{
    float *dst = m_kit->interleaved.data();
    // Zeroed first, since both readers may stop before `need` frames; what they leave is then
    // silence and not the previous step's audio.
    std::fill(dst, dst + 2 * need, 0.0f);
    checkEvents(ring.readPosition(), ring.lengthInFrames());
    if (block.speed < 0)
        readBackwards(ring, dst, need, block);
    else
        readForwards(ring, dst, need, block);
    // Taken from the ring and not computed from `need`, because a loop wrap may have moved the
    // reader in between.
    m_renderPos = double(ring.readPosition());
    float *left = m_kit->planarIn.data();
    float *right = m_kit->planarIn.data() + m_kit->maxFrames;
    for (int i = 0; i < need; ++i) {
        const float l = dst[2 * i], r = dst[2 * i + 1];
        left[i] = std::fabs(l) < kDenormal ? 0.0f : l;
        right[i] = std::fabs(r) < kDenormal ? 0.0f : r;
    }
}

void Scratcher::readForwards(BassCircularBuffer &ring, float *dst, int need, Block &block)
{
    const qint64 length = ring.lengthInFrames();
    int done = 0;
    // Each pass reads a run of frames or wraps once; a loop shorter than a frame cannot hold it for long.
    for (int runs = 0; done < need && runs < 64; ++runs) {
        // A reference on purpose: when a one-pass loop wraps, block.loop is changed below and the
        // next pass must see the new bounds.
        const LoopView &loop = block.loop;
        const qint64 position = ring.readPosition();
        int count = need - done;
        if (loop.loops() || loop.jumpsForward()) {
            const qint64 length2 = loop.end - loop.start;
            if (loop.mapBeforeStart && !loop.onePass && position < loop.start && loop.start >= 0
                && loop.start < length) {
                // Treats the loop as repeating backwards before its start: for 1000 to 3000,
                // position 900 becomes 2900. A distance of whole loop lengths lands on the end
                // itself, and the next pass wraps that to the start.
                const qint64 target = loop.end - qint64(positiveMod(double(loop.start - position), double(length2)));
                ring.seekTo(target, true);
                noteWrap(position, target);
                continue;
            }
            if (position >= loop.end) {
                // A forward jump of kind 5 has no span: it lands on the start with what it overshot.
                const qint64 span = loop.span() > 0 ? loop.span() : length2;
                const qint64 overshoot = position - loop.end;
                // Keeps the overshoot so the rhythm holds: in a loop from 1000 to 3000, position
                // 3050 becomes 1050.
                const qint64 target =
                    loop.start + (span > 0 ? qint64(positiveMod(double(overshoot), double(span))) : overshoot);
                ring.seekTo(target, true);
                noteWrap(position, target);
                if (loop.onePass) {
                    // The record is updated before the block's own copy, which `loop` refers to.
                    // The copy changes even when the record is busy, so the rest of this block
                    // already plays on correctly.
                    applyOnePassWrap(loop);
                    if (loop.kind == kOnePassKeepingEnd) {
                        block.loop.kind = kPlainLoop;
                        block.loop.onePass = false;
                        block.loop.end = block.loop.previousEnd;
                    } else {
                        block.loop = LoopView();
                    }
                    m_loopView = block.loop;
                }
                continue;
            }
            // Stops the run exactly at the loop's end; the next pass then does the wrap.
            count = int(std::min<qint64>(count, loop.end - position));
        }
        const int got = ring.readRamped(dst + 2 * done, count, block.running);
        if (got < count) {
            // Nothing to read (the source is gone): silence, and the position moves on.
            const qint64 next = ring.readPosition() + (count - got);
            ring.seekTo(loop.loops() && next >= loop.end ? loop.start + (next - loop.end) % (loop.end - loop.start)
                                                         : next,
                        false);
        }
        // A wrap just before this run may have left old audio in the ring's reserve. It is mixed
        // in from the run's first frame, where the break would be heard.
        takeTail(ring);
        mixTail(dst + 2 * done, count);
        done += count;
    }
}

// Backwards: the frames before the read position, reversed; the read
// position then stays at their start, so the next read goes on from there.
// An active loop's start wraps to its end; the track's start is silence.
void Scratcher::readBackwards(BassCircularBuffer &ring, float *dst, int need, const Block &block)
{
    const LoopView &loop = block.loop;
    int done = 0;
    for (int runs = 0; done < need && runs < 64; ++runs) {
        const qint64 position = ring.readPosition();
        // A reader on the loop's start has no frame of the loop before it, so it goes on from the
        // end.
        if (loop.loops() && position <= loop.start) {
            ring.seekTo(loop.end, false);
            noteWrap(position, loop.end);
            continue;
        }
        // Within the loop the run stops at its start. A reader beyond the end has not entered the
        // loop yet, so its run may go down to frame 0.
        const qint64 floor = loop.loops() && position <= loop.end ? loop.start : 0;
        if (position <= floor)
            return; // before the track: silence, and nowhere further back to go
        // At position 5000 with a floor of 4500 and 1024 frames needed, this run covers 4500 to
        // 4999, and the next pass wraps or stops.
        const int count = int(std::min<qint64>(need - done, position - floor));
        const qint64 from = position - count;
        float *run = dst + 2 * done;
        ring.seekTo(from, false);
        ring.readRamped(run, count, block.running);
        // Reading moved the position forward over the run, so it is put back to the run's start.
        ring.seekTo(from, false);
        // Whole frames change places, which keeps left and right on their channels.
        for (int i = 0, j = count - 1; i < j; ++i, --j) {
            std::swap(run[2 * i], run[2 * j]);
            std::swap(run[2 * i + 1], run[2 * j + 1]);
        }
        done += count;
    }
}

void Scratcher::noteWrap(qint64 from, qint64 to)
{
    // foldAudible() needs both ends of the wrap until it has been heard. A further wrap before
    // then replaces this one.
    m_wrapPending = true;
    m_wrapFrom = from;
    m_wrapTo = to;
}

// The old audio a seek left in the ring's reserve becomes the tail: faded
// out over the tail length, with what the previous tail had still to mix.
void Scratcher::takeTail(BassCircularBuffer &ring)
{
    if (!ring.hasReserve())
        return;
    const int length = m_tailLength.load(std::memory_order_relaxed);
    const int taken = ring.readReserve(m_tailNext.data(), length);
    // Falls in a straight line from 1: four frames get 1, 0.75, 0.5 and 0.25.
    for (int i = 0; i < taken; ++i) {
        const float gain = float(taken - i) / float(taken);
        m_tailNext[size_t(2 * i)] *= gain;
        m_tailNext[size_t(2 * i + 1)] *= gain;
    }
    std::fill(m_tailNext.begin() + 2 * std::max(taken, 0), m_tailNext.begin() + 2 * length, 0.0f);
    // Index of the first frame the previous tail has not played yet. Adding that rest keeps a wrap
    // that follows closely on another from cutting the first fade short.
    const int from = m_tailTaken - m_tailLeft;
    for (int i = 0; i < m_tailLeft && i < length; ++i) {
        m_tailNext[size_t(2 * i)] += m_tail[size_t(2 * (from + i))];
        m_tailNext[size_t(2 * i + 1)] += m_tail[size_t(2 * (from + i) + 1)];
    }
    ring.clearReserve();
    // Exchanges the buffers instead of copying, so nothing is allocated on the audio thread.
    std::swap(m_tail, m_tailNext);
    // The full length, even when the reserve gave fewer frames: the new audio fades in over the
    // same time in either case.
    m_tailTaken = length;
    m_tailLeft = length;
}

void Scratcher::mixTail(float *dst, int frames)
{
    for (int i = 0; i < frames && m_tailLeft > 0; ++i, --m_tailLeft) {
        // The new audio rises as the tail falls. With 200 frames, at k = 50 it has gain 0.25 while
        // a full tail is down to 0.75. The count is kept between calls, so a fade can span several
        // runs.
        const int k = m_tailTaken - m_tailLeft;
        const float gain = float(k) / float(m_tailTaken);
        dst[2 * i] = dst[2 * i] * gain + m_tail[size_t(2 * k)];
        dst[2 * i + 1] = dst[2 * i + 1] * gain + m_tail[size_t(2 * k + 1)];
    }
}

// The first block after a stop without braking (or after a braking ramp
// ended): what the stretcher holds goes out, and the ring goes back to the
// audible frame, where a start picks up.
void Scratcher::drainOnStop(BassCircularBuffer &ring, const Block &block)
{
    if (block.running || ring.isRamping(false) || m_framesInStretcher == 0.0)
        return;
    float *outPlanes[2] = {m_kit->planarOut.data(), m_kit->planarOut.data() + m_kit->outCapacity};
    while (m_kit->stretcher->pendingSteps() > 0)
        m_kit->stretcher->step();
    writeOutput(outPlanes, m_kit->stretcher->fetch(outPlanes, m_kit->outCapacity));
    m_latency = m_kit->stretcher->latency();
    // Measured after the fetched output is in the FIFO but before the flush. The flushed frames
    // are already counted in the latency and would otherwise be counted twice.
    updateAudible(ring, block, true);
    // After braking everything still held is played out. After a plain stop up to 100 frames are
    // enough, since process() fades this block out and drops the rest.
    if (brakingEndMs() > 0) {
        for (int chunks = 0; chunks < kMaxStepsPerCall; ++chunks) {
            const int n = m_kit->stretcher->flush(outPlanes, m_kit->outCapacity);
            if (n <= 0)
                break;
            writeOutput(outPlanes, n);
        }
    } else {
        writeOutput(outPlanes, m_kit->stretcher->flush(outPlanes, std::min(100, m_kit->outCapacity)));
        ring.setRampState(false);
    }
    const qint64 audible = m_state.audiblePosition.load();
    // What was read but never heard is taken off the timeline.
    m_state.timeline.store(m_state.timeline.load() - (m_renderPos - double(audible)));
    ring.seekTo(audible, false);
    m_renderPos = double(ring.readPosition());
    // With the total back at zero this drain does not repeat, and the next start begins with a
    // single step.
    m_kit->stretcher->reset();
    m_framesInStretcher = 0.0;
    m_latency = 0;
    m_singleStepLast = false;
}

void Scratcher::crossfadeOutput(float *out, int frames)
{
    // Blends from one held frame, not from running audio: its weight is 1 on the first frame and
    // falls evenly. What is left of the count continues in the next block.
    for (int i = 0; i < frames && m_crossfade > 0; ++i, --m_crossfade) {
        const float a = float(m_crossfade) / float(kOutputCrossfadeFrames);
        out[2 * i] = a * m_crossfadeFrame[0] + (1.0f - a) * out[2 * i];
        out[2 * i + 1] = a * m_crossfadeFrame[1] + (1.0f - a) * out[2 * i + 1];
    }
}

// Positions ----------------------------------------------------------------------

void Scratcher::updateAudible(BassCircularBuffer &ring, const Block &block, bool fold)
{
    const double stretch = std::isfinite(block.stretch) && block.stretch > 0 ? block.stretch : 1.0;
    // The lag is in source frames, so FIFO frames are divided by the stretch: 800 at 0.8 are 1000.
    // With a latency of 2000 and the render position at 50000, frame 47000 is heard, or 53000 in
    // reverse.
    const qint64 lag = qint64(m_latency + double(m_kit->fifo.bytesAvailable() / kFrameBytes) / stretch);
    double factor = 1.0;
    // During a ramp the ring passes fewer source frames per output frame, so the lag shrinks with
    // the average ramp speed.
    if (brakingStartMs() > 0 || brakingEndMs() > 0)
        factor = ring.averageRampSpeed(lag, block.running);
    const double direction = block.speed < 0 ? -1.0 : 1.0;
    qint64 audible = qint64(m_renderPos - direction * double(lag) * factor);
    // reposition() asks for the unfolded value: it needs the plain distance to the render position
    // and drops the wrap anyway.
    if (fold)
        audible = foldAudible(audible, direction);
    m_state.audiblePosition.store(audible, std::memory_order_relaxed);
}

// Where the audible position lies while the render position already wrapped
// a loop but what is heard has not: that far before the wrap's start point.
qint64 Scratcher::foldAudible(qint64 audible, double direction)
{
    if (!m_wrapPending)
        return audible;
    if (direction * double(audible - m_wrapTo) >= 0) {
        m_wrapPending = false; // heard the wrap
        return audible;
    }
    // For a wrap from 3000 to 1000 with the render position at 1200 and a lag of 500, the plain
    // result 700 lies before the loop; 3000 - 300 = 2700 is what is really heard. The same formula
    // serves a wrap in reverse.
    return m_wrapFrom - (m_wrapTo - audible);
}

double Scratcher::foldIntoLoop(double position, const LoopView &loop) const
{
    if (!loop.loops())
        return position;
    // In a loop from 1000 to 3000, position 3500 becomes 1500, and 900 becomes 2900 if positions
    // before the start are mapped; otherwise 900 stays, as the deck has yet to enter the loop.
    const double span = double(loop.end - loop.start);
    if (position >= loop.end)
        return loop.start + positiveMod(position - loop.end, span);
    if (position < loop.start && loop.mapBeforeStart)
        return loop.end - positiveMod(loop.start - position, span);
    return position;
}

double Scratcher::currentPosition(const LoopView &loop) const
{
    // For the rendering side, which uses its own render position. controlPosition() is the
    // counterpart for other threads and reads the published values.
    if (m_state.scratching.load() && m_framesInStretcher == 0.0)
        return foldIntoLoop(m_renderPos, loop);
    const double pending = m_state.pendingSeek.load();
    if (pending >= 0)
        return pending;
    return double(m_state.audiblePosition.load());
}

void Scratcher::slipReturnAtEnd(BassCircularBuffer &ring)
{
    // Serves a request that no seek or jump carried out in reposition(). The block just rendered
    // stays as it is, and reading goes on from the timeline afterwards.
    if (!m_slipReturn.load())
        return;
    // A timeline past the end of the track is no place to return to: the request is dropped.
    const double timeline = m_state.timeline.load();
    if (timeline != m_renderPos && timeline < ring.lengthInFrames()) {
        m_renderPos = timeline;
        ring.seekTo(qint64(timeline), true);
    }
    m_slipReturn.store(false);
}

// Beats ----------------------------------------------------------------------------

void Scratcher::reportBeats(const Block &block, double now)
{
    const double position = currentPosition(block.loop);
    const double framesPerBeat = m_framesPerBeat.load(std::memory_order_relaxed);
    const double firstBeat = m_firstBeat.load(std::memory_order_relaxed);
    if (m_lastBeatCheck >= 0 && framesPerBeat > 0) {
        // A position that fell inside a loop means a wrap, so beats are counted on from the loop's
        // start. Any other backward move reports nothing.
        if (block.loop.loops() && position < m_lastBeatCheck)
            m_lastBeatCheck = double(block.loop.start);
        if (m_lastBeatCheck <= position) {
            const auto beatOf = [&](double frame) {
                const double beat = (frame - firstBeat) / framesPerBeat;
                return beat < 0 || firstBeat < 0 ? -1.0 : beat;
            };
            const double previous = beatOf(m_lastBeatCheck);
            const double current = beatOf(position);
            // Reports when the whole beat number changed, or when the last check stood exactly on
            // a beat, as it does at the start of a loop set on one. Several beats within one block
            // give one report, the latest.
            if ((qint64(previous) != qint64(current) || previous == std::floor(previous)) && current >= 0) {
                const qint64 beat = qint64(current);
                // The time of the beat itself, not of the block: with 22050 frames a beat at 44100
                // Hz, going from frame 44000 to 44512 passes beat 2 at 44100, so 100 frames or 2.3
                // ms after `now`.
                queueBeat(beat, now + (double(beat) - previous) * framesPerBeat / m_beatRate.load());
                m_lastBeatReport = now;
                m_beatWait.store(false);
            }
        }
    }
    m_lastBeatCheck = position;
}

// Scratch ----------------------------------------------------------------------------

void Scratcher::beginScratch()
{
    qDebug() << "dj::audio::Scratcher::BeganScratching";
    m_lastTarget.store(RenderState::noSeek());
    // Set before the scratching flag, so the first block that sees the scratch also sees that it
    // has to start one.
    m_scratchStart.store(true);
    m_state.scratching.store(true);
    paceDelivery();
}

void Scratcher::endScratch()
{
    qDebug() << "dj::audio::Scratcher::EndedScratching";
    m_scratchSpeed.store(m_sampleRate.load());
    // Scratching may have left the loop, so the position is folded back in as the next seek.
    // Without an active loop, the position that processScratch() stored as the pending seek serves
    // as it is.
    LoopRegion *region = m_state.loop.load();
    if (region) {
        const std::optional<LoopBounds> bounds = region->tryRead();
        if (bounds && bounds->active && bounds->end > bounds->start) {
            LoopView view;
            view.set = view.active = true;
            view.start = bounds->start;
            view.end = bounds->end;
            view.mapBeforeStart = bounds->mapBeforeStart;
            std::lock_guard<std::mutex> lock(m_state.positionLock);
            m_state.pendingSeek.store(foldIntoLoop(m_state.renderPosition.load(), view));
        }
    }
    m_state.scratching.store(false);
    const std::atomic<bool> *slipMode = m_slipMode.load();
    if (slipMode && slipMode->load())
        m_slipReturn.store(true);
}

double Scratcher::controlPosition(bool &atRest) const
{
    // True while the scratch itself sets the position. That value is not folded into the loop, so
    // a caller who needs a place in the track has to fold it.
    atRest = m_state.scratching.load() && m_state.framesInStretcher.load() == 0.0;
    if (atRest)
        return m_state.renderPosition.load();
    const double pending = m_state.pendingSeek.load();
    return pending >= 0 ? pending : double(m_state.audiblePosition.load());
}

double Scratcher::scratchPositionSeconds() const
{
    const double rate = m_sampleRate.load();
    bool atRest = false;
    // Left unfolded, to match setScratchTarget(), whose targets run on past a loop's end in the
    // same way.
    const double position = controlPosition(atRest);
    return rate > 0 ? position / rate : 0.0;
}

double Scratcher::positionFrames() const
{
    bool atRest = false;
    const double position = controlPosition(atRest);
    LoopRegion *region = m_state.loop.load();
    if (!atRest || !region)
        return position;
    return foldIntoLoop(position, viewOf(region->read()));
}

void Scratcher::setScratchTarget(double seconds)
{
    m_scratchTarget.store(seconds * m_sampleRate.load());
}

double Scratcher::updateScratchSpeed()
{
    // As a float, two close calls can read the same time. The equality test below then keeps the
    // last speed and avoids dividing by zero.
    const double time = double(float(now()));
    const double rate = m_sampleRate.load();
    const double factor = audio::scratchSpeed.load(std::memory_order_relaxed);
    const double speedRatio = rate > 0 ? factor * m_followerSum.load() / rate * m_rate.load() : 0.0;
    if (!m_state.scratching.load()) {
        m_scratchSpeed.store(rate);
        m_lastUpdate = time;
        return 0.0;
    }
    const double target = m_scratchTarget.load();
    const double last = m_lastTarget.load();
    // No scratch block has run yet, so there is no earlier target to measure a speed from.
    if (std::isnan(last)) {
        m_scratchSpeed.store(0.0);
        m_lastUpdate = time;
        return speedRatio;
    }
    if (time == m_lastUpdate || target == last)
        return speedRatio;
    // Speed of the hand, not of the sound: a target moved by 4410 frames in 0.1 s gives 44100
    // frames a second.
    double speed = (target - last) / (time - m_lastUpdate);
    if (!std::isfinite(speed))
        speed = 0.0;
    m_scratchSpeed.store(speed);
    m_lastTarget.store(target);
    m_lastUpdate = time;
    return speedRatio;
}

float Scratcher::scratchGain(double step)
{
    // Slow movement is quieter: a step of 0.25 plays at half level. From 1 on the table takes
    // over, so 2.5 reads entry 5000, about 1.33, and 4 or more reads the last entry.
    if (step <= 1.0)
        return float(std::sqrt(step));
    return gainTable()[size_t((std::min(step, 4.0) - 1.0) / 3.0 * 10000.0)];
}

// The first scratch block: the render position moves to what is heard, the
// stretcher's output so far goes to the FIFO to be crossfaded away, and the
// follower starts at rest on that position.
bool Scratcher::startScratchBlock(BassCircularBuffer &ring, const Block &block)
{
    if (m_framesInStretcher > 0.0) {
        updateAudible(ring, block, true);
        const double audible = double(m_state.audiblePosition.load());
        m_state.timeline.store(m_state.timeline.load() + audible - m_renderPos);
        m_renderPos = audible;
    }
    {
        std::unique_lock<std::mutex> lock(m_state.positionLock, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        // A seek not yet taken wins over the audible position, as it is the more recent wish.
        const double pending = m_state.pendingSeek.load();
        if (pending >= 0)
            m_renderPos = pending;
        // Tops up the FIFO from the stretcher, so there is old audio for processScratch() to fade
        // out under the new.
        if (m_framesInStretcher > 0.0 && m_kit->fifo.bytesAvailable() < kFillBytes) {
            float *outPlanes[2] = {m_kit->planarOut.data(), m_kit->planarOut.data() + m_kit->outCapacity};
            while (m_kit->stretcher->pendingSteps() > 0)
                m_kit->stretcher->step();
            writeOutput(outPlanes, m_kit->stretcher->fetch(outPlanes, m_kit->outCapacity));
        }
        ring.seekTo(qint64(m_renderPos), false);
        // Target and position start out equal, so nothing moves until setScratchTarget() brings a
        // new target.
        m_scratchTarget.store(m_renderPos);
        m_lastTarget.store(m_renderPos);
        m_kit->stretcher->reset();
        m_framesInStretcher = 0.0;
        m_latency = 0;
        m_singleStepLast = false;
        m_followerSum.store(0.0);
        m_followerIndex = 0;
        m_scratchSpeed.store(0.0);
    }
    // Fixed for the whole scratch, because the index, the divisor and the running sum all rest on
    // it. The entries are zeroed to agree with the sum of 0 set above.
    m_followerLength = std::clamp(scratchSmoothness.load(std::memory_order_relaxed), 1, kFollowerCapacity);
    std::fill_n(m_follower.get(), m_followerLength, 0.0);
    m_crossfade = kOutputCrossfadeFrames;
    m_crossfadeFrame = m_lastFrame;
    m_scratchStart.store(false);
    return true;
}

qint64 Scratcher::processScratch(BassCircularBuffer &ring, float *out, int frames, Block &block)
{
    // If the position lock was busy, the start flag stays set and the next block tries again;
    // until then the last frame decays.
    if (m_scratchStart.load() && !startScratchBlock(ring, block))
        return renderSilence(out, frames, block);
    const double rate = m_sampleRate.load();
    const double factor = audio::scratchSpeed.load(std::memory_order_relaxed);
    const double speedScale = rate > 0 ? factor / rate * m_key.load() * m_rate.load() : 0.0;
    const double target = m_scratchTarget.load();
    double sum = m_followerSum.load(std::memory_order_relaxed);
    int i = 0;
    for (; i < frames; ++i) {
        // Each entry is already divided by the length, so the sum of the window is the mean
        // distance. Swapping the oldest entry for the new one keeps it current without adding up
        // the whole window per frame.
        const double entry = (target - m_renderPos) / m_followerLength;
        sum += entry - m_follower[size_t(m_followerIndex)];
        m_follower[size_t(m_followerIndex)] = entry;
        m_followerIndex = (m_followerIndex + 1) % m_followerLength;
        const double step = sum * speedScale;
        m_renderPos += step;
        float frame[2];
        // The render position itself runs on unfolded, and only the place read is folded. When the
        // ring cannot give the frame the block ends early, and the returned size says how much is
        // valid.
        if (!ring.readFrameAt(frame, foldIntoLoop(m_renderPos, block.loop)))
            break;
        const float gain = scratchGain(std::fabs(step));
        out[2 * i] = frame[0] * gain;
        out[2 * i + 1] = frame[1] * gain;
        if (m_crossfade > 0) {
            // Zeros stand in once the FIFO runs dry, which turns the rest of the crossfade into a
            // fade-in.
            float held[2] = {0.0f, 0.0f};
            m_kit->fifo.read(held, kFrameBytes);
            const float a = float(m_crossfade) / float(kOutputCrossfadeFrames);
            out[2 * i] = a * held[0] + (1.0f - a) * out[2 * i];
            out[2 * i + 1] = a * held[1] + (1.0f - a) * out[2 * i + 1];
            --m_crossfade;
        }
    }
    m_followerSum.store(sum, std::memory_order_relaxed);
    if (m_crossfade == 0)
        m_kit->fifo.clear();
    {
        // Leaves the position as a pending seek, so the first normal block after the scratch
        // repositions to it. If the lock is busy, the next block stores a newer value.
        std::unique_lock<std::mutex> lock(m_state.positionLock, std::try_to_lock);
        if (lock.owns_lock())
            m_state.pendingSeek.store(m_renderPos);
    }
    // The slip timeline moves on at the nominal speed during the scratch, which is what a slip
    // return afterwards goes back to.
    if (std::isfinite(block.stretch) && block.stretch > 0)
        m_state.timeline.store(m_state.timeline.load() + frames / block.stretch);
    return qint64(i) * kFrameBytes;
}

} // namespace dj::audio
