#pragma once

#include <QDBusConnection>
#include <QString>

namespace dj::platform {

// Ejects the removable volume mounted at the root (a mount point under
// "/media" or "/run/media") through udisks2 on the bus: its file system is
// unmounted, then its drive is powered off (a USB stick) or, where it cannot
// be, its medium is ejected (an optical disc). Any other root is refused
// without a call. False, with nothing done, when udisks knows no file system
// mounted there (a network share) or its drive is neither removable nor
// ejectable (a fixed disk); false too when udisks refuses a step, which
// leaves the later ones undone. Blocks until udisks has answered (an unmount
// waits for pending writes).
bool ejectDrive(const QString &root, const QDBusConnection &bus);

} // namespace dj::platform
