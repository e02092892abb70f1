// The library family of actions: loading, the track database's notices, the
// interface refresh, the mix recording and the answer to its save question,
// the decks' view actions (waveform zoom, track tab, grid edit) with the deck
// recording switch, the controllers' four shared conditions, and the
// browsing actions the engine hands back to the browser as properties.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/deck/phrase_cues.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/tags/cue_blob.h"
#include "common/app_settings.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"
#include "midi/controller_conditions.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>
#include <QDir>

#include <tuple>

namespace dj::audio {

namespace {

constexpr int kAnalysedEvent = 41;
constexpr int kTagsChangedEvent = 51;
// The browser's status line: the end of a folder scan and the tags left to read.
constexpr AUDIOEnum kScanFilesFinished = AUDIOEnum(106);
constexpr AUDIOEnum kTagsToReadNumber = AUDIOEnum(107);
constexpr int kControllerStatusPriority = 20;
// Below the recording's own errors (92) and the automix's messages (90).
constexpr int kRecordingNoticePriority = 60;

QString nativePaths(const QStringList &files)
{
    QStringList shown;
    for (const QString &file : files)
        shown.append(QDir::toNativeSeparators(file));
    return shown.join(QStringLiteral(", "));
}

// The library's notices of files it could not read: shown for a while, over
// the status reports of the scan and the tag reading.
constexpr int kLibraryErrorPriority = 90;

AUDIOTrackInfo libraryTrackInfo(const QString &path)
{
    return dbase::VPlaylistDatabase::instance()->getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
}

// The deck's record and the library's agree in every text, number and list,
// and both have a beat grid of the same tempo: nothing to apply.
bool sameTrackInfo(const AUDIOTrackInfo &held, const AUDIOTrackInfo &fresh)
{
    const AudioMediaInfo &a = held.media;
    const AudioMediaInfo &b = fresh.media;
    const auto fields = [](const AudioMediaInfo &m) {
        return std::tie(m.path, m.fileName, m.artist, m.title, m.album, m.genre, m.year, m.comment, m.trackNumber,
                        m.composer, m.albumArtist, m.bpm, m.duration, m.bitrate, m.sampleRate, m.coverPath,
                        m.keyResults.key, m.firstBeat, m.rating, m.loudness, m.danceability, m.waveform);
    };
    return fields(a) == fields(b) && sameStoredCues(a.cues, b.cues) && held.analysed == fresh.analysed
           && held.loudness == fresh.loudness && !held.beats.beats.isEmpty() && !fresh.beats.beats.isEmpty()
           && held.beats.bpm == fresh.beats.bpm && held.beats.firstBeat == fresh.beats.firstBeat
           && held.beats.beats.size() == fresh.beats.beats.size();
}

bool holdsTrack(BassStream *deck, const QString &path)
{
    const QString loaded = deck ? deck->getTrackPath() : QString();
    return !loaded.isEmpty() && common::normalizePath(loaded) == common::normalizePath(path);
}

} // namespace

bool BassControl::runLibraryAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    switch (call.action) {
    case UI_LOAD:
        runLoad(call);
        return true;
    case UI_DATABASE:
        runDatabaseNotice(call);
        return true;
    case UI_REFRESH_UI:
        refreshInterface(call.channel);
        // At once rather than at the next monitor tick: a window asks before it shows.
        flushPropertyCache();
        return true;
    case UI_ZOOM:
        // The waveforms zoom together, whatever the channel.
        for (BassStream *each : m_decks)
            each->setWaveformZoom(call.value);
        return true;
    case UI_RECORD:
        if (m_recorder->isRecording())
            m_recorder->stopRecording();
        else
            m_recorder->startRecording();
        return true;
    case UI_ENCODE_START:
        runEncodeStart(call.value.extra.toInt());
        return true;
    case UI_DECK_RECORD:
        if (!deck)
            return false;
        deck->toggleDeckRecording();
        return true;
    case UI_SHOW_TRACK_TAB:
        if (!deck)
            return false;
        deck->showTrackTab(int(call.value.value), true);
        return true;
    case UI_SHOW_GRID_EDIT:
        if (!deck)
            return false;
        deck->setGridEditMode(!deck->isGridEditMode());
        return true;
    case UI_BROWSER_UP_DOWN:
        reportProperty(AUDIO_BROWSER_MOVE, call.channel, call.value.kind == CV_DECREMENT ? -1 : 1);
        return true;
    case UI_BROWSER_STEP_UP_DOWN: {
        const int steps = int(call.value.value);
        reportProperty(AUDIO_BROWSER_MOVE, call.channel, call.value.kind == CV_DECREMENT ? -steps : steps);
        return true;
    }
    case UI_BROWSER_FOLDER_FILES:
        // A release arrives as the number + 2.
        reportProperty(AUDIO_BROWSER_FOLDER_FILES, call.channel,
                       call.value.pressed ? call.value.value : call.value.value + 2.0);
        return true;
    case UI_BROWSER_LOAD_DECK:
        reportProperty(AUDIO_BROWSER_LOAD_DECK, call.channel, call.channel);
        return true;
    case UI_BROWSER_LOAD_DECK_OR_EXPAND:
        reportProperty(AUDIO_BROWSER_LOAD_DECK_OR_EXPAND, call.channel, call.value.value);
        return true;
    case UI_BROWSER_TOGGLE_FOLDER_OR_FILES:
        reportProperty(AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, call.channel, call.value.value);
        return true;
    case UI_BROWSER_MAIN_FOLDERS:
        reportProperty(AUDIO_BROWSER_MAIN_FOLDERS, call.channel, call.value.value);
        return true;
    case UI_MIDI_STATUS:
        emit send_error(DJ_ERROR_BEAT_GRID, 0,
                        QVariant::fromValue(
                            UIDJError{DJ_ERROR_BEAT_GRID, call.value.text, kControllerStatusPriority, 0}));
        return true;
    case UI_DATABASE_ERROR:
        emit send_error(DJ_ERROR_AUTOMIX, 0,
                        QVariant::fromValue(UIDJError{DJ_ERROR_AUTOMIX, call.value.text, kLibraryErrorPriority, 0}));
        return true;
    case UI_UPDATE_TRACKS_INDEXES:
        reportProperty(AUDIO_UPDATE_TRACK_INDEXES, call.channel, call.value.text);
        return true;
    case UI_EXTEND_BROWSER:
        reportProperty(AUDIO_EXTEND_BROWSER, call.channel, 0);
        return true;
    case UI_SHIFT_CUE_PANEL:
        reportProperty(AUDIO_SHIFT_CUE_PANEL, call.channel, call.value.kind == CV_DECREMENT ? -1 : 1);
        return true;
    case UI_SCAN_FILES_FINISHED:
        reportProperty(kScanFilesFinished, call.channel, call.value.text);
        return true;
    case UI_TAGS_TO_READ_NUMBER:
        reportProperty(kTagsToReadNumber, call.channel, call.value.text);
        return true;
    case UI_FILE_PRELISTEN:
        if (call.value.text.isEmpty() || call.value.kind == CV_RESET) {
            reportProperty(AUDIO_PRELISTEN_RESET, call.channel, 1);
            return true;
        }
        // Heard on deck 1's headphone path.
        m_decks[0]->PrelistenTrack(call.value.text);
        applyHeadphonesMix();
        return true;
    case UI_CONDITION_ONE:
    case UI_CONDITION_TWO:
    case UI_CONDITION_THREE:
    case UI_CONDITION_FOUR: {
        const int slot = call.action - UI_CONDITION_ONE;
        const int state = midi::setConditionFromAction(slot, call.value);
        qDebug().nospace() << "Condition " << slot + 1 << ": " << state;
        return true;
    }
    default:
        return runAutomixAction(call);
    }
}

void BassControl::runEncodeStart(int choice)
{
    switch (choice) {
    case kRecordDelete:
        m_recorder->deleteRecording();
        break;
    case kRecordKeep:
        if (!m_recorder->recordedFiles().isEmpty())
            reportRecordingSaved(m_recorder->recordedFiles());
        break;
    case kRecordCompress:
    case kRecordCompressAndShare:
        m_recorder->startEncoding(choice == kRecordCompressAndShare);
        break;
    default:
        break;
    }
    m_recorder->decisionTaken();
    reportRecorderState();
}

void BassControl::reportRecordingNotice(const QString &text)
{
    emit send_error(DJ_ERROR_AUTOMIX, 0, QVariant::fromValue(UIDJError{DJ_ERROR_AUTOMIX, text, kRecordingNoticePriority, 0}));
}

void BassControl::reportRecordingSaved(const QStringList &files)
{
    reportRecordingNotice(tr("Recording saved as %1").arg(nativePaths(files)));
}

void BassControl::finishInterruptedRecordings()
{
    const QStringList finished = m_recorder->finishInterruptedRecordings();
    if (!finished.isEmpty())
        reportRecordingNotice(tr("An interrupted recording was finished: %1").arg(nativePaths(finished)));
}

void BassControl::reportRecorderState()
{
    reportProperty(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord{m_recorder->lastPath(), m_recorder->isRecording()}));
}

void BassControl::runDatabaseNotice(const ActionCall &call)
{
    const QString &path = call.value.text;
    if (!path.isEmpty())
        applyTrackInfoToDecks(libraryTrackInfo(path));
    if (call.value.extra.userType() != qMetaTypeId<AudioAnalyzeData>())
        return;
    const AudioAnalyzeData analysis = call.value.extra.value<AudioAnalyzeData>();
    reportProperty(AUDIO_ANALYZE, call.channel, call.value.extra);
    if (analysis.state != ANALYZE_DONE || path.isEmpty())
        return;
    // A deck's own analysis ends on that deck; a library-wide one on any deck holding the track.
    if (!call.value.temporary && !holdsTrack(call.deck, path))
        return;
    const AUDIOTrackInfo info = libraryTrackInfo(path);
    TrackingManager::instance()->logEvent(kAnalysedEvent, call.channel, 0,
                                          QStringLiteral("First beat:") + QString::number(info.media.firstBeat)
                                              + QStringLiteral(" ; Key:") + QString::number(info.media.keyResults.key),
                                          QString::number(double(info.media.bpm)));
    AUDIOKeyResults key = info.media.keyResults;
    key.path = info.media.path;
    reportProperty(AUDIO_KEY_RESULTS, call.channel, QVariant::fromValue(key));
    applyTrackInfoToDecks(info);
    // The start cue follows the new grid when the general settings ask for the
    // cue on the first beat, or for the phrase start while the automix runs.
    const auto general = app_settings::instance().current_cfg_general.get();
    const bool phraseStart = m_automixRunning && general->use_intro_outro && info.media.cues.contains(kFirstSpecialCue);
    if (general->auto_cue_first_beat || phraseStart) {
        for (BassStream *deck : m_decks) {
            if (holdsTrack(deck, path))
                deck->applyStartCue(info);
        }
    }
    // The master deck's track has its energy now.
    if (m_masterDeckIndex >= 0 && holdsTrack(m_decks[size_t(m_masterDeckIndex)], path))
        sendMasterTrackEnergy();
}

void BassControl::applyTrackInfoToDecks(const AUDIOTrackInfo &info)
{
    for (BassStream *deck : m_decks) {
        if (!holdsTrack(deck, info.media.path) || sameTrackInfo(deck->trackInfo(), info))
            continue;
        TrackingManager::instance()->logEvent(kTagsChangedEvent, deck->deckNumber(), 0,
                                              QString::number(double(info.media.bpm)), QString());
        if (!deck->databaseTagChanged(info))
            continue;
        const bool master = deck->deckIndex() == m_masterDeckIndex;
        if (deck->isRunning() && !master)
            SyncDeck(deck, true);
        if (master)
            deck->updateBeatInfo();
    }
}

} // namespace dj::audio
