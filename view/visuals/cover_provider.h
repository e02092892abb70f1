#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariant>

namespace dj::view {

// Where the album-art views get covers: the library's cover cache, and the
// worker that looks for the covers the cache lacks and announces each answer
// with updateCoverForTrack. This base knows no track, so every view shows
// its placeholder; the program installs the library's provider at start-up.
class CoverProvider : public QObject
{
    Q_OBJECT
public:
    explicit CoverProvider(QObject *parent = nullptr);

    // True when the library holds the track at path.
    virtual bool holdsTrack(const QString &path) const;
    // The cached cover of a library track scaled to size; null when the
    // cache has none.
    virtual QImage cachedCover(const QString &path, QSize size) const;
    // Asks for the track's cover at size. The answer is updateCoverForTrack
    // with the size asked for, or with 0 x 0 when the track has no cover.
    virtual void requestCover(const QString &path, QSize size, const QVariant &context);

signals:
    void updateCoverForTrack(QString track, QSize size, QVariant context);
};

// The provider views built from now on ask; never null.
CoverProvider *coverProvider();

// Installs the provider views built from now on ask; nullptr goes back to
// the one that knows no track.
void setCoverProvider(CoverProvider *provider);

} // namespace dj::view
