/*
 * Holds what the analytics client and the tracker share: their settings and the way their requests
 * go out. The settings are looked up again at each call, so a change shows in the next answer. A
 * client asks canSend() first and then calls post(), which does not check the address itself.
 */
#include "online/usage/usage_server.h"

#include "common/settings_manager.h"
#include "common/utilities.h"

namespace dj::usage {

namespace {

QString general(const QString &key)
{
    return settings_manager::instance()->get_value(SETTINGS_GENERAL, key);
}

} // namespace

bool readOptIn(const QString &key)
{
    QString text = general(key);
    // A missing choice counts as on and is stored as such. Any other text than "1", even "true",
    // reads as off.
    if (text.isEmpty()) {
        text = QStringLiteral("1");
        settings_manager::instance()->set_value(SETTINGS_GENERAL, key, text);
    }
    return text == QLatin1String("1");
}

void storeOptIn(const QString &key, bool on)
{
    settings_manager::instance()->set_value(SETTINGS_GENERAL, key, QString::number(int(on)));
}

QString installationId()
{
    QString id = general(QStringLiteral("party-uid"));
    if (id.isEmpty()) {
        id = common::createUuid();
        // Stored at once, so that both clients and later runs use the same id.
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("party-uid"), id);
    }
    return id;
}

QString propertyId()
{
    return general(QStringLiteral("analytics-tid")).trimmed();
}

UsageServer::UsageServer(const QString &service, const QString &key, const QString &placeholder, QObject *owner)
    : m_service(service), m_key(key), m_owner(owner)
{
    if (general(key).isEmpty())
        settings_manager::instance()->set_value(SETTINGS_GENERAL, key, placeholder);
}

bool UsageServer::canSend() const
{
    const QUrl base(general(m_key).trimmed());
    // The placeholders are https too, so the scheme alone would not tell them from a configured
    // address.
    return net::ServiceConnection::isConfiguredAddress(base) && base.scheme() == QLatin1String("https");
}

void UsageServer::post(const QString &path, const QString &userAgent, const QByteArray &body,
                       net::ServiceConnection::Done done)
{
    // The connection is made at the first post and used again for later ones.
    if (!m_connection) {
        m_connection = new net::ServiceConnection(m_service, m_key, {}, m_owner);
        m_connection->setBaseCategory(SETTINGS_GENERAL);
        m_connection->setAlerts(false);
    }
    net::ServiceCall call;
    call.method = "POST";
    call.target = path;
    call.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", userAgent.toUtf8()}};
    call.body = body;
    call.kind = net::AnswerKind::Text;
    m_connection->send(call, std::move(done));
}

} // namespace dj::usage
