#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace dj::common {

// Replaces the file at path with bytes in one step. When any part of the write
// fails (a full disk, a size limit) the old file stays whole, error (when
// given) says why and the result is false. permissions, when not empty, are
// given to the new file before it takes the old one's place.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {},
                    QString *error = nullptr);

} // namespace dj::common
