/*
 * Takes a screen-saver inhibit over D-Bus on construction and gives it back on destruction. The
 * cookie from the Inhibit reply ties the two calls together, and m_held makes the destructor do
 * nothing when no inhibit was obtained. Both calls block the calling thread, each up to the
 * timeout.
 */
#include "platform/keep_awake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>

namespace dj::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A hung desktop service must not hold up the engine's start or end.
constexpr int kCallTimeoutMs = 2000;

bool serviceAvailable(const QDBusConnection &bus)
{
    // The order matters: interface() is null without a connection, so it is tested before use.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

} // namespace

KeepAwake::KeepAwake(const QString &reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!serviceAvailable(bus)) {
        qInfo() << "Keep awake: no screen-saver inhibit service on the session bus";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << reason;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    // A timeout or refusal arrives as an error message, and an empty reply holds no cookie to
    // read.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qInfo() << "Keep awake: inhibit refused:" << reply.errorMessage();
        return;
    }
    m_cookie = reply.arguments().constFirst().toUInt();
    // A separate flag lets a cookie of 0 be released too.
    m_held = true;
}

KeepAwake::~KeepAwake()
{
    if (!m_held)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << m_cookie;
    bus.call(call, QDBus::Block, kCallTimeoutMs);
}

} // namespace dj::platform
