#pragma once

#include "dbase/playlist_record.h"
#include "dbase/scan_folder.h"
#include "dbase/track_record.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dj::dbase {

// Writes queued tracks, playlists and favourite folders off the threads that
// change them. Each pass takes whole queues (playlists, then tracks, then
// folders) and writes them as one transaction per database file. An idle
// thread sleeps until something is queued, then gathers for up to 100 ms so
// that a burst of changes goes into one transaction.
class SaveToDatabaseThread : public QThread
{
    Q_OBJECT
public:
    using ProgressFunction = bool (*)(int percent, void *owner);

    SaveToDatabaseThread();
    ~SaveToDatabaseThread() override;

    void enqueueTrack(const TrackPtr &track);
    void enqueueTracks(const TrackList &tracks);
    void enqueuePlaylist(const PlaylistPtr &playlist);
    void enqueuePlaylists(const QList<PlaylistPtr> &playlists);
    void enqueueScanFolder(const ScanFolder &folder);
    void enqueueScanFolders(const QList<ScanFolder> &folders);

    // Writes everything queued, reporting before each track of a batch (a
    // false answer drops the rest of that batch), and waits until the thread
    // has ended. Without a progress function everything is written unreported.
    void finishAndWait(ProgressFunction progress, void *owner);

signals:
    // After each pass whose writes were committed.
    void FileSaved();

protected:
    void run() override;

private:
    bool hasWork();
    bool hasWorkLocked() const;
    template <typename Queue, typename Items>
    void enqueue(Queue &queue, const Items &items);
    void processPlaylists();
    void processTracks();
    void processScanFolders();

    std::atomic<bool> m_stop{false};
    // A standard mutex, which ThreadSanitizer follows (Qt's are hidden from it).
    std::mutex m_lock; // guards the queues and the progress function
    std::condition_variable m_wake; // new work or the stop flag
    TrackList m_tracks;
    QList<PlaylistPtr> m_playlists;
    QList<ScanFolder> m_folders;
    ProgressFunction m_progress = nullptr;
    void *m_progressOwner = nullptr;
};

} // namespace dj::dbase
