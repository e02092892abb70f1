#pragma once

#include "dbase/track_record.h"

#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

namespace dj::dbase {

// Reads the tags and stored analysis of track files in the background and
// hands back fresh track records in batches (of 11, or at once when a request
// asks for it). One queue of paths: new requests go to the front, and a path
// asked for again while queued is read next.
class FileInfoThread : public QThread
{
    Q_OBJECT
public:
    // Reads one file's tags into the media record (the tag manager's reader,
    // registered by the application at start-up); without one no tags are read.
    using TagReader = bool (*)(const QString &path, AudioMediaInfo &info, bool coverOnly);
    static void setTagReader(TagReader reader);

    FileInfoThread(const QStringList &paths, bool onlyCover);
    ~FileInfoThread() override;

    void addTracks(const QStringList &paths, bool deliverNow);
    // Starts a run unless one is going on that will still take the queued
    // paths; a run that is ending is waited for and started again. Clears a
    // stop that came before.
    void startReading(QThread::Priority priority);
    void stopAndWait();

signals:
    void updateTracks(dj::dbase::TrackList tracks, bool bOnlyCover);
    void updateReadTagsNumber(int remaining);

public slots:
    void stop_thread_recieved();

protected:
    void run() override;

private:
    enum class Take
    {
        Path,
        Empty,
        Stopped,
    };
    // Takes the next path out of the queue; on an empty queue or a stop the
    // run is ending and takes no more paths.
    Take takeNext(QString &path);
    // Reads one path into the results and reports; an empty path is skipped.
    void readOne(const QString &path);
    TrackPtr readTrack(const QString &path) const;
    void deliver();
    // Runs last on finished(), in the ending thread.
    void noteRunEnded();

    std::atomic<bool> m_stop{false};
    std::mutex m_lock; // the queue, both positions, the ending flag and the deliver-now flag
    QSet<QString> m_queued;
    QStringList m_order;
    TrackList m_results; // the worker's alone
    bool m_deliverNow = false;
    bool m_ending = false; // the run takes no more paths
    const bool m_onlyCover;
    int m_next = 0;
    int m_resume = -1;
    std::once_flag m_endHook;
};

} // namespace dj::dbase
