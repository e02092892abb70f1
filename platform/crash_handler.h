#pragma once

#include <QString>

namespace dj::platform {

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT in every thread, each on
// an alternate stack of its own, and leaves a raw report ("*.crash") in the
// report folder before the signal ends the process with its default action.
// The report holds the signal, the fault address, the thread's name, the
// memory counters and the raw frames as module and file offset; the next
// start turns it into a readable one (crash_reports.h). Installed before any
// thread starts, so that every thread gets its alternate stack; until the
// report folder is set a crash writes nothing and only ends the process.
void installCrashHandler();

// Where the reports go from now on (made when missing); false when the folder
// cannot be made. Called from one thread.
bool setCrashReportFolder(const QString &folder);

// Both at once.
bool installCrashHandler(const QString &folder);

// The suffix of the raw reports the handler leaves.
inline QString rawCrashReportSuffix()
{
    return QStringLiteral(".crash");
}

} // namespace dj::platform
