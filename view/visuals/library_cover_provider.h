#pragma once

#include "view/visuals/cover_provider.h"

#include <QPointer>

namespace dj::dbase {
class VPlaylistDatabase;
}

namespace dj::view {

// The album-art views' covers from the library: its tracks, its cover cache,
// and its cover provider thread for the covers the cache lacks. A track
// marked as having no cover is not asked for again.
class LibraryCoverProvider : public CoverProvider
{
    Q_OBJECT
public:
    explicit LibraryCoverProvider(dbase::VPlaylistDatabase *library, QObject *parent = nullptr);

    bool holdsTrack(const QString &path) const override;
    QImage cachedCover(const QString &path, QSize size) const override;
    void requestCover(const QString &path, QSize size, const QVariant &context) override;

private:
    QPointer<dbase::VPlaylistDatabase> m_library;
};

} // namespace dj::view
