#pragma once

#include "online/net/service_connection.h"
#include "online/soundcloud/soundcloud_profile.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

// The SoundCloud login: trades the sign-in's code or the refresh token for an
// access token, reads the account's features, record, connections and avatar
// into the attached profile, keeps the token fresh and signs out. The token
// endpoint and the account record are on "SC-api-base", the features and the
// sign-out on "SC-partner-base". GUI thread only.
class SoundCloudManager : public QObject
{
    Q_OBJECT
public:
    // The renewal interval is halved after each renewal down to this.
    static constexpr int kMinRefreshMs = 60000;
    // This many failed renewals in a row end the login.
    static constexpr int kMaxRefreshFailures = 5;
    // A sign-in opened in the browser waits this long for its redirect.
    static constexpr int kLoginLapseMs = 10 * 60 * 1000;
    static constexpr qint64 kAvatarLimit = 2 * 1024 * 1024;

    SoundCloudManager(QObject *parent, SoundCloudProfile *profile);
    ~SoundCloudManager() override;

    // Whether the hosts and the client id and secret are configured; when
    // not, an alert says so.
    bool checkConfigured();
    // The sign-in page's address with a new state, which the redirect must
    // bring back within kLoginLapseMs.
    QUrl startLogin();
    // Whether a redirect belongs to the sign-in under way (its state).
    bool isPendingLogin(const QUrl &url) const;
    // The sign-in under way ends without a redirect.
    void endLogin();
    // How long a sign-in waits for its redirect (kLoginLapseMs).
    void setLoginLapse(int ms) { m_loginLapseMs = ms; }

    void requestTokenWithCode(const QString &code);
    // Takes the sign-in's redirect: only one with the pending login's state.
    void handleRedirectUrl(const QUrl &url);
    void requestFeatures(const QString &accessToken);
    void requestMe(const QString &accessToken);
    void requestConnections(const QString &accessToken);
    void downloadAvatar(const QUrl &url);
    void signOut(const QString &accessToken);

    SoundCloudProfile *profile() const { return m_profile; }
    void setProfile(SoundCloudProfile *profile);
    bool loginPageOpened() const { return m_loginPageOpened; }
    void setLoginPageOpened(bool opened) { m_loginPageOpened = opened; }
    QList<QVariant> results() const { return m_results; }
    void setResults(const QList<QVariant> &results) { m_results = results; }
    int refreshInterval() const { return m_refreshInterval; }
    bool isRefreshing() const { return m_refreshTimer.isActive(); }

signals:
    void ProfileUpdated();
    void disconnectReleased();
    void shareConn(QList<SCloudShareCon> connections);

public slots:
    // A refresh-token grant; one at a time.
    void sendRequestForToken(QString token);

private:
    using Ticket = dj::net::ServiceConnection::Ticket;
    enum Kind { Account, Connections, Avatar, Refresh, Code, Features, SignOut, KindCount };

    QString redirectUri() const;
    // The form body: the pairs in key order, values percent-encoded.
    QByteArray tokenBody(const QMap<QString, QString> &pairs) const;
    // A POST to the token endpoint with the pairs and the client's credentials.
    void sendTokenGrant(Kind kind, QMap<QString, QString> pairs);
    void send(Kind kind, dj::net::ServiceConnection &connection, const dj::net::ServiceCall &call);
    void cancel(Kind kind);
    // Drops the kind's outstanding request and, with a token, sends the new one.
    void sendSigned(Kind kind, dj::net::ServiceConnection &connection, const QString &path, const QString &accessToken,
                    dj::net::AnswerKind answer, const QByteArray &method = "GET");
    void finished(Kind kind, const dj::net::ServiceAnswer &answer);
    void tokenAnswer(Kind kind, const QJsonObject &answer);
    void refreshFailed();
    void processResults();

    dj::net::ServiceConnection m_api;
    dj::net::ServiceConnection m_partner;
    dj::net::ServiceConnection m_web;
    QPointer<SoundCloudProfile> m_profile;
    int m_refreshInterval = 0;
    int m_refreshFailures = 0;
    QTimer m_refreshTimer;
    bool m_loginPageOpened = false;
    QString m_loginState;
    int m_loginLapseMs = kLoginLapseMs;
    QDeadlineTimer m_loginDeadline;
    QList<QVariant> m_results;
    // The outstanding request of each kind.
    struct Outstanding
    {
        dj::net::ServiceConnection *connection = nullptr;
        Ticket ticket = 0;
    };
    Outstanding m_outstanding[KindCount];
};

// base + "?" + key=value pairs in key order, values as they are.
QUrl urlWithQuery(const QString &base, const QMap<QString, QString> &pairs);
// Letters and digits from the system's secure generator: `length` of them, or
// 9 to 16 for 0.
QString randomAlphanumeric(int length = 0);
// The sign-in page in the browser, with the given state.
QUrl soundCloudLoginUrl(const QString &state);
