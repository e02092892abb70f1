#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace dj::test {

// A D-Bus daemon of the test's own (dbus-daemon --session), so that services
// can be faked without touching the machine's buses. Ended with the object.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon could not be started.
    QString address() const { return m_address; }
    // A new connection to the daemon under the name (each name once).
    QDBusConnection connect(const QString &name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace dj::test
