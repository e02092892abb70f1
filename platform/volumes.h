#pragma once

#include <QList>
#include <QString>

namespace dj::platform {

// A mounted volume. Its root (the mount point, ending with "/") stands in
// for a Windows drive letter: a path's "drive" is the root of the volume
// holding it.
struct Volume
{
    QString root;
    bool removable = false; // under the system's removable media mounts
    bool readOnly = false;
};

// The mounted volumes, read from the system's mount table (kept for a short
// while so that walks over many paths do not re-read it).
QList<Volume> mountedVolumes();

// The volume holding the path: the longest root that prefixes its cleaned
// absolute form. A default Volume (empty root) when the path is empty.
Volume volumeOf(const QString &path);

// Tests: while set, these stand in for the system's mount table.
void setFakeVolumes(const QList<Volume> &volumes);
void clearFakeVolumes();

} // namespace dj::platform
