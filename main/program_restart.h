#pragma once

#include <QString>
#include <QStringList>

namespace dj::main {

// The event-loop exit code that asks for a restart.
constexpr int restartCode = 221133;

// With the restart code, starts the program file again as a detached process
// with the given arguments; true when a process was started.
bool restartIfAsked(int exitCode, const QString &program, const QStringList &arguments);

} // namespace dj::main
