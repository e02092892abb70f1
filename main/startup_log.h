#pragma once

#include <QLoggingCategory>

namespace dj::main {

// The start-up and shutdown steps, one debug line each. Off by default like
// every debug line; QT_LOGGING_RULES="quavex.startup.debug=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(startupLog)

} // namespace dj::main
