/*
 * Answers cover and preview lookups from the shared image cache and passes requests for new
 * pictures on to the library, whose answers return as signals. A cover request marks its track's
 * path as pending, and the library's answer removes the mark before it is passed on. Preview
 * requests leave no such mark, so repeated ones all go through.
 */
#include "browser/library_track_images.h"

#include "dbase/cover_image_manager.h"
#include "dbase/vplaylist_database.h"

namespace dj::dbase {

LibraryTrackImages::LibraryTrackImages(VPlaylistDatabase *library, QObject *parent)
    : TrackImages(parent)
    , m_library(library)
{
    connect(library, &VPlaylistDatabase::updateCoverForTrack, this,
            [this](const QString &track, QSize resolution, const QVariant &data) {
                // Unmarked before the signal, so a receiver that asks isPending no longer meets
                // the mark.
                m_pending.remove(track);
                emit updateCoverForTrack(track, resolution, data);
            });
    connect(library, &VPlaylistDatabase::updatePreviewImageForTrack, this, &TrackImages::updatePreviewImageForTrack);
}

QImage LibraryTrackImages::cover(const QString &key, const QString &fallbackKey, QSize size) const
{
    return CoverImageManager::instance()->getImage(key, fallbackKey, size);
}

bool LibraryTrackImages::hasCover(const QString &key, const QString &fallbackKey) const
{
    return CoverImageManager::instance()->hasImage(key, fallbackKey);
}

bool LibraryTrackImages::isPending(const QString &path) const
{
    return m_pending.contains(path) || CoverImageManager::instance()->hasNoCover(path);
}

void LibraryTrackImages::setPending(const QString &path, bool pending)
{
    if (pending)
        m_pending.insert(path);
    else
        m_pending.remove(path);
}

void LibraryTrackImages::requestCover(const TrackPtr &track, QSize size, const QVariant &data)
{
    if (!m_library || !track)
        return;
    // Marked before the request goes out, so that even an immediate answer finds a mark to remove.
    setPending(track->absolutePath(), true);
    m_library->requestCover(track, size, data);
}

QImage LibraryTrackImages::preview(const QString &path) const
{
    return CoverImageManager::instance()->getCachedImage(path, CoverImageManager::PreviewCache);
}

void LibraryTrackImages::clearPreviews()
{
    CoverImageManager *cache = CoverImageManager::instance();
    // The cache is given the current preview size before the old pictures go.
    cache->setPreviewSize(previewSize());
    cache->clearPreviewCache();
}

void LibraryTrackImages::requestPreview(const TrackPtr &track, const QVariant &data)
{
    if (m_library && track)
        m_library->requestPreviewImage(track, data);
}

} // namespace dj::dbase
