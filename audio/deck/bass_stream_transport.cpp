// The deck's transport: play, pause, stop, the synchronised start that lands
// in phase with the master tempo clock, positions and seeks, beat jumps, the
// held seek, and the pause and resume around a rebuild of the outputs.
//
// Everything runs on the engine thread except play(keepSync, true), which
// the start-watch on the master output calls on the audio thread to complete
// a synchronised start: that path reads atomics, sets the renderer's atomics
// and hands its reports to the engine thread through m_audioThreadReports.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/braking_ramp.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "audio/engine/tempo_clock.h"
#include "common/control_parameter.h"
#include "dbase/vplaylist_database.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dj::audio {

namespace {
// How often the engine thread looks for what a start on the audio thread reported.
constexpr int kReportIntervalMs = 5;
constexpr int kSeekRepeatMs = 200;
// The deck's recording holds stereo 32-bit float frames.
constexpr qint64 kRecordedFrameBytes = 8;
} // namespace

// State ----------------------------------------------------------------------------

bool BassStream::isPlaying() const
{
    // The master output's audio thread asks too: atomics only.
    return m_scratcherProxy.isTrackLoaded()
        && (m_scratcherProxy.isRendererRunning() || m_armedStartMs.load(std::memory_order_relaxed) > 0);
}

bool BassStream::isPlayingOrArmed() const
{
    return m_scratcherProxy.isTrackLoaded()
        && (m_scratcherProxy.isRendererRunning() || m_armedStartMs.load(std::memory_order_relaxed) >= 0
            || m_delayedStartFrames.load(std::memory_order_relaxed) >= 0);
}

bool BassStream::isAudible() const
{
    if (m_deckMode.load(std::memory_order_relaxed) == 1 && m_samplersEnabled.load(std::memory_order_relaxed)
        && isAnySamplerSlotActive())
        return true;
    return isPlaying() && getVolume() > 0.0f;
}

qint64 BassStream::getPositionFrames() const
{
    return m_scratcherProxy.isTrackLoaded() ? m_scratcherProxy.positionFrames() : 0;
}

double BassStream::getPlayPosition() const
{
    const int rate = m_scratcherProxy.sampleRate();
    return double(m_scratcherProxy.positionFrames()) / (rate > 0 ? rate : 44100);
}

double BassStream::getTrackLengthSeconds() const
{
    return m_scratcherProxy.lengthInSeconds();
}

bool BassStream::isBreakingOrAccelerating()
{
    return m_scratcherProxy.isTrackLoaded() && m_scratcherProxy.ring()->isRamping(isPlaying());
}

bool BassStream::hasBeatGrid() const
{
    const AUDIOBPMResults &beats = m_trackInfo.beats;
    return !beats.beats.isEmpty() && beats.firstBeat >= 0.0 && beats.bpm > 0.0;
}

// Start and stop -------------------------------------------------------------------

int BassStream::play(bool keepSync, bool isCalledFromAudioThread)
{
    if (isCalledFromAudioThread)
        return playFromAudioThread(keepSync);

    const bool startedBefore = m_scratcherProxy.wasStarted();
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    if (areOutputsReady()) {
        const std::optional<double> lead = keepSync && !m_trackInfo.beats.beats.isEmpty() ? masterLead(false)
                                                                                           : std::nullopt;
        if (lead) {
            // Only the audio thread lands a start in phase: the start-watch
            // counts these frames down and calls play(true, true).
            m_delayedStartFrames.store(*lead < 0.0 ? qint64(outputFramesPerBeat() * -*lead) : 0);
            watchArmedStart();
        } else {
            m_scratcherProxy.startRenderer();
        }
        if (!startedBefore)
            dbase::VPlaylistDatabase::instance()->markTrackPlayed(
                m_scratcherProxy.ring(ScratcherProxy::kTrackSet)->path());
        setCueing(false);
        report(AUDIO_PLAY_STATE, 0);
    }
    requestSoundcloudTimer(SoundcloudStreaming::Play);
    return 1;
}

int BassStream::playFromAudioThread(bool keepSync)
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    unsigned reports = ReportSoundcloud;
    bool started = false;
    if (areOutputsReady()) {
        Scratcher *renderer = m_scratcherProxy.renderer();
        const std::optional<double> lead = keepSync ? masterLead(true) : std::nullopt;
        if (lead && *lead < 0.0 && (m_clock->isAudible() || m_clock->isLinkEnabled())) {
            // The deck is ahead of a running master: wait for it.
            m_delayedStartFrames.store(qint64(outputFramesPerBeat() * -*lead));
        } else {
            // With a start ramp the phase shifts anyway; the engine aligns the deck once it has run up.
            if (lead && brakingStartMs() <= 0)
                renderer->jumpBy(sourceFramesPerBeat() * *lead, true, false);
            renderer->setRunTarget(1.0);
            if (lead)
                setPendingSyncStart(true);
            reports |= lead ? ReportStarted | ReportPlaying : ReportStarted;
            started = true;
        }
    }
    postFromAudioThread(reports);
    if (started)
        m_delayedStartFrames.store(-1);
    return 1;
}

std::optional<double> BassStream::masterLead(bool fromAudioThread)
{
    if (!m_clock || !m_sync.load(std::memory_order_relaxed))
        return std::nullopt;
    double deck = beatPhase();
    // Without a beat grid the deck has no beat to line up.
    if (deck < 0.0)
        return std::nullopt;
    double master = fromAudioThread ? m_clock->audioBeatPhase() : m_clock->beatPhase();
    // The nearer way round: deck 0.9 and master 0.1 is the master 0.2 ahead.
    if (deck - master > 0.5)
        master += 1.0;
    else if (master - deck > 0.5)
        deck += 1.0;
    return master - deck;
}

double BassStream::outputFramesPerBeat()
{
    const double bpm = std::max(currentBPM(), 0.0);
    return bpm > 0.0 && m_clock ? m_clock->sampleRate() * 60.0 / bpm : 0.0;
}

double BassStream::sourceFramesPerBeat() const
{
    const double bpm = std::max(getBPM(), 0.0);
    return bpm > 0.0 ? m_scratcherProxy.sampleRate() * 60.0 / bpm : 0.0;
}

void BassStream::playWhenAudioBufferGetsFilled(float sizeInSeconds)
{
    m_armedStartMs.store(qint64(sizeInSeconds * 1000.0f));
    report(AUDIO_PLAY_STATE, 0);
    watchArmedStart();
}

int BassStream::pause()
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    m_scratcherProxy.pauseRenderer();
    report(AUDIO_PLAY_STATE, 1);
    requestSoundcloudTimer(SoundcloudStreaming::Pause);
    return 1;
}

int BassStream::stop()
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    pause();
    if (m_scratcherProxy.isTrackLoaded()) {
        m_scratcherProxy.setPosition(0.0, true);
        breakLoopIfSeekOutOfRange(getPlayPosition(), false);
    }
    report(AUDIO_PLAY_STATE, 2);
    m_scratcherProxy.clearStarted();
    requestSoundcloudTimer(SoundcloudStreaming::Pause);
    return 1;
}

int BassStream::restart()
{
    const int stopped = stop();
    const int played = play(true, false);
    return stopped == 1 && played == 1;
}

int BassStream::startBassPipeline()
{
    return PlaySplitters() ? 1 : 0;
}

void BassStream::requestSoundcloudTimer(SoundcloudStreaming::RequestType type)
{
    if (!m_pendingSoundcloudPath.isEmpty())
        emit getSoundCloudMedia(m_pendingSoundcloudPath, deckNumber() - 1, type);
}

// Reports of the audio thread ------------------------------------------------------

void BassStream::postFromAudioThread(unsigned reports)
{
    m_audioThreadReports.fetch_or(reports);
}

void BassStream::watchArmedStart()
{
    if (!m_reportTimer) {
        m_reportTimer = new QTimer(this);
        connect(m_reportTimer, &QTimer::timeout, this, &BassStream::deliverAudioThreadReports);
    }
    m_reportWatchQuiet = false;
    if (!m_reportTimer->isActive())
        m_reportTimer->start(kReportIntervalMs);
}

void BassStream::deliverAudioThreadReports()
{
    const bool armed = m_delayedStartFrames.load() >= 0 || m_armedStartMs.load() >= 0;
    const unsigned reports = m_audioThreadReports.exchange(0);
    // The play time counts from here; a pause in between has stopped the renderer again.
    if ((reports & ReportStarted) && m_scratcherProxy.isRendererRunning())
        m_scratcherProxy.startRenderer();
    if (reports & ReportPlaying)
        report(AUDIO_PLAY_STATE, 0);
    if (reports & ReportSoundcloud)
        requestSoundcloudTimer(SoundcloudStreaming::Play);
    // The start-watch disarms a count before it calls play(true, true): one
    // quiet tick more lets a start still under way post its reports.
    const bool quiet = !armed && reports == 0;
    if (quiet && m_reportWatchQuiet)
        m_reportTimer->stop();
    m_reportWatchQuiet = quiet;
}

// Positions ------------------------------------------------------------------------

int BassStream::setBytesPosition(qlonglong pos, bool keeploop, bool cancelSlipPositionAdjustment)
{
    if (m_scratcherProxy.isTrackLoaded())
        m_scratcherProxy.setPosition(double(pos), cancelSlipPositionAdjustment);
    if (!keeploop)
        breakLoopIfSeekOutOfRange(getPlayPosition(), false);
    return 1;
}

int BassStream::setPositionSeconds(double seconds, bool keepLoop, bool cancelSlipPositionAdjustment)
{
    if (!m_scratcherProxy.isTrackLoaded() || seconds < 0.0 || seconds >= getTrackLengthSeconds())
        return 0;
    return setBytesPosition(qlonglong(m_scratcherProxy.secondsToFrames(seconds)), keepLoop,
                            cancelSlipPositionAdjustment);
}

int BassStream::skipBeats(int beats, bool cancelSlipPositionAdjustment)
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    const double beatSeconds = hasBeatGrid() ? 60.0 / m_trackInfo.beats.bpm : 1.0;
    if (isPlaying())
        m_scratcherProxy.setStartOffset(m_scratcherProxy.secondsToFrames(beats * beatSeconds),
                                        cancelSlipPositionAdjustment, m_quantize);
    else
        setPositionSeconds(getPlayPosition() + beats * beatSeconds, false, cancelSlipPositionAdjustment);
    return 1;
}

int BassStream::setSongPosition(const control_value &value)
{
    if (m_deckMode == 2)
        return setRecordingPosition(value);
    const double position = getPlayPosition();
    ControlParameter song(0.0, getTrackLengthSeconds(), 0.0);
    song.current = position;
    const double target = ControlParameter::apply(value, song, -1.0, false);
    if (hasBeatGrid() && isPlayingOrArmed()) {
        // Whole beats away, so a playing deck stays in phase.
        const double beatSeconds = 60.0 / m_trackInfo.beats.bpm;
        const double beats = std::round((target - position) / beatSeconds);
        // The jump leaves the loop, or the slicer's window.
        if (isLooping())
            removeLoop(true);
        else if (isSlicing())
            stopSlicer();
        m_scratcherProxy.setStartOffset(m_scratcherProxy.secondsToFrames(beats * beatSeconds), true, false);
        return 1;
    }
    setPositionSeconds(target, false, true);
    return 1;
}

int BassStream::setRecordingPosition(const control_value &value)
{
    const RecordingCircularBuffer *recording = recordingRing();
    // Nothing recorded yet: nothing to seek in.
    if (!m_scratcherProxy.isTrackLoaded() || !recording || recording->writtenBytes() <= 0)
        return 0;
    // Positions are shares of the recording the ring still holds, the newest at 1.
    const double oldest = double(recording->positionForFraction(0.0));
    const double span = double(recording->positionForFraction(1.0)) - oldest;
    ControlParameter share(0.0, 1.0, 0.0);
    share.current = span > 0.0 ? std::clamp((kRecordedFrameBytes * getPositionFrames() - oldest) / span, 0.0, 1.0)
                               : 0.0;
    const double target = ControlParameter::apply(value, share, -1.0, false);
    m_scratcherProxy.setPosition(double(recording->positionForFraction(target) / kRecordedFrameBytes), true);
    breakLoopIfSeekOutOfRange(getPlayPosition(), false);
    return 1;
}

// Held seek ------------------------------------------------------------------------

void BassStream::seekDelayed(double stepSeconds)
{
    if (m_seekTimer)
        return;
    m_seekStepSeconds = stepSeconds;
    m_seekTimer = new QTimer(this);
    connect(m_seekTimer, &QTimer::timeout, this, &BassStream::onTimer_seek);
    seekStep();
    m_seekTimer->start(kSeekRepeatMs);
}

void BassStream::cancelDelayedSeek()
{
    delete std::exchange(m_seekTimer, nullptr);
}

void BassStream::onTimer_seek()
{
    seekStep();
}

void BassStream::seekStep()
{
    const double target = getPlayPosition() + m_seekStepSeconds;
    if (target > getTrackLengthSeconds())
        stop();
    else
        setPositionSeconds(std::max(target, 0.0), false, true);
}

// Output rebuild -------------------------------------------------------------------

void BassStream::unplugFromOutputs()
{
    m_wasPlaying = isPlaying();
    pause();
    RemoveSplitters();
}

void BassStream::plugIntoOutputs()
{
    setVolume(getVolume());
    // The new splits take the crossfader's fade the deck had before the rebuild.
    SetVolumeSplitters(getFade(), false);
    PlaySplitters();
    setOutputsReady(true);
    if (m_wasPlaying)
        play(true, false);
    else
        pause();
}

} // namespace dj::audio
