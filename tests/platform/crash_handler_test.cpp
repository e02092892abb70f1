/*
 * Crashes real child processes and examines what the crash handler leaves behind. The parent
 * starts this same program with one disabled test selected and passes the kind of crash and the
 * report folder in environment variables. The child installs the handler and faults; the parent
 * then compares the ending signal, the files in the folder and the parsed report with what the
 * case expects. Further tests cover crashes where no report can be written, threads that end
 * without a crash, and damaged report files.
 */
#include "platform/crash_handler.h"
#include "platform/crash_reports.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

namespace dj::platform {
namespace {

// The child is a separate process, so its instructions travel through the environment; the names
// must be the same on both sides.
const char *const KindVariable = "QUAVEX_CRASH_KIND";
const char *const FolderVariable = "QUAVEX_CRASH_FOLDER";
const char *const FullDiskVariable = "QUAVEX_CRASH_FULL_DISK";

// These are volatile so that the compiler cannot work out the division or the null write in
// advance and remove or replace the fault.
volatile int zero = 0;
volatile int seven = 7;
int *volatile nowhere = nullptr;

// The deliberate faults below are real ones: the sanitizer build's checks
// for them would end the child before the crash handler sees the signal.
__attribute__((noinline, no_sanitize("null"))) void crashByNullWrite()
{
    *nowhere = 1;
}

// Kept out of line so that the function has a frame of its own, since the report is searched for
// its name.
__attribute__((noinline)) void crashByAbort()
{
    std::abort();
}

__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) void crashByDivisionByZero()
{
    zero = seven / zero;
    // Where the processor does not trap integer division by zero; the barrier
    // keeps the call from becoming a jump that would take this frame away.
    std::raise(SIGFPE);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int crashByStackOverflow(int depth)
{
    // The page takes at least 4096 bytes of stack per call, so a stack of 8 MiB, for instance, is
    // gone within 2048 calls. Being volatile, it cannot be optimised away.
    volatile char page[4096];
    page[0] = char(depth);
    // Gives the recursion a formal end; the stack runs out long before this depth.
    if (depth == INT_MAX)
        return 0;
    // Adding page[0] after the call keeps it from being a tail call, which could be turned into a
    // loop that never uses up the stack.
    return crashByStackOverflow(depth + 1) + page[0];
}

// A thread the handler did not see start, as Qt's and the libraries' threads.
void crashOnWorkerThread(void (*crash)())
{
    std::thread worker([crash] {
        pthread_setname_np(pthread_self(), "crash-worker");
        crash();
    });
    worker.join();
}

// Sets the flag when the thread's stack is unwound past it.
struct UnwindMark
{
    bool *unwound;
    ~UnwindMark() { *unwound = true; }
};

// Ends its thread as JACK's client threads do, by pthread_exit.
void *endByPthreadExit(void *unwound)
{
    const UnwindMark mark{static_cast<bool *>(unwound)};
    // The argument doubles as the thread's result, so the joining side can check that the exit
    // value came through as well as the unwinding.
    pthread_exit(unwound);
}

// Waits until its thread is cancelled.
void *waitForCancellation(void *unwound)
{
    const UnwindMark mark{static_cast<bool *>(unwound)};
    // pause is a cancellation point, so a deferred cancel takes effect here, when the mark above
    // is already in place to record the unwinding.
    for (;;)
        pause();
}

// One way to crash and what its report must show. The kind selects the branch in the child, the
// function is text that must occur in a frame, and a null thread means the thread name is not
// checked.
struct CrashCase
{
    const char *kind;
    int signal;
    const char *function;
    const char *thread;
};

const CrashCase crashCases[] = {
    {"null-write", SIGSEGV, "crashByNullWrite", nullptr},
    {"abort", SIGABRT, "crashByAbort", nullptr},
    {"divide-by-zero", SIGFPE, "crashByDivisionByZero", nullptr},
    {"worker-thread", SIGSEGV, "crashByNullWrite", "crash-worker"},
    {"stack-overflow", SIGSEGV, "crashByStackOverflow", nullptr},
    {"worker-stack-overflow", SIGSEGV, "crashByStackOverflow", "crash-worker"},
    {"thread-started-before-the-folder", SIGSEGV, "crashByStackOverflow", "early-worker"},
};

// Runs this test program as a child that installs the handler and crashes the given way.
QProcess::ExitStatus crashChild(const QString &folder, const QString &kind, bool fullDisk, int *signal)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(KindVariable), kind);
    environment.insert(QString::fromLatin1(FolderVariable), folder);
    if (fullDisk)
        environment.insert(QString::fromLatin1(FullDiskVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Lets the child's standard error appear with the parent's, so messages from a failing child
    // are not lost.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The filter picks the child test alone, and the second flag is needed because its DISABLED_
    // prefix would otherwise skip it.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CrashHandler.DISABLED_Child"),
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    // Waits without a time limit. After a crash exit on Unix, QProcess gives the signal number as
    // the exit code, so the caller reads the output value as a signal or as an ordinary exit code
    // depending on the returned status.
    child.waitForFinished(-1);
    *signal = child.exitCode();
    return child.exitStatus();
}

QStringList reportsIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

// The child's side of the tests. The DISABLED_ prefix keeps it out of ordinary runs, where its
// crashes would take the whole test program down.
TEST(CrashHandler, DISABLED_Child)
{
    const QString kind = qEnvironmentVariable(KindVariable);
    // The handler is installed without a folder, so the crash finds nowhere to put a report.
    if (kind == QLatin1String("before-the-folder")) {
        installCrashHandler();
        crashByNullWrite();
    }
    if (kind == QLatin1String("thread-started-before-the-folder")) {
        // As the threads Qt starts while the application is built, before the data folder is known.
        installCrashHandler();
        // Holds the worker back until the folder is set: the thread then starts before the folder
        // is known but overflows its stack after, and a report is expected all the same.
        std::promise<void> folderSet;
        std::thread worker([known = folderSet.get_future()]() mutable {
            pthread_setname_np(pthread_self(), "early-worker");
            known.wait();
            crashByStackOverflow(0);
        });
        ASSERT_TRUE(setCrashReportFolder(qEnvironmentVariable(FolderVariable)));
        folderSet.set_value();
        worker.join();
    }
    ASSERT_TRUE(installCrashHandler(qEnvironmentVariable(FolderVariable)));
    if (qEnvironmentVariableIsSet(FullDiskVariable)) {
        // Every write into a file fails, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // A file size limit of zero makes writes to files fail while files can still be created,
        // so an empty report left behind would be noticed by the parent. SIGXFSZ is ignored first
        // because its default action would end the process with the wrong signal.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    if (kind == QLatin1String("null-write"))
        crashByNullWrite();
    else if (kind == QLatin1String("abort"))
        crashByAbort();
    else if (kind == QLatin1String("divide-by-zero"))
        crashByDivisionByZero();
    else if (kind == QLatin1String("worker-thread"))
        crashOnWorkerThread(&crashByNullWrite);
    else if (kind == QLatin1String("stack-overflow"))
        crashByStackOverflow(0);
    else if (kind == QLatin1String("worker-stack-overflow"))
        crashOnWorkerThread([] { crashByStackOverflow(0); });
    else if (kind == QLatin1String("threads-unwound")) {
        for (const bool cancelled : {false, true}) {
            SCOPED_TRACE(cancelled ? "cancelled" : "pthread_exit");
            bool unwound = false;
            pthread_t thread;
            ASSERT_EQ(pthread_create(&thread, nullptr, cancelled ? &waitForCancellation : &endByPthreadExit, &unwound),
                      0);
            if (cancelled)
                pthread_cancel(thread);
            void *result = nullptr;
            ASSERT_EQ(pthread_join(thread, &result), 0);
            // The exit value must survive the handler's thread start: the flag's address from
            // pthread_exit, or PTHREAD_CANCELED after a cancel.
            EXPECT_EQ(result, cancelled ? PTHREAD_CANCELED : &unwound);
            EXPECT_TRUE(unwound);
        }
    }
}

TEST(CrashHandler, EachCrashLeavesAReportWhoseFramesNameTheFaultingFunction)
{
    for (const CrashCase &crash : crashCases) {
        SCOPED_TRACE(crash.kind);
        // A new folder for each case, so that the single report found can only come from this
        // crash.
        const QTemporaryDir folder;
        int signal = 0;
        EXPECT_EQ(crashChild(folder.path(), QString::fromLatin1(crash.kind), false, &signal), QProcess::CrashExit);
        EXPECT_EQ(signal, crash.signal);
        const QStringList reports = reportsIn(folder.path());
        ASSERT_EQ(reports.size(), 1) << reports.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(reports.first().endsWith(rawCrashReportSuffix()));
        auto report = readCrashReport(folder.filePath(reports.first()));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->signal, crash.signal);
        if (crash.thread) {
            EXPECT_EQ(report->thread, QString::fromLatin1(crash.thread));
        }
        EXPECT_GE(report->statm.size(), 2);
        // The function names are looked up here in the parent, after the crash, and not taken from
        // the raw report as read.
        symbolise(*report);
        const QString readable = readableCrashReport(*report);
        EXPECT_TRUE(readable.contains(QString::fromLatin1(crash.function))) << readable.toStdString();
        // The readable text could mention the function elsewhere, so the frames are searched too;
        // a partial match is enough, as a name may carry its namespace and parameters.
        bool named = false;
        for (const CrashFrame &frame : report->frames)
            named = named || frame.function.contains(QString::fromLatin1(crash.function));
        EXPECT_TRUE(named);
    }
}

TEST(CrashHandler, WithoutRoomOrFolderForTheReportNothingIsWrittenAndTheSignalStillEndsTheProcess)
{
    for (const bool fullDisk : {true, false}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "crash before the folder is set");
        const QTemporaryDir folder;
        int signal = 0;
        // The second case still passes the folder to the child, which does not hand it to the
        // handler; the folder must therefore stay empty.
        const QString kind = fullDisk ? QStringLiteral("null-write") : QStringLiteral("before-the-folder");
        EXPECT_EQ(crashChild(folder.path(), kind, fullDisk, &signal), QProcess::CrashExit);
        EXPECT_EQ(signal, SIGSEGV);
        EXPECT_TRUE(reportsIn(folder.path()).isEmpty());
    }
}

// The threads the libraries start pass through the handler's thread start too:
// one ended by pthread_exit or cancelled is unwound with its destructors run,
// and the process goes on.
TEST(CrashHandler, AThreadEndedByPthreadExitOrCancellationIsUnwoundThroughTheThreadStart)
{
    const QTemporaryDir folder;
    int exitCode = -1;
    EXPECT_EQ(crashChild(folder.path(), QStringLiteral("threads-unwound"), false, &exitCode), QProcess::NormalExit);
    // On a normal exit the value is the child's own test result, so 0 also means that the checks
    // made inside the child passed.
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(reportsIn(folder.path()).isEmpty());
}

TEST(CrashHandler, TruncatedOrForeignReportsAreNotRead)
{
    const QTemporaryDir folder;
    const QByteArray whole = "QUAVEX crash report 1\nsignal 11\ncode 1\naddress 0x0\ntime 1\nthread t\n"
                             "pagesize 4096\nstatm 1 2 3 4 0 5 0\nframe 0x10 0x10 /bin/true\nend\n";
    // Each call overwrites the same file, and closing it flushes the bytes before the reader opens
    // it.
    const auto write = [&](const QByteArray &bytes) {
        QFile file(folder.filePath(QStringLiteral("report.crash")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        return readCrashReport(file.fileName());
    };
    EXPECT_TRUE(write(whole).has_value());
    // Dropping ten bytes removes the end line and cuts the frame's path to "/bin", as if writing
    // had stopped part way.
    EXPECT_FALSE(write(whole.left(whole.size() - 10)).has_value());
    // The length of 11 is given because the text contains a NUL byte that would otherwise end it
    // after three.
    EXPECT_FALSE(write(QByteArray("MZ\x90\0garbage", 11)).has_value());
    EXPECT_FALSE(write(QByteArray(whole).replace("signal 11", "signal eleven")).has_value());
    EXPECT_FALSE(readCrashReport(folder.filePath(QStringLiteral("missing.crash"))).has_value());
}

} // namespace dj::platform
