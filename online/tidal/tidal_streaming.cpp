#include "online/tidal/tidal_streaming.h"

std::shared_ptr<TidalStreaming> TidalStreaming::instance()
{
    static const std::shared_ptr<TidalStreaming> client(new TidalStreaming());
    return client;
}

void TidalStreaming::getMedia(QString, int)
{
}

QByteArray TidalStreaming::cachedMedia(const QString &locator) const
{
    return slotMedia(locator);
}
