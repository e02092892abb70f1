/*
 * Reads thread names from /proc/self/task and sets the caller's through prctl.
 */
#include "platform/thread_names.h"

#include <sys/prctl.h>

#include <QDir>
#include <QFile>

namespace dj::platform {

QStringList runningThreadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        // A thread that ended since the listing has no comm file to open and is left out.
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

void nameCurrentThread(const char *name)
{
    prctl(PR_SET_NAME, name);
}

} // namespace dj::platform
