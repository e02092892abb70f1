#pragma once

// Writes that survive a crash or a power cut: a file's data reaches the disk
// before it replaces another file in one rename.

#include <QString>

namespace dj::platform {

// Flushes the file's data to the disk; false when it cannot be opened or synced.
bool syncFileToDisk(const QString &path);

// Renames source over target in one step (an existing target is replaced,
// never left half-written) and flushes the folder so that the rename itself
// lasts; false, with both files as they were, when the rename fails.
bool replaceFileAtomically(const QString &source, const QString &target);

} // namespace dj::platform
