#pragma once

#include <QStringList>

namespace dj::platform {

// The names of the process's running threads, the main thread among them.
QStringList runningThreadNames();

// Names the calling thread as ps and top show it (up to 15 bytes are kept).
void nameCurrentThread(const char *name);

} // namespace dj::platform
