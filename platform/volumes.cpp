#include "platform/volumes.h"

// Placeholder bodies: the mount table reading comes with its own change.
namespace dj::platform {

QList<Volume> mountedVolumes()
{
    return {Volume{QStringLiteral("/"), false, false}};
}

Volume volumeOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    return Volume{QStringLiteral("/"), false, false};
}

void setFakeVolumes(const QList<Volume> &) {}

void clearFakeVolumes() {}

} // namespace dj::platform
