/*
 * Defines the startupLog category that code including the header logs through.
 */
#include "main/startup_log.h"

namespace dj::main {

Q_LOGGING_CATEGORY(startupLog, "quavex.startup")

} // namespace dj::main
