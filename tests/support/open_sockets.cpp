/*
 * Counts the entries of the process's descriptor directory whose link text begins with "socket:",
 * which is how Linux names a socket there.
 */
#include "tests/support/open_sockets.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <unistd.h>

namespace dj::test {

int openSockets()
{
    int sockets = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Links to sockets have no file behind them, and QDir lists such broken links only with the
    // System filter.
    for (const QString &name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        const QByteArray path = fds.filePath(name).toLocal8Bit();
        // readlink adds no terminator, so the returned size marks the end of the text.
        const ssize_t size = readlink(path.constData(), target, sizeof target - 1);
        if (size > 0 && QByteArray(target, int(size)).startsWith("socket:"))
            ++sockets;
    }
    return sockets;
}

} // namespace dj::test
