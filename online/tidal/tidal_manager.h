#pragma once

#include "online/net/service_connection.h"
#include "online/tidal/tidal_profile.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

// The TIDAL login, OAuth 2 with PKCE: trades the sign-in's code or the
// refresh token for an access token, then reads the session and the
// subscription into the attached profile; signs out. The sign-in page is on
// "TIDAL-login-base", the token endpoint on "TIDAL-auth-base", the rest on
// "TIDAL-api-base"; the client id is "TIDAL-client-id" and the redirect goes
// to quavextidal://<"TIDAL-connect-host">/desktop. GUI thread only.
class TidalManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kVerifierLength = 64;
    static constexpr int kStateLength = 32;
    // A sign-in opened in the browser waits this long for its redirect.
    static constexpr int kLoginLapseMs = 10 * 60 * 1000;

    TidalManager(QObject *parent, TidalProfile *profile);

    // Whether the hosts and the client id are configured; when not, an alert
    // says so.
    bool checkConfigured();
    // The sign-in page with a new verifier and state; the redirect must bring
    // the state back within kLoginLapseMs.
    QUrl loginUrl();
    // Whether a redirect belongs to the sign-in under way.
    bool isPendingLogin(const QUrl &url) const;
    void setLoginLapse(int ms) { m_loginLapseMs = ms; }
    // Takes the sign-in's redirect: only the pending login's, only once.
    void handleRedirectUrl(const QUrl &url);
    // The code grant, with the pending login's verifier; without one nothing
    // is sent.
    void requestTokenWithCode(const QString &code);
    void requestSession(const QString &accessToken);
    void requestSubscription(const QString &userId, const QString &accessToken);
    void logout(const QString &accessToken);

    TidalProfile *profile() const { return m_profile; }
    void setProfile(TidalProfile *profile) { m_profile = profile; }
    // A refresh grant is under way.
    bool isRenewing() const { return m_renewing; }
    QString redirectUri() const;

signals:
    void profileUpdated();
    void disconnectReleased();
    void loginAgain();

public slots:
    // A refresh grant with the token; while one is under way, further ones
    // are dropped.
    void sendRequestForToken(QString token);

private:
    enum Kind { Refresh, Code, Session, Subscription, Logout, KindCount };

    // A POST of the form pairs to the token endpoint.
    void sendTokenGrant(Kind kind, const QList<QPair<QString, QString>> &pairs);
    void send(Kind kind, dj::net::ServiceConnection &connection, const dj::net::ServiceCall &call);
    void sendSigned(Kind kind, const QString &path, const QString &accessToken, const QByteArray &method);
    void finished(Kind kind, const dj::net::ServiceAnswer &answer);
    void failed(Kind kind, const dj::net::ServiceAnswer &answer);
    void tokenAnswer(const QJsonObject &answer);
    void sessionAnswer(const QJsonObject &answer);
    // The session is gone: the profile is cleared and a new sign-in asked for.
    void endSession();
    // Tells the page and the accounts of the profile's new values.
    void announce();

    dj::net::ServiceConnection m_auth;
    dj::net::ServiceConnection m_api;
    QPointer<TidalProfile> m_profile;
    QString m_codeVerifier;
    QString m_loginState;
    QString m_grantState;
    int m_loginLapseMs = kLoginLapseMs;
    QDeadlineTimer m_loginDeadline;
    bool m_renewing = false;
    // Counts the requests of each kind: only the latest one's answer counts.
    quint64 m_sent[KindCount] = {};
};
