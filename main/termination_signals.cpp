/*
 * Carries SIGTERM and SIGINT out of the signal handler and into the Qt event loop. The handler
 * writes to one end of a socket pair, and a notifier on the other end wakes readSignal. A handler
 * receives no object pointer, so the pair lives in a file-level array, which serves one instance
 * at a time.
 */
#include "main/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dj::main {

namespace {

int s_pipe[2] = {-1, -1};

void handleSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so that the handler cannot stall on a full buffer and the loop in readSignal
    // ends once it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0) {
        qWarning("Termination signals are not handled: no socket pair");
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The default actions come back before the descriptors close, or a late signal would write to
    // a closed one.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    char buffer[16];
    // Empties the socket, so a burst of signals can end in a single request.
    while (::read(s_pipe[1], buffer, sizeof buffer) > 0) {
    }
    emit terminationRequested();
}

} // namespace dj::main
