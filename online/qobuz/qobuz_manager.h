#pragma once

// The DJ's Qobuz session: sign-in with e-mail and password, the stored
// session restored at start, sign-out, and the download format. Lives in the
// GUI thread until the program ends; other threads read the session through
// the snapshot it publishes (currentQobuzSession).

#include <QObject>
#include <QString>

#include <memory>

namespace dj::net {
class ServiceConnection;
struct ServiceAnswer;
} // namespace dj::net

// The download format stored as "QBZ-sound-format": 5, 6, 7 or 27, else 5.
int qobuzSoundFormatFrom(const QString &stored);

// The values of a session.
class QOBUZProfile : public QObject
{
    Q_OBJECT
public:
    QString token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }
    int deviceId() const { return m_deviceId; }
    void setDeviceId(int id) { m_deviceId = id; }
    int userId() const { return m_userId; }
    void setUserId(int id) { m_userId = id; }
    int credentialId() const { return m_credentialId; }
    void setCredentialId(int id) { m_credentialId = id; }
    QString deviceIdText() const { return QString::number(m_deviceId); }
    QString userIdText() const { return QString::number(m_userId); }
    QString credentialIdText() const { return QString::number(m_credentialId); }
    static QString appId();
    static QString appSecret();

private:
    QString m_token;
    int m_deviceId = 0;
    int m_userId = 0;
    int m_credentialId = 0;
};

class QOBUZManager : public QObject
{
    Q_OBJECT
public:
    // Made on first use (in the GUI thread, where it stays).
    static QOBUZManager *instance();

    // The sign-in address below "QBZ-api-base": the e-mail and the device
    // UUID percent-encoded, the password only as its MD5 digest.
    static QString loginUrl(const QString &email, const QString &password, const QString &deviceUuid);

    // Starts a sign-in; signInFinished tells how it ended. Ignored while one
    // is under way.
    void signIn(const QString &email, const QString &password);
    bool isSigningIn() const { return m_signingIn; }
    // Opens the stored session, without a request.
    void restoreLogin();
    void logout();
    void setSoundFormat(int format);

    bool isLoggedIn() const { return loggedIn; }
    int soundFormat() const { return m_soundFormat; }
    QString deviceUuid() const { return m_deviceUuid; }
    QString userAuthToken() const { return profile->token(); }
    int userId() const { return profile->userId(); }
    int deviceId() const { return profile->deviceId(); }
    int credentialId() const { return profile->credentialId(); }
    QString userIdText() const { return profile->userIdText(); }
    QString deviceIdText() const { return profile->deviceIdText(); }
    QString credentialIdText() const { return profile->credentialIdText(); }
    QString appId() const { return QOBUZProfile::appId(); }

public slots:
    // A request of the session was refused (401): the session is over.
    void sessionRejected();

signals:
    void LoginStateChagend(bool isLoggedIn);
    // After each sign-in, whether it opened a session.
    void signInFinished(bool loggedIn);

private:
    QOBUZManager();
    ~QOBUZManager() override;

    void receivedLogin(const dj::net::ServiceAnswer &answer);
    // Publishes the session to the other threads and, with `store`, to the
    // stored accounts.
    void sessionChanged(bool store);

    bool loggedIn = false;
    std::unique_ptr<QOBUZProfile> profile;
    int m_soundFormat = 5;
    QString m_deviceUuid;
    bool m_signingIn = false;
    std::unique_ptr<dj::net::ServiceConnection> network;
};
