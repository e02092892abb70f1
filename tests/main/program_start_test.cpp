#include "platform/current_user.h"
#include "tests/main/program_process.h"
#include "tests/support/jack_dummy_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const QStringList moduleFiles = {
    QStringLiteral("bass.dll"),    QStringLiteral("bass_fx.dll"), QStringLiteral("bassasio.dll"),
    QStringLiteral("bassenc.dll"), QStringLiteral("bassmix.dll"), QStringLiteral("basswasapi.dll"),
};

const QStringList startupSteps = {
    QStringLiteral("splash: Loading settings..."),        QStringLiteral("splash: Initializing audio engine..."),
    QStringLiteral("splash: Loading audio database..."),  QStringLiteral("splash: Loading UI..."),
    QStringLiteral("splash: Loading MIDI controllers..."), QStringLiteral("splash: Checking for updates..."),
};

const QStringList shutdownSteps = {
    QStringLiteral("shutdown: controller layouts"), QStringLiteral("shutdown: audio engine"),
    QStringLiteral("shutdown: main window"),        QStringLiteral("shutdown: controllers"),
    QStringLiteral("shutdown: track library"),      QStringLiteral("shutdown: settings"),
    QStringLiteral("shutdown: done"),
};

// The lines of `lines` that are in `wanted`, in their order of appearance.
QStringList linesAmong(const QStringList &lines, const QStringList &wanted)
{
    QStringList found;
    for (const QString &line : lines) {
        if (wanted.contains(line))
            found.append(line);
    }
    return found;
}

// The threads named on the program's last log line, besides the main thread
// and Qt's D-Bus connection thread, which lives until the process ends.
QStringList threadsLeft(const QStringList &lines)
{
    const QString prefix = QStringLiteral("threads left: ");
    for (const QString &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        QStringList names = line.mid(prefix.size()).split(QStringLiteral(", "));
        names.removeOne(QStringLiteral("quavex"));
#if defined(__SANITIZE_THREAD__)
        // The thread checker's own background thread carries the program's name too.
        names.removeOne(QStringLiteral("quavex"));
#endif
        names.removeAll(QStringLiteral("QDBusConnection"));
        return names;
    }
    return {QStringLiteral("no thread line")};
}

} // namespace

TEST(ProgramStart, ShowsTheStepsOpensTheWindowAndShutsDownInOrder)
{
    dj::test::TempHome home;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString copyFolder = temp.filePath(QStringLiteral("QUAVEX-%1/x64").arg(dj::platform::currentUserId()));
    ASSERT_TRUE(QDir().mkpath(copyFolder));
    // Stale files under the modules' names: the program must overwrite them
    // with the carried modules to load at all.
    for (const QString &name : moduleFiles)
        ASSERT_TRUE(dj::test::createFile(copyFolder + QLatin1Char('/') + name, "stale"));
    // Another user's copy folder under the shared name does not stand in the
    // way (only root can hand a folder to another user).
    const QString sharedFolder = temp.filePath(QStringLiteral("QUAVEX"));
    ASSERT_TRUE(QDir().mkpath(sharedFolder + QStringLiteral("/x64")));
    if (dj::platform::currentUserId() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(sharedFolder + QStringLiteral("/x64")).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(sharedFolder).constData(), 65534, 65534), 0);
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    // Not the first start: the tour would hold the window's close.
    ASSERT_TRUE(dj::test::markStartedBefore(home.dataFolder()));
    // No font folder beside the program: not an error.
    dj::test::ProgramProcess program(temp.path());
    program.start();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("main window shown"))) << program.errors().toStdString();
    // The waveform views hand over to OpenGL once the window is on the screen.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Waveform views draw with OpenGL")))
        << program.errors().toStdString();
    ASSERT_TRUE(dj::test::closeWindow(program.processId(), QStringLiteral("QUAVEX")));
    ASSERT_TRUE(program.waitForFinished());

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.errors().toStdString();
    // The window was composed with its OpenGL waveform views, not left black.
    EXPECT_FALSE(program.errors().contains(QStringLiteral("makeCurrent() failed"))) << program.errors().toStdString();
    const QStringList lines = program.startupLines();
    EXPECT_EQ(linesAmong(lines, startupSteps), startupSteps);
    EXPECT_EQ(linesAmong(lines, shutdownSteps), shutdownSteps);
    EXPECT_EQ(threadsLeft(lines), QStringList());
    // The settings written at exit, with this start counted.
    QFile config(home.dataFolder() + QStringLiteral("/config.xml"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_TRUE(config.readAll().contains("run-count")) << config.fileName().toStdString();
    EXPECT_EQ(QDir(copyFolder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    EXPECT_EQ(QDir(sharedFolder + QStringLiteral("/x64")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Where the system grants huge pages on request, the launcher starts the
// program with glibc's allocator asking for them, beside the caller's
// tunables; a caller who names the allocator's huge pages itself is left as it is.
TEST(ProgramStart, RunsWithTheAllocatorAskingForHugePages)
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!mode.open(QIODevice::ReadOnly) || !mode.readAll().contains("[madvise]"))
        GTEST_SKIP() << "huge pages are not granted on request here";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    struct Case {
        QByteArray caller;
        QByteArray marker;
        bool hugeHeap;
    };
    const Case cases[] = {
        {"glibc.malloc.tcache_count=7", "=glibc.malloc.tcache_count=7", true},
        {"glibc.malloc.hugetlb=0", QByteArray(), false},
    };
    dj::test::TempHome home;
    for (const Case &c : cases) {
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QByteArray before = qgetenv("GLIBC_TUNABLES");
        qputenv("GLIBC_TUNABLES", c.caller);
        dj::test::ProgramProcess program(temp.path());
        qputenv("GLIBC_TUNABLES", before);
        program.start();
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("main window shown"))) << program.errors().toStdString();
        // The caller's tunables as the launcher handed them on (glibc cuts the
        // tunables' own text apart where it reads it).
        QFile environment(QStringLiteral("/proc/%1/environ").arg(program.processId()));
        ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
        QByteArray marker;
        for (const QByteArray &entry : environment.readAll().split('\0')) {
            if (entry.startsWith("QUAVEX_CALLER_TUNABLES="))
                marker = entry.mid(int(qstrlen("QUAVEX_CALLER_TUNABLES=")));
        }
        EXPECT_EQ(marker, c.marker) << c.caller.constData();
        // The heap's mappings are marked for huge pages.
        QFile maps(QStringLiteral("/proc/%1/smaps").arg(program.processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        bool inHeap = false;
        bool hugeHeap = false;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            if (QRegularExpression(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ ")).match(QString::fromLatin1(line)).hasMatch())
                inHeap = line.endsWith("[heap]");
            else if (inHeap && line.startsWith("VmFlags:") && line.contains(" hg"))
                hugeHeap = true;
        }
        EXPECT_EQ(hugeHeap, c.hugeHeap) << c.caller.constData();
        EXPECT_TRUE(program.terminate());
    }
}
#endif

// A launcher without its program beside it says so and fails.
TEST(ProgramStart, TheLauncherWithoutItsProgramFailsWithAReason)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString launcher = temp.filePath(QStringLiteral("quavex"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUAVEX_PROGRAM), launcher));
    QProcess process;
    process.start(launcher, QStringList());
    ASSERT_TRUE(process.waitForFinished(dj::test::patienceMs()));
    EXPECT_EQ(process.exitCode(), 127);
    const QByteArray program = QFile::encodeName(temp.filePath(QStringLiteral("quavex-bin")));
    EXPECT_TRUE(process.readAllStandardError().contains("Cannot start " + program));
}

TEST(ProgramStart, ASecondStartHandsItsArgumentsToTheRunningProgramAndEnds)
{
    dj::test::TempHome home;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString file = home.path(QStringLiteral("mix.djz"));
    ASSERT_TRUE(dj::test::createFile(file));
    // Named relative to the second start's working folder, which the running
    // program does not share.
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("sets"))));
    ASSERT_TRUE(dj::test::createFile(home.path(QStringLiteral("sets/controller.djm"))));

    dj::test::ProgramProcess first(temp.path());
    first.start();
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("main window shown"))) << first.errors().toStdString();

    dj::test::ProgramProcess second(temp.path());
    second.start({file, QStringLiteral("controller.djm")}, home.path(QStringLiteral("sets")));
    ASSERT_TRUE(second.waitForFinished());
    EXPECT_EQ(second.exitCode(), 0);
    // Nothing of the program was built in the second process.
    EXPECT_EQ(second.startupLines(), QStringList());

    EXPECT_TRUE(first.waitForOutput(QStringLiteral("receivedMessageFromAnotherQuavexInstance " QUAVEX_PROGRAM "|")
                                    + file + QLatin1Char('|') + home.path(QStringLiteral("sets/controller.djm"))))
        << first.errors().toStdString();
    // A termination request ends the program like closing its window, in
    // the same order and with the settings written.
    ASSERT_TRUE(first.terminate());
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const QStringList lines = first.startupLines();
    EXPECT_EQ(linesAmong(lines, shutdownSteps), shutdownSteps);
    EXPECT_EQ(threadsLeft(lines), QStringList());
    EXPECT_TRUE(QFile::exists(home.dataFolder() + QStringLiteral("/config.xml")));
}

// One instance runs per user and runtime folder: a start with another home
// hands its arguments over too, and says to which instance, and that its own
// data folder is not the one in use.
TEST(ProgramStart, ASecondStartSaysWhichInstanceTookItsArguments)
{
    dj::test::TempHome home;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    dj::test::ProgramProcess first(temp.path());
    first.start();
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("main window shown"))) << first.errors().toStdString();

    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(otherHome.path()));
    dj::test::ProgramProcess second(temp.path());
    qputenv("HOME", ownHome);
    second.start();
    ASSERT_TRUE(second.waitForFinished());
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.errors().contains(QStringLiteral("the arguments went to process %1, data folder %2.")
                                             .arg(first.processId())
                                             .arg(home.dataFolder())))
        << second.errors().toStdString();
    EXPECT_TRUE(second.errors().contains(
        QStringLiteral("This start's data folder %1/Documents/QUAVEX is not in use").arg(otherHome.path())))
        << second.errors().toStdString();
    ASSERT_TRUE(first.terminate());
}

// PortAudio's JACK client, which exists while a JACK server runs, leaves
// with the program: no thread of it is left at the end.
TEST(ProgramStart, WithAJackServerRunningNoThreadIsLeftAtTheEnd)
{
    if (!dj::test::JackDummyServer::installed())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    dj::test::JackDummyServer server;
    ASSERT_TRUE(server.answers());
    dj::test::TempHome home;
    ASSERT_TRUE(dj::test::markStartedBefore(home.dataFolder()));
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    dj::test::ProgramProcess program(temp.path());
    program.start();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("main window shown"))) << program.errors().toStdString();
    ASSERT_TRUE(program.terminate());
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = program.startupLines();
    EXPECT_EQ(linesAmong(lines, shutdownSteps), shutdownSteps);
    EXPECT_EQ(threadsLeft(lines), QStringList());
}

TEST(ProgramStart, AnInstanceThatDiedDoesNotCountAsRunning)
{
    dj::test::TempHome home;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    dj::test::ProgramProcess crashed(temp.path());
    crashed.start();
    ASSERT_TRUE(crashed.waitForOutput(QStringLiteral("main window shown"))) << crashed.errors().toStdString();
    // Its socket and lock files stay behind.
    crashed.kill();

    dj::test::ProgramProcess next(temp.path());
    next.start();
    EXPECT_TRUE(next.waitForOutput(QStringLiteral("main window shown"))) << next.errors().toStdString();
    // An interrupt from a terminal ends it in order as well.
    ASSERT_TRUE(next.terminate(SIGINT));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(linesAmong(next.startupLines(), shutdownSteps), shutdownSteps);
}

TEST(ProgramStart, ShowsTheMessageAndExitsWithMinusOneWhenTheModulesCannotBeLoaded)
{
    dj::test::TempHome home;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A temporary "directory" that is a plain file, and a plain file where the
    // runtime folder's copy folder would go: no copy folder can be made.
    const QString notAFolder = temp.filePath(QStringLiteral("file"));
    ASSERT_TRUE(dj::test::createFile(notAFolder));
    ASSERT_TRUE(dj::test::createFile(home.path(QStringLiteral("run/QUAVEX"))));

    dj::test::ProgramProcess program(notAFolder);
    program.start();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("message: Some libraries could not be loaded. \nNot enough "
                                                     "space?\nNot enough permissions for Temp folder?\n\nExiting now")))
        << program.errors().toStdString();
    // Closing the box (here through a termination request) ends the process.
    ASSERT_TRUE(program.terminate());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 255);
    EXPECT_EQ(linesAmong(program.startupLines(), startupSteps), QStringList());
}
