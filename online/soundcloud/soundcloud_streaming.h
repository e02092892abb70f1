#pragma once

#include "dbase/track_record.h"
#include "online/net/media_streaming_client.h"

#include <memory>

// The shared SoundCloud streaming client.
class SoundcloudStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    enum RequestType : qint32 {
        Media = 0,      // fetch the track's media for the channel
        Play = 1,       // the track sounds: report it and start the 30-second checkpoint clock
        Pause = 2,      // the track stopped sounding: report it and stop the clock
        Checkpoint = 3, // the clock's report while the track keeps sounding
    };
    Q_ENUM(RequestType)

    // Created on first use, in the GUI thread.
    static std::shared_ptr<SoundcloudStreaming> instance();

    // The media downloaded for the track `locator` into a deck's slot, while
    // media reuse is on; else empty. Any thread.
    QByteArray cachedMedia(const QString &locator) const;

public slots:
    void getMedia(QString id, int channel, SoundcloudStreaming::RequestType type);
    // Asks for the tracks related to the track `id`; setSCRelated answers.
    void getSCRelated(QString id);

signals:
    void setSCRelated(dj::dbase::TrackList related);

private:
    SoundcloudStreaming() = default;
};

Q_DECLARE_METATYPE(SoundcloudStreaming::RequestType)
