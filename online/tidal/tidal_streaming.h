#pragma once

#include "online/net/media_streaming_client.h"

#include <memory>

// The shared TIDAL streaming client.
class TidalStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    // Created on first use, in the GUI thread.
    static std::shared_ptr<TidalStreaming> instance();

    // The media downloaded for the track `locator` into a deck's slot, else
    // empty. Any thread.
    QByteArray cachedMedia(const QString &locator) const;

signals:
    // The access token was refused as expired: a renewal with this refresh
    // token is due.
    void sendRequestForToken(QString token);

public slots:
    void getMedia(QString id, int channel);

private:
    TidalStreaming() = default;
};
