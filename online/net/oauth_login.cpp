/*
 * Builds the text parts of an OAuth login: random states and verifiers, the challenge derived from
 * a verifier, and encoded form bodies.
 */
#include "online/net/oauth_login.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

namespace dj::net {

QString secureRandomText(int length)
{
    // Holds 62 characters, the bound used below; the terminating null is never picked.
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QRandomGenerator *random = QRandomGenerator::system();
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(kAlphabet[random->bounded(62)]);
    return text;
}

QString pkceChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray formBody(const QList<QPair<QString, QString>> &pairs)
{
    const auto encode = [](const QString &text) {
        // Spaces are left unencoded so that they can become "+"; a real plus is already %2B by
        // then, so "a b+c" gives "a+b%2Bc".
        return QUrl::toPercentEncoding(text, QByteArrayLiteral(" ")).replace(' ', '+');
    };
    QByteArray body;
    for (const auto &pair : pairs) {
        if (!body.isEmpty())
            body += '&';
        body += encode(pair.first) + '=' + encode(pair.second);
    }
    return body;
}

} // namespace dj::net
