/*
 * Hands the track table its source of covers and previews: the installed object or, without one, a
 * base object whose lookups find nothing and whose requests do nothing.
 */
#include "browser/track_images.h"

namespace dj::dbase {
namespace {

TrackImages *installed = nullptr;

} // namespace

TrackImages::TrackImages(QObject *parent)
    : QObject(parent)
{
}

QImage TrackImages::cover(const QString &, const QString &, QSize) const
{
    return {};
}

bool TrackImages::hasCover(const QString &, const QString &) const
{
    return false;
}

bool TrackImages::isPending(const QString &) const
{
    return false;
}

void TrackImages::setPending(const QString &, bool)
{
}

void TrackImages::requestCover(const TrackPtr &, QSize, const QVariant &)
{
}

QImage TrackImages::preview(const QString &) const
{
    return {};
}

QSize TrackImages::previewSize() const
{
    return m_previewSize;
}

void TrackImages::setPreviewSize(QSize size)
{
    // Setting the same size again keeps the previews; a new size drops them, as they were made for
    // the old one.
    if (size == m_previewSize)
        return;
    m_previewSize = size;
    clearPreviews();
}

void TrackImages::clearPreviews()
{
}

void TrackImages::requestPreview(const TrackPtr &, const QVariant &)
{
}

TrackImages *trackImages()
{
    static TrackImages empty;
    return installed ? installed : &empty;
}

// The pointer is not owned: pass null before the object dies, and trackImages falls back to the
// empty one.
void setTrackImages(TrackImages *images)
{
    installed = images;
}

} // namespace dj::dbase
