#pragma once

#include <QString>
#include <QStringList>

namespace dj::common {

// Copying, moving and deleting files as the desktop's file manager does: on
// the GUI thread of a widget program a progress window shows (without file
// names) while a transfer takes a while, a destination that exists already
// is replaced only when the user agrees, and what fails is told in a message
// box. Off the GUI thread nothing is asked, nothing is replaced and nothing
// is told. A failure stops the operation; what was done before it stays done.
// Each returns true when every file was handled.

// Same source and destination texts: true, nothing done.
bool copyFile(const QString &source, const QString &destination);
// Copies each file into the folder under its own name.
bool copyFiles(const QStringList &sources, const QString &folder);
bool moveFile(const QString &source, const QString &destination);
bool moveFiles(const QStringList &sources, const QString &folder);
// Moves the existing files among the paths to the desktop's trash, after the
// user agreed to a question that gives their number and first names (which
// off the GUI thread cannot be asked: nothing is deleted then). Paths that
// name no file are left out; with none left, true without a question.
bool deleteFiles(const QStringList &paths);
// Removes the file for good, not to the trash. With useShell, as the file
// manager does: after the user agreed to a question that names it (off the
// GUI thread, where nothing can be asked, nothing is removed), and a failure
// is told. Without, at once and silently.
bool deleteFile(const QString &path, bool useShell);

// Unmounts the removable volume at the mount root and powers its drive off
// or ejects its medium, through the system's disk service. False for a
// volume that is not removable (a fixed disk, a network share) or when the
// service refuses.
bool ejectDrive(const QString &root);

// The path names an existing regular file (not a folder).
bool isExistingFile(const QString &path);
// The absolute paths of every file in the folder tree, hidden ones included:
// each folder's sub-folders first (by name), then its files (by name). A
// folder link is followed unless it leads back to one of its own ancestors.
QStringList listAllFiles(const QString &folder);
// folder + "/" + name in canonical form (a single "/" between them); a name
// starting with "/" is returned unchanged.
QString joinPath(const QString &folder, const QString &name);

} // namespace dj::common
