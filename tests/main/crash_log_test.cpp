#include "main/crash_reporting.h"
#include "platform/crash_handler.h"
#include "platform/crash_reporter.h"
#include "platform/crash_reports.h"
#include "tests/main/crash_child.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dj::main {
namespace {

const char *const FolderVariable = "QUAVEX_CRASH_FOLDER";

int *volatile nowhere = nullptr;

// A real null write: the sanitizer build's null check would end the child
// before the crash handler sees the signal.
__attribute__((noinline, no_sanitize("null"))) void writeThroughNullPointer()
{
    *nowhere = 1;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(CrashLog, DISABLED_CrashingChild)
{
    ASSERT_TRUE(platform::installCrashHandler(qEnvironmentVariable(FolderVariable)));
    writeThroughNullPointer();
}

bool crashChildInto(const QString &folder)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(FolderVariable), folder);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CrashLog.DISABLED_CrashingChild"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::CrashExit;
}

TEST(CrashLog, TheNextStartMakesAReadableReportAndTheCrashLog)
{
    const test::TempHome home;
    const QString crashes = home.dataFolder() + QStringLiteral("/crashes");
    ASSERT_TRUE(crashChildInto(crashes));

    const auto reporter = createCrashReporter();
    const QStringList readable = prepareCrashReports(crashes, *reporter);
    ASSERT_EQ(readable.size(), 1);
    const QString report = readText(readable.first());
    EXPECT_TRUE(report.startsWith(QStringLiteral("SIGSEGV"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("writeThroughNullPointer"))) << report.toStdString();
    EXPECT_TRUE(QDir(crashes).entryList({QStringLiteral("*.crash")}, QDir::Files).isEmpty());

    const QString logPath = home.dataFolder() + QStringLiteral("/crash_log.txt");
    const QString log = readText(logPath);
    EXPECT_TRUE(log.startsWith(QStringLiteral("OS Version: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("CPU Type: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Working Set At Crash Time: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("There are ")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nOpenGL Versions Supported: ")));
    ASSERT_FALSE(reporter->additionalFiles().empty());
    EXPECT_EQ(QString::fromStdWString(reporter->additionalFiles().back()), logPath);
}

TEST(CrashLog, ATruncatedOrForeignReportIsSetAside)
{
    const QTemporaryDir crashes;
    writeFile(crashes.filePath(QStringLiteral("crash-1-2.crash")), "QUAVEX crash report 1\nsignal 11\nfra");
    writeFile(crashes.filePath(QStringLiteral("crash-3-4.crash")), QByteArray("\x7f" "ELF\x02\x01", 6));
    const auto reporter = createCrashReporter();
    EXPECT_TRUE(prepareCrashReports(crashes.path(), *reporter).isEmpty());
    EXPECT_TRUE(QDir(crashes.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(crashes.filePath(QStringLiteral("set-aside"))).entryList(QDir::Files),
              QStringList({QStringLiteral("crash-1-2.crash"), QStringLiteral("crash-3-4.crash")}));
    EXPECT_TRUE(reporter->additionalFiles().empty());
}

TEST(CrashLog, TheLogListsTheMappingsAndEveryProgramFileWithItsDigest)
{
    const QTemporaryDir data;
    const QTemporaryDir program;
    writeFile(data.filePath(QStringLiteral("keyboard/keys.xml")), "<keys/>");
    writeFile(data.filePath(QStringLiteral("keyboard/OTHER.XML")), "<keys/>");
    QDir(data.path()).mkpath(QStringLiteral("midi"));
    writeFile(program.filePath(QStringLiteral("quavex")), "abc");
    writeFile(program.filePath(QStringLiteral("plugins/one.so")), "");

    const QStringList files = writeCrashLog(data.path(), program.path(), nullptr);
    const QString logPath = data.filePath(QStringLiteral("crash_log.txt"));
    EXPECT_EQ(files, QStringList({data.filePath(QStringLiteral("config.xml")),
                                  data.filePath(QStringLiteral("keyboard/keys.xml")), logPath}));
    const QString log = readText(logPath);
    // Without a crash's memory counters the log begins with the OpenGL line.
    EXPECT_TRUE(log.startsWith(QStringLiteral("OpenGL Versions Supported: "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Keyboard Directory Empty")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nMidi Directory Empty\n\n\n")));
    EXPECT_TRUE(log.contains(program.filePath(QStringLiteral("quavex")) +
                             QStringLiteral("   MD5 HASH: 900150983cd24fb0d6963f7d28e17f72\n")));
    EXPECT_TRUE(log.contains(program.filePath(QStringLiteral("plugins/one.so")) +
                             QStringLiteral("   MD5 HASH: d41d8cd98f00b204e9800998ecf8427e\n")));
    EXPECT_FALSE(log.contains(program.filePath(QStringLiteral("plugins")) + QStringLiteral("   MD5")));
}

TEST(CrashLog, TheReportersCallbackActsOnlyWhileAReportIsPrepared)
{
    const test::TempHome home;
    const auto reporter = createCrashReporter();
    EXPECT_FALSE(reporter->callback()(1, nullptr, reporter.get()));
    EXPECT_TRUE(reporter->additionalFiles().empty());
    EXPECT_FALSE(QFile::exists(home.dataFolder() + QStringLiteral("/crash_log.txt")));
    EXPECT_FALSE(reporter->callback()(PreparingReportEvent, nullptr, reporter.get()));
    EXPECT_EQ(QString::fromStdWString(reporter->additionalFiles().front()),
              home.dataFolder() + QStringLiteral("/config.xml"));
    EXPECT_TRUE(QFile::exists(home.dataFolder() + QStringLiteral("/crash_log.txt")));
}

} // namespace dj::main
