#pragma once

#include "browser/track_images.h"

#include <QPointer>
#include <QSet>

namespace dj::dbase {

class VPlaylistDatabase;

// The track table's covers and previews from the library: its cover image
// cache, and its cover provider thread for what the cache lacks (the track's
// cover file or the picture in its tags). A track the provider found no cover
// for is not asked for again: its cell stays empty.
class LibraryTrackImages : public TrackImages
{
    Q_OBJECT
public:
    explicit LibraryTrackImages(VPlaylistDatabase *library, QObject *parent = nullptr);

    QImage cover(const QString &key, const QString &fallbackKey, QSize size) const override;
    bool hasCover(const QString &key, const QString &fallbackKey) const override;
    // Also true once the library found no cover for the path.
    bool isPending(const QString &path) const override;
    void setPending(const QString &path, bool pending) override;
    void requestCover(const TrackPtr &track, QSize size, const QVariant &data) override;
    QImage preview(const QString &path) const override;
    void clearPreviews() override;
    void requestPreview(const TrackPtr &track, const QVariant &data) override;

private:
    QPointer<VPlaylistDatabase> m_library;
    QSet<QString> m_pending;
};

} // namespace dj::dbase
