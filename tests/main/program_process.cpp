/*
 * Runs the program under test as a child process and lets a test wait for its output, signal it,
 * close its window through X11 and read its exit result. The constructor fixes the child's
 * environment, so it comes before start, and the waiting calls then work on the started process.
 * Text from standard error gathers in one buffer that output waits and start-up line parsing
 * share. Free functions beside the class find a window by process id and title, and prepare files
 * on disk.
 */
#include "tests/main/program_process.h"
#include "tests/support/wait_for.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

// Last: the X headers define macros that clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace dj::test {

ProgramProcess::ProgramProcess(const QString &tempFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tempFolder);
    // startupLines() depends on this rule: it picks out the debug lines of the quavex.startup
    // category.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("quavex.startup.debug=true;default.debug=true"));
    // With DISPLAY set to ":0" the child uses xcb. With it unset or empty the child runs offscreen
    // and no X connection is opened here.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       environment.value(QStringLiteral("DISPLAY")).isEmpty() ? QStringLiteral("offscreen")
                                                                              : QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return;
    // A connection attempt during a reset fails; the reset is over within moments.
    const QDeadlineTimer deadline(5000);
    // An X server by default resets when its last client leaves. Holding this connection until the
    // destructor prevents that between runs of the child.
    while (!(m_display = XOpenDisplay(nullptr)) && !deadline.hasExpired())
        QThread::msleep(20);
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

void ProgramProcess::start(const QStringList &arguments, const QString &workingFolder)
{
    m_process.setWorkingDirectory(workingFolder);
    m_process.start(QStringLiteral(QUAVEX_PROGRAM), arguments);
    m_process.waitForStarted(patienceMs());
}

bool ProgramProcess::waitForOutput(const QString &text)
{
    const QDeadlineTimer deadline(patienceMs());
    // The state is checked as well as the deadline, so a child that exits early ends the wait at
    // once. Its last text may arrive after the loop condition was evaluated, hence the second
    // search before giving up.
    while (!errors().contains(text)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return errors().contains(text);
        m_process.waitForReadyRead(100);
    }
    return true;
}

bool ProgramProcess::terminate(int signal)
{
    // A process that is not running has id 0, and kill() with 0 would signal the test's own
    // process group.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process.processId()), signal);
    return waitForFinished();
}

void ProgramProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(patienceMs());
}

bool ProgramProcess::waitForFinished()
{
    const bool finished = m_process.waitForFinished(patienceMs());
    // Moves what the child wrote before exiting into m_errors.
    errors();
    return finished;
}

qint64 ProgramProcess::processId() const
{
    return m_process.processId();
}

int ProgramProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus ProgramProcess::exitStatus() const
{
    return m_process.exitStatus();
}

QString ProgramProcess::errors()
{
    // Reading drains the pipe, so the bytes are appended to keep earlier output searchable.
    // Decoding the whole buffer each time keeps a UTF-8 character intact when two reads split it.
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

namespace {

// The process id an X client stored on its window, 0 when none.
qint64 windowProcessId(Display *display, Window window)
{
    // True means the atom is looked up but not created; 0 says no client has used that name yet.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == 0)
        return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                           &data)
            == Success
        && data) {
        // Xlib hands back format 32 items as longs, even where a long has 64 bits, so the value is
        // read as unsigned long.
        if (items == 1 && format == 32)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        XFree(data);
    }
    return pid;
}

// Other clients' windows on the server may go while the list is read.
int ignoreGoneWindows(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

// True means the close request was sent to the first window matching both title and process id,
// not that the window has closed.
bool closeWindow(qint64 processId, const QString &title)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    bool sent = false;
    // Xlib's default handler ends the process on an error, such as one for a window that has just
    // vanished. The handler is process-wide, so the previous one is put back below.
    const XErrorHandler previous = XSetErrorHandler(ignoreGoneWindows);
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (unsigned int i = 0; i < count && !sent; ++i) {
            char *name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name)
                continue;
            if (QString::fromUtf8(name) == title && windowProcessId(display, children[i]) == processId) {
                XEvent event = {};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(deleteWindow);
                event.xclient.data.l[1] = CurrentTime;
                sent = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
            }
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    // Requests are buffered and their errors come later; syncing first makes them arrive while the
    // ignoring handler is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}

// Replaces the content of an existing file; the folder must already exist.
bool createFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns the text after the prefix, so "quavex.startup: ready" gives "ready". A last line still
// being written is returned as far as it has come.
QStringList ProgramProcess::startupLines()
{
    const QString prefix = QStringLiteral("quavex.startup: ");
    QStringList lines;
    for (const QString &line : errors().split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            lines.append(line.mid(prefix.size()));
    }
    return lines;
}

bool markStartedBefore(const QString &dataFolder)
{
    return QDir().mkpath(dataFolder) && createFile(dataFolder + QStringLiteral("/config.xml"), "<config/>\n");
}

} // namespace dj::test
