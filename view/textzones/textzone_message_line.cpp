// The message line of the alert zone: errors, status reports and some user
// actions shown by priority (a lower level wins), with a red blink for errors
// and a fall-back to the idle text when a message expires.

#include "view/textzones/textzone_view.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>

namespace dj::view {

namespace {

// The status reports without names of their own: 106 ends a status text, 107
// counts the tracks whose tags are still to be read.
constexpr AUDIOEnum kStatusEnd = AUDIOEnum(106);
constexpr AUDIOEnum kTagsToRead = AUDIOEnum(107);

// Status reports the line takes from every channel.
constexpr AUDIOEnum kStatusCodes[] = {AUDIO_PLAY_STATE, AUDIO_RECORD,  AUDIO_AUTOMIX_DATA, AUDIO_ANALYZE,
                                      AUDIO_UPDATE_TRACK_INDEXES, kStatusEnd, kTagsToRead, AUDIO_ENCODE_PROGRESS};

constexpr int kIdleLevel = 4096;
constexpr int kIdleCode = 9;
// The code of a track that cannot be opened, and of the loading-files status.
constexpr int kTrackOpenCode = 8;
constexpr int kLoadingLevel = 95;

} // namespace

QString recordingClockText(qint64 ms)
{
    const qint64 hours = (ms / 3600000) % 24;
    const qint64 minutes = ms / 60000 - 60 * (ms / 3600000);
    const qint64 seconds = ms / 1000 - 60 * (ms / 60000);
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QVector<PropertyInterest> textzone_view::interests() const
{
    QVector<PropertyInterest> interests = TextPlaceholders::interests(m_channel);
    for (AUDIOEnum code : kStatusCodes)
        interests.append(PropertyInterest{code, PropertyInterest::AnyChannel});
    return interests;
}

bool textzone_view::showsAlert() const
{
    return m_placeholders.has(PH_ALERT);
}

void textzone_view::takeMessage(const UIDJError &message)
{
    m_showsStandingAlert = false;
    m_alertLevel = message.priority;
    m_alertCode = message.code;
    m_alertExtra = message.channel;
    m_shownText = message.text;
    markDirty();
}

void textzone_view::takeReportMessage(int level, const QString &text)
{
    if (level > levelToBeat())
        return;
    m_showsStandingAlert = false;
    m_alertLevel = level;
    m_shownText = text;
    m_alertTimer->start();
    markDirty();
}

void textzone_view::showOutputAlert(const UIDJError &message)
{
    takeMessage(message);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::red));
    m_blinkTimer->start();
}

int textzone_view::levelToBeat() const
{
    return m_showsStandingAlert ? kIdleLevel : m_alertLevel;
}

void textzone_view::resetAlert()
{
    if (m_standingAlert) {
        showOutputAlert(*m_standingAlert);
        m_showsStandingAlert = true;
        return;
    }
    m_shownText = m_idleText;
    m_alertLevel = kIdleLevel;
    m_alertCode = kIdleCode;
    m_alertExtra = 0;
    if (showsAlert())
        setAutoFillBackground(false);
    markDirty();
}

void textzone_view::alert_time_timedout()
{
    resetAlert();
}

void textzone_view::blink_alert_time_timedout()
{
    if (!m_alertTimer->isActive() && m_alertLevel >= 4)
        return;
    setPalette(QPalette(m_blinkPhase ? Qt::red : Qt::black));
    m_blinkPhase = !m_blinkPhase;
    // One tick draws each blink: a blinking alert that stays (no sound card)
    // would otherwise keep the display tick running without end.
    m_dirty.setOnce();
}

void textzone_view::applyAlertBackground()
{
    if (m_alertTimer->isActive() && showsAlert() && !m_blinkPhase) {
        setAutoFillBackground(true);
        setPalette(QPalette(Qt::red));
    }
}

void textzone_view::received_error(DJErrorEnum error, int, QVariant value)
{
    if (!showsAlert())
        return;
    const UIDJError message = value.value<UIDJError>();
    switch (error) {
    case DJ_ERROR_OUTPUT_SETUP:
        if (message.code == kIdleCode) {
            // The outputs are heard: the alert that stayed goes.
            m_standingAlert.reset();
            if (m_blinkTimer->isActive() && m_shownText != tr("Ready..."))
                resetAlert();
        } else if (message.priority < m_alertLevel) {
            m_alertTimer->stop();
            showOutputAlert(message);
            if (message.priority == 15) {
                m_alertTimer->start();
            } else {
                m_standingAlert = message;
                m_showsStandingAlert = true;
            }
        }
        break;
    case DJ_ERROR_BEAT_GRID:
        if (message.priority < levelToBeat()) {
            takeMessage(message);
            m_alertTimer->start();
            m_blinkTimer->start();
        }
        break;
    case DJ_ERROR_SAMPLE_LOAD:
    case DJ_ERROR_STREAMING:
    case DJ_ERROR_SAMPLE_EXTRACT:
    case DJ_ERROR_AUTOMIX:
        if (message.priority <= levelToBeat()) {
            takeMessage(message);
            m_alertTimer->start();
        }
        break;
    case DJ_ERROR_RECORDING:
    case DJ_ERROR_TRACK_OPEN:
        if (message.priority <= levelToBeat()) {
            takeMessage(message);
            // Over an output alert that stays, the message gives the line back in time.
            if (m_standingAlert)
                m_alertTimer->start();
        }
        break;
    default:
        break;
    }
}

void textzone_view::received_ui_action(UIActionEnum action, int, control_value value)
{
    switch (action) {
    case UI_DATABASE_ERROR:
    case UI_BROWSER_ERROR:
        if (showsAlert()) {
            m_shownText = value.text;
            m_alertTimer->start();
            markDirty();
        }
        break;
    case UI_BROWSER_DISPLAYTRACKS_NUMBER_DURATION:
        if (m_placeholders.has(PH_TOTALINFO)) {
            m_libraryTotals = value.text;
            markDirty();
        }
        break;
    case UI_LOADING_FILES:
        if (!showsAlert())
            break;
        // The end of the loading clears the loading message, not a weightier
        // alert such as playing without sound.
        if (kLoadingLevel > levelToBeat())
            break;
        if (value.text.isEmpty())
            resetAlert();
        else
            takeMessage(UIDJError{kTrackOpenCode, value.text, kLoadingLevel, 0});
        break;
    default:
        break;
    }
}

void textzone_view::takeStatusProperty(AUDIOEnum code, int channel, const QVariant &value)
{
    if (code == AUDIO_RECORD) {
        takeRecordingState(value);
        return;
    }
    if (code == AUDIO_ANALYZE) {
        takeAnalysis(value);
        return;
    }
    if (!showsAlert())
        return;
    switch (int(code)) {
    case AUDIO_ENCODE_PROGRESS:
        takeEncoding(value);
        break;
    case AUDIO_PLAY_STATE:
        if (m_alertCode == kTrackOpenCode && m_alertExtra == channel && value.toInt() != 0) {
            m_alertTimer->stop();
            resetAlert();
        }
        break;
    case AUDIO_AUTOMIX_DATA: {
        if (m_alertLevel < 95)
            break;
        const AutomixData automix = value.value<AutomixData>();
        if (automix.position != 0 || automix.queueSize != 0) {
            m_idleText = tr("Automix %1 of %2")
                             .arg(automix.smartMix ? automix.playedCount : automix.position)
                             .arg(automix.queueSize);
            m_shownText = m_idleText;
            markDirty();
        } else {
            m_idleText = tr("Ready...");
            resetAlert();
        }
        break;
    }
    case AUDIO_UPDATE_TRACK_INDEXES:
        if (m_alertLevel >= 95) {
            m_shownText = QStringLiteral("Scanning for audio files, please wait... ") + value.toString() +
                          QStringLiteral(" files found");
            m_alertLevel = 100;
            markDirty();
        }
        break;
    case kTagsToRead:
        if (m_alertLevel < 95)
            break;
        if (value.toInt() >= 1) {
            m_shownText = QStringLiteral("Reading Tags...") + value.toString() + QStringLiteral(" remaining.");
            m_alertLevel = 100;
            markDirty();
        } else {
            resetAlert();
        }
        break;
    case kStatusEnd:
        // Ends a status report, not a message that came after it.
        if (m_alertLevel >= 95)
            resetAlert();
        break;
    default:
        break;
    }
}

void textzone_view::takeRecordingState(const QVariant &value)
{
    const bool recording = m_recordingTimer.isActive();
    // A running clock is always stopped, even while a more important message hides it.
    if (!(showsAlert() && (m_alertLevel >= 97 || recording)) && !m_placeholders.has(PH_RECORDING_TIME))
        return;
    if (value.value<AudioRecord>().running == 1) {
        m_recordingTimer.start();
        m_recordingClock.start();
        m_recordingTimeText = recordingClockText(0);
        m_shownText = QStringLiteral("Recording... ") + m_recordingTimeText;
    } else if (!recording) {
        m_recordingTimeText.clear();
    } else {
        m_recordingTimer.stop();
        if (showsAlert() && m_alertLevel >= 97) {
            m_shownText = QStringLiteral("Stopped Recording ") + recordingClockText(m_recordingClock.elapsed());
            m_alertLevel = kIdleLevel;
        }
    }
    markDirty();
}

void textzone_view::repaintAndIncrementRecordingTimer()
{
    m_recordingTimeText = recordingClockText(m_recordingClock.elapsed());
    // A more important message keeps the line until it goes.
    if (!showsAlert() || m_alertLevel >= 97)
        m_shownText = QStringLiteral("Recording... ") + m_recordingTimeText;
    m_dirty.setOnce();
}

void textzone_view::takeAnalysis(const QVariant &value)
{
    const AudioAnalyzeData analysis = value.value<AudioAnalyzeData>();
    // The loaded track's analysed tempo reaches every zone of its deck, not only the alert line.
    if (analysis.state == 2 && m_placeholders.takeAnalysedBpm(analysis.path, analysis.bpm)) {
        if (showsBpmEditor())
            m_editor->setText(TextPlaceholders::bpmText(m_placeholders.bpm()));
        markDirty();
    }
    if (!showsAlert())
        return;
    if (!m_analysingPaths.contains(analysis.path))
        m_analysingPaths.append(analysis.path);
    switch (analysis.state) {
    case 1:
        if (m_alertLevel >= 100) {
            m_alertTimer->stop();
            setAutoFillBackground(false);
            m_shownText = tr("Analyzing");
            markDirty();
        }
        break;
    case 2:
        m_analysingPaths.removeOne(analysis.path);
        if (!m_alertTimer->isActive() && m_alertLevel >= 60 && m_analysingPaths.isEmpty())
            resetAlert();
        break;
    case 3:
        // A failed analysis ends that track's progress as a finished one does.
        m_analysingPaths.removeOne(analysis.path);
        takeReportMessage(analysis.error.priority, analysis.error.text);
        break;
    default:
        break;
    }
}

void textzone_view::takeEncoding(const QVariant &value)
{
    const AudioEncodeData encoding = value.value<AudioEncodeData>();
    switch (encoding.state) {
    case 1:
        if (m_alertLevel >= 100) {
            m_alertTimer->stop();
            setAutoFillBackground(false);
            m_shownText = tr("Encoding %1 ").arg(QFileInfo(encoding.file).fileName());
            markDirty();
        }
        break;
    case 2:
        if (!m_alertTimer->isActive() && m_alertLevel >= 60)
            resetAlert();
        break;
    case 3:
        takeReportMessage(encoding.errorPriority, encoding.errorText);
        break;
    default:
        break;
    }
}

} // namespace dj::view
