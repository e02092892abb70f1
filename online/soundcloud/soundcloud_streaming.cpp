#include "online/soundcloud/soundcloud_streaming.h"

std::shared_ptr<SoundcloudStreaming> SoundcloudStreaming::instance()
{
    static const std::shared_ptr<SoundcloudStreaming> client = [] {
        qRegisterMetaType<SoundcloudStreaming::RequestType>("SoundcloudStreaming::RequestType");
        return std::shared_ptr<SoundcloudStreaming>(new SoundcloudStreaming());
    }();
    return client;
}

void SoundcloudStreaming::getMedia(QString, int, SoundcloudStreaming::RequestType)
{
}

void SoundcloudStreaming::getSCRelated(QString)
{
}

QByteArray SoundcloudStreaming::cachedMedia(const QString &locator) const
{
    return isMediaReuseEnabled() ? slotMedia(locator) : QByteArray();
}
