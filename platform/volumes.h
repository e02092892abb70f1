#pragma once

#include <QByteArray>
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

// The mounted volumes, read from the system's mount table (kept for two
// seconds so that walks over many paths do not re-read it).
QList<Volume> mountedVolumes();

// The volume holding the path: the longest root that prefixes its cleaned
// absolute form. A default Volume (empty root) when the path is empty.
Volume volumeOf(const QString &path);

// True for a mount point below the system's removable media mounts
// ("/media/...", "/run/media/..."), judged on the cleaned text alone.
bool isRemovableRoot(const QString &mountPoint);

// The volumes of a mount table in the format of /proc/self/mounts (octal
// escapes such as "\040" decoded; "ro" among the options marks a read-only
// volume). Lines with fewer than four fields are skipped.
QList<Volume> volumesFromMountTable(const QByteArray &table);

// The drives the browser lists, from a table in the format of
// /proc/self/mountinfo: "/" first, then the mount points of block devices
// (a source under "/dev/") at "/media/...", "/run/media/..." and "/mnt/...",
// each once (the last mount on a point). A drive is removable when its
// device's "removable" flag under sysRoot reads 1; a partition has its
// disk's flag. Malformed lines are skipped.
QList<Volume> drivesFromMountInfo(const QByteArray &mountInfo, const QString &sysRoot);

// The system's drives, read now; the fake volumes while they are set.
QList<Volume> systemDrives();

// Tests: while set, these stand in for the system's mount table. Roots are
// normalised; a table without "/" gets a fixed, writable "/" so that every
// absolute path has a volume.
void setFakeVolumes(const QList<Volume> &volumes);
void clearFakeVolumes();

} // namespace dj::platform
