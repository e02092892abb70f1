#pragma once

#include "online/net/service_connection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace dj::usage {

// An opt-in of category general: "1" is on, any other text off; an empty
// value reads as "1" and is stored so.
bool readOptIn(const QString &key);
void storeOptIn(const QString &key, bool on);

// The installation identity "party-uid", made and stored when empty.
QString installationId();

// The analytics property id, the general setting "analytics-tid"; empty
// until configured.
QString propertyId();

// A usage server whose root address is a general setting, written with its
// placeholder when missing. It is sent to only when configured and reached
// over https; failures are only logged, the user waits for none of it. The
// connection (and its network manager) is made on the first post.
class UsageServer
{
public:
    UsageServer(const QString &service, const QString &key, const QString &placeholder, QObject *owner);

    bool canSend() const;
    // POSTs the body below the root address; `done` comes later, on the
    // owner's thread. Call only when canSend().
    void post(const QString &path, const QString &userAgent, const QByteArray &body,
              net::ServiceConnection::Done done);

private:
    const QString m_service;
    const QString m_key;
    QObject *const m_owner;
    net::ServiceConnection *m_connection = nullptr;
};

} // namespace dj::usage
