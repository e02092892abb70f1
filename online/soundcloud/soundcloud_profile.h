#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QString>

// One connected sharing service of a SoundCloud account.
struct SCloudShareCon
{
    int id = 0;
    QString displayName;
    QString type;
};
Q_DECLARE_METATYPE(SCloudShareCon)

// The values of the one SoundCloud login. GUI thread only.
class SoundCloudProfile : public QObject
{
    Q_OBJECT
public:
    SoundCloudProfile();
    explicit SoundCloudProfile(const QString &accessToken);

    bool isHighTier() const { return m_highTier; }
    void setHighTier(bool highTier) { m_highTier = highTier; }
    qint64 userId() const { return m_userId; }
    void setUserId(qint64 id) { m_userId = id; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &name) { m_userName = name; }
    QString accessToken() const { return m_accessToken; }
    // A new token also renews the anonymous id.
    void setAccessToken(const QString &token);
    QString refreshToken() const { return m_refreshToken; }
    void setRefreshToken(const QString &token) { m_refreshToken = token; }
    QString avatarUrl() const { return m_avatarUrl; }
    void setAvatarUrl(const QString &url) { m_avatarUrl = url; }
    QPixmap avatar() const { return m_avatar; }
    void setAvatar(const QPixmap &avatar) { m_avatar = avatar; }
    QList<SCloudShareCon> connections() const { return m_connections; }
    void setConnections(const QList<SCloudShareCon> &connections) { m_connections = connections; }
    bool isLoggedIn() const { return m_loggedIn; }
    // Becoming logged in is reported to the usage tracker.
    void setLoggedIn(bool loggedIn);
    // Every value back to a profile without an account.
    void clear();

signals:
    void setAvatarLabel(QPixmap avatar);

private:
    bool m_highTier = false;
    qint64 m_userId = 0;
    QString m_userName;
    QString m_accessToken;
    QString m_refreshToken;
    QString m_avatarUrl;
    QPixmap m_avatar;
    QList<SCloudShareCon> m_connections;
    bool m_loggedIn = false;
};

// The id SoundCloud counts this program's plays under: a UUID without braces,
// new for every profile and every new access token. GUI thread only.
QString soundCloudAnonymousId();
