/*
 * Asks for the effective user id, not the real one; the two differ in a set-user-id program.
 */
#include "platform/current_user.h"

#include <unistd.h>

namespace dj::platform {

unsigned int currentUserId()
{
    return geteuid();
}

} // namespace dj::platform
