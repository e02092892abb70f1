/*
 * Sends the HTTP requests of one service and turns each outcome into a ServiceAnswer for the
 * caller's Done. send() checks configuration, address and origin, then connects the reply's
 * signals to a shared Pending that gathers the body and remembers a refusal; the finished handler
 * judges the result. Requests rejected beforehand go through fail(), which answers from the event
 * loop as a reply would. m_live maps tickets to requests under way, and Done runs only for a
 * ticket still in it, so a cancelled request stays silent.
 */
#include "online/net/service_connection.h"

#include "common/settings_manager.h"
#include "online/net/log_redactor.h"
#include "online/net/service_settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace dj::net {

namespace {

constexpr int kDefaultTimeoutMs = 15000;
constexpr qint64 kDefaultMediaMiB = 512;

QString connectValue(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key));
}

bool isWebScheme(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

// Set on a reply its caller stopped.
constexpr char kCancelled[] = "quavex-cancelled";

// Names under .invalid never resolve: they fail at once, without a lookup.
bool isInvalidHost(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

// A token or session header, which must not reach another server.
bool carriesAuthorization(const ServiceCall &call)
{
    // Such a call is bound to the base server even without a secret header, for its first address
    // and for redirects.
    if (call.keepOrigin)
        return true;
    for (const auto &header : call.headers)
        if (isSecretHeader(header.first))
            return true;
    return false;
}

bool isOffline(QNetworkReply::NetworkError error)
{
    // The transfer timeout is not among these: it ends a reply with OperationCanceledError, which
    // the finished handler treats separately.
    return error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError
           || error == QNetworkReply::TimeoutError || error == QNetworkReply::NetworkSessionFailedError
           || error == QNetworkReply::TemporaryNetworkFailureError
           || error == QNetworkReply::UnknownNetworkError;
}

// The state of one request on its way.
struct Pending
{
    ServiceCall call;
    ServiceConnection::Done done;
    // The base address at sending time, so a setting changed meanwhile does not move the origin
    // check for redirects.
    QUrl base;
    qint64 limit = 0;
    QByteArray body;
    QString refused; // why the policy stopped the reply
};

} // namespace

// A missing port counts as the scheme's default: https without a port equals https with port 443
// on the same host, but http and https differ even on one host.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

NetAlerts *NetAlerts::instance()
{
    // The static initialiser runs once even when several threads arrive together, and registers
    // the meta types before anything can connect to the object.
    static NetAlerts *alerts = [] {
        registerEngineMetaTypes();
        auto *made = new NetAlerts;
        // Its listeners are windows: it belongs to the GUI thread even when a
        // worker's connection makes it.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return alerts;
}

ServiceConnection::ServiceConnection(const QString &service, const QString &baseKey,
                                     const QStringList &credentialKeys, QObject *parent)
    : QObject(parent), m_service(service), m_baseKey(baseKey), m_credentialKeys(credentialKeys),
      m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &ServiceConnection::sslErrorHandler);
    // Windows listen to the one NetAlerts object instead of to each connection; a signal from
    // another thread reaches it queued.
    connect(this, &ServiceConnection::send_error, NetAlerts::instance(), &NetAlerts::send_error);
}

ServiceConnection::~ServiceConnection() = default;

QUrl ServiceConnection::baseUrl() const
{
    // Read anew on each call, so a changed address applies from the next request.
    const QString stored = settings_manager::instance()->get_value(m_baseCategory, m_baseKey);
    return QUrl(stored.isEmpty() ? hostPlaceholder(m_baseKey) : stored);
}

QString ServiceConnection::credential(const QString &key) const
{
    return settings_manager::instance()->get_value(SETTINGS_CONNECT, key);
}

bool ServiceConnection::isConfigured() const
{
    // One empty credential is enough to make the service unconfigured; a service without
    // credential keys needs only its address.
    const auto missing = [this](const QString &key) { return credential(key).isEmpty(); };
    const QUrl base = baseUrl();
    return isConfiguredAddress(base) && (!m_httpsOnly || base.scheme() == QLatin1String("https"))
           && std::none_of(m_credentialKeys.cbegin(), m_credentialKeys.cend(), missing);
}

bool ServiceConnection::isConfiguredAddress(const QUrl &base)
{
    return base.isValid() && isWebScheme(base) && !base.host().isEmpty()
           && !base.host().toLower().endsWith(QLatin1String("example.invalid"));
}

qint64 ServiceConnection::mediaLimit()
{
    bool ok = false;
    const qint64 mib = connectValue("stream-max-media-MiB").toLongLong(&ok);
    // Text that is no number, zero and negative values fall back to 512 MiB, which is 536870912
    // bytes; a setting of 2 gives 2097152.
    return (ok && mib > 0 ? mib : kDefaultMediaMiB) * 1024 * 1024;
}

int ServiceConnection::transferTimeoutMs()
{
    bool ok = false;
    const int ms = connectValue("net-transfer-timeout-ms").toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

ServiceConnection::Ticket ServiceConnection::send(const ServiceCall &call, Done done)
{
    if (!isConfigured())
        return fail(call, done, QNetworkReply::ProtocolUnknownError, tr("%1 is not configured").arg(m_service));
    const QUrl base = baseUrl();
    // An absolute target is taken as it is. Anything else is appended to the base without its
    // trailing slash, so a base ending in "/v1/" and the target "/tracks" give "/v1/tracks"; the
    // target has to bring its own slash.
    const QUrl url = call.target.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
                             || call.target.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
                         ? QUrl(call.target)
                         : QUrl(base.toString(QUrl::StripTrailingSlash) + call.target);
    if (!url.isValid() || !isWebScheme(url) || (m_httpsOnly && url.scheme() != QLatin1String("https")))
        return fail(call, done, QNetworkReply::ProtocolUnknownError, tr("%1: not a web address").arg(m_service));
    // An absolute target may name another host, so this is settled before a request with the token
    // exists.
    if (carriesAuthorization(call) && !sameOrigin(url, base))
        return fail(call, done, QNetworkReply::ContentAccessDenied,
                    tr("%1: a signed request leaves its server: refused").arg(m_service));
    if (isInvalidHost(url))
        return fail(call, done, QNetworkReply::HostNotFoundError, tr("%1: host not found").arg(m_service));

    QNetworkRequest request(url);
    applyRequestPolicy(request);
    // Replaces the timeout that applyRequestPolicy has just set, so it has to follow that call.
    if (call.stallMs > 0)
        request.setTransferTimeout(call.stallMs);
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, which leaves the
    // decision to the redirected handler below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    for (const auto &header : call.headers)
        request.setRawHeader(header.first, header.second);

    // Shared by the handlers below, which outlive this call. Done is moved into it only now, after
    // the last fail() that needs it.
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    pending->done = std::move(done);
    pending->base = base;
    // An explicit maxBytes wins over the limit of the answer's kind.
    pending->limit = call.maxBytes > 0                   ? call.maxBytes
                     : call.kind == AnswerKind::Media ? mediaLimit()
                     : call.kind == AnswerKind::Text  ? kTextLimit
                                                      : kJsonLimit;
    QNetworkReply *reply = m_manager->sendCustomRequest(request, call.method, call.body);
    const Ticket ticket = ++m_lastTicket;
    m_live.insert(ticket, reply);
    if (call.progress)
        connect(reply, &QNetworkReply::downloadProgress, this, [this, ticket, pending](qint64 received, qint64 total) {
            // After a cancel or a refusal the caller hears of no more progress.
            if (m_live.contains(ticket) && pending->refused.isEmpty())
                pending->call.progress(received, total);
        });
    // The first reason is kept. It has to be set before abort(), which can emit finished at once,
    // and the finished handler reads it.
    const auto refuse = [reply, pending](const QString &why) {
        if (pending->refused.isEmpty())
            pending->refused = why;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, pending, refuse] {
        // A missing length reads as 0 and passes; the count in the readyRead handler then enforces
        // the limit.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > pending->limit)
            refuse(tr("%1: the answer is too large (%2 bytes)").arg(m_service).arg(announced));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, pending, refuse] {
        if (!pending->refused.isEmpty())
            return;
        // Reads at most one byte beyond the limit, enough to notice the excess: with a limit of
        // 100 and 90 bytes held it asks for 11, and 101 bytes are refused while exactly 100 are
        // accepted.
        pending->body += reply->read(pending->limit + 1 - pending->body.size());
        if (pending->body.size() > pending->limit)
            refuse(tr("%1: the answer is too large").arg(m_service));
    });
    connect(reply, &QNetworkReply::redirected, this, [this, reply, pending, refuse](const QUrl &target) {
        // The target may be relative, so it is resolved against the current address before its
        // scheme and host are checked.
        const QUrl next = reply->url().resolved(target);
        const bool downgrade = reply->url().scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
        // Signed calls are compared with the base, not with the previous hop. A step from http to
        // https is allowed for unsigned calls only, since it changes the origin.
        if (!isWebScheme(next) || downgrade || (carriesAuthorization(pending->call) && !sameOrigin(next, pending->base)))
            refuse(tr("%1: redirect to %2 refused").arg(m_service, redactedUrl(next)));
        else
            emit reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, ticket] {
        // Deferred because the reply is still emitting this signal.
        reply->deleteLater();
        // cancel() removes the ticket before it aborts, so the finished signal it causes ends here
        // without calling Done.
        if (!settle(ticket))
            return;
        // Picks up bytes that no readyRead has delivered; an aborted reply is closed and has
        // nothing to read.
        if (reply->isOpen() && pending->refused.isEmpty())
            pending->body += reply->read(pending->limit + 1 - pending->body.size());
        ServiceAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        // Zero when the header is missing, which skips the test for an early end; with 1000
        // announced and 600 held the answer fails.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const bool cancelled = reply->property(kCancelled).toBool();
        // Refusals and abort() also end in OperationCanceledError, so both are tested before that
        // error is taken for a timeout.
        if (!pending->refused.isEmpty()) {
            answer.errorText = pending->refused;
        } else if (cancelled) {
            answer.errorText = reply->errorString();
        } else if (answer.error == QNetworkReply::OperationCanceledError) {
            // Nothing else cancels: the transfer timeout ran out.
            answer.errorText = tr("%1: the server did not answer in time").arg(m_service);
        } else if (answer.error != QNetworkReply::NoError) {
            // A status above 0 means an HTTP answer arrived. Otherwise Qt's own text is used,
            // redacted because it may contain the address.
            answer.errorText = answer.status > 0 ? tr("%1: the server answered %2").arg(m_service).arg(answer.status)
                                                 : tr("%1: %2").arg(m_service, redactedText(reply->errorString()));
        } else if (answer.status < 200 || answer.status > 299) {
            answer.errorText = tr("%1: the server answered %2").arg(m_service).arg(answer.status);
        } else if (announced > 0 && pending->body.size() < announced) {
            answer.errorText = tr("%1: the answer ended early").arg(m_service);
        }
        // From here on a non-empty errorText is what marks the failure, whatever the network error
        // says.
        if (!answer.errorText.isEmpty()) {
            if (pending->refused.isEmpty() && answer.status >= 400)
                answer.errorBody = pending->body;
            qWarning().noquote() << m_service + QLatin1String(": ") + QString::fromLatin1(pending->call.method)
                                 << redactedUrl(reply->request().url()) << "failed:" << answer.errorText;
            // The user is alerted only for connection errors and timeouts; HTTP error statuses,
            // refusals by policy and the caller's own abort reach Done alone.
            if (!cancelled
                && (isOffline(answer.error)
                    || (pending->refused.isEmpty() && answer.error == QNetworkReply::OperationCanceledError)))
                alert(tr("%1: no connection to the server").arg(m_service));
            // A bad status or a short body can come with NoError; a failed answer must not carry
            // that value.
            answer.error = answer.error == QNetworkReply::NoError ? QNetworkReply::UnknownContentError : answer.error;
            pending->done(answer);
            return;
        }
        if (pending->call.kind == AnswerKind::JsonObject || pending->call.kind == AnswerKind::JsonArray) {
            QJsonParseError parsed;
            answer.json = QJsonDocument::fromJson(pending->body, &parsed);
            // Valid JSON of the wrong kind fails too: "[]" is no answer to a JsonObject call.
            const bool shape = pending->call.kind == AnswerKind::JsonObject ? answer.json.isObject() : answer.json.isArray();
            if (parsed.error != QJsonParseError::NoError || !shape) {
                qWarning().noquote() << m_service + QLatin1String(": unexpected JSON answer to")
                                     << redactedUrl(reply->request().url()) << "dropped";
                answer.json = QJsonDocument();
                answer.error = QNetworkReply::UnknownContentError;
                answer.errorText = tr("%1: the server's answer was not understood").arg(m_service);
                pending->done(answer);
                return;
            }
        }
        // Set only once every check has passed; text and media answers come here without parsing.
        answer.ok = true;
        answer.body = pending->body;
        pending->done(answer);
    });
    return ticket;
}

void ServiceConnection::cancel(Ticket ticket)
{
    const auto found = m_live.find(ticket);
    if (found == m_live.end())
        return;
    const QPointer<QNetworkReply> reply = found.value();
    // Removed before the abort, whose finished signal may arrive inside that call and must find no
    // ticket. For a request rejected by fail() the reply is null, and removing the ticket alone
    // silences its queued answer.
    m_live.erase(found);
    if (reply)
        reply->abort();
}

void ServiceConnection::abort(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Unlike cancel(), this leaves the ticket in place, so Done still runs, with the reply's error
    // text and no alert. The mark has to precede the abort to be seen by the finished handler.
    reply->setProperty(kCancelled, true);
    reply->abort();
}

bool ServiceConnection::settle(Ticket ticket)
{
    // True for the first caller only, which keeps Done from running twice for one ticket.
    return m_live.remove(ticket) > 0;
}

void applyRequestPolicy(QNetworkRequest &request)
{
    request.setTransferTimeout(ServiceConnection::transferTimeoutMs());
    const QString extraAuthorities = connectValue("net-extra-ca");
    if (!extraAuthorities.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        QList<QSslCertificate> authorities = tls.caCertificates();
        // Added to the existing authorities, so servers accepted without the setting remain
        // accepted.
        authorities += QSslCertificate::fromData(extraAuthorities.toLatin1(), QSsl::Pem);
        tls.setCaCertificates(authorities);
        request.setSslConfiguration(tls);
    }
}

void ServiceConnection::sslErrorHandler(QNetworkReply *reply, const QList<QSslError> &errors)
{
    QStringList texts;
    for (const QSslError &error : errors)
        texts.append(error.errorString());
    // Never ignored: the reply fails with the handshake.
    qWarning().noquote() << "ssl error:" << texts.join(QStringLiteral("; ")) << "-" << m_service
                         << redactedUrl(reply->url());
}

ServiceConnection::Ticket ServiceConnection::fail(const ServiceCall &call, const Done &done,
                                                  QNetworkReply::NetworkError error, const QString &text)
{
    qWarning().noquote() << m_service + QLatin1String(": ") + QString::fromLatin1(call.method)
                         << redactedText(call.target) << "failed:" << text;
    ServiceAnswer answer;
    answer.error = error;
    answer.errorText = text;
    const Ticket ticket = ++m_lastTicket;
    // Listed without a reply so that cancel() works on it before the answer is delivered.
    m_live.insert(ticket, nullptr);
    // Waits for the event loop so that Done does not run inside send(), before the caller has the
    // ticket. The captures are copies because the arguments are gone by then, and the timer's
    // context drops the call if the connection is deleted first.
    QTimer::singleShot(0, this, [this, done, answer, error, text, ticket] {
        if (!settle(ticket))
            return;
        // ProtocolUnknownError stands here for a service that is not configured or a target that
        // is no web address; a refused origin raises no alert.
        if (isOffline(error) || error == QNetworkReply::ProtocolUnknownError)
            alert(text);
        done(answer);
    });
    return ticket;
}

void ServiceConnection::alert(const QString &text)
{
    if (!m_alerts)
        return;
    emit send_error(DJ_ERROR_STREAMING, 0, QVariant::fromValue(UIDJError{DJ_ERROR_STREAMING, text, 95, 0}));
}

} // namespace dj::net
