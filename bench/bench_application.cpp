/*
 * Sets up the one Qt application object the benchmarks share, and adds a per-thread processor
 * clock and a message sink.
 */
#include "bench_application.h"

#include "platform/time_zone.h"

#include <QApplication>
#include <QTemporaryDir>

#include <time.h>

namespace dj::bench {

void ensureBenchApplication(const QTemporaryDir &home)
{
    // Later calls return here, so the first caller's folder stays the home for the whole run.
    if (QCoreApplication::instance())
        return;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    // Offscreen unless the run names a platform (xcb under Xvfb for the OpenGL benchmarks).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    dj::platform::readTimeZoneOnce();
    static int argc = 1;
    static char name[] = "quavex_bench";
    static char *argv[] = {name, nullptr};
    // QApplication keeps references to argc and argv, so both are static to outlive this call.
    new QApplication(argc, argv);
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void quietMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace dj::bench
