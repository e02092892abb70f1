#include "dbase/save_to_database_thread.h"

#include "dbase/vplaylist_database.h"

#include <chrono>

namespace dj::dbase {

namespace {

constexpr std::chrono::milliseconds kGatherTime{100};

template <typename T>
QList<T> takeAll(std::mutex &lock, QList<T> &queue)
{
    const std::lock_guard<std::mutex> locker(lock);
    QList<T> batch;
    batch.swap(queue);
    return batch;
}
} // namespace

SaveToDatabaseThread::SaveToDatabaseThread() = default;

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
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    for (;;) {
        // Read before looking at the queues: whatever was queued before the
        // flag was set is then seen below.
        const bool stopping = m_stop;
        if (hasWork()) {
            database->beginWriteBatch();
            processPlaylists();
            processTracks();
            processScanFolders();
            database->commitWriteBatch();
            emit FileSaved();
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

void SaveToDatabaseThread::processPlaylists()
{
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    for (const PlaylistPtr &playlist : takeAll(m_lock, m_playlists)) {
        const bool smart = playlist->type() == PlaylistRecord::SmartType;
        if (playlist->isStored()) {
            if (smart && playlist->refresh())
                database->refreshPlaylist(playlist);
            database->updatePlaylist(playlist);
        } else {
            if (smart)
                database->refreshPlaylist(playlist);
            database->insertPlaylist(playlist);
        }
    }
}

void SaveToDatabaseThread::processTracks()
{
    VPlaylistDatabase *database = VPlaylistDatabase::instance();
    const TrackList batch = takeAll(m_lock, m_tracks);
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

void SaveToDatabaseThread::processScanFolders()
{
    const QList<ScanFolder> batch = takeAll(m_lock, m_folders);
    if (!batch.isEmpty())
        VPlaylistDatabase::instance()->updateScanFolders(batch);
}

} // namespace dj::dbase
