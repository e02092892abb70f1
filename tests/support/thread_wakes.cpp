/*
 * Reads the names and sleep counts of this process's threads from /proc/self/task, so that a test
 * can find a thread and compare its count before and after.
 */
#include "tests/support/thread_wakes.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace dj::test {

long voluntarySwitches(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(thread));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // Matching from the start of the line keeps out "nonvoluntary_ctxt_switches:".
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(int(std::strlen("voluntary_ctxt_switches:"))).trimmed().toLong();
    }
    return -1;
}

std::vector<pid_t> threadsNamed(const QByteArray &prefix)
{
    std::vector<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A longer prefix is cut to 15 characters, as it could not match the shortened name
        // otherwise.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix.left(15)))
            found.push_back(pid_t(task.toInt()));
    }
    return found;
}

} // namespace dj::test
