/*
 * Starts dbus-daemon in the foreground, takes its address from the first line it prints, and opens
 * named connections to that address. The destructor closes those connections before it ends the
 * daemon.
 */
#include "tests/support/private_session_bus.h"

#include "tests/support/wait_for.h"

namespace dj::test {

PrivateSessionBus::PrivateSessionBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(patienceMs()))
        return;
    QByteArray printed;
    // The address may come in pieces, so reading goes on until a newline; a timeout or the
    // daemon's exit ends the loop and leaves the address empty.
    while (!printed.contains('\n') && m_daemon.waitForReadyRead(patienceMs()))
        printed += m_daemon.readAllStandardOutput();
    if (printed.contains('\n'))
        m_address = QString::fromUtf8(printed.left(printed.indexOf('\n')).trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : qAsConst(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // A daemon that ignores the polite request is killed, then waited for so that the process is
    // reaped.
    if (!m_daemon.waitForFinished(patienceMs())) {
        m_daemon.kill();
        m_daemon.waitForFinished(patienceMs());
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    // Qt keeps a named connection until it is disconnected by name, so the destructor needs this
    // list.
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace dj::test
