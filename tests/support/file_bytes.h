#pragma once

#include <QByteArray>
#include <QString>

namespace dj::test {

// The whole file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Writes (or replaces) the file; false when it cannot be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace dj::test
