#pragma once

#include <QString>
#include <QStringList>

namespace dj::net {

// The connect settings of the services' servers: each base address with its
// placeholder, which sends nothing and counts as "not configured".
struct ServiceHost
{
    const char *key;
    const char *placeholder;
};
extern const ServiceHost kServiceHosts[15];
// The host names (not addresses) of the services' sign-in redirects, with
// their placeholders.
extern const ServiceHost kRedirectHosts[2];

// The placeholder of a base address or redirect host setting; empty for a key
// in neither table.
QString hostPlaceholder(const QString &key);

// The services' client ids, secrets and app ids: connect settings, empty
// until configured.
extern const char *const kServiceCredentials[8];

// Writes every missing address setting with its placeholder and every missing
// credential setting empty, so that config.xml names all of them.
void writeMissingServiceSettings();

} // namespace dj::net
