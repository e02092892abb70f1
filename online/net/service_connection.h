#pragma once

#include "common/engine_types.h"
#include "common/settings_category.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;
class QSslError;

namespace dj::net {

// What a request expects of its answer.
enum class AnswerKind {
    JsonObject, // a JSON object, at most 16 MiB
    JsonArray,  // a JSON array, at most 16 MiB
    Media,      // bytes, at most "stream-max-media-MiB" (512 MiB)
    Raw,        // bytes the caller reads itself, at most 16 MiB
    Text,       // bytes, at most 64 KiB
};

struct ServiceCall
{
    QByteArray method = "GET";
    // A path below the base address ("/tracks?id=1"), or an absolute address.
    QString target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    AnswerKind kind = AnswerKind::JsonObject;
    // The answer's size cap; 0 for the kind's.
    qint64 maxBytes = 0;
    // Redirects only within the base's origin, as for a signed request: the
    // call carries who the user is in its path.
    bool keepOrigin = false;
    // How long the transfer may stall; 0 for "net-transfer-timeout-ms".
    int stallMs = 0;
    // Told of the bytes received so far and the bytes announced (-1 unknown).
    std::function<void(qint64 received, qint64 total)> progress;
};

struct ServiceAnswer
{
    bool ok = false;
    int status = 0; // HTTP status, 0 when none came
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Why it failed, for the log and the user, secrets hidden.
    QString errorText;
    QByteArray body;
    QJsonDocument json;
    // The body a 4xx or 5xx answer came with (capped as any answer), for the
    // service's own error details.
    QByteArray errorBody;
};

// One online service's way to its server, with the request policy every
// client follows:
// - the base address is the service's setting; a placeholder under
//   example.invalid sends nothing: the service is "not configured";
// - TLS errors are never ignored (sslErrorHandler logs and the request fails);
//   the only widening is the PEM authorities of the setting "net-extra-ca";
// - every request has a transfer timeout ("net-transfer-timeout-ms", 15 s);
// - answers are capped (JSON 16 MiB, media "stream-max-media-MiB" MiB), a larger
//   Content-Length is refused before any byte is read;
// - a request with an Authorization or other token header is redirected only within the
//   base's origin, and never from https to http;
// - nothing is retried: 4xx, 5xx, garbage and dead networks take the failure
//   path; a refused connection or unknown host also sends an alert line that
//   names the service.
// Lives in the GUI thread (or another with an event loop); never waits.
class ServiceConnection : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const ServiceAnswer &)>;
    // Names one sent request; 0 names none.
    using Ticket = quint64;

    // service: the name shown to the user; baseKey: the connect setting of
    // the base address (its placeholder from the table of service hosts);
    // credentialKeys: the connect settings the service cannot do without.
    ServiceConnection(const QString &service, const QString &baseKey, const QStringList &credentialKeys = {},
                      QObject *parent = nullptr);
    ~ServiceConnection() override;

    // The settings category of the base address (connect by default).
    void setBaseCategory(SettingsCategory_enum category) { m_baseCategory = category; }
    // Off: failures are only logged, no alert line goes out (for work the
    // user does not wait for).
    void setAlerts(bool on) { m_alerts = on; }

    QString service() const { return m_service; }
    QUrl baseUrl() const;
    bool isConfigured() const;
    // A web address with a host that is no placeholder (under example.invalid).
    static bool isConfiguredAddress(const QUrl &base);

    // The credential setting's value; empty when not configured.
    QString credential(const QString &key) const;

    // Only https base addresses count as configured, and only https targets are sent.
    void setHttpsOnly(bool only) { m_httpsOnly = only; }

    // Sends the call; `done` is called exactly once, later, on this thread
    // (never from within send), unless the request is cancelled first.
    Ticket send(const ServiceCall &call, Done done);
    // Drops a request that has not answered yet: its transfer is aborted and
    // its `done` and `progress` are never called. Unknown tickets are ignored.
    void cancel(Ticket ticket);
    // The transfer of a request not yet answered, for its upload progress.
    QNetworkReply *reply(Ticket ticket) const { return m_live.value(ticket); }
    // Stops a transfer at once: its answer fails with the network library's
    // cancellation text, and no alert goes out.
    static void abort(QNetworkReply *reply);

    // An alert line naming the service, for a failure the user should see.
    void alert(const QString &text);

    static constexpr qint64 kJsonLimit = 16 * 1024 * 1024;
    static constexpr qint64 kTextLimit = 64 * 1024;
    static qint64 mediaLimit();
    static int transferTimeoutMs();

signals:
    // An alert line for the program's message line, as the engine's errors travel.
    void send_error(DJErrorEnum code, int channel, QVariant value);

private:
    void sslErrorHandler(QNetworkReply *reply, const QList<QSslError> &errors);
    Ticket fail(const ServiceCall &call, const Done &done, QNetworkReply::NetworkError error, const QString &text);
    // Takes the request off the live list; false when it was cancelled.
    bool settle(Ticket ticket);

    const QString m_service;
    const QString m_baseKey;
    const QStringList m_credentialKeys;
    QNetworkAccessManager *m_manager;
    bool m_httpsOnly = false;
    Ticket m_lastTicket = 0;
    // The requests not yet answered, with their transfer once there is one.
    QHash<Ticket, QPointer<QNetworkReply>> m_live;
    SettingsCategory_enum m_baseCategory = SETTINGS_CONNECT;
    bool m_alerts = true;
};

// Whether both addresses have the same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The policy's part that every request of every client takes, also those
// not sent through a ServiceConnection: the transfer timeout and the extra
// certificate authorities of "net-extra-ca" (TLS checks stay on).
void applyRequestPolicy(QNetworkRequest &request);

// The alerts of every service connection go out here too, for the window to
// show; made on first use in the GUI thread.
class NetAlerts : public QObject
{
    Q_OBJECT
public:
    static NetAlerts *instance();

signals:
    void send_error(DJErrorEnum code, int channel, QVariant value);
};

} // namespace dj::net
