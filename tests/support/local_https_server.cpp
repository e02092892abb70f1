#include "tests/support/local_https_server.h"

#include <QSslConfiguration>
#include <QSslKey>

namespace dj::test {
namespace {

// A test authority and the server certificate it signed for 127.0.0.1 and
// localhost, both valid for a century; used by the tests only.
const char authorityPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDJTCCAg2gAwIBAgIUY7AZIyzsAjblySppBexchEnwQ34wDQYJKoZIhvcNAQEL\n"
    "BQAwGTEXMBUGA1UEAwwOUVVBVkVYIHRlc3QgQ0EwIBcNMjYxMjE2MTkwNzEwWhgP\n"
    "MjEyNjExMjIxOTA3MTBaMBkxFzAVBgNVBAMMDlFVQVZFWCB0ZXN0IENBMIIBIjAN\n"
    "BgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAr2b2r0mP2ZQXHxkTIHl+S1uc/WvX\n"
    "gt5kJd6Wt9jgk3ns0lWp0NRp/BuThG4VONd0hQEnQIjdo/mRb/Ob9VAxhHO6ZCgz\n"
    "i0yX6mokYq9Cu89nMdu1W0TX44Fu0xPFtiIpHYStrGMacJWTkoxgtnGElAzZrBm+\n"
    "h5JjBtlYRuxXV12fA6d1aTOhhT+WOX9tC180+FMDJzrdxmJwfmH67bGS9LghKssV\n"
    "2gm/MxXFf9IoKKNv2DaEjuOzeVp9CTjQ9WwKUKXjTk5djyxvJ9qj2uUEVAxZMBF0\n"
    "p8XCJZqsvU73futhSsRuCySDym0sK10umRRLO87NF5f4svFuGY8WeDdZnwIDAQAB\n"
    "o2MwYTAdBgNVHQ4EFgQULUcGxWdgHNSWDFwCaNzQ/6CMynUwHwYDVR0jBBgwFoAU\n"
    "LUcGxWdgHNSWDFwCaNzQ/6CMynUwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8E\n"
    "BAMCAQYwDQYJKoZIhvcNAQELBQADggEBADvn7sQ0kNZuYuxmoy7h0Xd/g0DBkQqO\n"
    "LqpGyaRLllSWGBmEHaJ0R/it+iFRdkEJ3bWO33+HOuyq4c9WhI5ApSy2Ls5Xqfmr\n"
    "FUK5Turav7AH4SVzaHZy0uyz2Bxs4XVo2DHgsFIWWuTJWbjQ04k2TJ2h5Ei0i0LV\n"
    "scer4IjEdl27kE42VXm4rBrIob/dlZBNqPR4NHvDuP8J63y4D1bTuA7rZMlGx5Au\n"
    "zxxsvH1gFAsAY95vd6ryb/Lwu4sTrSoSA3o+UdYUXR0nIqdvD2AE8gTjY6TJBxEO\n"
    "HU1vIhEAS2QbZ6FRYww85PexuEwXYiQNQB3Og3BoPhWud/T3DHSrObk=\n"
    "-----END CERTIFICATE-----\n";

const char serverCertificatePem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDSjCCAjKgAwIBAgIUdNGooXL4O0bu6z+9oKvrHQFw8cIwDQYJKoZIhvcNAQEL\n"
    "BQAwGTEXMBUGA1UEAwwOUVVBVkVYIHRlc3QgQ0EwIBcNMjYxMjE2MTkwNzEwWhgP\n"
    "MjEyNjExMjIxOTA3MTBaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTCCASIwDQYJKoZI\n"
    "hvcNAQEBBQADggEPADCCAQoCggEBAMK+w8C2+oKryFLSs+WdrCnACqlmUl5gpzQO\n"
    "vzxBcozZj+jpXsWX5IDOkR2gNa2SilCKSFb/IcBX228oFwg3lN+SSR2LnbhFjf9O\n"
    "k817hGT415x7rCmQv2Vp4avlUar49uIVVdb5vSW5mObOK9RF5y58TrAV7lvd94kj\n"
    "6PBxiPUnhm0BC8bbNP0y+p6/Jag9rJtOUQLefY/4C3cwxPbvPA77/8HQkF7H1eaP\n"
    "+jeWTwnr0tbYHeaYJ39p4kq5hZNfDPorakpQAu3uzRdUi6+7nqJHfUnkmdfUpKAw\n"
    "gYItEzZTNOboUCdbtl7R8qGVpNN5p1TgN099v3oHC8mMHHGLBK8CAwEAAaOBjDCB\n"
    "iTAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCQYDVR0TBAIwADALBgNVHQ8E\n"
    "BAMCBaAwEwYDVR0lBAwwCgYIKwYBBQUHAwEwHQYDVR0OBBYEFBMh+e87WGq2y5Ek\n"
    "hQzwQgtsfZlbMB8GA1UdIwQYMBaAFC1HBsVnYBzUlgxcAmjc0P+gjMp1MA0GCSqG\n"
    "SIb3DQEBCwUAA4IBAQBGQ/tPIBh1Jk1V6fBk0q0ocrOrFpH/O1SrVQm+Dg4MwhsF\n"
    "OKAu3uHC8DidG8DfEMRIRVcUXN1Gn1a5xpE08CbiWwuh47QUWN90SL9goU/l5IbX\n"
    "bUhtYxlwmuwvCu9Qt2FhdpZfHLD94QQbV9spagIKejBkFxxb/cKWMp9j4GGvkizq\n"
    "juacvvQy2jCcqXWhpZodnowKm+RhU6ltMSVtN6bV26iUH6tcWYALG2EuARkhbVUv\n"
    "/Zis2hDKBQ1qHV8F0um0bPxMVqMwkNfDn3CSj+IqxZF76g6eZTjOgcR1kQ4bieuC\n"
    "lCJPe2FAQsw+I76P2PjH/HdFufjLnBuikL/EgtqN\n"
    "-----END CERTIFICATE-----\n";

const char serverKeyPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDCvsPAtvqCq8hS\n"
    "0rPlnawpwAqpZlJeYKc0Dr88QXKM2Y/o6V7Fl+SAzpEdoDWtkopQikhW/yHAV9tv\n"
    "KBcIN5Tfkkkdi524RY3/TpPNe4Rk+Nece6wpkL9laeGr5VGq+PbiFVXW+b0luZjm\n"
    "zivURecufE6wFe5b3feJI+jwcYj1J4ZtAQvG2zT9MvqevyWoPaybTlEC3n2P+At3\n"
    "MMT27zwO+//B0JBex9Xmj/o3lk8J69LW2B3mmCd/aeJKuYWTXwz6K2pKUALt7s0X\n"
    "VIuvu56iR31J5JnX1KSgMIGCLRM2UzTm6FAnW7Ze0fKhlaTTeadU4DdPfb96BwvJ\n"
    "jBxxiwSvAgMBAAECggEACkBUJJ5dLyi6GaYEGJewBYiZkb4++BSFaLJICHTM1149\n"
    "JZO3TJZzeFZSAZRlOaGnoe1i48rNV4cobWsCVLPm+c0vsnGe1/birn2lPnanNaYl\n"
    "uhPb2wTxa6C4Y5M639Gi3qwkgcr7/8g2ehvV5yLWNGEQcVN44cwcPiiuQo3vbtwn\n"
    "PwYj2YBbyW/jxCC3l3Wrk7XALeCUK/MNE77LjkAl1dejdC1utG+adRFqkf/fQLHp\n"
    "P5qseDyz6K+e6dR2KibRbgSCxo9XEMgM1iye9pBxnhTs93Odsk5N0kEf9cFWB6nM\n"
    "G56qNV2ZLv7fih1w5DY8wRpCprMj6QR1WV8ZfDiuuQKBgQD9iPe+fQeNFZZZz9AU\n"
    "XN6S0BDbFCbdq06zXXw9d4RlZIOw3+tPU4dYUX4GLxnYV4CmxZiREzYYNf+G0OpB\n"
    "Ux6BZoBccsjxS0ys227EnKdsYRiUitbhtMfSBrkoY1tHUZboW9Kc/S66XcyocbGy\n"
    "TsmSiJ+OVktKo7y63kUQa+CM6QKBgQDEo3kHdkLSDot1ge76IP4V3q6+vonC53oo\n"
    "wmkmeCedC5iHZFWP3GrIp3ho5vlPSc/8YE8ERIXUKjJynpnAc62yaVAkSLu/Bac8\n"
    "xkI6jQHN6cb0ZLnONO8OcVMR6nHjXhac5xfKVvLtMVyqUovZ9P1h1gjNBBif1yQc\n"
    "EmmzHH8l1wKBgQDrG+bSKNOly4z/gCzvlSd5caUP4+Ie0ctLnbemsHyAIfPVQ/DM\n"
    "QSNTjU6WoXsQGiTdgoN2lSAm13w8IuP47AFv8gO6t18ME83oxhw0Cyle4bOPnCik\n"
    "aaabZ0yw3WI6Ark0hGIM3uREQtOUqMomFdXrIvMDZZawgqJzj8bv8XnscQKBgCCH\n"
    "Dik+1dTblRQuFzMHLCDAAlYJPM6h7eI6LpyveZYP6f5TiZfPlVZ15YQs2QbVpfMQ\n"
    "l2GUWDL9e/Tb6YEdYZlGtHwcD/qMW9rAzQnUc3z1c/TPiLDkrrrL4jrvdkFvOfxg\n"
    "ed39vhegd7yxBPNcBGIfvrrzN4ORWibOoO+BAkNnAoGAa8gkkbw0v0l4A+wnzCU8\n"
    "DeWMlMoPZMK9JK6vkufDWXa+LjVC6I5Ubmyuhd1S7f/pS0jI3IpauhiIb1dlMzYN\n"
    "lV9938rXiK9y3qICK5Iydty53qdalLW71mxhqBXZ0sxADlA+ueE0t9hYV6pDL3GU\n"
    "/2h7d6Z9Y+gpvhGbAYgsRes=\n"
    "-----END PRIVATE KEY-----\n";

} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

void LocalHttpsServer::setAnswer(const QString &path, const Answer &answer)
{
    m_routes.set(QByteArray(), path, {answer});
}

void LocalHttpsServer::setSequence(const QByteArray &method, const QString &path, const QList<Answer> &sequence)
{
    m_routes.set(method, path, sequence);
}

QStringList LocalHttpsServer::requestedPaths() const
{
    QStringList paths;
    for (const Request &request : m_routes.requests())
        paths.append(request.path);
    return paths;
}

void LocalHttpsServer::release()
{
    const auto held = m_held;
    m_held.clear();
    for (const auto &entry : held)
        if (entry.first)
            sendAnswer(entry.first, entry.second);
}

void LocalHttpsServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(QSslCertificate(QByteArray(serverCertificatePem)));
    socket->setPrivateKey(QSslKey(QByteArray(serverKeyPem), QSsl::Rsa));
    connect(socket, &QSslSocket::readyRead, this, [this, socket]() { answer(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void LocalHttpsServer::answer(QSslSocket *socket)
{
    const QByteArray text = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", text);
    Request request;
    if (socket->property("answered").toBool() || !parseRequest(text, request))
        return;
    socket->setProperty("answered", true);
    const Answer found = m_routes.answerFor(request);
    if (found.held)
        m_held.append({socket, found});
    else
        sendAnswer(socket, found);
}

QByteArray testAuthorityPem()
{
    return QByteArray(authorityPem);
}

void trustTestAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QSslCertificate authority{QByteArray(authorityPem)};
    QList<QSslCertificate> authorities = configuration.caCertificates();
    if (authorities.contains(authority))
        return;
    authorities.append(authority);
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace dj::test
