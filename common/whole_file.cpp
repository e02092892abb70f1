#include "common/whole_file.h"

#include <QSaveFile>

namespace dj::common {

bool writeWholeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions,
                    QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && permissions)
        file.setPermissions(permissions);
    // QSaveFile commits what reached the disk even when flushing its buffer
    // failed, so the write and the flush are checked before the commit.
    const bool written =
        file.isOpen() && file.write(bytes) == bytes.size() && file.flush() && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

} // namespace dj::common
