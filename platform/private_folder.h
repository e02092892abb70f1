#pragma once

#include <QString>

namespace dj::platform {

// Creates the folder with access for its owner only, whatever the process's
// file-creation mask. False when it cannot be created, also when it exists.
bool createPrivateFolder(const QString &path);

} // namespace dj::platform
