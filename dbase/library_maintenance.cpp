/*
 * Keeps the track library in step with the disk: it finds rows whose files are gone or still lack
 * analysis, looks for lost files under a folder, and moves, renames, adds and removes records. The
 * paths that checkLibrary reports as missing have the form that relocateMissingTracks and
 * removeMissingTracks take. Moves, renames and relocations end in relocateTrack, which swaps the
 * cache entry and then queues the save. The check, the relocation and the removal each hold a flag
 * that turns a second run away, and the last two share one stop request. Sample packs become
 * cached records, and a small job queue drops drives whose database file has gone.
 */
#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/sample_pack_file.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace dj::dbase {

namespace {
// Marks a name in the search table that has no file yet. Found entries hold absolute paths, so
// this text cannot be mistaken for one.
const QString NotFound = QStringLiteral("NOT FOUND");
const char *const RefusalEnd = "with wrong file size!";

// Reports a percentage once it grew by more than one point since the last report.
class ProgressSteps
{
public:
    explicit ProgressSteps(int total) : m_total(total) {}
    // The percentage to report for the item numbered `done` (from 0); -1 when none is due.
    int step(int done)
    {
        // Items count from 0, so the last one stays below 100: item 199 of 200 gives 99.5. A total
        // of 0 gives a share of 0, which is never due.
        const double share = m_total > 0 ? done * 100.0 / m_total : 0.0;
        // With 200 items, item 2 is exactly 1.0 and stays silent, item 3 is 1.5 and reports 1, and
        // the next report is item 5, whose 2.5 is above 2 and reports 2.
        if (share <= m_reported + 1)
            return -1;
        m_reported = int(share);
        return m_reported;
    }

private:
    int m_total;
    int m_reported = 0;
};

// A row without read tags, or without tempo and key; `ninetyMadeUp` as for storedTempo.
bool needsAnalysis(const QVariant &tagsRead, const QVariant &bpm, const QVariant &key, bool ninetyMadeUp)
{
    // Unread tags are enough on their own. With tags read, both tempo and key must be lacking, so
    // a row with a key but no tempo is left alone.
    return tagsRead.toInt() == 0 || (storedTempo(bpm, ninetyMadeUp) == 0.0f && key.toString().isEmpty());
}

QString numberText(float value)
{
    // Six significant digits without trailing zeros: 128.0 becomes "128" and 123.456789 becomes
    // "123.457".
    return QString::number(double(value), 'g', 6);
}

// Fills a sample's record from its pack: texts, tempo, length and key, read
// and complete, a sample with an even grid.
void fillSample(TrackRecord &track, const PackSample &cell)
{
    track.setValue(TrackField::artist, cell.artist);
    track.setValue(TrackField::album, cell.album);
    track.setValue(TrackField::genre, cell.genre);
    track.setValue(TrackField::year, cell.year);
    track.setValue(TrackField::title, cell.title.isEmpty() ? cell.file : cell.title);
    track.setValue(TrackField::bpm, numberText(cell.bpm));
    track.setValue(TrackField::length, numberText(cell.length));
    track.setValue(TrackField::key, cell.key);
}

// Both callers set tempo and length on the record before they come here, so the beat grid is built
// last, on a filled record.
void markPackTrack(TrackRecord &track)
{
    track.tagsRead = true;
    track.setSample(true);
    track.modified = true;
    track.buildBeatGrid(0.0);
}
} // namespace

// Gathers the drive databases that can be opened and puts the main connection last. A drive whose
// connection is invalid or closed is skipped, so its tracks are neither counted nor checked.
QList<QSqlDatabase> VPlaylistDatabase::libraryConnections()
{
    QList<QSqlDatabase> connections;
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it) {
        QSqlDatabase connection = connectionForPath(it.key(), false, true);
        if (connection.isValid() && connection.isOpen())
            connections.append(connection);
    }
    connections.append(mainConnection());
    return connections;
}

int VPlaylistDatabase::countLibraryTracks()
{
    int count = 0;
    // The inner block ends the query's life before the connection may be closed, because Qt wants
    // no query left on a connection that is being closed. A query that fails adds nothing to the
    // sum.
    for (QSqlDatabase connection : libraryConnections()) {
        {
            QSqlQueryDebugOnError query(QStringLiteral("SELECT count(*) FROM tracks"), connection);
            if (query.exec() && query.next())
                count += query.value(0).toInt();
        }
        closeIfRemovable(connection);
    }
    return count;
}

// Sorts the library's rows into files that are gone and files that need analysis. When a check is
// already running, it returns at once and leaves all three outputs as they were.
void VPlaylistDatabase::checkLibrary(QStringList &missing, QStringList &toAnalyse, int &count)
{
    if (m_libraryCheck.exchange(true))
        return;
    missing.clear();
    toAnalyse.clear();
    // Counted ahead over the same connections, so that the percentage runs once through the whole
    // library and does not start again for each database.
    const int total = countLibraryTracks();
    ProgressSteps progress(total);
    int row = 0;
    int online = 0;
    for (QSqlDatabase connection : libraryConnections()) {
        {
            QSqlQueryDebugOnError query(QStringLiteral("SELECT id,absolutepath,bpm,key,tags_read,drive,length(waveform) FROM tracks"),
                                        connection);
            // Has to be set before exec. Rows are read once from first to last, so the driver need
            // not keep them all in memory.
            query.setForwardOnly(true);
            // Asked once per database; the answer then applies just to rows without a waveform,
            // since a null length reads as 0. A row that has a waveform keeps its tempo as stored.
            const bool madeUpTempos = holdsMadeUpTempos(connection);
            if (query.exec()) {
                while (query.next()) {
                    const QString path = cachePathOfStoredId(connection, query.value(1).toString());
                    // An id leaving its volume (empty path) names no file of the library.
                    if (query.value(5).toString().compare(QLatin1String("ONLINE"), Qt::CaseInsensitive) == 0)
                        ++online;
                    else if (!path.isEmpty() && !QFileInfo::exists(path))
                        missing.append(path);
                    else if (!path.isEmpty() && needsAnalysis(query.value(4), query.value(2), query.value(3),
                                                                madeUpTempos && query.value(6).toInt() == 0))
                        toAnalyse.append(path);
                    // Online and skipped rows advance the counter too, because the total includes
                    // them.
                    const int percent = progress.step(row++);
                    if (percent >= 0)
                        emit update_analize_progresbar(path, percent);
                }
            }
        }
        closeIfRemovable(connection);
    }
    // Online rows have no file to check and are taken out of the count: 100 rows with 10 online
    // give 90.
    count = total - online;
    m_libraryCheck = false;
}

// Looks under the folder for files with the names of the missing tracks and moves each record to
// its match. On return the list holds the paths still missing, and the result is their number. If
// a relocation is already running, the result is -1 and the list is unchanged.
int VPlaylistDatabase::relocateMissingTracks(QStringList &missing, const QString &folder)
{
    if (m_relocating.exchange(true))
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopRequest = false;
    }
    // Keyed by bare file name, so tracks of the same name from different folders share one entry.
    QHash<QString, QString> found;
    for (const QString &path : qAsConst(missing))
        found.insert(QFileInfo(path).fileName(), NotFound);
    int remaining = missing.size();
    // A stop request ends the search but not the loop below, so files found up to then are still
    // relocated.
    findMissingFiles(folder, found, remaining);

    QStringList stillMissing;
    for (const QString &path : qAsConst(missing)) {
        const QString name = QFileInfo(path).fileName();
        const QString file = found.value(name);
        if (file == NotFound) {
            stillMissing.append(path);
            continue;
        }
        const TrackPtr track = getTrack(path);
        // No record can be had for this path, so there is nothing to relocate. The path leaves the
        // cache and also drops out of the missing list.
        if (!track) {
            removeFromCache(path);
            continue;
        }
        // One file takes one track: another missing track of the same name stays missing.
        found.insert(name, NotFound);
        // A matching name is not enough: the size must equal the recorded one, compared as decimal
        // text. This keeps a different recording with a common file name from taking over the
        // track.
        if (track->value(TrackField::filesize) == QString::number(QFileInfo(file).size())) {
            removeFromCache(path);
            relocateTrack(track, file);
            emit update_analize_progresbar(QStringLiteral("Found file : ") + name + QStringLiteral(" relocating to..."),
                                           100);
        } else {
            stillMissing.append(path);
            emit update_analize_progresbar(relocationRefusal(name), 100);
        }
    }
    missing = stillMissing;
    m_relocating = false;
    return stillMissing.size();
}

// Builds the text that isRelocationRefusal recognises. Both sides must change together.
QString VPlaylistDatabase::relocationRefusal(const QString &name)
{
    return QStringLiteral("Found file : ") + name + QLatin1String(RefusalEnd);
}

bool VPlaylistDatabase::isRelocationRefusal(const QString &report)
{
    // The report of a successful relocation starts with the same words, so the ending is what
    // tells the two apart.
    return report.startsWith(QLatin1String("Found file : ")) && report.endsWith(QLatin1String(RefusalEnd));
}

// Walks the tree depth first, the files of a folder before its subfolders. The table and the
// countdown are shared by all levels, so a countdown that reaches 0 deep down also ends the search
// in the folders above.
void VPlaylistDatabase::findMissingFiles(const QString &folder, QHash<QString, QString> &found, int &remaining)
{
    const QDir dir(folder);
    // Links are left out, so a link that points back up the tree cannot make the recursion
    // endless.
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    const QFileInfoList files = dir.entryInfoList(
        getNameFilters(), QDir::Files | QDir::Readable | QDir::Writable | QDir::NoSymLinks, QDir::Unsorted);
    emit update_analize_progresbar(folder, 99);
    // Tested once per folder, so a stop request takes effect when the next folder is entered, not
    // between two files.
    if (isStopRequested() || remaining <= 0 || (folders.isEmpty() && files.isEmpty()))
        return;
    for (const QFileInfo &file : files) {
        const auto entry = found.find(file.fileName());
        if (entry != found.end()) {
            *entry = common::normalizePath(file.absoluteFilePath());
            --remaining;
        }
    }
    for (const QFileInfo &child : folders)
        if (remaining > 0)
            findMissingFiles(child.absoluteFilePath(), found, remaining);
}

// Points the record at its new file, then swaps the cache entry and queues the save. It does not
// touch the file on disk, which must already be in its new place.
void VPlaylistDatabase::relocateTrack(const TrackPtr &track, const QString &newPath)
{
    // Read before moveTo changes the record, as the old cache entry could not be found afterwards.
    const QString oldPath = track->absolutePath();
    const QFileInfo file(newPath);
    track->moveTo(file);
    const QString path = common::normalizePath(file.absoluteFilePath());
    // Removal comes before the new entry. When old and new path are the same, the other order
    // would drop the entry just added.
    removeFromCache(oldPath);
    addTrackToCache(path, track);
    saveTrackAsync(track);
}

// Deletes the rows of the given paths inside one write batch. A path without a valid connection is
// passed over, but it still counts towards the progress.
void VPlaylistDatabase::removeMissingTracks(const QStringList &paths)
{
    if (m_removing.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopRequest = false;
    }
    ProgressSteps progress(paths.size());
    withWriteBatch([&] {
        for (int i = 0; i < paths.size(); ++i) {
            const QString &path = paths.at(i);
            const TrackPtr track = getTrack(path);
            // The cached record's own path is preferred, and the given path serves when there is
            // no record. Connection and row key are both worked out from this one value.
            const QString fullPath = track ? track->absolutePath() : path;
            QSqlDatabase connection = connectionForWrite(fullPath, "removal");
            if (connection.isValid()) {
                const QString key = storedPath(connection, fullPath);
                // The cache lets the track go once its rows are gone for good.
                runWriteUnit(
                    connection, [&] { return deleteTrackRows(connection, key); }, {}, {},
                    [this, path] { removeFromCache(path); });
                closeIfRemovable(connection);
            }
            const int percent = progress.step(i);
            if (percent >= 0)
                emit update_analize_progresbar(QStringLiteral("Removing missing tracks : "), percent);
            // Asked after the work on a path, so the path in progress is finished first. Paths
            // already handled stay removed.
            if (isStopRequested())
                break;
        }
    });
    m_removing = false;
}

bool VPlaylistDatabase::removeTrack(const TrackPtr &track)
{
    const QString path = track->absolutePath();
    // Set before the save is queued, so that the save finds the record already marked as removed.
    // The file on disk is not deleted here.
    track->removed = true;
    saveTrackAsync(track);
    AnalysisThread *analysis = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_analysisRequestsLock);
        analysis = m_analysisThreads.value(0);
    }
    if (analysis)
        analysis->removeFromQueue(path);
    removeFromCache(path);
    return true;
}

// Makes the record follow a file that was moved elsewhere; nothing here moves the file. If the new
// location does not exist, the track is removed from the library instead.
bool VPlaylistDatabase::moveTrackFile(const TrackPtr &track, const QString &newLocation)
{
    const QFileInfo location(newLocation);
    if (!location.exists()) {
        removeTrack(track);
        return true;
    }
    // Several files moved at once give the folder they went to.
    const QFileInfo file = location.isDir()
                               ? QFileInfo(QDir(newLocation).filePath(track->value(TrackField::filename)))
                               : location;
    const QString path = common::normalizePath(file.absoluteFilePath());
    // Another record may be cached under the target path and has to give way. When the path is the
    // track's own, relocateTrack replaces the entry itself.
    if (path != track->absolutePath())
        removeFromCache(path);
    track->tagsRead = false;
    relocateTrack(track, path);
    return true;
}

// Renames the file on disk first and lets the record follow only if that worked. The new name
// comes without its extension, because the old one is added: "take2" for song.flac gives
// take2.flac.
bool VPlaylistDatabase::renameTrackFile(const TrackPtr &track, const QString &newName)
{
    // The name of a file in the track's folder, nothing more.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName.contains(QLatin1String(".."))
        || newName.contains(QLatin1Char('/')) || newName.contains(QLatin1Char('\\')))
        return false;
    const QString oldPath = track->absolutePath();
    const QFileInfo file(oldPath);
    // Beside the file itself, whatever folder text the record holds.
    const QString target =
        common::normalizePath(file.absolutePath() + QLatin1Char('/') + newName + QLatin1Char('.') + file.suffix());
    // Qt's rename does not overwrite, so an existing target makes it fail. Record and cache are
    // still unchanged at that point.
    if (!QFile::rename(oldPath, target))
        return false;
    // No file had this name before the rename, so a record cached under it is stale.
    removeFromCache(target);
    track->tagsRead = false;
    relocateTrack(track, target);
    if (track->isSample)
        emit update_current_tracks_table();
    return true;
}

bool VPlaylistDatabase::addTrackFile(const QString &path)
{
    const auto track = TrackPtr::create(QFileInfo(path), false, false);
    addTrackToCache(track->absolutePath(), track);
    saveTrackAsync(track);
    return true;
}

bool VPlaylistDatabase::addSampleFile(const QString &path)
{
    // A path that is already known is refused, so an existing record is not replaced by an empty
    // new one.
    if (path.isEmpty() || containsTrack(path))
        return false;
    const auto track = TrackPtr::create(QFileInfo(path), true, false);
    addSamplePath(track->absolutePath());
    addTrackToCache(track->absolutePath(), track);
    // Saved as a sample, the file is listed among the samples, not the songs.
    saveTrackAsync(track);
    return true;
}

// Turns the cells of a pack or deck list into sample records, then gives the pack file a record of
// its own from its header. Only files ending in djs are saved to the database. The result is false
// just when such a pack names files outside its folder.
bool VPlaylistDatabase::loadSamplePack(const QString &packFolder, const QVector<QVector<PackSample>> &samples,
                                       const QString &packFile, float &quantization, bool &quantizationOn,
                                       int &defaultSampleType)
{
    const QString suffix = QFileInfo(packFile).suffix().toLower();
    const bool xmlPack = suffix == QLatin1String("xml");
    // A deck's own list (xml) names its samples wherever they are, and neither
    // changes known records nor stores anything; a pack names its own files.
    if (suffix == QLatin1String("djs")) {
        // Checked before the first record is made, so a refused pack leaves cache and sample list
        // as they were.
        const QStringList outside = filesOutsidePack(packFolder, samples);
        if (!outside.isEmpty()) {
            qWarning().noquote() << "Sample pack" << packFile << "refused: it names files outside its folder:"
                                 << outside.join(QStringLiteral(", "));
            return false;
        }
    }
    TrackList collected;
    if (xmlPack || suffix == QLatin1String("djs")) {
        for (const QVector<PackSample> &sampler : samples) {
            for (const PackSample &cell : sampler) {
                if (cell.file.isEmpty())
                    continue;
                const QString path = packCellPath(packFolder, cell.file);
                TrackPtr track = getTrack(path);
                // A deck list leaves a known sample as it is. A djs pack goes on and overwrites
                // the known record with the values of the cell.
                if (track && xmlPack)
                    continue;
                if (!track)
                    track = TrackPtr::create(QFileInfo(path), true, false);
                fillSample(*track, cell);
                markPackTrack(*track);
                addSamplePath(path);
                addTrackToCache(path, track);
                collected.append(track);
            }
        }
    }
    AudioMediaInfo info;
    QString cover;
    // If the header cannot be read, the pack gets no record of its own, but the samples collected
    // above are still saved and listed.
    if (getDJSFromXML(packFile, info, cover, quantization, quantizationOn, defaultSampleType)) {
        const QString path = common::normalizePath(packFile);
        TrackPtr track = getTrack(path);
        if (!track)
            track = TrackPtr::create(QFileInfo(path), true, false);
        track->setValue(TrackField::artist, info.artist);
        track->setValue(TrackField::album, info.album);
        track->setValue(TrackField::genre, info.genre);
        track->setValue(TrackField::year, info.year);
        track->setValue(TrackField::title, info.title.isEmpty() ? packFile : info.title);
        track->setValue(TrackField::bpm, numberText(info.bpm));
        track->setValue(TrackField::length, QStringLiteral("0"));
        const int key = info.keyResults.key;
        // A negative key means that none is known and is stored as the word "none"; a key of 5 is
        // stored as "5".
        track->setValue(TrackField::key, key < 0 ? QStringLiteral("none") : QString::number(key));
        // A relative cover is looked up in the pack's folder, and is cleared if there is no such
        // file. An empty one is skipped, as joining it would give the folder itself.
        if (QFileInfo(cover).isRelative() && !cover.isEmpty()) {
            cover = common::normalizePath(packFolder) + QLatin1Char('/') + cover;
            if (!QFileInfo::exists(cover))
                cover.clear();
        }
        track->setValue(TrackField::coverimage, cover);
        markPackTrack(*track);
        if (!xmlPack)
            track->setValue(TrackField::isnew, QStringLiteral("new"));
        // Listed among the packs at once, as the next start would list it.
        if (suffix == QLatin1String("djs"))
            addSamplePath(path);
        addTrackToCache(path, track);
        collected.append(track);
    }
    if (suffix == QLatin1String("djs"))
        saveTracksAsync(collected);
    emit update_current_tracks_table();
    return true;
}

void VPlaylistDatabase::forgetRemovedDrivesLater()
{
    startPoolJob([this] { forgetRemovedDrives(); });
}

// Queues the job and starts one pool task for it. One push goes with one start, so a task finds at
// least one job waiting when it takes the front.
void VPlaylistDatabase::startPoolJob(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(m_poolJobsLock);
        m_poolJobs.push_back(std::move(job));
    }
    // Each start takes one job, oldest first.
    m_drivePool->start([this] {
        std::function<void()> next;
        {
            // Held just while the job is taken out. The job runs without this lock, so it may
            // queue further jobs itself.
            const std::lock_guard<std::mutex> lock(m_poolJobsLock);
            next = std::move(m_poolJobs.front());
            m_poolJobs.pop_front();
        }
        next();
        // Releases what the job captured as soon as it is done.
        next = nullptr;
        const std::lock_guard<std::mutex> lock(m_drivesLock);
    });
}

void VPlaylistDatabase::forgetRemovedDrives()
{
    // A local copy of the map, so that removing a drive inside the loop does not disturb the
    // iteration or the root taken from it.
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it) {
        const QString &root = it.key();
        // An empty root must be skipped: every path starts with an empty text, so the loop below
        // would clear the whole cache. A drive counts as present while its database file can be
        // seen.
        if (root.isEmpty() || QFileInfo::exists(root + QLatin1String(DatabaseFileName)))
            continue;
        removeDriveDatabase(root);
        for (const QString &path : cachedPaths())
            if (path.startsWith(root, Qt::CaseInsensitive))
                removeFromCache(path);
    }
}

} // namespace dj::dbase
