#include "online/net/service_settings.h"

#include "common/settings_manager.h"

namespace dj::net {

const ServiceHost kServiceHosts[11] = {
    {"SC-api-base", "https://soundcloud-api.example.invalid"},
    {"SC-partner-base", "https://soundcloud-partner.example.invalid"},
    {"SC-web-base", "https://soundcloud-web.example.invalid"},
    {"TIDAL-api-base", "https://tidal-api.example.invalid"},
    {"TIDAL-auth-base", "https://tidal-auth.example.invalid"},
    {"TIDAL-login-base", "https://tidal-login.example.invalid"},
    {"TIDAL-image-base", "https://tidal-images.example.invalid"},
    {"QBZ-api-base", "https://qobuz-api.example.invalid"},
    {"QBZ-web-base", "https://qobuz-web.example.invalid"},
    {"BPT-api-base", "https://beatport-api.example.invalid"},
    {"BPS-api-base", "https://beatsource-api.example.invalid"},
};

const char *const kServiceCredentials[8] = {
    "SC-client-id",    "SC-client-secret", "TIDAL-client-id", "TIDAL-client-secret",
    "QBZ-app-id",      "QBZ-app-secret",   "BPT-client-id",   "BPS-client-id",
};

QString hostPlaceholder(const QString &key)
{
    for (const ServiceHost &host : kServiceHosts)
        if (key == QLatin1String(host.key))
            return QLatin1String(host.placeholder);
    return QString();
}

void writeMissingServiceSettings()
{
    settings_manager *store = settings_manager::instance();
    for (const ServiceHost &host : kServiceHosts)
        if (store->get_value(SETTINGS_CONNECT, QLatin1String(host.key)).isEmpty())
            store->set_value(SETTINGS_CONNECT, QLatin1String(host.key), QLatin1String(host.placeholder));
    for (const char *key : kServiceCredentials)
        if (store->get_value(SETTINGS_CONNECT, QLatin1String(key)).isEmpty())
            store->set_value(SETTINGS_CONNECT, QLatin1String(key), QString());
}

} // namespace dj::net
