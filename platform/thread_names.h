#pragma once

#include <QStringList>

namespace dj::platform {

// The names of the process's running threads, the main thread among them.
QStringList runningThreadNames();

} // namespace dj::platform
