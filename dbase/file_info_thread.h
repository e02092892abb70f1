#pragma once

#include "dbase/library_worker_thread.h"
#include "dbase/queue_position.h"
#include "dbase/track_record.h"

#include <QSet>
#include <QStringList>

namespace dj::dbase {

// Reads the tags and stored analysis of track files in the background and
// hands back fresh track records in batches (of 11, or at once when a request
// asks for it). One queue of paths: new requests go to the front, and a path
// asked for again while queued is read next.
class FileInfoThread : public LibraryWorkerThread
{
    Q_OBJECT
public:
    // Reads one file's tags into the media record (the tag manager's reader,
    // registered by the application at start-up); without one no tags are read.
    using TagReader = bool (*)(const QString &path, AudioMediaInfo &info, bool coverOnly);
    static void setTagReader(TagReader reader);
    // The registered reader; null when none is.
    static TagReader tagReader();

    FileInfoThread(const QStringList &paths, bool onlyCover);
    ~FileInfoThread() override;

    // Queues the paths; startRun then reads them.
    void addTracks(const QStringList &paths, bool deliverNow);

signals:
    void updateTracks(dj::dbase::TrackList tracks, bool bOnlyCover);
    void updateReadTagsNumber(int remaining);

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

    // Under m_lock: the queue, its reading position and the deliver-now flag.
    QSet<QString> m_queued;
    QStringList m_order;
    TrackList m_results; // the worker's alone
    bool m_deliverNow = false;
    const bool m_onlyCover;
    QueuePosition m_position;
};

// Writes the texts and measures of a file's tags into the record: artist,
// the title given, album, genre, year, comment, track number, composer,
// album artist, tempo, length, bit rate, rating, sample rate, danceability.
void writeMediaTexts(TrackRecord &track, const AudioMediaInfo &info, const QString &title);

} // namespace dj::dbase
