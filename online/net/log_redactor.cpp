/*
 * Replaces secret values with "***" before text is logged. Headers given as name and value are
 * judged by name against a fixed list, while addresses and free text go through three
 * case-insensitive patterns. Both redactedHeaders overloads end in redactedHeader, and redactedUrl
 * is redactedText on the encoded address.
 */
#include "online/net/log_redactor.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

namespace dj::net {

namespace {

const QByteArray kHidden = "***";

// Kept in lower case because isSecretHeader compares the lowered name exactly. The header pattern
// in redactedText spells the names out again, so a new header has to be added in both places.
const char *const kSecretHeaders[] = {"authorization", "x-user-auth-token", "x-tidal-sessionid"};
const char *const kSecretKeys[] = {"user_auth_token", "password",     "request_sig",  "client_secret", "client_id",
                                   "code",            "access_token", "refresh_token"};

QString keyAlternatives()
{
    QStringList keys;
    for (const char *key : kSecretKeys)
        keys.append(QLatin1String(key));
    return keys.join(QLatin1Char('|'));
}

} // namespace

bool isSecretHeader(const QByteArray &name)
{
    const QByteArray lower = name.trimmed().toLower();
    for (const char *secret : kSecretHeaders)
        if (lower == secret)
            return true;
    return false;
}

QString redactedUrl(const QUrl &url)
{
    // In the encoded form a space inside a value is %20, so it cannot end the match early and
    // leave the rest of the value readable.
    return redactedText(url.toString(QUrl::FullyEncoded));
}

QByteArray redactedHeader(const QByteArray &name, const QByteArray &value)
{
    return isSecretHeader(name) ? kHidden : value;
}

QString redactedHeaders(const QNetworkRequest &request)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &name : request.rawHeaderList())
        headers.append({name, request.rawHeader(name)});
    return redactedHeaders(headers);
}

QString redactedHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QStringList lines;
    for (const auto &header : headers)
        lines.append(QString::fromLatin1(header.first + ": " + redactedHeader(header.first, header.second)));
    return lines.join(QLatin1Char('\n'));
}

QString redactedText(const QString &text)
{
    // Query and form fields ("key=value"), JSON fields ("key": "value"), then
    // header lines ("Name: value").
    static const QRegularExpression keys(QStringLiteral("(^|[?&;\\s\"'])(%1)=([^&#\\s\"']*)").arg(keyAlternatives()),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fields(QStringLiteral("\"(%1)\"\\s*:\\s*\"[^\"]*\"").arg(keyAlternatives()),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headers(
        QStringLiteral("(^|\\n|\\s)(Authorization|X-User-Auth-Token|X-Tidal-SessionId)\\s*:\\s*[^\\r\\n]*"),
        QRegularExpression::CaseInsensitiveOption);
    // Group 1 puts the separator back: "?code=abc&x=1" becomes "?code=***&x=1". A longer name such
    // as "country_code=DE" stays, since "_" is no separator.
    QString redacted = text;
    redacted.replace(keys, QStringLiteral("\\1\\2=***"));
    redacted.replace(fields, QStringLiteral("\"\\1\": \"***\""));
    // Hides the rest of the line, so the scheme word and the token of an Authorization header both
    // go.
    redacted.replace(headers, QStringLiteral("\\1\\2: ***"));
    return redacted;
}

} // namespace dj::net
