#pragma once

#include <QString>

namespace dj::net {

// What a SoundCloud login leaves.
struct SoundCloudAccount
{
    QString refreshToken;
    QString userId; // decimal text of the 64-bit id
    QString userName;
    QString avatarUrl;
    bool loggedIn = false;
    bool highTier = false;
};

// What a Qobuz login leaves; an empty token is no login.
struct QobuzAccount
{
    QString userAuthToken;
    QString deviceId;
    QString userId;
    QString credentialId;
};

// The accounts of the online services as the clients see them. The accounts
// page owns them, stores them (tokens enciphered) and registers itself here at
// start-up; a client reads and reports logins through it, never through the
// page. GUI thread only.
class Accounts
{
public:
    virtual ~Accounts() = default;

    virtual SoundCloudAccount soundCloudAccount() const = 0;
    virtual bool isSoundCloudLoggedIn() const = 0;
    virtual bool isSoundCloudHighTier() const = 0;
    virtual QString tidalRefreshToken() const = 0;
    virtual QString mixcloudToken() const = 0;
    virtual QobuzAccount qobuzAccount() const = 0;

    // A login, a renewed token or a logout of a service. The page keeps the
    // values; a changed SoundCloud refresh token and every Qobuz change are
    // stored at once, the others with the next accepted save.
    virtual void soundCloudAccountChanged(const SoundCloudAccount &account) = 0;
    virtual void tidalTokenChanged(const QString &refreshToken) = 0;
    virtual void mixcloudTokenChanged(const QString &token) = 0;
    virtual void qobuzLoginStateChanged(const QobuzAccount &account) = 0;

    // Writes the account settings now.
    virtual void storeAccountTokens() = 0;
};

// The registered accounts; null until the accounts page is made.
Accounts *accounts();
void setAccounts(Accounts *accounts);

// A token setting of category connect, enciphered with the installation's
// token key; reading gives an empty text for a missing value or one that
// cannot be read (another installation's, or the key was lost: the user signs
// in again, and a warning names the key).
QString storedToken(const QString &key);
void storeToken(const QString &key, const QString &token);

} // namespace dj::net
