#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// A streaming service client that fetches a track's media for a deck and
// reports the download by the track's id.
class MediaStreamingClient : public QObject
{
    Q_OBJECT
public:
    // While enabled, media fetched before may be reused instead of fetched again.
    void enableMediaReuse() { m_mediaReuse = true; }
    void disableMediaReuse() { m_mediaReuse = false; }
    bool isMediaReuseEnabled() const { return m_mediaReuse; }

signals:
    void downloadFinished(QString id);
    void downloadProgress(QString id, float progress);
    void downloadFailed(QString id);

private:
    std::atomic<bool> m_mediaReuse{false};
};
