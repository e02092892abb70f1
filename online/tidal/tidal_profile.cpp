/*
 * Derives the sound quality from the subscription and empties a session's values.
 */
#include "online/tidal/tidal_profile.h"

void TidalProfile::setSoundQualityFromSubscription(const QString &type)
{
    // The comparison is exact, case included, so an empty type ends as "LOW" too.
    if (type == QLatin1String("PREMIUM"))
        m_soundQuality = QStringLiteral("HIGH");
    else if (type == QLatin1String("PREMIUM_PLUS"))
        m_soundQuality = QStringLiteral("LOSSLESS");
    else
        m_soundQuality = QStringLiteral("LOW");
}

void TidalProfile::clear()
{
    m_userId = 0;
    m_accessToken.clear();
    m_userName.clear();
    m_countryCode.clear();
    m_refreshToken.clear();
    m_sessionId.clear();
}
