#pragma once

#include "dbase/track_record.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>

namespace dj::dbase {

// Where the track table gets covers and previews: the library's image caches,
// and the worker that makes what they lack and announces each result with a
// signal. The table only reads the caches and asks; it never loads an image
// itself. This base holds no image and makes none (every such cell stays
// empty); the program installs the library's at start-up.
class TrackImages : public QObject
{
    Q_OBJECT
public:
    explicit TrackImages(QObject *parent = nullptr);

    // The cached cover of the key at the size, else that of the fallback key;
    // null when neither is cached.
    virtual QImage cover(const QString &key, const QString &fallbackKey, QSize size) const;
    virtual bool hasCover(const QString &key, const QString &fallbackKey) const;
    // A cover job of the path is under way.
    virtual bool isPending(const QString &path) const;
    virtual void setPending(const QString &path, bool pending);
    // Asks for the cover; the answer is updateCoverForTrack with the data.
    virtual void requestCover(const TrackPtr &track, QSize size, const QVariant &data);
    // The cached preview of the path, null when none.
    virtual QImage preview(const QString &path) const;
    QSize previewSize() const;
    // A new size empties the preview cache.
    void setPreviewSize(QSize size);
    virtual void clearPreviews();
    // Asks for the preview at the preview size; the answer is
    // updatePreviewImageForTrack with the data.
    virtual void requestPreview(const TrackPtr &track, const QVariant &data);

signals:
    void updateCoverForTrack(QString track, QSize resolution, QVariant data);
    void updatePreviewImageForTrack(QString track, QSize resolution, QVariant data);

private:
    QSize m_previewSize{100, 20};
};

// The source track tables made from now on use; never null.
TrackImages *trackImages();
// Installs it (the caller keeps it alive); nullptr goes back to the empty one.
void setTrackImages(TrackImages *images);

} // namespace dj::dbase
