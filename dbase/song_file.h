#pragma once

#include <QString>

namespace dj {

// A deck's last-track file: an XML document whose root "song" carries the
// track's path in its "path" attribute.

// True when the file resolves to an existing path, parses and its root is
// "song"; then appends the "path" attribute (empty when missing) to trackPath.
bool readSongFile(const QString &path, QString &trackPath);

// Writes the document (UTF-8, indent 2), replacing the file; false when a
// path is empty or the file cannot be written.
bool writeSongFile(const QString &path, const QString &trackPath);

} // namespace dj
