// Scratching the deck from a jog wheel: each wheel movement moves a target
// position that the renderer follows; a 15 ms update watches the renderer's
// speed and a 50 ms release time-out ends a scratch the wheel let go of.

#include "audio/deck/bass_stream.h"

#include "audio/deck/scratcher.h"
#include "common/app_settings.h"

#include <cmath>

namespace dj::audio {

namespace {

// Seconds one full wheel value (32766) moves the target at 50 % sensitivity:
// one jog rotation is one turntable rotation.
constexpr double kSecondsPerWheelValue = 1.8181818181818181 / 32766.0;

} // namespace

void BassStream::connectScratchTimers()
{
    m_scratchUpdateTimer.setInterval(15);
    m_scratchReleaseTimer.setInterval(50);
    m_scratchReleaseTimer.setSingleShot(true);
    connect(&m_scratchUpdateTimer, &QTimer::timeout, this, &BassStream::updateScratch);
    connect(&m_scratchReleaseTimer, &QTimer::timeout, this, &BassStream::receive_scratch_timed_out);
}

void BassStream::setScratchClock(double (*clock)())
{
    m_scratchClock = clock ? clock : &common::getTimeSeconds;
}

void BassStream::scratchTo(double value, bool times_out, bool receivedFromConsole)
{
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (!hasStream() || !renderer)
        return;
    if (m_scratching) {
        const double sensitivity = app_settings::instance().current_deck_settings.get()->scratch_sensitivity;
        const double scale = sensitivity / 100.0 * 2.0;
        m_scratchTarget += scale * scale * value * kSecondsPerWheelValue;
        renderer->setScratchTarget(m_scratchTarget);
    } else {
        startScratch(times_out, receivedFromConsole);
    }
    m_lastMoveTime = m_scratchClock();
    if (times_out)
        m_scratchReleaseTimer.start();
    else
        m_scratchReleaseTimer.stop();
}

void BassStream::startScratch(bool timesOut, bool receivedFromConsole)
{
    if (!isPlaying() && receivedFromConsole
        && app_settings::instance().current_deck_settings.get()->lock_cue_on_scratch)
        findScratchReturnCue();
    m_touchHeld = !timesOut;
    m_scratching = true;
    Scratcher *renderer = m_scratcherProxy.renderer();
    renderer->beginScratch();
    m_scratchTarget = renderer->scratchPositionSeconds();
    renderer->setScratchTarget(m_scratchTarget);
    m_scratchUpdateTimer.start();
    // The average starts from normal speed, so a fresh scratch does not read as a stopped wheel.
    m_scratchSpeeds.fill(1.0);
    m_scratchSpeedSum = double(kScratchSpeedEntries);
    m_scratchSpeedIndex = 0;
}

// A scratch that starts on a cue of the paused deck returns to that cue.
void BassStream::findScratchReturnCue()
{
    const qint64 paused = getPositionFrames();
    for (const AudioCue &cue : cues()) {
        const qint64 frames = qint64(m_scratcherProxy.secondsToFrames(cue.position));
        if (frames == paused) {
            m_scratchReturnPos = frames;
            return;
        }
    }
}

void BassStream::scratchStop()
{
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (!hasStream() || !renderer)
        return;
    if (renderer->scratchSpeed() != 0.0) {
        m_scratchReleaseTimer.start(); // the renderer coasts out first
        return;
    }
    m_scratchReleaseTimer.stop();
    receive_scratch_timed_out();
}

bool BassStream::isScratchStillActive()
{
    return m_scratchReleaseTimer.isActive();
}

double BassStream::scratchSpeedEstimator(double val)
{
    double speed = val * kSecondsPerWheelValue / (m_scratchClock() - m_lastMoveTime);
    if (!std::isfinite(speed))
        speed = 0.0; // two movements at the same instant
    double &entry = m_scratchSpeeds[size_t(m_scratchSpeedIndex)];
    m_scratchSpeedSum += speed - entry;
    entry = speed;
    m_scratchSpeedIndex = (m_scratchSpeedIndex + 1) % kScratchSpeedEntries;
    return m_scratchSpeedSum / kScratchSpeedEntries;
}

void BassStream::updateScratch()
{
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (!hasStream() || !renderer)
        return;
    const double speedRatio = renderer->updateScratchSpeed();
    // A held wheel that was let go ends once the playing deck slows below normal speed.
    if (speedRatio >= 0.0 && speedRatio < 1.0 && m_touchHeld && m_scratchReleaseTimer.isActive()
        && m_scratcherProxy.isRendererRunning()) {
        m_scratchReleaseTimer.stop();
        receive_scratch_timed_out();
    }
}

void BassStream::receive_scratch_timed_out()
{
    const bool wasScratching = m_scratching;
    const qint64 returnPos = m_scratchReturnPos;
    resetScratchState();
    // Only a scratch of ours is ended: the renderer's end folds its position into the loop.
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (wasScratching && renderer)
        renderer->endScratch();
    if (returnPos != -1) {
        m_scratcherProxy.requestResync(false);
        m_scratcherProxy.setPosition(double(returnPos), false);
    }
    if (isRunning())
        emit syncRequested(this, true);
}

void BassStream::resetScratchState()
{
    m_scratchUpdateTimer.stop();
    m_scratchReleaseTimer.stop();
    m_scratching = false;
    m_touchHeld = false;
    m_scratchTarget = 0.0;
    m_lastMoveTime = 0.0;
    m_scratchReturnPos = -1;
}

} // namespace dj::audio
