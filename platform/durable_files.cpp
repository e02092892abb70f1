#include "platform/durable_files.h"

namespace dj::platform {

bool syncFileToDisk(const QString &)
{
    return false;
}

bool replaceFileAtomically(const QString &, const QString &)
{
    return false;
}

} // namespace dj::platform
