#pragma once

// What every Qobuz request needs to know of the account: the signed-in
// session, published by the account as one immutable snapshot that any
// thread may read, and the program's own values for the service.

#include <QByteArray>
#include <QString>

#include <memory>

struct QobuzSession
{
    bool loggedIn = false;
    QString userAuthToken;
    int deviceId = 0;
    int userId = 0;
    int credentialId = 0;
    // The account's preferred download format (5, 6, 7 or 27).
    int formatId = 5;
};

// The current session; never null (signed out at start). Any thread.
std::shared_ptr<const QobuzSession> currentQobuzSession();
// Replaces the session for every reader at once. Any thread.
void publishQobuzSession(std::shared_ptr<const QobuzSession> session);

// The connect settings of the service.
extern const char kQobuzApiBaseKey[];   // "QBZ-api-base"
extern const char kQobuzWebBaseKey[];   // "QBZ-web-base"
extern const char kQobuzAppIdKey[];     // "QBZ-app-id"
extern const char kQobuzAppSecretKey[]; // "QBZ-app-secret"

// The program's application id and secret for the service; empty until configured.
QString qobuzAppId();
QString qobuzAppSecret();

// "QUAVEX Web Engine/" + the program's version and build + " (Nokia; Qt)".
QByteArray qobuzUserAgent();

// The MD5 digest of the text's UTF-8 bytes as 32 lowercase hexadecimal characters.
QString qobuzMd5(const QString &text);
