#include "platform/durable_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace dj::platform {

namespace {

// Opens read-only and fsyncs; folders take O_DIRECTORY.
bool syncPath(const QString &path, int extraFlags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | extraFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int result = -1;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

} // namespace

bool syncFileToDisk(const QString &path)
{
    return syncPath(path, 0);
}

bool replaceFileAtomically(const QString &source, const QString &target)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // The rename has happened; a folder that cannot be flushed only loses its durability, not the file.
    syncPath(QFileInfo(target).absolutePath(), O_DIRECTORY);
    return true;
}

} // namespace dj::platform
