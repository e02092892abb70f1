/*
 * Answers cover questions from the playlist database and the cover image manager: each path is
 * first looked up as a library track, and without one there is no image and no request.
 */
#include "view/visuals/library_cover_provider.h"

#include "dbase/cover_image_manager.h"
#include "dbase/vplaylist_database.h"

namespace dj::view {

LibraryCoverProvider::LibraryCoverProvider(dbase::VPlaylistDatabase *library, QObject *parent)
    : CoverProvider(parent), m_library(library)
{
    // Signal to signal, so the database's answers leave as this provider's own, with track, size
    // and context unchanged.
    connect(library, &dbase::VPlaylistDatabase::updateCoverForTrack, this, &CoverProvider::updateCoverForTrack);
}

bool LibraryCoverProvider::holdsTrack(const QString &path) const
{
    return m_library && m_library->containsTrack(path);
}

QImage LibraryCoverProvider::cachedCover(const QString &path, QSize size) const
{
    const dbase::TrackPtr track = m_library ? m_library->getTrack(path) : dbase::TrackPtr();
    if (!track)
        return QImage();
    return CoverImageManager::instance()->getImage(track->coverImage(), path, size);
}

void LibraryCoverProvider::requestCover(const QString &path, QSize size, const QVariant &context)
{
    const dbase::TrackPtr track = m_library ? m_library->getTrack(path) : dbase::TrackPtr();
    // A track already known to have no cover starts no new search.
    if (track && !CoverImageManager::instance()->hasNoCover(path))
        m_library->requestCover(track, size, context);
}

} // namespace dj::view
