/*
 * Makes a single directory with mode 0700; a missing parent makes it fail.
 */
#include "platform/private_folder.h"

#include <QFile>

#include <sys/stat.h>

namespace dj::platform {

bool createPrivateFolder(const QString &path)
{
    return ::mkdir(QFile::encodeName(path).constData(), S_IRWXU) == 0;
}

} // namespace dj::platform
