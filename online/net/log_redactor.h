#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkRequest;

namespace dj::net {

// The one place that hides secrets from the log: the values of the headers
// and query keys that carry one print "***".
QString redactedUrl(const QUrl &url);
// Whether the header carries a secret (a token or session).
bool isSecretHeader(const QByteArray &name);
QByteArray redactedHeader(const QByteArray &name, const QByteArray &value);
// "name: value" lines of the request's headers, secrets hidden.
QString redactedHeaders(const QNetworkRequest &request);
QString redactedHeaders(const QList<QPair<QByteArray, QByteArray>> &headers);
// A text that may hold an address or header lines (an error message).
QString redactedText(const QString &text);

} // namespace dj::net
