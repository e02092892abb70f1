#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace dj::net {

// `length` letters and digits from the system's secure generator: login
// states and PKCE verifiers (RFC 7636 allows 43 to 128 characters).
QString secureRandomText(int length);

// The S256 challenge of a PKCE verifier: the SHA-256 digest of its ASCII
// bytes in unpadded Base64url.
QString pkceChallenge(const QString &verifier);

// An application/x-www-form-urlencoded body of the pairs, in their order.
QByteArray formBody(const QList<QPair<QString, QString>> &pairs);

} // namespace dj::net
