/*
 * Points TZ at /etc/localtime unless TZ is set, even empty.
 */
#include "platform/time_zone.h"

#include <QtGlobal>

namespace dj::platform {

void readTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace dj::platform
