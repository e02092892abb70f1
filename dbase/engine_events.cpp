/*
 * Applies what the decks and the recorder report to the library's records. The event handler
 * unpacks the payload by its code and passes it to one method, which finds the record by path,
 * changes it and, depending on the event, puts it back in the cache, queues it for saving or both.
 * An unknown path is ignored except for a finished recording, which gets a record of its own. Play
 * counts and played marks are kept here too.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/file_info_thread.h"
#include "dbase/save_to_database_thread.h"

#include <QMutexLocker>

namespace dj::dbase {

namespace {
// A deck's new tag texts and measures (the engine names no code for it).
constexpr int DeckTagsChanged = 36;
} // namespace

void VPlaylistDatabase::received_audio_property_changed(AUDIOEnum code, int, QVariant value)
{
    // A payload of another type reads as an empty record, whose empty path
    // makes the event do nothing.
    switch (int(code)) {
    case AUDIO_CUE:
        storeDeckCue(value.value<AudioCue>());
        break;
    case AUDIO_REMOVED_CUE:
        removeDeckCue(value.value<AudioCue>());
        break;
    case AUDIO_MEDIA_INFO:
        updateDeckTempo(value.value<AudioMediaInfo>());
        break;
    case AUDIO_BPM_RESULTS:
        updateDeckBeatGrid(value.value<AUDIOBPMResults>());
        break;
    // The switch works on a plain int so that this number can stand beside the AUDIOEnum codes.
    case DeckTagsChanged:
        updateDeckTags(value.value<AudioMediaInfo>());
        break;
    case AUDIO_RECORD:
        registerRecording(value.value<AudioRecord>());
        break;
    default:
        break;
    }
}

void VPlaylistDatabase::storeDeckCue(const AudioCue &cue)
{
    const TrackPtr track = cue.path.isEmpty() ? TrackPtr() : getTrack(cue.path);
    if (!track)
        return;
    track->setCue(cue.number, cue);
    saveTrackAsync(track);
}

void VPlaylistDatabase::removeDeckCue(const AudioCue &cue)
{
    const TrackPtr track = cue.path.isEmpty() ? TrackPtr() : getTrack(cue.path);
    if (!track)
        return;
    track->removeCue(cue.number);
    saveTrackAsync(track);
}

void VPlaylistDatabase::updateDeckTempo(const AudioMediaInfo &info)
{
    const TrackPtr track = info.path.isEmpty() ? TrackPtr() : getTrack(info.path);
    if (!track)
        return;
    // A tempo of 0 is stored and replaces the old one; -1 or less leaves the record's tempo as it
    // is. Unlike a new beat grid, this event queues no save.
    if (info.bpm > -1.0f)
        track->setValue(TrackField::bpm, QString::number(double(info.bpm), 'g', 6));
    addTrackToCache(info.path, track);
}

void VPlaylistDatabase::updateDeckBeatGrid(const AUDIOBPMResults &results)
{
    const TrackPtr track = results.path.isEmpty() ? TrackPtr() : getTrack(results.path);
    if (!track)
        return;
    {
        // getTrackInfo builds and copies the grid under this lock, so a deck's answer cannot mix
        // old and new beats. It is released before the cache and the save are reached.
        QMutexLocker lock(&m_analysisLock);
        track->setBeats(results);
    }
    addTrackToCache(results.path, track);
    saveTrackAsync(track);
}

void VPlaylistDatabase::updateDeckTags(const AudioMediaInfo &info)
{
    if (const TrackPtr track = info.path.isEmpty() ? TrackPtr() : getTrack(info.path))
        writeMediaTexts(*track, info, info.title);
}

void VPlaylistDatabase::registerRecording(const AudioRecord &record)
{
    if (record.running != 0 || record.file.isEmpty())
        return;
    // A new recording is stored (and registered) but not cached until the
    // library is loaded again. Each file has one record: a stop reported
    // twice saves it again rather than inserting a second row.
    TrackPtr track = getTrack(record.file);
    if (!track) {
        const std::lock_guard<std::mutex> lock(m_listsLock);
        // The reference points into the map, so the lock has to last until the pointer is copied
        // out. A first stop finds a null entry and creates the record; a second one finds that
        // same record.
        TrackPtr &fresh = m_newRecordings[record.file];
        if (!fresh)
            fresh = TrackPtr::create(QFileInfo(record.file), false, true);
        track = fresh;
    }
    readTags({record.file}, false);
    m_saveThread->enqueueTracks({track});
}

void VPlaylistDatabase::markTrackPlayed(const QString &path)
{
    const TrackPtr track = getTrack(path);
    if (!track)
        return;
    const int plays = track->playCount();
    const QDateTime now = QDateTime::currentDateTime();
    // With a count of 0 both dates get the same moment and the count becomes "1"; the next play
    // moves only last_played and stores "2".
    if (plays == 0)
        track->setDate(TrackField::first_played, now);
    track->setDate(TrackField::last_played, now);
    track->setValue(TrackField::playcount, QString::number(plays + 1));
    addTrackToCache(path, track);
    saveTrackAsync(track);
}

void VPlaylistDatabase::setPlayedMark(const QString &path, bool mark)
{
    if (const TrackPtr track = getTrack(path))
        track->setPlayedMark(mark);
}

void VPlaylistDatabase::clearPlayedMarks()
{
    for (const TrackPtr &track : allTracks())
        track->setPlayedMark(false);
    emit update_current_tracks_table();
}

} // namespace dj::dbase
