#pragma once

#include "online/media_streaming_client.h"

#include <memory>

// The shared TIDAL streaming client.
class TidalStreaming : public MediaStreamingClient
{
    Q_OBJECT
public:
    // Created on first use, in the GUI thread.
    static std::shared_ptr<TidalStreaming> instance();

public slots:
    void getMedia(QString id, int channel);

private:
    TidalStreaming() = default;
};
