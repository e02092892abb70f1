/*
 * Turns the raw reports of earlier crashes into readable text and gathers the files that go with
 * them. catchCrashes() points the handler at the crashes folder and calls prepareCrashReports(),
 * which parses, symbolises and writes out each report, then calls the reporter's callback while
 * the parsed report is still in memory. That callback, set by createCrashReporter(), is
 * crashCallback(): it has writeCrashLog() describe the machine and the program's files and hands
 * the resulting list to the reporter. A raw report that parses is removed only after its text is
 * written, so a failed write can be tried again.
 */
#include "main/crash_reporting.h"

#include "common/app_folders.h"
#include "common/text_utils.h"
#include "main/version.h"
#include "platform/crash_handler.h"
#include "platform/crash_reporter.h"
#include "platform/crash_reports.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTextStream>

namespace dj::main {

namespace {

// The casts rely on prepareCrashReports() passing exactly a CrashReport and a MiniDmpSender behind
// the void pointers. A null report is allowed: the log then lacks its machine part.
bool crashCallback(unsigned int code, void *first, void *second)
{
    if (code != PreparingReportEvent || !second)
        return false;
    const QStringList files = writeCrashLog(common::getAppDataPath(), QCoreApplication::applicationDirPath(),
                                            static_cast<const platform::CrashReport *>(first));
    auto *reporter = static_cast<platform::MiniDmpSender *>(second);
    // The wide string is a temporary, so the pointer is good only until the call returns.
    for (const QString &file : files)
        reporter->sendAdditionalFile(file.toStdWString().c_str());
    return false;
}

// Each text ends the "OS Version" line that machineAndMemory() begins, hence the line breaks.
QString architectureText(int bits, int processors)
{
    switch (bits) {
    case 32:
        return QStringLiteral(" 32 bit %1 core(s)\n").arg(processors);
    case 64:
        return QStringLiteral(" 64 bit with %1 cores(s)\n").arg(processors);
    default:
        return QStringLiteral("Processor Architecture Unknown\n");
    }
}

// The machine and the memory at the crash; empty without the process's
// counters or the system's name.
QString machineAndMemory(const platform::CrashReport *report)
{
    const platform::MachineDescription machine = platform::describeMachine();
    // Two counters are required because the second is read below.
    if (!report || report->statm.size() < 2 || machine.systemName.isEmpty())
        return QString();
    QString text = QStringLiteral("OS Version: %1 v%2 %3 ").arg(machine.systemName, machine.systemVersion, machine.kernel);
    text += QStringLiteral("CPU Type: %1 ").arg(machine.processor);
    text += architectureText(machine.bits, machine.logicalProcessors);
    // A key the report lacks counts as 0.
    const auto kib = [report](const char *key) { return report->kibibytes.value(QString::fromLatin1(key)); };
    // The second statm counter is resident memory in pages: 25600 pages of 4096 bytes give
    // 104857600 bytes. VmHWM is in KiB, hence the factor 1024.
    text += QStringLiteral("Working Set At Crash Time: %1 bytes\nPeak Working Set Lifetime: %2 bytes\n")
                .arg(report->statm.at(1) * report->pageSize)
                .arg(kib("VmHWM") * 1024);
    const quint64 total = kib("MemTotal");
    const quint64 available = kib("MemAvailable");
    const quint64 commitLimit = kib("CommitLimit");
    const quint64 committed = kib("Committed_AS");
    // With 16000000 KB in total and 4000000 available this gives 75. A missing total gives 0
    // instead of a division by zero.
    text += QStringLiteral("There is  %1 percent of memory in use.\n").arg(total ? (total - available) * 100 / total : 0);
    text += QStringLiteral("There are %1 total KB of physical memory.\n").arg(total);
    text += QStringLiteral("There are %1 free  KB of physical memory.\n").arg(available);
    text += QStringLiteral("There are %1 total KB of paging file.\n").arg(kib("SwapTotal"));
    text += QStringLiteral("There are %1 free  KB of paging file.\n").arg(kib("SwapFree"));
    // What the system lets processes commit, and what is left of it.
    text += QStringLiteral("There are %1 total KB of virtual memory.\n").arg(commitLimit);
    // Linux can commit more than the limit; the unsigned difference would then wrap to a huge
    // number, so 0 is written.
    text += QStringLiteral("There are %1 free  KB of virtual memory.\n").arg(commitLimit > committed ? commitLimit - committed : 0);
    return text;
}

// The OpenGL version a context of the default format gets here.
QString openGLLine()
{
    QString text = QStringLiteral("OpenGL Versions Supported: ");
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!QCoreApplication::instance() || !context.create() || !context.makeCurrent(&surface))
        return text + QStringLiteral("unknown(0)\n");
    // Once created, the context tells the format it really got, not the one asked for.
    const QSurfaceFormat format = context.format();
    // Major and minor in one number: 4.6 becomes 46, 3.3 becomes 33.
    const int version = format.majorVersion() * 10 + format.minorVersion();
    context.doneCurrent();
    // Must come before the desktop steps: ES 3.2 gives 32 and would pass there for desktop 3.0.
    if (format.renderableType() == QSurfaceFormat::OpenGLES)
        return text + (version >= 20 ? QStringLiteral("2.0 ES or higher\n") : QStringLiteral("unknown(0)\n"));
    // The limits fall from step to step, so the first match is the highest: 33 fails 40 and stops
    // at 30, while 14 passes none and ends as unknown.
    if (version >= 40)
        return text + QStringLiteral("4.0 or higher\n");
    if (version >= 30)
        return text + QStringLiteral("3.0 or higher\n");
    if (version >= 21)
        return text + QStringLiteral("2.1 or higher\n");
    if (version >= 20)
        return text + QStringLiteral("2.0 or higher\n");
    if (version >= 15)
        return text + QStringLiteral("1.5 or higher\n");
    return text + QStringLiteral("unknown(0)\n");
}

// The folder's mapping files (names ending in ".xml"; the case counts).
QStringList mappingFiles(const QString &folder)
{
    const QDir dir(folder);
    QStringList files;
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Unsorted)) {
        // Tested here because entryList()'s name filters ignore case by default; "pad.XML" is left
        // out.
        if (entry.endsWith(QLatin1String(".xml")))
            files.append(common::normalizePath(dir.filePath(entry)));
    }
    return files;
}

bool isEmptyFolder(const QString &folder)
{
    // A hidden file is enough to make the folder count as not empty; a missing folder counts as
    // empty.
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString crashLogPath(const QString &dataFolder)
{
    // Lies beside the crashes folder, not in it, so unansweredCrashReports() does not take the log
    // for a report.
    return dataFolder + QStringLiteral("/crash_log.txt");
}

} // namespace

std::unique_ptr<platform::MiniDmpSender> createCrashReporter()
{
    const std::wstring version = (versionText() + QStringLiteral(" 64bit PC")).toStdWString();
    auto reporter = std::make_unique<platform::MiniDmpSender>(QStringLiteral("QUAVEX_PC_MAC"),
                                                              QStringLiteral("QUAVEX"), version, nullptr, 0x2010);
    reporter->setGuardByteBufferSize(0x1400000);
    reporter->setDefaultUserName(std::wstring());
    reporter->setDefaultUserEmail(std::wstring());
    reporter->setDefaultUserDescription(L"This is the default user crash description.");
    // Without this callback prepareCrashReports() would still write the readable reports, but no
    // crash_log.txt.
    reporter->setCallback(&crashCallback);
    return reporter;
}

QString crashReportFolder()
{
    // The handler, the preparation and the question at start all take the folder from here, so
    // they agree on it.
    return common::getAppDataPath() + QStringLiteral("/crashes");
}

void catchCrashes(platform::MiniDmpSender &reporter)
{
    const QString folder = crashReportFolder();
    // A failure is only logged and does not stop the start.
    if (!platform::setCrashReportFolder(folder))
        qWarning() << "Crashes are not reported: cannot create" << folder;
    prepareCrashReports(folder, reporter);
}

QStringList prepareCrashReports(const QString &folder, platform::MiniDmpSender &reporter)
{
    QDir dir(folder);
    QStringList readable;
    // The names are listed once, before the loop adds, moves or removes files. Unfinished
    // ".partial" files are tried too, and set aside if they do not parse.
    const QStringList raw = dir.entryList({QStringLiteral("*") + platform::rawCrashReportSuffix(), QStringLiteral("*.partial")},
                                          QDir::Files, QDir::Name);
    for (const QString &name : raw) {
        const QString path = dir.filePath(name);
        auto report = platform::readCrashReport(path);
        if (!report) {
            // Moved out of the folder, a bad file is not read and refused again at each start.
            dir.mkpath(QStringLiteral("set-aside"));
            const QString aside = dir.filePath(QStringLiteral("set-aside/") + name);
            // QFile::rename() does not overwrite, so an earlier file of that name has to go first.
            QFile::remove(aside);
            QFile::rename(path, aside);
            qWarning() << "Crash report set aside: truncated or not a crash report:" << path;
            continue;
        }
        // Works on the report in place, so it must precede the text made from it.
        platform::symbolise(*report);
        // Only the last suffix is replaced: "a.b.partial" becomes "a.b.txt".
        QFile text(dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt")));
        // write() may only fill the buffer, so a full disk can show first at flush(). On failure
        // the raw report stays.
        if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            text.write(platform::readableCrashReport(*report).toUtf8()) < 0 || !text.flush()) {
            qWarning() << "Crash report not written:" << text.fileName() << text.errorString();
            continue;
        }
        text.close();
        if (reporter.callback())
            reporter.callback()(PreparingReportEvent, &*report, &reporter);
        // Comes last, so that if the program ends during the steps above, the raw report is still
        // there.
        QFile::remove(path);
        readable.append(text.fileName());
    }
    return readable;
}

QStringList writeCrashLog(const QString &dataFolder, const QString &programFolder,
                          const platform::CrashReport *report)
{
    QFile file(crashLogPath(dataFolder));
    // The log is started afresh for each report, so after several it describes the last. If it
    // cannot be opened, the other files are still returned.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return crashAttachments(dataFolder);
    QTextStream log(&file);
    // Set before the first output, so that paths with non-ASCII letters do not depend on the
    // system's locale.
    log.setCodec("UTF-8");
    log << machineAndMemory(report) << openGLLine();
    if (isEmptyFolder(dataFolder + QStringLiteral("/keyboard")))
        log << "Keyboard Directory Empty \n";
    if (isEmptyFolder(dataFolder + QStringLiteral("/midi")))
        log << "Midi Directory Empty\n";
    log << "\n\n";
    // Enters subfolders but does not follow links to folders.
    QDirIterator walk(programFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // A file that cannot be opened keeps its line, with an empty digest.
        log << path << "   MD5 HASH: " << fileMd5(path) << '\n';
    }
    // Empties the stream's own buffer into the file, so the log is complete before its path is
    // handed on.
    log.flush();
    file.close();
    return crashAttachments(dataFolder);
}

QStringList crashAttachments(const QString &dataFolder)
{
    // Listed even if it does not exist; postCrashReports() skips what it cannot read and knows
    // this file by its exact name when it takes the secrets out.
    QStringList files{common::normalizePath(dataFolder + QStringLiteral("/config.xml"))};
    files += mappingFiles(dataFolder + QStringLiteral("/keyboard"));
    files += mappingFiles(dataFolder + QStringLiteral("/midi"));
    if (QFileInfo::exists(crashLogPath(dataFolder)))
        files.append(crashLogPath(dataFolder));
    return files;
}

QString fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads in blocks so that a large file is never held whole: 200000 bytes take three full
    // blocks and one of 3392. An empty file still gets a digest, unlike one that cannot be opened.
    while (!file.atEnd()) {
        const QByteArray block = file.read(65536);
        // A failed read returns nothing without reaching the end; without this the loop would not
        // finish.
        if (block.isEmpty())
            break;
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace dj::main
