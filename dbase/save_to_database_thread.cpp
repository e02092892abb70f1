#include "dbase/save_to_database_thread.h"

#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace dj::dbase {

namespace {

constexpr std::chrono::milliseconds kGatherTime{100};
constexpr std::chrono::milliseconds kLongestRetryDelay{30000};
// Passes tried for what is left while the thread stops, before it gives up.
constexpr int kAttemptsWhileStopping = 3;

template <typename T>
QList<T> takeAll(std::mutex &lock, QList<T> &queue)
{
    const std::lock_guard<std::mutex> locker(lock);
    QList<T> batch;
    batch.swap(queue);
    return batch;
}

// Each record once, where it first comes: a pass writes its latest state.
template <typename Pointer>
QList<Pointer> distinct(const QList<Pointer> &records)
{
    QList<Pointer> once;
    QSet<const void *> seen;
    for (const Pointer &record : records)
        if (!seen.contains(record.data())) {
            seen.insert(record.data());
            once.append(record);
        }
    return once;
}

// Why saving fails, for the user.
QString savingProblem(const QSqlError &failure)
{
    bool known = false;
    const int code = failure.nativeErrorCode().toInt(&known) & 0xff;
    QString cause = failure.text();
    if (known && (code == SQLITE_FULL || code == SQLITE_IOERR))
        cause = SaveToDatabaseThread::tr("the disk is full or cannot be written");
    else if (known && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB))
        cause = SaveToDatabaseThread::tr("the library file is damaged");
    else if (known && (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM))
        cause = SaveToDatabaseThread::tr("the library file is read-only");
    else if (cause.trimmed().isEmpty())
        cause = SaveToDatabaseThread::tr("the library file cannot be written");
    return SaveToDatabaseThread::tr("QUAVEX cannot save changes to the music library: %1. It keeps trying while it "
                                    "runs; do not close QUAVEX before saving works again, or the latest changes "
                                    "are lost.")
        .arg(cause);
}

// Puts what a pass could not save before what was queued since.
template <typename T>
void putBack(std::mutex &lock, QList<T> &queue, const QList<T> &items)
{
    const std::lock_guard<std::mutex> locker(lock);
    queue = items + queue;
}
} // namespace

SaveToDatabaseThread::SaveToDatabaseThread(std::chrono::milliseconds firstRetryDelay)
    : m_firstRetryDelay(firstRetryDelay)
    , m_retryDelay(firstRetryDelay)
{
}

SaveToDatabaseThread::~SaveToDatabaseThread()
{
    finishAndWait(nullptr, nullptr);
}

template <typename Queue, typename Items>
void SaveToDatabaseThread::enqueue(Queue &queue, const Items &items)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        queue.append(items);
        m_newWork = true;
    }
    m_wake.notify_all();
}

void SaveToDatabaseThread::enqueueTrack(const TrackPtr &track)
{
    enqueue(m_tracks, track);
}

void SaveToDatabaseThread::enqueueTracks(const TrackList &tracks)
{
    enqueue(m_tracks, tracks);
}

void SaveToDatabaseThread::enqueuePlaylist(const PlaylistPtr &playlist)
{
    enqueue(m_playlists, playlist);
}

void SaveToDatabaseThread::enqueuePlaylists(const QList<PlaylistPtr> &playlists)
{
    enqueue(m_playlists, playlists);
}

void SaveToDatabaseThread::enqueueScanFolder(const ScanFolder &folder)
{
    enqueue(m_folders, folder);
}

void SaveToDatabaseThread::enqueueScanFolders(const QList<ScanFolder> &folders)
{
    enqueue(m_folders, folders);
}

void SaveToDatabaseThread::dropScanFolder(const ScanFolder &folder)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_folders.erase(std::remove_if(m_folders.begin(), m_folders.end(),
                                   [&folder](const ScanFolder &queued) {
                                       return queued.FolderID == folder.FolderID
                                              && queued.FolderPath == folder.FolderPath;
                                   }),
                    m_folders.end());
}

void SaveToDatabaseThread::finishAndWait(ProgressFunction progress, void *owner)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_progress = progress;
        m_progressOwner = owner;
        m_stop = true;
    }
    m_wake.notify_all();
    wait();
    // The thread's last act took the lock: taking it here shows ThreadSanitizer
    // that its writes happened before this return.
    const std::lock_guard<std::mutex> lock(m_lock);
}

bool SaveToDatabaseThread::hasWork()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return hasWorkLocked();
}

bool SaveToDatabaseThread::hasWorkLocked() const
{
    return !m_tracks.isEmpty() || !m_playlists.isEmpty() || !m_folders.isEmpty();
}

void SaveToDatabaseThread::run()
{
    int failedWhileStopping = 0;
    for (;;) {
        // Read before looking at the queues: whatever was queued before the
        // flag was set is then seen below.
        const bool stopping = m_stop;
        if (hasWork()) {
            if (runPass()) {
                m_retryDelay = m_firstRetryDelay;
                failedWhileStopping = 0;
                continue;
            }
            if (stopping && ++failedWhileStopping >= kAttemptsWhileStopping) {
                abandonQueues();
                return;
            }
            // The disk or the volume gets a moment before the next try; new
            // work (a cue the DJ just set) or the stop cuts it short.
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, stopping ? kGatherTime : m_retryDelay,
                            [this, stopping] { return !stopping && (m_stop || m_newWork); });
            m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelay);
            continue;
        }
        if (stopping)
            return;
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return m_stop || hasWorkLocked(); });
        // The rest of a burst joins this pass, unless the program is closing.
        m_wake.wait_for(lock, kGatherTime, [this] { return bool(m_stop); });
    }
}

bool SaveToDatabaseThread::runPass()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_newWork = false;
        m_passRunning = true;
    }
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    const bool mainWritable = database->isMainDatabaseWritable();
    database->beginWriteBatch();
    processPlaylists();
    processTracks();
    const QList<ScanFolder> folders = takeAll(m_lock, m_folders);
    if (!folders.isEmpty())
        database->updateScanFolders(folders);
    const auto [progress, owner] = stopProgress();
    const VPlaylistDatabase::WriteBatchResult result = database->commitWriteBatch(progress, owner);
    if (result.committed)
        emit FileSaved();
    const bool saved = result.committed && result.failedTracks.isEmpty() && result.failedPlaylists.isEmpty();
    reportPass(saved, result.failure, mainWritable && !database->isMainDatabaseWritable());
    if (!saved) {
        putBack(m_lock, m_playlists, result.failedPlaylists);
        putBack(m_lock, m_tracks, result.failedTracks);
        // Folder rows only take the values given: writing them again is harmless.
        if (!result.committed)
            putBack(m_lock, m_folders, folders);
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    m_passRunning = false;
    return saved;
}

std::pair<SaveToDatabaseThread::ProgressFunction, void *> SaveToDatabaseThread::stopProgress()
{
    if (!m_stop)
        return {nullptr, nullptr};
    const std::lock_guard<std::mutex> lock(m_lock);
    return {m_progress, m_progressOwner};
}

void SaveToDatabaseThread::reportPass(bool saved, const QSqlError &failure, bool damageFound)
{
    if (damageFound) {
        // Its own text, logged already; what waits is dropped, not saved later.
        m_failing = false;
        emit SavingFailed(VPlaylistDatabase::instance()->databaseProblem());
    } else if (!saved && !m_failing.exchange(true)) {
        const QString problem = savingProblem(failure);
        qWarning().noquote() << problem;
        emit SavingFailed(problem);
    } else if (saved && m_failing.exchange(false)) {
        qInfo().noquote() << "The library saves its changes again";
        emit SavingResumed();
    }
}

bool SaveToDatabaseThread::hasUnsavedChanges()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // A retry holds what it took from the queues until it is saved or back.
    return m_failing && (m_passRunning || hasWorkLocked());
}

void SaveToDatabaseThread::abandonQueues()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    qWarning().noquote() << "The library could not save" << m_tracks.size() << "tracks," << m_playlists.size()
                         << "playlists and" << m_folders.size() << "favourite folders before closing";
    m_tracks.clear();
    m_playlists.clear();
    m_folders.clear();
}

void SaveToDatabaseThread::processPlaylists()
{
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    // The queue and the records' states are taken together between two
    // moves: the records a move renumbered are written all in this pass or
    // all in a later one.
    QList<PlaylistPtr> playlists;
    std::vector<PlaylistRecord::Snapshot> states;
    database->betweenPlaylistMoves([&] {
        playlists = distinct(takeAll(m_lock, m_playlists));
        states.reserve(size_t(playlists.size()));
        for (const PlaylistPtr &playlist : playlists)
            states.push_back(playlist->snapshot());
    });
    for (int i = 0; i < playlists.size(); ++i) {
        const PlaylistPtr &playlist = playlists.at(i);
        PlaylistRecord::Snapshot &state = states[size_t(i)];
        // A smart playlist finds its tracks before its first save, and
        // before each later one while it refreshes live.
        if (playlist->type() == PlaylistRecord::SmartType && (!state.stored || playlist->refresh())) {
            database->refreshPlaylist(playlist);
            state.tracks = playlist->tracks();
        }
        database->writePlaylistState(playlist, state);
    }
}

void SaveToDatabaseThread::processTracks()
{
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    const TrackList batch = distinct(takeAll(m_lock, m_tracks));
    bool progressFetched = false;
    ProgressFunction progress = nullptr;
    void *owner = nullptr;
    double total = 0;
    int done = 0;
    for (int i = 0; i < batch.size(); ++i) {
        if (m_stop) {
            if (!progressFetched) {
                const std::lock_guard<std::mutex> lock(m_lock);
                progress = m_progress;
                owner = m_progressOwner;
                total = double(batch.size() - i + m_tracks.size());
                progressFetched = true;
            }
            if (progress) {
                if (!progress(int(done / total * 100.0), owner))
                    return;
                ++done;
            }
        }
        const TrackPtr &track = batch.at(i);
        if (track->isSample)
            database->addSample(track->absolutePath());
        else if (track->isRecording)
            database->addRecording(track->absolutePath());
        database->saveTrack(track);
    }
}

} // namespace dj::dbase
