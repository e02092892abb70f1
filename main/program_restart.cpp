/*
 * Launches the program again as a detached process when the exit code asks for it and a program
 * path is given.
 */
#include "main/program_restart.h"

#include "main/startup_log.h"

#include <QProcess>

namespace dj::main {

bool restartIfAsked(int exitCode, const QString &program, const QStringList &arguments)
{
    if (exitCode != restartCode || program.isEmpty())
        return false;
    qCDebug(startupLog) << "restarting";
    return QProcess::startDetached(program, arguments);
}

} // namespace dj::main
