#pragma once

#include <QString>

namespace dj::platform {

// Asks the desktop's file manager over the session bus to open the file's
// folder with the file selected (org.freedesktop.FileManager1.ShowItems).
// False when there is no session bus, no such service, or it refused.
bool showInFileManager(const QString &path);

} // namespace dj::platform
