/*
 * Turns the deck's calls into calls on whichever renderer and ring the active index selects at
 * that moment, so a change of set redirects later calls without carrying any state across. Without
 * a registered renderer or ring, queries answer with neutral values and commands do nothing.
 * Frames become seconds through the ring's rate, not the renderer's. Starting and pausing also
 * keep a stopwatch and a started flag, and that flag decides whether a start asks for the slip
 * timeline.
 */
#include "audio/deck/scratcher_proxy.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "platform/runtime_assert.h"

#include <QDateTime>

namespace dj::audio {

// An empty clock is replaced here because calling an empty std::function throws, and now() calls
// it unchecked.
ScratcherProxy::ScratcherProxy(QObject *parent, Clock clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch))
{
}

qint64 ScratcherProxy::now() const
{
    return m_clock();
}

template <typename Change>
void ScratcherProxy::forBothRenderers(Change &&change)
{
    // A set without a renderer is skipped, so the factors can be set before both sets are
    // registered.
    for (const Set &set : m_sets) {
        if (set.renderer)
            change(*set.renderer);
    }
}

// Sets ---------------------------------------------------------------------------

void ScratcherProxy::setTrackSet(Scratcher *renderer, BassCircularBuffer *ring)
{
    // The pointers are kept without ownership, in plain fields, so registration has to come before
    // an audio thread asks for this set.
    m_sets[kTrackSet] = {renderer, ring};
}

void ScratcherProxy::setRecordingSet(Scratcher *renderer, BassCircularBuffer *ring)
{
    m_sets[kRecordingSet] = {renderer, ring};
}

void ScratcherProxy::setActiveSet(int index)
{
    // The index is used unchecked to subscript m_sets, so any other value must be turned away
    // here.
    if (!QUAVEX_ASSERT(index == kTrackSet || index == kRecordingSet))
        return;
    // Relaxed order publishes the index alone, not the set's pointers, which must already be in
    // place.
    m_active.store(index, std::memory_order_relaxed);
}

// State --------------------------------------------------------------------------

bool ScratcherProxy::isTrackLoaded() const
{
    return ring() && ring()->isOpen();
}

bool ScratcherProxy::isRendererRunning() const
{
    // A run target that is not a number counts as running.
    return renderer() && !(renderer()->runTarget() == 0.0);
}

bool ScratcherProxy::isStoppedAtStart() const
{
    return renderer() && renderer()->runTarget() == 0.0 && renderer()->scratchPositionSeconds() == 0.0;
}

bool ScratcherProxy::getScratchFlag() const
{
    return renderer() && renderer()->renderState().scratching.load();
}

// Play ---------------------------------------------------------------------------

void ScratcherProxy::startRenderer()
{
    if (Scratcher *r = renderer())
        r->setRunTarget(1.0);
    // The running span joins the total only at the pause: a start at 1000 ms and a pause at 4000
    // ms add 3000.
    m_startMs = now();
    // The first start after a reset has no slip timeline to go back to; later ones ask without
    // force, which takes effect only in slip mode.
    if (m_started)
        requestResync(false);
    m_started = true;
}

void ScratcherProxy::pauseRenderer()
{
    if (Scratcher *r = renderer())
        r->setRunTarget(0.0);
    if (m_startMs >= 0) {
        m_playedMs += now() - m_startMs;
        // -1 marks a stopped watch, so a second pause in a row adds nothing.
        m_startMs = -1;
    }
}

void ScratcherProxy::resetPlayTime()
{
    m_playedMs = 0;
    m_startMs = -1;
    // With the flag cleared, the next start counts as a first one and requests no slip return.
    m_started = false;
}

// The active source -----------------------------------------------------------------

int ScratcherProxy::sampleRate() const
{
    return renderer() ? renderer()->renderState().sampleRate.load() : 0;
}

int ScratcherProxy::channels() const
{
    return ring() ? ring()->channels() : 0;
}

QString ScratcherProxy::trackPath() const
{
    return ring() ? ring()->path() : QString();
}

qint64 ScratcherProxy::lengthInFrames() const
{
    return ring() ? ring()->lengthInFrames() : 0;
}

double ScratcherProxy::ringRate() const
{
    return ring() ? double(ring()->sampleRate()) : 0.0;
}

float ScratcherProxy::lengthInSeconds() const
{
    return isTrackLoaded() ? float(framesToSeconds(double(lengthInFrames()))) : 0.0f;
}

double ScratcherProxy::bufferedSeconds() const
{
    return isTrackLoaded() ? framesToSeconds(double(ring()->framesBufferedAhead())) : 0.0;
}

qint64 ScratcherProxy::positionFrames() const
{
    // The cast drops the fraction towards zero: 1200.9 gives 1200.
    return renderer() ? qint64(renderer()->positionFrames()) : 0;
}

double ScratcherProxy::framesToSeconds(double frames) const
{
    const double rate = ringRate();
    // The rate is 0 without a ring, hence the guard against dividing by it; 441000 frames at 44100
    // give 10 seconds.
    return rate > 0.0 ? frames / rate : 0.0;
}

double ScratcherProxy::secondsToFrames(double seconds) const
{
    return seconds * ringRate();
}

bool ScratcherProxy::requestCueBlock(qint64 position, int index)
{
    return ring() && ring()->requestCueBlock(position, index);
}

// Position and loop ------------------------------------------------------------------

void ScratcherProxy::setPosition(double frames, bool resync)
{
    if (Scratcher *r = renderer())
        r->seekTo(frames, resync);
}

void ScratcherProxy::setLoop(LoopRegion *loop)
{
    if (Scratcher *r = renderer())
        r->setLoop(loop);
}

void ScratcherProxy::clearLoop()
{
    setLoop(nullptr);
}

// Speed ---------------------------------------------------------------------------

void ScratcherProxy::setRateFactor(double rate)
{
    // setRatios keeps the rate within -2..2.
    forBothRenderers([rate](Scratcher &r) { r.setRatios(rate, r.tempo(), r.keyFactor()); });
}

void ScratcherProxy::setStretchFactor(double tempo)
{
    // setRatios takes all three factors, so each renderer's own rate and key are read back and
    // passed on unchanged.
    forBothRenderers([tempo](Scratcher &r) { r.setRatios(r.rate(), tempo, r.keyFactor()); });
}

void ScratcherProxy::setPitchFactor(double keyFactor)
{
    forBothRenderers([keyFactor](Scratcher &r) { r.setRatios(r.rate(), r.tempo(), keyFactor); });
}

double ScratcherProxy::speedFactor() const
{
    // The key is left out, as it does not alter how fast the track advances: rate 1.5 with tempo
    // 0.5 gives 0.75.
    return renderer() ? renderer()->rate() * renderer()->tempo() : 1.0;
}

bool ScratcherProxy::isReverse() const
{
    return renderer() && renderer()->isReverse();
}

void ScratcherProxy::setReverse(int reverse)
{
    if (Scratcher *r = renderer())
        r->setReverse(reverse != 0);
}

// Slip timeline and jumps ------------------------------------------------------------

void ScratcherProxy::requestResync(bool force)
{
    if (Scratcher *r = renderer())
        r->requestSlipReturn(force);
}

void ScratcherProxy::markSlipPosition()
{
    if (Scratcher *r = renderer())
        r->requestTimelineReanchor();
}

void ScratcherProxy::setStartOffset(double frames, bool resync, bool onBeat)
{
    if (Scratcher *r = renderer())
        r->jumpBy(frames, resync, onBeat);
}

} // namespace dj::audio
