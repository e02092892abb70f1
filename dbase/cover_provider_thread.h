#pragma once

#include "dbase/library_worker_thread.h"
#include "dbase/queue_position.h"
#include "dbase/track_record.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSize>
#include <QVariant>

namespace dj {
class CoverImageManager;
}

namespace dj::dbase {

// One view's wish for a track's cover: its size, and the view's context,
// handed back with the answer. A null context asks for a picture that fits
// inside the size, any other for one that covers it.
struct CoverRequest
{
    QSize size;
    QVariant data;
};

// Finds album covers and makes waveform preview pictures for the views, in a
// thread of its own. A cover is looked for in the cover cache, in the file's
// tags, as a picture named after the album beside the file, in the covers
// folder, and last online (the cover address of a store track, or a cover
// field that holds an http or https address; an address that failed is not
// tried again). What is found goes into the cache, a cover file found for a
// track into its record, and each request is answered by updateCoverForTrack.
// The tracks asked for last are served first.
class CoverProviderThread : public LibraryWorkerThread
{
    Q_OBJECT
public:
    // The release image address of a store track ("BEATPORT" or
    // "BEATSOURCE", and the track's id); empty when unknown. The online
    // layer registers it at start-up; without one store covers are not fetched.
    using StoreCoverLookup = QString (*)(const QString &service, qint64 trackId);
    static void setStoreCoverLookup(StoreCoverLookup lookup);
    // Paints a waveform overview at a height, in the waveform display's
    // colours; registered by the views at start-up. Without one no preview
    // picture is made.
    using PreviewRenderer = QImage (*)(const QByteArray &waveform, int height);
    static void setPreviewRenderer(PreviewRenderer renderer);
    // Downloaded covers: the data folder's "Covers".
    static QString coversFolder();

    CoverProviderThread();
    ~CoverProviderThread() override;

    // Queues a cover request (or with preview, a preview picture request,
    // whose size is not used); startRun then serves it.
    void addRequest(const TrackPtr &track, QSize size, const QVariant &data, bool preview);

signals:
    // The track's cover is in the cache at this size, for the request with
    // this context; or, at 0 x 0 with the context QSize(0, 0), the track has none.
    void updateCoverForTrack(QString track, QSize resolution, QVariant data);
    void updatePreviewImageForTrack(QString track, QSize size, QVariant data);
    // The track's cover field now names the cover file found for it: the
    // record is to be saved.
    void coverImageFound(dj::dbase::TrackPtr track);

protected:
    void run() override;

private:
    struct Source
    {
        QImage image;
        QString key;
    };
    enum class Work
    {
        Cover,
        Preview,
        None,
    };

    // Takes the next job under the lock: the previews first, then covers,
    // each followed by one preview; None ends the run.
    Work takeWork(TrackPtr &track, QList<CoverRequest> &requests, QVariant &previewData);
    void Job_Process_Cover(const TrackPtr &track, QList<CoverRequest> requests);
    // The cover's unscaled picture from the cache, the files and the web.
    Source findSource(const TrackPtr &track);
    Source cachedSource(const QString &path, const QString &coverImage);
    Source sourceFromCoverField(const TrackPtr &track, const QString &coverImage, const QString &coverFile);
    // A picture named after the album beside the track, or the track's file
    // in the covers folder, or one downloaded for a store track; empty when none.
    QString findCoverFile(const TrackPtr &track, const QString &coverFile);
    QString downloadStoreCover(const QString &path, const TrackPtr &track, const QString &coverFile);
    // Downloads the address into the track's cover file; true when the file is there.
    bool download(const QString &address, const TrackPtr &track, const QString &coverFile);
    void takeCoverFile(const TrackPtr &track, const QString &file);
    void processPreview(const TrackPtr &track, const QVariant &data);

    CoverImageManager &m_cache;
    // Under m_lock.
    QHash<QString, QList<CoverRequest>> m_requests; // by absolute path
    QList<TrackPtr> m_coverQueue;
    QueuePosition m_position;
    QList<TrackPtr> m_previewQueue; // served last in, first out
    QMap<QString, QVariant> m_previewData;
    bool m_coverServed = false; // the last job of the run was a cover
    bool m_runServedCover = false;
    // The worker's alone: downloads that left no file, by cover file and by address.
    QSet<QString> m_failedDownloads;
    QSet<QString> m_failedAddresses;
};

} // namespace dj::dbase
