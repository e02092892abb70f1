#pragma once

#include "online/net/media_streaming_client.h"

#include <memory>

// The shared SoundCloud streaming client.
class SoundcloudStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    enum RequestType : qint32 {
        RequestMedia = 0,
        StartPlayTimer = 1, // starts the 30-second play timer of the channel
        StopPlayTimer = 2,
    };
    Q_ENUM(RequestType)

    // Created on first use, in the GUI thread.
    static std::shared_ptr<SoundcloudStreaming> instance();

    // The media downloaded for the track `locator` into a deck's slot, while
    // media reuse is on; else empty. Any thread.
    QByteArray cachedMedia(const QString &locator) const;

public slots:
    void getMedia(QString id, int channel, SoundcloudStreaming::RequestType type);

private:
    SoundcloudStreaming() = default;
};

Q_DECLARE_METATYPE(SoundcloudStreaming::RequestType)
