#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include <optional>

namespace dj::platform {

// One frame of a crashed thread's stack: where it was in which file, and,
// once symbolised, the function and source line.
struct CrashFrame
{
    quint64 address = 0;
    quint64 offset = 0;
    QString module;
    QString function;
    QString source;
    int line = 0;
};

// A raw report the crash handler left, read back at the next start.
struct CrashReport
{
    int signal = 0;
    int code = 0;
    quint64 address = 0;
    qint64 time = 0;
    QString thread;
    quint64 pageSize = 0;
    // Pages: size, resident, shared, text, library, data, dirty.
    QVector<quint64> statm;
    // "/proc/self/status" and "/proc/meminfo" amounts in KiB, by key ("VmHWM", "MemTotal", ...).
    QMap<QString, quint64> kibibytes;
    QVector<CrashFrame> frames;
};

// The report in the file; nothing when it is truncated or not one of ours.
std::optional<CrashReport> readCrashReport(const QString &path);

// Names each frame's function and source line from the module's symbols and
// debugging information; frames whose module cannot be read stay unnamed.
void symbolise(CrashReport &report);

// The report as people read it: the signal, where and in which thread, the
// memory, then one line per frame.
QString readableCrashReport(const CrashReport &report);

} // namespace dj::platform

namespace dj::platform {

// What the crash log says of the machine.
struct MachineDescription
{
    // "/etc/os-release"'s PRETTY_NAME and VERSION_ID; empty when it cannot be read.
    QString systemName;
    QString systemVersion;
    QString kernel;
    // "/proc/cpuinfo"'s model name.
    QString processor;
    // 32 or 64 for x86, 0 for an architecture the log has no words for.
    int bits = 0;
    int logicalProcessors = 0;
};

MachineDescription describeMachine();

} // namespace dj::platform
