/*
 * Holds the current session behind one shared pointer that is swapped atomically, reads the
 * service's own values from the connect settings, and builds the user agent and MD5 texts. Readers
 * share a finished snapshot, so a session they hold stays whole after a later publish; both sides
 * must go through the atomic calls.
 */
#include "online/qobuz/qobuz_session.h"

#include "common/settings_manager.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <atomic>

namespace {

std::shared_ptr<const QobuzSession> &sessionSlot()
{
    static std::shared_ptr<const QobuzSession> slot = std::make_shared<const QobuzSession>();
    return slot;
}

QString connectValue(const char *key)
{
    return dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

} // namespace

const char kQobuzApiBaseKey[] = "QBZ-api-base";
const char kQobuzWebBaseKey[] = "QBZ-web-base";
const char kQobuzAppIdKey[] = "QBZ-app-id";
const char kQobuzAppSecretKey[] = "QBZ-app-secret";

std::shared_ptr<const QobuzSession> currentQobuzSession()
{
    return std::atomic_load(&sessionSlot());
}

void publishQobuzSession(std::shared_ptr<const QobuzSession> session)
{
    // Null becomes a signed-out session, so readers need no null check.
    if (!session)
        session = std::make_shared<const QobuzSession>();
    std::atomic_store(&sessionSlot(), std::move(session));
}

QString qobuzAppId()
{
    return connectValue(kQobuzAppIdKey);
}

QString qobuzAppSecret()
{
    return connectValue(kQobuzAppSecretKey);
}

QByteArray qobuzUserAgent()
{
    return "QUAVEX Web Engine/" + QCoreApplication::applicationVersion().toUtf8() + " (Nokia; Qt)";
}

QString qobuzMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
