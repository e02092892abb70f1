/*
 * Ties the connect settings of the online services to fixed tables, so that looking up a
 * placeholder and filling in missing settings work from the same rows. The lookup searches the two
 * host tables for a key; the writer walks those and the credential list and touches the settings
 * store only where the stored value is empty. No other state is kept here, so a host added as a
 * row takes part in both paths without further code.
 */
#include "online/net/service_settings.h"

#include "common/settings_manager.h"

#include <algorithm>
#include <iterator>

namespace dj::net {

// The length is repeated in the header's extern declaration, so a new row needs both numbers
// raised. Too many rows fail to compile, but a length with too few rows leaves entries whose key
// is a null pointer.
const ServiceHost kServiceHosts[15] = {
    {"SC-api-base", "https://soundcloud-api.example.invalid"},
    {"SC-partner-base", "https://soundcloud-partner.example.invalid"},
    {"SC-web-base", "https://soundcloud-web.example.invalid"},
    {"SC-checkout-base", "https://soundcloud-checkout.example.invalid"},
    {"SC-dj-page", "https://soundcloud-creators.example.invalid/dj"},
    {"TIDAL-api-base", "https://tidal-api.example.invalid"},
    {"TIDAL-auth-base", "https://tidal-auth.example.invalid"},
    {"TIDAL-login-base", "https://tidal-login.example.invalid"},
    {"TIDAL-image-base", "https://tidal-images.example.invalid"},
    {"TIDAL-account-page", "https://tidal-account.example.invalid"},
    {"QBZ-api-base", "https://qobuz-api.example.invalid"},
    {"QBZ-web-base", "https://qobuz-web.example.invalid"},
    {"BPT-api-base", "https://beatport-api.example.invalid"},
    {"BPS-api-base", "https://beatsource-api.example.invalid"},
    // The party service's API root, below which its request paths go.
    {"PARTY-api-base", "https://party-api.example.invalid/api/"},
};

const ServiceHost kRedirectHosts[2] = {
    {"SC-connect-host", "soundcloud-connect.example.invalid"},
    {"TIDAL-connect-host", "tidal-connect.example.invalid"},
};

const char *const kServiceCredentials[8] = {
    "SC-client-id",    "SC-client-secret", "TIDAL-client-id", "TIDAL-client-secret",
    "QBZ-app-id",      "QBZ-app-secret",   "BPT-client-id",   "BPS-client-id",
};

QString hostPlaceholder(const QString &key)
{
    const auto named = [&key](const ServiceHost &host) { return key == QLatin1String(host.key); };
    if (const auto *host = std::find_if(std::begin(kServiceHosts), std::end(kServiceHosts), named);
        host != std::end(kServiceHosts))
        return QLatin1String(host->placeholder);
    if (const auto *host = std::find_if(std::begin(kRedirectHosts), std::end(kRedirectHosts), named);
        host != std::end(kRedirectHosts))
        return QLatin1String(host->placeholder);
    // Credential keys end here as well, since only the host tables are searched.
    return QString();
}

void writeMissingServiceSettings()
{
    settings_manager *store = settings_manager::instance();
    // An empty value counts as missing: a host setting that was cleared gets its placeholder back
    // on the next call, while a filled one is kept.
    const auto writeMissing = [store](const ServiceHost &host) {
        if (store->get_value(SETTINGS_CONNECT, QLatin1String(host.key)).isEmpty())
            store->set_value(SETTINGS_CONNECT, QLatin1String(host.key), QLatin1String(host.placeholder));
    };
    std::for_each(std::begin(kServiceHosts), std::end(kServiceHosts), writeMissing);
    std::for_each(std::begin(kRedirectHosts), std::end(kRedirectHosts), writeMissing);
    for (const char *key : kServiceCredentials)
        if (store->get_value(SETTINGS_CONNECT, QLatin1String(key)).isEmpty())
            store->set_value(SETTINGS_CONNECT, QLatin1String(key), QString());
}

} // namespace dj::net
