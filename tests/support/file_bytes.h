#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace dj::test {

// The whole file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Writes (or replaces) the file; false when it cannot be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);

// Every file below the folder (hidden ones included), by its path relative
// to the folder, with its bytes: two listings compare what a step changed.
QMap<QString, QByteArray> folderListing(const QString &folder);

} // namespace dj::test
