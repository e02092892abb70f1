// The engine's property road: the rules applied to every report on its way
// out, the cache and the 16 ms monitor tick that flushes it. The tick sends
// positions and levels when they moved, and once a second; after a second
// with nothing new it slows to 100 ms, and the no-sound device to its idle
// period, until something happens.

#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/time_profile.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "platform/runtime_assert.h"

#include <cmath>
#include <cstring>

namespace dj::audio {

namespace {

constexpr int kMediaReuseMs = 3600000;
// The battery charge changes slowly; reading it costs file reads.
constexpr qint64 kBatteryReadMs = 5000;
// Changes below these are not worth a repaint: a meter step under -100 dB,
// half a percent of the audio load.
constexpr float kLevelStep = 1e-5f;
constexpr float kLoadStep = 0.005f;
// A second of monitor ticks with nothing to send slows the monitor down.
constexpr int kQuietTicks = 60;
constexpr qint64 kResendMs = 1000;

// Whether the view would draw anything new: the levels (or the battery)
// moved, or only the audio load, which flickers on an idle engine as well.
enum class VisualsChange { None, Load, Levels };

VisualsChange visualsChange(const VisualsSource &now, const VisualsSource &shown)
{
    if (now.battery != shown.battery)
        return VisualsChange::Levels;
    for (int i = 0; i < 5; ++i) {
        if (std::fabs(now.left[i] - shown.left[i]) >= kLevelStep || std::fabs(now.right[i] - shown.right[i]) >= kLevelStep)
            return VisualsChange::Levels;
    }
    return std::fabs(now.load - shown.load) >= kLoadStep ? VisualsChange::Load : VisualsChange::None;
}

// Field by field: the padding after masterDeck holds whatever the audio
// thread's stack held. Bitwise, so that a NaN equals itself; a field or array
// holds no padding.
template <typename T>
bool sameBits(const T &a, const T &b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool samePositions(const AudioSongPos &a, const AudioSongPos &b)
{
    return a.masterDeck == b.masterDeck && sameBits(a.deckPositions, b.deckPositions)
           && sameBits(a.tempoRatios, b.tempoRatios) && sameBits(a.masterBarPhase, b.masterBarPhase)
           && sameBits(a.deckBarPhases, b.deckBarPhases) && sameBits(a.deckOffsets, b.deckOffsets)
           && sameBits(a.samplerProgress, b.samplerProgress) && sameBits(a.samplerPositions, b.samplerPositions)
           && sameBits(a.samplerBeatPhases, b.samplerBeatPhases);
}

} // namespace

int songEndAlertChange(int leadSeconds, double decodedLength, double position, bool alerted)
{
    if (position < 0.0)
        return 0;
    const double threshold = leadSeconds != 0 ? leadSeconds + (decodedLength - std::floor(decodedLength)) : 0.0;
    const bool inAlert = decodedLength - position <= threshold;
    if (inAlert && !alerted)
        return 1;
    if (!inAlert && alerted)
        return -1;
    return 0;
}

void BassControl::reportProperty(AUDIOEnum property, int channel, const QVariant &value)
{
    emit send_audio_property_changed(property, channel, value);
}

void BassControl::recieved_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    wakeMonitor();
    switch (property) {
    case AUDIO_TRACK_OPENED:
        applyAutoPitchRange(channel, value);
        retimeOpenedTrackToMaster(channel);
        break;
    case AUDIO_PLAY_STATE:
        chooseMasterDeck();
        if (value.toInt() != 0 && m_masterDeckIndex >= 0 && channel == m_masterDeckIndex + 1)
            masterDeckPaused();
        updateRecordingTrackEvents();
        break;
    case AUDIO_PITCH:
        m_pitchOverviewPending = true;
        return;
    case AUDIO_DECK_SAMPLERS:
    case AUDIO_DECK_SAMPLERS_ON:
        chooseMasterDeck();
        break;
    case AUDIO_SAMPLE_PLAY_STATE:
        reportDeckSamplers();
        return;
    case AUDIO_SAMPLE_RECORD_TIMEOUT:
        return;
    case AUDIO_AUTOMIX_OUT_POINT:
        automixTransitionPoint();
        return;
    case AUDIO_RECORD: {
        const AudioRecord record = value.value<AudioRecord>();
        if (record.running != 0)
            updateRecordingTrackEvents();
        value = QVariant::fromValue(record);
        break;
    }
    case AUDIO_END_STOP: {
        const BassStream *deck = getDeck(value.toInt());
        if (deck)
            reportProperty(AUDIO_TRACK_ENDED, 0, deck->trackInfo().media.path);
        return;
    }
    case AUDIO_ENCODE_PROGRESS:
        if (value.value<AudioEncodeData>().state == 2) {
            // Only the Ogg file and its events file remain.
            m_recorder->deleteRecording();
            reportRecorderState();
            reportRecordingSaved({value.value<AudioEncodeData>().file});
        }
        break;
    default:
        break;
    }
    reportProperty(property, channel, value);
}

void BassControl::reportDeckSamplers()
{
    for (int index = 0; index < kDeckCount; ++index)
        m_decks[size_t(index)]->sendDeckSamplersInfo(m_currentSamplerCell[size_t(index)]);
}

void BassControl::masterDeckPaused()
{
    m_masterDeckIndex = -1;
    m_clock->setMasterSource(nullptr);
    reportProperty(AUDIO_MASTER_DECK, 0, 0);
}

void BassControl::receiveAndCacheAudioMessages(AUDIOEnum property, int channel, QVariant value)
{
    m_propertyCache.add(property, channel, value);
}

void BassControl::onMonitorTimer()
{
    updateMediaReuse();

    if (!m_outputsResynced) {
        bool outputsStarted = true;
        for (const AudioMixer *mixer : m_outputMixers)
            outputsStarted = outputsStarted && (!mixer->element().device || mixer->element().device->callbackCount() >= 10);
        if (outputsStarted) {
            for (BassStream *deck : m_decks)
                deck->resetSplitters();
            m_outputsResynced = true;
        }
    }

    const EngineBlockSnapshot &snapshot = m_blockSnapshot.read();
    reportSongEndAlerts(snapshot);
    engageArmedSavedLoops(snapshot);
    reportInSyncStates(snapshot);
    for (BassStream *deck : m_decks)
        deck->pollSamplerSlots();
    // Unchanged positions and levels go out once a second, for views that
    // came up since; a resend is not activity.
    const bool resend = !m_resendClock.isValid() || m_resendClock.elapsed() >= kResendMs;
    if (resend)
        m_resendClock.start();
    bool sent = !samePositions(snapshot.songPos, m_shownSongPos);
    if (sent || resend) {
        m_shownSongPos = snapshot.songPos;
        emit send_audio_position_changed(AUDIO_SONG_POSITIONS, 1, QVariant::fromValue(snapshot.songPos));
    }
    sent = reportVisuals(resend) || sent;

    if (m_pitchOverviewPending) {
        reportProperty(AUDIO_PITCH, 0, QVariant::fromValue(pitchOverview()));
        m_pitchOverviewPending = false;
    }
    if (m_controllerActionSeen.exchange(false))
        reportProperty(AUDIO_CONTROLLER_ACTION, 0, 0);

    sent = flushPropertyCache() || sent;
    if (sent) {
        wakeMonitor();
    } else if (++m_quietMonitorTicks == kQuietTicks) {
        m_monitorTimer->start(kQuietMonitorIntervalMs);
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kIdleUpdatePeriodMs);
    }

    // Guards that failed on the audio threads since the last tick are logged here.
    const std::string failures = platform::takeAssertionFailures();
    if (!failures.empty())
        qWarning("%s", failures.c_str());
}

void BassControl::updateMediaReuse()
{
    if (m_mediaReuseRequested.exchange(false)) {
        if (!m_mediaReuseActive) {
            SoundcloudStreaming::instance()->enableMediaReuse();
            m_mediaReuseActive = true;
            m_mediaReuseSince = m_mediaReuseClock();
        }
    } else if (m_mediaReuseActive && m_mediaReuseClock() - m_mediaReuseSince >= kMediaReuseMs) {
        SoundcloudStreaming::instance()->disableMediaReuse();
        m_mediaReuseActive = false;
    }
}

void BassControl::reportSongEndAlerts(const EngineBlockSnapshot &snapshot)
{
    for (int index = 0; index < kDeckCount; ++index) {
        const double position = snapshot.songPos.deckPositions[index];
        const double length = m_decks[size_t(index)]->getTrackLengthSeconds();
        const int change = songEndAlertChange(m_songEndAlertSeconds, length, position, m_songEndAlerted[size_t(index)]);
        if (change != 0) {
            m_songEndAlerted[size_t(index)] = change > 0;
            reportProperty(AUDIO_SONG_END_ALERT, index + 1, change > 0);
        }
    }
}

void BassControl::reportInSyncStates(const EngineBlockSnapshot &snapshot)
{
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        const bool inSync = snapshot.inSync[size_t(index)] && deck->isAudible() && deck->isRunning();
        if (inSync != m_inSyncShown[size_t(index)]) {
            m_inSyncShown[size_t(index)] = inSync;
            reportProperty(AUDIO_IN_SYNC, index + 1, inSync);
        }
    }
}

int BassControl::monitorIntervalMs() const
{
    return m_monitorTimer ? m_monitorTimer->interval() : 0;
}

void BassControl::wakeMonitor()
{
    if (!m_monitorTimer)
        return;
    // The timer is the engine thread's; a call from elsewhere goes there.
    if (QThread::currentThread() != m_monitorTimer->thread()) {
        QMetaObject::invokeMethod(this, [this] { wakeMonitor(); }, Qt::QueuedConnection);
        return;
    }
    m_quietMonitorTicks = 0;
    if (m_monitorTimer->isActive() && m_monitorTimer->interval() != kMonitorIntervalMs) {
        m_monitorTimer->start(kMonitorIntervalMs);
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
    }
}

bool BassControl::reportVisuals(bool resend)
{
    VisualsSource visuals;
    if (m_outputMixers.empty()) {
        visuals.load = -1.0f;
    } else {
        const auto &device = m_outputMixers.front()->element().device;
        visuals.load = device ? device->callbackLoad() : -1.0f;
        if (visuals.load < 0.0f) {
            visuals.load = 0.0f;
            for (const AudioMixer *mixer : m_outputMixers)
                visuals.load += mixer->getCpuLoad() / 100.0f;
        }
        for (const AudioMixer *mixer : m_outputMixers) {
            if (mixer->element().type == ElementMaster) {
                mixer->getPeakLevels(&visuals.left[0], &visuals.right[0]);
                break;
            }
        }
    }
    if (!m_batteryReadTimer.isValid() || m_batteryReadTimer.elapsed() >= kBatteryReadMs) {
        m_batteryFraction = float(common::getBatteryPercent() / 100.0);
        m_batteryReadTimer.start();
    }
    visuals.battery = m_batteryFraction;
    for (int index = 0; index < kDeckCount; ++index)
        m_decks[size_t(index)]->getPeakLevels(&visuals.left[index + 1], &visuals.right[index + 1]);
    const VisualsChange change = m_visualsShown ? visualsChange(visuals, m_shownVisuals) : VisualsChange::Levels;
    if (change == VisualsChange::None && !resend)
        return false;
    m_visualsShown = true;
    m_shownVisuals = visuals;
    emit send_audio_visuals_changed(AUDIO_VISUALS, 1, QVariant::fromValue(visuals));
    return change == VisualsChange::Levels;
}

bool BassControl::flushPropertyCache()
{
    const auto entries = m_propertyCache.take();
    for (const CachedProperty &entry : entries)
        emit send_audio_property_changed_fps_rate(entry.code, entry.channel, entry.value);
    return !entries.empty();
}

} // namespace dj::audio
