/*
 * Turns a browser category into a list of track records on a background thread. setJob leaves a
 * job in the single slot m_job, run copies it out, and runJob picks the loader for its kind, which
 * sends the list with updateTracksTable and then hands the paths still needing tags to the
 * library. RecordTaker decides for a loader whether a record comes from the cache or from the
 * file. m_mutex guards the slot and the stop request; the quit flag is atomic, so the loop can
 * test it without the lock.
 */
#include "browser/scan_tracks_folder_worker.h"

#include "browser/category.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/text_utils.h"
#include "dbase/playlist_file.h"
#include "dbase/supported_suffixes.h"
#include "dbase/vplaylist_database.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace dj::dbase {
namespace {

bool isSamplePackSuffix(const QString &suffix)
{
    return suffix.compare(QLatin1String("djz"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("djs"), Qt::CaseInsensitive) == 0;
}

// A demo pack: everything after the first dot of the name is "djz" or "djs".
bool isDemoPack(const QFileInfo &file)
{
    // completeSuffix starts at the first dot, so "Kit.djz" passes, but "Kit.v2.djz" yields
    // "v2.djz" and fails, although its last suffix alone would pass.
    return isSamplePackSuffix(file.completeSuffix());
}

// A demo of the catalogue counts as new for a week after the date its id begins with.
bool isNewDemo(const QString &id)
{
    const QString date = id.left(6);
    if (date.size() != 6)
        return false;
    for (const QChar c : date)
        if (!c.isDigit())
            return false;
    // As yyMMdd numbers, dates of one century sort in calendar order, so plain integers can be
    // compared. With a limit of 240227, an id starting 240227 is new and one starting 240226 is
    // not; a date still to come passes too.
    const int weekAgo = QDateTime::currentDateTimeUtc().addDays(-7).toString(QStringLiteral("yyMMdd")).toInt();
    return date.toInt() >= weekAgo;
}

// Takes the record of each path of a job in one of the ways the lists need,
// and remembers the paths whose tags are to be read.
class RecordTaker
{
public:
    QStringList remembered;

    // Cached, or made from the file and cached.
    TrackPtr playlistWay(const QString &path)
    {
        if (TrackPtr cached = m_library->getTrack(path))
            return cached;
        return cacheNew(path, false, false);
    }
    TrackPtr sampleWay(const QString &path)
    {
        // A true answer from addSamplePath leads to a new record. Otherwise the library's own
        // record is returned, which can be null, so callers that use the result test it.
        if (m_library->addSamplePath(path))
            return cacheNew(path, true, false);
        return m_library->getTrack(path);
    }
    TrackPtr recordingWay(const QString &path)
    {
        // Remembered before the test, so a recording's tags are read on each listing, known or
        // not.
        remembered.append(path);
        if (!m_library->addRecordingPath(path))
            return m_library->getTrack(path);
        const TrackPtr track = TrackPtr::create(QFileInfo(path), false, true);
        m_library->addTrackToCache(path, track);
        return track;
    }
    // Cached, its tags read again when they never were or the file changed;
    // else made, saved and cached.
    TrackPtr folderWay(const QString &path, const QFileInfo &file)
    {
        if (TrackPtr cached = m_library->getTrack(path)) {
            const QDateTime modified = file.lastModified();
            // Differences under a second do not count as a change: 750 ms leaves the tags alone,
            // 1000 ms has them read again. The absolute value also catches a file replaced by an
            // older one.
            const bool changed = std::llabs(cached->date(TrackField::filedate).msecsTo(modified)) >= 1000;
            if (changed)
                cached->setDate(TrackField::filedate, modified);
            if (changed || !cached->tagsRead)
                remembered.append(path);
            return cached;
        }
        const TrackPtr track = TrackPtr::create(file, false, false);
        // Unlike cacheNew, which only caches, this way also has the record saved.
        m_library->saveTracksAsync({track});
        m_library->addTrackToCache(path, track);
        remembered.append(path);
        return track;
    }

private:
    TrackPtr cacheNew(const QString &path, bool sample, bool recording)
    {
        const TrackPtr track = TrackPtr::create(QFileInfo(path), sample, recording);
        m_library->addTrackToCache(path, track);
        remembered.append(path);
        return track;
    }

    VPlaylistDatabase *m_library = VPlaylistDatabase::instance();
};

void readTagsOf(const QStringList &paths, bool firstAtOnce)
{
    if (!paths.isEmpty())
        VPlaylistDatabase::instance()->readTags(paths, firstAtOnce);
}

} // namespace

// Asks the loop to quit, wakes it, then waits, since the thread uses members that are about to go.
// A job already past the check in runJob runs to its end, so destruction can take as long as that
// job.
ScanTracksFolderWorker::~ScanTracksFolderWorker()
{
    m_quitRequested = true;
    {
        // Taking the lock between setting the quit flag and notifying prevents a lost wake: run
        // holds it from testing its condition until it sleeps, so the notification cannot fall in
        // between.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_jobSet.notify_all();
    emit hideWheel();
    wait();
    const std::lock_guard<std::mutex> lock(m_mutex);
}

void ScanTracksFolderWorker::noteRunEnded()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
}

// A job counts as waiting while its folder path or list text is not empty, so a caller must give
// at least one; with both empty the loop does not take it. If A is running and B, then C, are set,
// C overwrites B and runs next.
void ScanTracksFolderWorker::setJob(int kind, const QString &folderPath, const QString &listText,
                                    const QByteArray &demoCatalogue)
{
    emit showWheel();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job.catalogue = demoCatalogue;
        m_job.kind = kind;
        m_job.folder = folderPath;
        m_job.folderPath = folderPath;
        m_job.listText = listText;
    }
    m_jobSet.notify_all();
}

void ScanTracksFolderWorker::run()
{
    // Connected after every other receiver of finished, so that it runs last.
    connect(this, &QThread::finished, this, &ScanTracksFolderWorker::noteRunEnded, Qt::DirectConnection);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The quit flag is not reset with it, so a quit asked for before the thread got here still
        // ends the loop at its first test.
        m_stopRequested = false;
    }
    while (!m_quitRequested) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Asleep until a job or the quit request wakes it: an idle browser costs nothing.
            if (m_job.folderPath.isEmpty() && m_job.listText.isEmpty()) {
                m_jobSet.wait(lock, [this] {
                    return m_quitRequested || !m_job.folderPath.isEmpty() || !m_job.listText.isEmpty();
                });
                // Goes back to the loop's test instead of taking the job at once, so that a quit
                // wins over a job that arrived with it.
                continue;
            }
            // Copied under the lock and run outside it, so setJob is not held up by a disk read.
            // Only the two texts that mark a waiting job are cleared; kind, folder and catalogue
            // stay for refreshDemoList.
            job = m_job;
            m_job.folderPath.clear();
            m_job.listText.clear();
        }
        runJob(job);
    }
}

// Works on a copy of the slot, whose folderPath may already be empty; loadFolder reads folder
// instead, which taking the job does not clear.
void ScanTracksFolderWorker::refreshDemoList()
{
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job = m_job;
    }
    if (job.kind == category::AllDemos || job.kind == category::AvailableDemos
        || job.kind == category::DownloadedDemos)
        runJob(job);
}

bool ScanTracksFolderWorker::isStopRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopRequested;
}

void ScanTracksFolderWorker::runJob(const Job &job)
{
    // The stop request is looked at only here, before a job starts; no loader tests it again. The
    // sample pack list is exempt and runs even after a stop.
    if (job.kind != category::SamplesPacks && isStopRequested())
        return;
    switch (job.kind) {
    case category::Playlist:
    case category::MyParty:
    case category::SmartPlaylist:
        loadPlaylist(job);
        break;
    case category::ImportedFolderPlaylist:
        loadImportedFolderPlaylist(job);
        break;
    case category::PlaylistFile:
        loadPlaylistFile(job);
        break;
    case category::Folder:
    case category::RemovableDrive:
    case category::DemoSongs:
    case category::DemoPacks:
    case category::AllDemos:
    case category::AvailableDemos:
    case category::DownloadedDemos:
        loadFolder(job);
        break;
    case category::Recordings:
        loadRecordings();
        break;
    case category::AllSongs:
        loadAllSongs();
        break;
    case category::AllSamples:
        loadAllSamples();
        break;
    case category::RecordedSamples:
        loadRecordedSamples();
        break;
    case category::SamplesPacks:
        loadSamplePacks();
        break;
    default:
        break;
    }
}

void ScanTracksFolderWorker::loadPlaylist(const Job &job)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const PlaylistPtr playlist = library->getPlaylist(job.listText);
    // For an unknown playlist no list is sent at all, whereas loadPlaylistFile sends an empty one
    // when it cannot open its file.
    if (!playlist)
        return;
    if (playlist->type() == PlaylistRecord::SmartType && playlist->refresh()) {
        library->refreshPlaylist(playlist);
        library->savePlaylistAsync(playlist);
    }
    sendPlaylist(playlist->tracks(), job.listText);
}

// Brings the stored playlist in line with its folder while keeping the stored order. With a, b, c
// stored and c, a, d on disk, a and c are kept, b is lost and d remains in found, giving a, c, d.
void ScanTracksFolderWorker::loadImportedFolderPlaylist(const Job &job)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const PlaylistPtr playlist = library->getPlaylist(job.listText);
    if (!playlist)
        return;
    QStringList found;
    const QFileInfoList files =
        QDir(playlist->data()).entryInfoList(audioNameFilters(), QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &file : files)
        found.append(common::normalizePath(file.absoluteFilePath()));

    QStringList kept;
    bool lost = false;
    for (const QString &path : playlist->tracks()) {
        // removeAll both tests and consumes the path, so what is left in found after the loop is
        // new. A path stored twice matches only the first time; the repeat is dropped and marks
        // the list as changed.
        if (found.removeAll(path) > 0)
            kept.append(path);
        else
            lost = true;
    }
    const QStringList paths = kept + found;
    playlist->setTracks(paths);
    if (lost || !found.isEmpty())
        library->savePlaylistAsync(playlist);

    sendPlaylist(paths, job.listText);
}

void ScanTracksFolderWorker::loadPlaylistFile(const Job &job)
{
    const std::unique_ptr<PlaylistFile> playlist = openPlaylist(QFileInfo(job.listText));
    const QStringList paths = playlist ? playlist->paths() : QStringList();
    RecordTaker taker;
    TrackList list;
    for (int i = 0; i < paths.size(); ++i) {
        // Files on disk join the library as their folder's would; a missing
        // file or a stream is shown as the list names it and stays out of it.
        const QFileInfo file(paths.at(i));
        // The library is asked first, so folderWay runs only for paths it does not have, and a
        // known track's file date is not compared here.
        TrackPtr track = VPlaylistDatabase::instance()->getTrack(paths.at(i));
        if (!track && file.isFile())
            track = taker.folderWay(paths.at(i), file);
        if (!track)
            track = trackOfEntry({paths.at(i), QString(), -1});
        track->setValue(TrackField::number, QString::number(i + 1));
        list.append(track);
    }
    emit updateTracksTable(list, job.listText);
    readTagsOf(taker.remembered, true);
}

void ScanTracksFolderWorker::sendPlaylist(const QStringList &paths, const QString &listText)
{
    RecordTaker taker;
    TrackList list;
    for (int i = 0; i < paths.size(); ++i) {
        // playlistWay gives a record for every path, made from the path even when the file is
        // gone, so no null test is needed and the numbers match the playlist's positions.
        const TrackPtr track = taker.playlistWay(paths.at(i));
        track->setValue(TrackField::number, QString::number(i + 1));
        list.append(track);
    }
    emit updateTracksTable(list, listText);
    readTagsOf(taker.remembered, true);
}

// Works in stages: gather the files, add what demo.xml or the catalogue names, then take a record
// for each file left. Placeholders for demos not on disk are appended first, so they come before
// the files.
void ScanTracksFolderWorker::loadFolder(const Job &job)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QStringList filters = library->getNameFilters();
    const QDir folder(job.folder);
    // No type filter is given, so a directory whose name matches is listed too; the loop further
    // down skips those.
    QFileInfoList entries = folder.entryInfoList(filters);
    QString demoFolder = folder.absolutePath();
    if (job.kind == category::DemoSongs || job.kind == category::DemoPacks || job.kind == category::AllDemos) {
        demoFolder = common::getDemoPath(true);
        entries += QDir(demoFolder).entryInfoList(filters);
    }
    const QString folderPath = folder.absolutePath();
    emit notifyLoadingMessage(folderPath);

    if (job.kind == category::DemoPacks) {
        QList<DemoItem> items;
        getDemoFromXML(folderPath + QStringLiteral("/demo.xml"), items);
        for (const DemoItem &item : qAsConst(items)) {
            // Paths in demo.xml are joined to the folder, so a pack in a subfolder can get in,
            // which the flat listing above does not reach.
            const QFileInfo file(common::normalizePath(folderPath + QLatin1Char('/') + item.path));
            if (isDemoPack(file))
                entries.append(file);
        }
    }

    TrackList list;
    QList<QPair<QString, DemoItem>> catalogue; // local path, entry
    const bool demoList = job.kind == category::AllDemos || job.kind == category::AvailableDemos
                          || job.kind == category::DownloadedDemos;
    if (demoList) {
        QList<DemoItem> items;
        getDemoFromXML(QString(), items, job.catalogue);
        QFileInfoList downloaded;
        // Take a catalogue of a, on disk, and b, not on disk. AllDemos shows b as a placeholder
        // and leaves a to the folder listing, AvailableDemos shows only b, and DownloadedDemos
        // only a.
        for (const DemoItem &item : qAsConst(items)) {
            const QString local = demoLocalPath(QDir(demoFolder).absolutePath(), item.fileName);
            if (local.isEmpty())
                continue;
            catalogue.append({local, item});
            const QFileInfo file(local);
            if (file.exists()) {
                if (job.kind != category::AvailableDemos)
                    downloaded.append(file);
                continue;
            }
            if (job.kind == category::DownloadedDemos)
                continue;
            // A placeholder is neither cached nor saved here, so listing a demo does not enter a
            // file into the library that is not on disk.
            const TrackPtr placeholder = TrackPtr::create(file, false, false);
            applyDemoInfo(placeholder, item);
            if (!library->containsTrack(local) && isNewDemo(item.id))
                placeholder->setValue(TrackField::isnew, QStringLiteral("new"));
            list.append(placeholder);
        }
        // The folder's own listing gives way to nothing or to the catalogue's files, so other
        // files in the folder stay out of both lists.
        if (job.kind == category::AvailableDemos)
            entries.clear();
        else if (job.kind == category::DownloadedDemos)
            entries = downloaded;
    }

    RecordTaker taker;
    for (const QFileInfo &entry : qAsConst(entries)) {
        if (entry.isDir())
            continue;
        // No sample pack is a song, whatever comes before its suffix.
        if (job.kind == category::DemoSongs && isSamplePackSuffix(entry.suffix()))
            continue;
        if (job.kind == category::DemoPacks && !isDemoPack(entry))
            continue;
        const QString path = common::normalizePath(entry.absoluteFilePath());
        const TrackPtr track = taker.folderWay(path, entry);
        if (job.kind == category::AllDemos || job.kind == category::DownloadedDemos) {
            for (const auto &demo : qAsConst(catalogue)) {
                // Both sides went through normalizePath, so plain equality is enough. If two
                // catalogue entries name one file, the first wins.
                if (demo.first == path) {
                    applyDemoInfo(track, demo.second);
                    track->setTitleOverwrite(false);
                    break;
                }
            }
        }
        list.append(track);
    }
    emit updateTracksTable(list, common::normalizePath(folderPath));
    readTagsOf(taker.remembered, false);
}

void ScanTracksFolderWorker::loadRecordings()
{
    RecordTaker taker;
    TrackList list;
    // canonicalFilePath resolves symbolic links, so a recording reached through a link is known by
    // its real path.
    for (const QFileInfo &file : listFiles(app_settings::instance().recordSettings.get()->directory, false))
        if (const TrackPtr track = taker.recordingWay(common::normalizePath(file.canonicalFilePath())))
            list.append(track);
    emit updateTracksTable(list, QStringLiteral("Mix"));
    readTagsOf(taker.remembered, false);
}

void ScanTracksFolderWorker::loadRecordedSamples()
{
    RecordTaker taker;
    TrackList list;
    for (const QFileInfo &file : listFiles(common::getRecordedSamplesPath(), false))
        if (const TrackPtr track = taker.sampleWay(common::normalizePath(file.canonicalFilePath())))
            list.append(track);
    emit updateTracksTable(list, QStringLiteral("Samples"));
    readTagsOf(taker.remembered, false);
}

void ScanTracksFolderWorker::loadAllSamples()
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    RecordTaker taker;
    const QFileInfoList files = listFiles(common::getApplicationPath() + QStringLiteral("/samples"), false)
                                + listFiles(common::getRecordedSamplesPath(), false);
    // This pass only registers the files and drops the records. The list is then built from the
    // library's sample paths, so it must come second to include files found just now.
    for (const QFileInfo &file : files)
        taker.sampleWay(common::normalizePath(file.canonicalFilePath()));
    TrackList list;
    for (const QString &path : library->getSamplePaths(false))
        if (const TrackPtr track = library->getTrack(common::normalizePath(path)))
            list.append(track);
    emit updateTracksTable(list, QStringLiteral("All Samples"));
    readTagsOf(taker.remembered, false);
}

// Reads no folder: it filters the paths the library already holds. As it makes no records, it has
// no tags to ask for.
void ScanTracksFolderWorker::loadSamplePacks()
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QString samples = common::getSamplesPath();
    const QString demos = QDir(common::getDemoPath(false)).absolutePath();
    TrackList list;
    for (const QString &samplePath : library->getSamplePaths(true)) {
        const QString path = common::normalizePath(samplePath);
        if (!path.contains(samples, Qt::CaseInsensitive) && !path.contains(demos, Qt::CaseInsensitive))
            continue;
        if (const TrackPtr track = library->getTrack(path))
            list.append(track);
    }
    emit updateTracksTable(list, QStringLiteral("Samples Packs"));
}

void ScanTracksFolderWorker::loadAllSongs()
{
    TrackList list;
    int seconds = 0;
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    library->getAllSongs(list, seconds);
    // Only the paths picked out here have their tags read, not those of the whole list.
    const QStringList untagged = library->untaggedPaths(list);
    emit updateTracksTable(list, QStringLiteral("All Songs"));
    readTagsOf(untagged, false);
}

void ScanTracksFolderWorker::applyDemoInfo(const TrackPtr &record, const DemoItem &entry)
{
    record->setValue(TrackField::title, entry.title);
    record->setValue(TrackField::artist, entry.artist);
    record->setValue(TrackField::album, entry.album);
    // A tempo of 0 leaves the record's own value in place. Six significant digits print 124 as
    // "124" and 127.5 as "127.5".
    if (entry.bpm != 0)
        record->setValue(TrackField::bpm, QString::number(double(entry.bpm), 'g', 6));
    record->setProperties({{QStringLiteral("Quavex"), entry.path}});
}

QString ScanTracksFolderWorker::demoLocalPath(const QString &demoFolder, const QString &fileName)
{
    // Both separators are refused on every platform, so a name with a backslash fails on Linux as
    // well. The empty result makes loadFolder skip the demo.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QChar(0)))
        return {};
    return common::normalizePath(demoFolder + QLatin1Char('/') + fileName);
}

} // namespace dj::dbase
