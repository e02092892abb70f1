#pragma once

namespace dj::platform {

// Makes the C library read the system's time zone once: with TZ unset it
// checks the zone file again on every local-time conversion, which a walk
// over many stored dates pays for. Call at start, before other threads run.
void readTimeZoneOnce();

} // namespace dj::platform
