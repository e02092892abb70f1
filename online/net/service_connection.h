#pragma once

#include "common/engine_types.h"

#include <QByteArray>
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
};

struct ServiceCall
{
    QByteArray method = "GET";
    // A path below the base address ("/tracks?id=1"), or an absolute address.
    QString target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    AnswerKind kind = AnswerKind::JsonObject;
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

    // service: the name shown to the user; baseKey: the connect setting of
    // the base address (its placeholder from the table of service hosts);
    // credentialKeys: the connect settings the service cannot do without.
    ServiceConnection(const QString &service, const QString &baseKey, const QStringList &credentialKeys = {},
                      QObject *parent = nullptr);
    ~ServiceConnection() override;

    QString service() const { return m_service; }
    QUrl baseUrl() const;
    bool isConfigured() const;

    // The credential setting's value; empty when not configured.
    QString credential(const QString &key) const;

    // Sends the call; `done` is called exactly once, later, on this thread
    // (never from within send).
    void send(const ServiceCall &call, Done done);

    static constexpr qint64 kJsonLimit = 16 * 1024 * 1024;
    static qint64 mediaLimit();
    static int transferTimeoutMs();

signals:
    // An alert line for the program's message line, as the engine's errors travel.
    void send_error(DJErrorEnum code, int channel, QVariant value);

private:
    void sslErrorHandler(QNetworkReply *reply, const QList<QSslError> &errors);
    void fail(const ServiceCall &call, const Done &done, QNetworkReply::NetworkError error, const QString &text);
    void alert(const QString &text);

    const QString m_service;
    const QString m_baseKey;
    const QStringList m_credentialKeys;
    QNetworkAccessManager *m_manager;
};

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
