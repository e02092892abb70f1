// The loaders of the library's own categories.
#include "browser/search_table_model.h"

#include "browser/category.h"
#include "browser/remix_rotation.h"
#include "browser/scan_tracks_folder_worker.h"
#include "browser/service_sign_ins.h"
#include "dbase/vplaylist_database.h"

#include <QDebug>

#include <algorithm>

namespace dj::dbase {
namespace {

// The folder of the jobs that read no folder of their own.
const QString anyFolder = QStringLiteral(".");

} // namespace

// Returns without waiting for the tracks: the worker thread gets the job, and its result comes
// later through updateTrackFiles, which publishes it in a reset of its own.
void SearchTableModel::loadByWorker(const WorkerLoad &load)
{
    beginResetModel();
    totalSeconds = 0;
    // filterDir and filterAllSongs empty the list at once; the other callers leave the former rows
    // standing until the worker's result replaces them.
    if (load.publishEmpty)
        publish({});
    // The key has to be set before the job is handed over: updateTrackFiles drops a result whose
    // directory differs from it, so a late answer for another folder does not replace the new
    // list.
    library->setCurrentListKey(load.listKey);
    // The first load creates and starts the worker; later ones give the existing worker a new job.
    // A playlist load has an empty folder, so its path goes in as the text.
    if (!folderWorker)
        startFolderWorker(load.kind, load.folder.isEmpty() ? load.listText : load.folder);
    else
        folderWorker->setJob(load.kind, load.folder, load.listText, load.catalogue);
    endResetModel();
    if (load.announce)
        emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

// The job is set and the signals are connected before start(), so the thread finds its work and no
// early signal is lost. The one text serves as both folder and list text.
void SearchTableModel::startFolderWorker(int kind, const QString &text)
{
    folderWorker = new ScanTracksFolderWorker();
    folderWorker->setJob(kind, text, text, demoCatalogue);
    // Qt can queue a signal's arguments to another thread only when their types are registered, so
    // this comes before the thread runs.
    registerTrackMetaTypes();
    connect(folderWorker, &ScanTracksFolderWorker::updateTracksTable, this, &SearchTableModel::updateTrackFiles);
    connect(folderWorker, &QThread::finished, this, &SearchTableModel::filterDirThreadFinished);
    connect(folderWorker, &ScanTracksFolderWorker::notifyLoadingMessage, this, &SearchTableModel::sendLoadingNotif);
    connect(folderWorker, &ScanTracksFolderWorker::showWheel, this, &SearchTableModel::showWheel);
    connect(folderWorker, &ScanTracksFolderWorker::hideWheel, this, &SearchTableModel::hideWheel);
    folderWorker->start(QThread::LowPriority);
}

void SearchTableModel::filterDir(const QString &folder)
{
    loadByWorker({category::Folder, folder, folder, QString(), QByteArray(), true, false});
}

void SearchTableModel::filterPlaylist(const QString &playlistPath, int kind)
{
    loadByWorker({kind, playlistPath, QString(), playlistPath, QByteArray(), false, true});
}

void SearchTableModel::filterAllSongs()
{
    loadByWorker({category::AllSongs, QStringLiteral("All Songs"), anyFolder, QString(), QByteArray(), true, true});
}

void SearchTableModel::filterAllSamples()
{
    loadByWorker({category::AllSamples, QStringLiteral("All Samples"), anyFolder, QString(), QByteArray(), false, true});
}

void SearchTableModel::filterLoopSamples()
{
    loadByWorker({category::RecordedSamples, QStringLiteral("Samples"), anyFolder, QString(), QByteArray(), false, true});
}

void SearchTableModel::filterRecordings()
{
    loadByWorker({category::Recordings, QStringLiteral("Mix"), anyFolder, QString(), QByteArray(), false, true});
}

void SearchTableModel::filterSamplesPacks()
{
    loadByWorker(
        {category::SamplesPacks, QStringLiteral("Samples Packs"), anyFolder, QString(), QByteArray(), false, true});
}

void SearchTableModel::filterDemoSongs(const QString &folder)
{
    filterDemos(folder, category::DemoSongs);
}

void SearchTableModel::filterDemoPacks(const QString &folder)
{
    filterDemos(folder, category::DemoPacks);
}

void SearchTableModel::filterDemos(const QString &folder, int kind)
{
    const bool catalogue =
        kind == category::AllDemos || kind == category::AvailableDemos || kind == category::DownloadedDemos;
    loadByWorker({kind, folder, folder, QString(), catalogue ? demoCatalogue : QByteArray(), false, false});
}

// Callers zero totalSeconds and open a model reset first, since the query is handed totalSeconds
// and publish swaps the rows. The service flags are inverted: a service that is not signed in goes
// in as true.
void SearchTableModel::runLibraryQuery(int mode, const QDateTime &from, const QDateTime &to, const QString &text)
{
    const ServiceSignIns signIns = serviceSignIns();
    TrackList list;
    library->getTracksBySource(list, totalSeconds, from, to, mode, text, !signIns.qobuz, !signIns.beatport,
                               !signIns.beatsource);
    publish(list);
}

// Has to run between beginResetModel and endResetModel, as it replaces the library's list 0. The
// copy that a later sort can take is ordered here too, as soon as the list is known.
void SearchTableModel::publish(const TrackList &list)
{
    library->setCurrentTracks(list, 0);
    publishedCopies.prepare(list);
}

void SearchTableModel::filterArtists(const QString &artist)
{
    beginResetModel();
    totalSeconds = 0;
    const QDateTime now = QDateTime::currentDateTime();
    runLibraryQuery(5, now.addYears(-100), now, artist);
    endResetModel();
}

void SearchTableModel::filterGenres(const QString &genre)
{
    beginResetModel();
    totalSeconds = 0;
    const QDateTime now = QDateTime::currentDateTime();
    runLibraryQuery(4, now.addYears(-100), now, genre);
    endResetModel();
}

void SearchTableModel::filterHistory(const QString &period, int kind)
{
    beginResetModel();
    totalSeconds = 0;
    QDateTime from, to;
    if (historyPeriodRange(kind, period, from, to))
        runLibraryQuery(1, from, to, QString());
    endResetModel();
}

void SearchTableModel::filterHistoryRange(const QDateTime &from, const QDateTime &to)
{
    beginResetModel();
    totalSeconds = 0;
    runLibraryQuery(1, from, to, QString());
    endResetModel();
}

void SearchTableModel::filterRecentlyAdded()
{
    beginResetModel();
    totalSeconds = 0;
    const QDateTime now = QDateTime::currentDateTime();
    // Counts back whole days from midnight: at 15:30 on the 10th the range starts on the 5th at
    // 00:00, not at 15:30.
    runLibraryQuery(2, QDateTime(now.date().addDays(-5), QTime(0, 0)), now, QString());
    endResetModel();
}

void SearchTableModel::filterMostPlayed()
{
    beginResetModel();
    publishBestOf(1, TrackField::playcount, 0);
    endResetModel();
}

void SearchTableModel::filterTopRated()
{
    beginResetModel();
    publishBestOf(3, TrackField::rating, 3);
    endResetModel();
}

// Filters and ranks in memory what the query returns: only values above the limit stay, highest
// first. With a limit of 3, ratings 5, 3, 4, 5 give the first 5, the second 5, then 4.
void SearchTableModel::publishBestOf(int mode, TrackField field, int above)
{
    const ServiceSignIns signIns = serviceSignIns();
    const QDateTime now = QDateTime::currentDateTime();
    TrackList found;
    // A total over everything found would include tracks dropped below, so it goes into a scratch
    // variable and totalSeconds is summed from the kept ones.
    int seconds = 0;
    library->getTracksBySource(found, seconds, now.addYears(-100), now, mode, QString(), !signIns.qobuz,
                               !signIns.beatport, !signIns.beatsource);
    QVector<QPair<int, TrackPtr>> kept;
    totalSeconds = 0;
    for (const TrackPtr &track : qAsConst(found)) {
        const int value = track->value(field).toInt();
        if (value > above) {
            kept.append({value, track});
            totalSeconds = addLength(totalSeconds, track);
        }
    }
    // Stable, so tracks with equal values keep the order the query gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    TrackList list;
    for (const auto &entry : qAsConst(kept))
        list.append(entry.second);
    publish(list);
}

void SearchTableModel::filterRemixRotation(const QString &text)
{
    remixRotation->requestList(text);
}

void SearchTableModel::filterDirThreadFinished()
{
    qDebug() << "filter dir thread finished";
}

} // namespace dj::dbase
