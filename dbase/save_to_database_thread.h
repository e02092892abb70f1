#pragma once

#include "dbase/playlist_record.h"
#include "dbase/scan_folder.h"
#include "dbase/track_record.h"

#include <QList>
#include <QSqlError>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dj::dbase {

// Writes queued tracks, playlists and favourite folders off the threads that
// change them. Each pass takes whole queues (playlists, then tracks, then
// folders; a record queued twice is written once) and writes them as one
// transaction per database file. What a pass could not save (a failed
// statement, a file that did not commit: a full disk, a volume gone) goes
// back to the head of the queues and is tried again after a pause, which
// new work cuts short; a record refused for good is dropped instead. An idle
// thread sleeps until something is queued, then gathers for up to 100 ms so
// that a burst of changes goes into one transaction. The user is told once
// when saving starts failing and once when it works again.
class SaveToDatabaseThread : public QThread
{
    Q_OBJECT
public:
    using ProgressFunction = bool (*)(int percent, void *owner);

    // The first pause before a retry, doubling while passes fail (to 30 s at most).
    explicit SaveToDatabaseThread(std::chrono::milliseconds firstRetryDelay = std::chrono::milliseconds(500));
    ~SaveToDatabaseThread() override;

    void enqueueTrack(const TrackPtr &track);
    void enqueueTracks(const TrackList &tracks);
    void enqueuePlaylist(const PlaylistPtr &playlist);
    void enqueuePlaylists(const QList<PlaylistPtr> &playlists);
    void enqueueScanFolder(const ScanFolder &folder);
    void enqueueScanFolders(const QList<ScanFolder> &folders);
    // Forgets the folder's queued rows: its row is deleted, and its id may
    // be given to the next favourite of the same file.
    void dropScanFolder(const ScanFolder &folder);

    // Writes everything queued, reporting before each track of a batch (a
    // false answer drops the rest of that batch) and again before each tag
    // write that follows its commit (a false answer leaves the rest of the
    // files as they are), and waits until the thread has ended. Without a
    // progress function everything is written unreported.
    void finishAndWait(ProgressFunction progress, void *owner);

    // Whether changes wait that the last pass could not save: closing now
    // may lose them.
    bool hasUnsavedChanges();

signals:
    // After each pass whose writes were all committed.
    void FileSaved();
    // Once, when a pass fails after passes that worked: the text for the user.
    void SavingFailed(QString problem);
    // Once, when a pass works again after failed ones.
    void SavingResumed();

protected:
    void run() override;

private:
    bool hasWork();
    bool hasWorkLocked() const;
    template <typename Queue, typename Items>
    void enqueue(Queue &queue, const Items &items);
    // One pass over the queues in one write batch; false when something of it
    // was not saved and went back to the head of the queues. The playlists'
    // states are copied between two moves of playlists (see processPlaylists).
    bool runPass();
    void processPlaylists();
    void processTracks();
    // While stopping: the progress function and its owner (none otherwise).
    std::pair<ProgressFunction, void *> stopProgress();
    // Drops what could not be saved before the thread ends, with a log line.
    void abandonQueues();
    // Tells the user when saving starts failing or works again; damageFound:
    // the pass found the main file damaged and the library now only reads it.
    void reportPass(bool saved, const QSqlError &failure, bool damageFound);

    std::atomic<bool> m_stop{false};
    // A standard mutex, which ThreadSanitizer follows (Qt's are hidden from it).
    std::mutex m_lock; // guards the queues and the progress function
    std::condition_variable m_wake; // new work or the stop flag
    TrackList m_tracks;
    QList<PlaylistPtr> m_playlists;
    QList<ScanFolder> m_folders;
    bool m_newWork = false; // something was queued since the last pass took the queues
    bool m_passRunning = false; // a pass holds what it took from the queues
    ProgressFunction m_progress = nullptr;
    void *m_progressOwner = nullptr;
    // Waits before the passes that retry what failed, growing while they fail.
    const std::chrono::milliseconds m_firstRetryDelay;
    std::chrono::milliseconds m_retryDelay;
    std::atomic<bool> m_failing{false}; // the last pass left something unsaved
};

} // namespace dj::dbase
