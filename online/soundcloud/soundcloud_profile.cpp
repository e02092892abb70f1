/*
 * Keeps the values of the SoundCloud login beside one process-wide anonymous id that belongs to no
 * single profile object. Constructing a profile or changing its token replaces that id, so
 * soundCloudAnonymousId returns the newest one, whichever profile caused it.
 */
#include "online/soundcloud/soundcloud_profile.h"

#include "online/usage/tracking_manager.h"

#include <QUuid>

namespace {

QString &anonymousId()
{
    static QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

void renewAnonymousId()
{
    anonymousId() = QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Made at start-up, before any profile.
[[maybe_unused]] const bool anonymousIdMade = !anonymousId().isEmpty();

} // namespace

QString soundCloudAnonymousId()
{
    return anonymousId();
}

SoundCloudProfile::SoundCloudProfile()
{
    renewAnonymousId();
}

SoundCloudProfile::SoundCloudProfile(const QString &accessToken) : m_accessToken(accessToken)
{
    renewAnonymousId();
}

void SoundCloudProfile::setAccessToken(const QString &token)
{
    if (token == m_accessToken)
        return;
    m_accessToken = token;
    renewAnonymousId();
}

void SoundCloudProfile::setLoggedIn(bool loggedIn)
{
    if (loggedIn == m_loggedIn)
        return;
    m_loggedIn = loggedIn;
    if (loggedIn)
        dj::TrackingManager::instance()->logEvent(85, 0, 0, QString(), QStringLiteral("User logged on SoundCloud."));
}

void SoundCloudProfile::clear()
{
    m_highTier = false;
    m_userId = 0;
    m_userName.clear();
    // Goes through the setter so that dropping a held token also renews the anonymous id; clearing
    // a profile that has no token leaves the id as it is.
    setAccessToken(QString());
    m_refreshToken.clear();
    m_avatarUrl.clear();
    m_avatar = QPixmap();
    m_connections.clear();
    m_loggedIn = false;
}
