#pragma once

#include <QObject>
#include <QString>

// The values of one TIDAL session. The accounts page keeps its refresh
// token (enciphered in config.xml); the client reads the rest. GUI thread.
class TidalProfile : public QObject
{
    Q_OBJECT
public:
    TidalProfile() = default;
    explicit TidalProfile(const QString &refreshToken) : m_refreshToken(refreshToken) {}

    quint64 userId() const { return m_userId; }
    void setUserId(quint64 id) { m_userId = id; }
    QString userName() const { return m_userName; }
    void setUserName(const QString &name) { m_userName = name; }
    QString accessToken() const { return m_accessToken; }
    void setAccessToken(const QString &token) { m_accessToken = token; }
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString &code) { m_countryCode = code; }
    QString refreshToken() const { return m_refreshToken; }
    void setRefreshToken(const QString &token) { m_refreshToken = token; }
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &id) { m_sessionId = id; }

    // "LOW", "HIGH" or "LOSSLESS"; empty until a subscription was read.
    QString soundQuality() const { return m_soundQuality; }
    // "PREMIUM" gives "HIGH", "PREMIUM_PLUS" "LOSSLESS", any other type "LOW".
    void setSoundQualityFromSubscription(const QString &type);

    // Ends the session; the sound quality stays.
    void clear();

private:
    quint64 m_userId = 0;
    QString m_userName;
    QString m_accessToken;
    QString m_countryCode;
    QString m_refreshToken;
    QString m_sessionId;
    QString m_soundQuality;
};
