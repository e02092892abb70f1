#pragma once

namespace dj::platform {

// The user id that owns the files this process creates.
unsigned int currentUserId();

} // namespace dj::platform
