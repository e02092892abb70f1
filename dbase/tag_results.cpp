/*
 * Takes in what the folder scan and the tag reader deliver and brings it into the library's cache,
 * store and tables. Newly found files are cached and queued for saving; files whose tags are still
 * unread go to a single reader thread, made on first need and kept for later requests. Its results
 * come back through updateTracksSlot, which merges each into the cached record, has it saved and
 * tells the user interface. The thread pointer is read and changed under m_tagReadingLock, and a
 * merge holds the analysis lock.
 */
#include "dbase/file_info_thread.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

namespace dj::dbase {

namespace {

// The unset word is compared as text, not as a number: with "0" as the word, a stored "0.0" counts
// as set.
bool isUnset(const QString &text, const char *unsetWord)
{
    return text.isEmpty() || text == QLatin1String(unsetWord);
}

} // namespace

void VPlaylistDatabase::readTags(const QStringList &paths, bool urgent)
{
    // Held from the check to startRun, so that two threads asking at once cannot each make a
    // reader.
    std::lock_guard<std::mutex> lock(m_tagReadingLock);
    if (m_fileInfoThread) {
        m_fileInfoThread->addTracks(paths, urgent);
    } else {
        auto *reader = new FileInfoThread(paths, false);
        // Qt carries arguments over queued connections only when their types are registered, so
        // this comes before the first run.
        registerTrackMetaTypes();
        connect(reader, &QThread::finished, this, &VPlaylistDatabase::scan_tracks_thread_finished);
        connect(reader, &FileInfoThread::updateTracks, this, &VPlaylistDatabase::updateTracksSlot);
        connect(reader, &FileInfoThread::updateReadTagsNumber, this, &VPlaylistDatabase::updateTagsReadNumber);
        // A deck may ask from its own thread; the object still belongs to the library's.
        reader->moveToThread(thread());
        m_fileInfoThread = reader;
    }
    m_fileInfoThread->startRun(QThread::LowPriority);
}

FileInfoThread *VPlaylistDatabase::tagReadingThread() const
{
    // The mutex is not recursive: code that already holds it, as readTags does, must use the
    // member itself.
    std::lock_guard<std::mutex> lock(m_tagReadingLock);
    return m_fileInfoThread;
}

void VPlaylistDatabase::SaveScanedFilesToDB(TrackList list)
{
    // A file the library knows already keeps its record; the new ones are
    // cached and stored.
    TrackList added;
    for (const TrackPtr &track : qAsConst(list)) {
        const QString path = track ? track->absolutePath() : QString();
        if (path.isEmpty() || containsTrack(path))
            continue;
        // Cached inside the loop, so that a second record for the same path in this list is found
        // by containsTrack and left out.
        addTrackToCache(path, track);
        added.append(track);
    }
    if (!added.isEmpty())
        m_saveThread->enqueueTracks(added);
}

void VPlaylistDatabase::indexedFilesSlot(int number)
{
    emit send_ui_action(UI_UPDATE_TRACKS_INDEXES, 0, control_value::text_value(QString::number(number)));
}

void VPlaylistDatabase::sysDirsLoaded(TrackList childrenInfoList, bool bImportOnly)
{
    if (childrenInfoList.isEmpty())
        return;
    if (bImportOnly)
        updateAllTracks(childrenInfoList);
    else
        AnalyzeImportedTracks(childrenInfoList);
    // The folder's tracks are in the library: the shown list takes them.
    emit update_current_tracks_table();
}

void VPlaylistDatabase::sysDirsThreadFinished()
{
    qDebug() << "populate dir thread finished" << sender();
}

void VPlaylistDatabase::updateAllTracks(TrackList tracks)
{
    QStringList unread;
    for (const TrackPtr &track : tracks) {
        if (!track)
            continue;
        const QString path = track->absolutePath();
        const TrackPtr cached = getTrack(path);
        if (!cached || !cached->tagsRead)
            unread.append(path);
    }
    // The finished action below follows the request, not the reading: the tags arrive later
    // through updateTracksSlot.
    readTags(unread, false);
    emit send_ui_action(UI_SCAN_FILES_FINISHED, 0, control_value::text_value(QString()));
}

void VPlaylistDatabase::updateTracksSlot(TrackList tracks, bool)
{
    FileInfoThread *reader = tagReadingThread();
    qDebug().nospace() << "updateTracksSlot : " << reader;
    if (!reader)
        return;
    // Gathered over the whole batch, so that several unreadable files raise one message.
    QStringList unreadable;
    for (const TrackPtr &result : tracks) {
        if (!result)
            continue;
        const QString path = result->absolutePath();
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // A sample pack's description is no audio, and is not meant to be.
        if (result->audioUnreadable && !result->isSamplePackFile())
            unreadable.append(QFileInfo(path).fileName());
        // A track taken out of the library since its reading was requested has no cached record,
        // and its result is dropped.
        const TrackPtr cached = getTrack(path);
        if (!cached)
            continue;
        mergeTagResult(cached, result);
        emit send_ui_action(UI_DATABASE, 0, control_value::text_value(path, QVariant(0)));
        saveTrackAsync(cached);
    }
    if (!unreadable.isEmpty())
        emit send_ui_action(UI_DATABASE_ERROR, 0,
                            control_value::text_value(tr("Could not read the audio of: %1").arg(unreadable.join(QStringLiteral(", ")))));
    emit updateTracksTable(tracks, false);
}

void VPlaylistDatabase::mergeTagResult(const TrackPtr &cached, const TrackPtr &result)
{
    // Under the analysis lock, so that a deck's track information never sees half a merge.
    QMutexLocker analysisLock(&m_analysisLock);
    // For these texts the file wins even when its value is empty: an artist removed in the file is
    // removed in the library too.
    for (TrackField field : {TrackField::artist, TrackField::title, TrackField::album, TrackField::genre,
                             TrackField::year, TrackField::comment, TrackField::tracknumber, TrackField::composer,
                             TrackField::albumartist})
        cached->setValue(field, result->value(field));
    cached->maxValGain = result->maxValGain.load();
    // Here the library wins: a cached bpm of "128" stays whatever the file says, while an empty
    // one or "0" takes the file's.
    const auto takeUnlessSet = [&](TrackField field, const char *unsetWord) {
        if (isUnset(cached->value(field), unsetWord))
            cached->setValue(field, result->value(field));
    };
    takeUnlessSet(TrackField::rating, "0");
    takeUnlessSet(TrackField::bpm, "0");
    takeUnlessSet(TrackField::key, "-1");
    cached->setValue(TrackField::length, result->value(TrackField::length));
    cached->setValue(TrackField::samplerate, result->value(TrackField::samplerate));
    const QMap<QString, QVariant> stores = result->properties();
    if (!stores.isEmpty())
        cached->setProperties(stores);
    cached->setValue(TrackField::bitrate, result->value(TrackField::bitrate));
    cached->setDanceability(result->danceability());
    cached->modified = true;
    cached->tagsRead = true;
    cached->audioUnreadable = result->audioUnreadable.load();
    // A file without a waveform of its own leaves the library's as it is.
    const QByteArray waveform = result->waveform();
    if (!waveform.isEmpty())
        cached->setWaveform(waveform);
    // A grid that is empty or starts at 0 or below leaves the cached one in place.
    const QVector<double> grid = result->beatGrid();
    if (!grid.isEmpty() && grid.first() > 0.0)
        cached->setBeatGrid(grid);
    const QMap<int, AudioCue> cues = result->cues();
    if (!cues.isEmpty())
        cached->setCues(cues);

    const int pending = cached->pendingAnalysis;
    // The grid tested is the file's, so a track whose cached record has a grid is still analyzed
    // when the file brought none. The request is cleared once handed on, or the next tag result
    // would repeat it.
    if ((!cached->hasWaveform() || grid.isEmpty()) && pending > 0) {
        analyzeTrack(cached->absolutePath(), result->knownBpm(), 0, pending == 2 ? 1 : 0,
                     {ANALYZE_BPM, ANALYZE_KEY, ANALYZE_BARS, ANALYZE_ENERGY, ANALYZE_GAIN, ANALYZE_WAVEFORM});
        cached->pendingAnalysis = 0;
    }
}

void VPlaylistDatabase::analyseLibrary(const QStringList &paths)
{
    // Every way out has to clear this, or leave it to the analysis side when analyses are running.
    m_analysisPass = true;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopRequest = false;
    }
    emit update_status(QStringLiteral("Reading Tags..."));
    const int total = paths.size();
    int done = 0;
    int reported = 0;
    for (const QString &path : paths) {
        if (isStopRequested()) {
            m_analysisPass = false;
            return;
        }
        const QFileInfo file(path);
        AudioMediaInfo info;
        // Files named like this are not read: info stays empty, and the title below falls back to
        // the file name.
        if (file.baseName().startsWith(QLatin1String("QOBUZ~")))
            qDebug().noquote() << path;
        else if (const FileInfoThread::TagReader reader = FileInfoThread::tagReader())
            reader(path, info, false);
        const TrackPtr track = getTrack(path);
        if (!track)
            continue;
        writeMediaTexts(*track, info, info.title.isEmpty() ? file.completeBaseName() : info.title);
        const float share = float(done) * 100.0f / float(total);
        ++done;
        // Reports about once per percent. With 200 paths, the fourth track has a share of 1.5,
        // above 0 + 1, so 1 is reported; the next report needs more than 2 and comes with the
        // sixth track at 2.5.
        if (share > float(reported + 1)) {
            reported = int(share);
            emit update_analize_progresbar(QStringLiteral("%1 (%2/%3)").arg(path).arg(done).arg(total), reported);
        }
    }
    emit update_status(QStringLiteral("Full BPM Analyze:"));
    for (const QString &path : paths) {
        // Taken anew for each track, so that other users of the lock get a turn between two
        // tracks.
        QMutexLocker analysisLock(&m_analysisLock);
        if (const TrackPtr track = getTrack(path))
            analyzeTrack(path, track->knownBpm(), 0, 1, allAnalyzeKinds());
    }
    // The analysis side ends the pass once the requested analyses are over;
    // with none queued no worker ever finishes.
    if (!isAnalysisThreadRunning())
        m_analysisPass = false;
}

void VPlaylistDatabase::updateTagsReadNumber(int remaining)
{
    emit send_ui_action(UI_TAGS_TO_READ_NUMBER, 0, control_value::text_value(QString::number(remaining)));
}

void VPlaylistDatabase::scan_tracks_thread_finished()
{
    qDebug().nospace() << "Scan file tags Thread finished normally: " << tagReadingThread();
    emit updateTracksTable(QString(), true);
}

void VPlaylistDatabase::shutdownTagReading()
{
    // Held throughout, so that no request starts the thread again while it is stopped and deleted.
    std::lock_guard<std::mutex> lock(m_tagReadingLock);
    retireWorker(m_fileInfoThread, this);
    // Cleared under the same lock, so that a later readTags makes a new reader instead of using
    // the retired one.
    m_fileInfoThread = nullptr;
}

} // namespace dj::dbase
