#include "dbase/save_to_database_thread.h"

#include "dbase/vplaylist_database.h"

// Placeholder loop: the thread's full behaviour comes with its own change.
namespace dj::dbase {

SaveToDatabaseThread::SaveToDatabaseThread() = default;

SaveToDatabaseThread::~SaveToDatabaseThread()
{
    m_stop = true;
    wait();
}

void SaveToDatabaseThread::enqueueTrack(const TrackPtr &track)
{
    QMutexLocker lock(&m_lock);
    m_tracks.append(track);
}
void SaveToDatabaseThread::enqueueTracks(const TrackList &tracks)
{
    QMutexLocker lock(&m_lock);
    m_tracks.append(tracks);
}
void SaveToDatabaseThread::enqueuePlaylist(const PlaylistPtr &playlist)
{
    QMutexLocker lock(&m_lock);
    m_playlists.append(playlist);
}
void SaveToDatabaseThread::enqueuePlaylists(const QList<PlaylistPtr> &playlists)
{
    QMutexLocker lock(&m_lock);
    m_playlists.append(playlists);
}
void SaveToDatabaseThread::enqueueScanFolder(const ScanFolder &folder)
{
    QMutexLocker lock(&m_lock);
    m_folders.append(folder);
}
void SaveToDatabaseThread::enqueueScanFolders(const QList<ScanFolder> &folders)
{
    QMutexLocker lock(&m_lock);
    m_folders.append(folders);
}

void SaveToDatabaseThread::finishAndWait(ProgressFunction progress, void *owner)
{
    {
        QMutexLocker lock(&m_lock);
        m_progress = progress;
        m_progressOwner = owner;
    }
    m_stop = true;
    wait();
}

bool SaveToDatabaseThread::hasWork()
{
    QMutexLocker lock(&m_lock);
    return !m_tracks.isEmpty() || !m_playlists.isEmpty() || !m_folders.isEmpty();
}

void SaveToDatabaseThread::run()
{
    while (hasWork() || !m_stop) {
        if (!hasWork()) {
            msleep(100);
            continue;
        }
        processPlaylists();
        processTracks();
        processScanFolders();
    }
}

void SaveToDatabaseThread::processPlaylists()
{
    QMutexLocker lock(&m_lock);
    m_playlists.clear();
}

void SaveToDatabaseThread::processTracks()
{
    TrackList batch;
    {
        QMutexLocker lock(&m_lock);
        batch.swap(m_tracks);
    }
    for (const TrackPtr &track : batch)
        VPlaylistDatabase::instance()->saveTrack(track);
}

void SaveToDatabaseThread::processScanFolders()
{
    QMutexLocker lock(&m_lock);
    m_folders.clear();
}

} // namespace dj::dbase
