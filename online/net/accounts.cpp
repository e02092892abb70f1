/*
 * Holds the process-wide pointer to the registered accounts and moves token settings between plain
 * text and their enciphered stored form. Reading and writing both build their cipher from
 * tokenKey(), so a token comes back only under the key that wrote it.
 */
#include "online/net/accounts.h"

#include "common/settings_manager.h"
#include "online/net/token_cipher.h"
#include "online/net/token_key.h"

#include <QDebug>

namespace dj::net {

namespace {

Accounts *registered = nullptr;

} // namespace

Accounts *accounts()
{
    return registered;
}

void setAccounts(Accounts *accounts)
{
    registered = accounts;
}

QString storedToken(const QString &key)
{
    const QString stored = settings_manager::instance()->get_value(SETTINGS_CONNECT, key);
    // Returns before a cipher is made, so a missing token gives no warning.
    if (stored.isEmpty())
        return QString();
    TokenCipher cipher(tokenKey());
    const QString token = cipher.decryptToString(stored);
    if (cipher.lastError() != TokenCipher::ErrorNoError)
        qWarning().noquote() << key + QLatin1String(": the stored sign-in cannot be read - sign in again");
    return token;
}

void storeToken(const QString &key, const QString &token)
{
    settings_manager::instance()->set_value(SETTINGS_CONNECT, key, TokenCipher(tokenKey()).encryptToString(token));
}

} // namespace dj::net
