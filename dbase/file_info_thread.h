#pragma once

#include "dbase/track_record.h"

#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>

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
    void stopAndWait();

signals:
    void updateTracks(dj::dbase::TrackList tracks, bool bOnlyCover);
    void updateReadTagsNumber(int remaining);

public slots:
    void stop_thread_recieved();

protected:
    void run() override;

private:
    // Builds the record of one path; null for an empty path.
    TrackPtr readTrack(const QString &path) const;

    std::atomic<bool> m_stop{false};
    QMutex m_lock; // the queue, both positions and writes of the deliver-now flag
    QSet<QString> m_queued;
    QStringList m_order;
    QString m_current;
    TrackList m_results;
    std::atomic<bool> m_deliverNow{false};
    const bool m_onlyCover;
    int m_next = 0;
    int m_resume = -1;
};

} // namespace dj::dbase
