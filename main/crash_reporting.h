#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace dj::platform {
class MiniDmpSender;
struct CrashReport;
} // namespace dj::platform

namespace dj::main {

// The reporter's event while it prepares a report: the callback then writes
// crash_log.txt. Its first value is the crash's report (or null), its second
// the reporter, which is handed the files to go with the report.
constexpr unsigned int PreparingReportEvent = 80;

// Creates the process's crash reporter and configures it; the program keeps
// it until everything else has gone, so that a crash in teardown is reported.
std::unique_ptr<platform::MiniDmpSender> createCrashReporter();

// The data folder's "crashes" folder, where the handler leaves its reports.
QString crashReportFolder();

// Has the crash handler (installed first thing at start) leave its reports in
// the data folder's "crashes" folder, and prepares what the last crashes left
// (see prepareCrashReports).
void catchCrashes(platform::MiniDmpSender &reporter);

// Turns each raw report in the folder into a readable one beside it (same
// name, ".txt"), has the reporter prepare it (crash_log.txt) and removes the
// raw report; one that is truncated or foreign is moved to "set-aside" with a
// log line. Returns the readable reports.
QStringList prepareCrashReports(const QString &folder, platform::MiniDmpSender &reporter);

// Writes crash_log.txt into the data folder: the machine, the memory at the
// crash (when a report is given), the OpenGL support, the mapping folders and
// the MD5 digest of every file below the program folder. Returns the files
// to go with the report: config.xml, the keyboard and controller mappings and
// the log itself.
QStringList writeCrashLog(const QString &dataFolder, const QString &programFolder,
                          const platform::CrashReport *report);

// The files that go with a crash report, as the reporter is given them:
// config.xml, the keyboard and controller mappings and, when written, the log.
QStringList crashAttachments(const QString &dataFolder);

// The file's MD5 digest in lower-case hexadecimal; a null text when it cannot be opened.
QString fileMd5(const QString &path);

} // namespace dj::main
