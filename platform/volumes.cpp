/*
 * Turns the kernel's mount tables into lists of volumes and finds the one that holds a path.
 * mountedVolumes reads /proc/self/mounts through a short cache and judges removable by path alone,
 * while systemDrives reads /proc/self/mountinfo on each call and asks sysfs. Both look first at
 * the fake list in one shared table, under its mutex. Roots are kept cleaned and ending in "/",
 * which lets volumeOf compare them as plain text prefixes.
 */
#include "platform/volumes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace dj::platform {

namespace {

constexpr qint64 TableLifeMs = 2000;
const QString RootFolder = QStringLiteral("/");

// lock guards the other fields. Lists leave the table by value, so a caller holds nothing that
// points into it after the unlock.
struct VolumeTable
{
    std::mutex lock;
    bool faked = false;
    QList<Volume> fakes;
    QList<Volume> mounted;
    QElapsedTimer age; // invalid until the table was first read
};

VolumeTable &volumeTable()
{
    static VolumeTable table;
    return table;
}

QString normalizedRoot(const QString &mountPoint)
{
    // cleanPath drops a closing slash except on "/" itself: "/mnt/a" and "/mnt/a/" both become
    // "/mnt/a/", and "/" stays as it is.
    QString root = QDir::cleanPath(mountPoint);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash in mount points as "\ooo".
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) && isOctal(field.at(i + 2))
            && isOctal(field.at(i + 3))) {
            // Each digit gives three bits: "\040" is 0, 4, 0, so 4 << 3 = 32, a space. A backslash
            // without three octal digits after it is copied unchanged.
            out.append(char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3) | (field.at(i + 3) - '0')));
            i += 3;
        } else {
            out.append(field.at(i));
        }
    }
    return out;
}

QList<Volume> readSystemTable()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QList<Volume> volumes;
    if (mounts.open(QIODevice::ReadOnly))
        volumes = volumesFromMountTable(mounts.readAll());
    // An unreadable or empty table still gives "/", so absolute paths keep a volume.
    if (volumes.isEmpty())
        volumes.append(Volume{RootFolder, false, false});
    return volumes;
}

bool isDriveMountPoint(const QString &root)
{
    return root == RootFolder || root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))
           || root.startsWith(QLatin1String("/mnt/"));
}

// The device's "removable" flag, found by its numbers or by its name; a
// partition's folder has none and takes the one of its disk, the folder above.
bool removableFlag(const QString &sysRoot, const QByteArray &majorMinor, const QByteArray &source)
{
    const QStringList places{sysRoot + QLatin1String("/dev/block/") + QString::fromLatin1(majorMinor),
                             sysRoot + QLatin1String("/class/block/") + QFileInfo(QFile::decodeName(source)).fileName()};
    for (const QString &place : places) {
        // Resolves the sysfs link to the real device folder, or to nothing when the place does not
        // exist. The parent step below needs the resolved path, since a link's own parent is not
        // the disk.
        const QString device = QFileInfo(place).canonicalFilePath();
        if (device.isEmpty())
            continue;
        for (const QString &folder : {device, QFileInfo(device).path()}) {
            QFile flag(folder + QLatin1String("/removable"));
            if (flag.open(QIODevice::ReadOnly))
                return flag.readAll().trimmed() == "1";
        }
        return false;
    }
    return false;
}

} // namespace

QList<Volume> drivesFromMountInfo(const QByteArray &mountInfo, const QString &sysRoot)
{
    QList<Volume> drives{Volume{RootFolder, false, false}};
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The optional fields vary in number, so the "-" is searched for from index 6 on. A hit
        // also proves that fields 4 and 5 exist.
        const int separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        // Unescaping waits until the line is split; done earlier, a space in a mount point would
        // shift the fields.
        const QString root = normalizedRoot(QFile::decodeName(unescapeMountField(fields.at(4))));
        const QByteArray source = unescapeMountField(fields.at(separator + 2));
        if (!isDriveMountPoint(root) || (root != RootFolder && !source.startsWith("/dev/")))
            continue;
        const Volume drive{root, removableFlag(sysRoot, fields.at(2), source), fields.at(5).split(',').contains("ro")};
        const auto same = std::find_if(drives.begin(), drives.end(), [&root](const Volume &v) { return v.root == root; });
        // Overwriting in place keeps the order of first appearance, so "/" stays first even when
        // its preset entry is replaced by the real one.
        if (same != drives.end())
            *same = drive;
        else
            drives.append(drive);
    }
    return drives;
}

QList<Volume> systemDrives()
{
    {
        // The lock covers the fake check alone; the slower file and sysfs reads below run without
        // it.
        VolumeTable &table = volumeTable();
        std::lock_guard<std::mutex> lock(table.lock);
        if (table.faked)
            return table.fakes;
    }
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return {Volume{RootFolder, false, false}};
    return drivesFromMountInfo(mountInfo.readAll(), QStringLiteral("/sys"));
}

bool isRemovableRoot(const QString &mountPoint)
{
    // Cleaning strips a closing slash, so "/media/" itself becomes "/media" and does not match;
    // something must lie below it.
    const QString path = QDir::cleanPath(mountPoint);
    return path.startsWith(QLatin1String("/media/")) || path.startsWith(QLatin1String("/run/media/"));
}

QList<Volume> volumesFromMountTable(const QByteArray &table)
{
    QList<Volume> volumes;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const QString root = normalizedRoot(QFile::decodeName(unescapeMountField(fields.at(1))));
        const bool readOnly = fields.at(3).split(',').contains("ro");
        volumes.append(Volume{root, isRemovableRoot(root), readOnly});
    }
    return volumes;
}

QList<Volume> mountedVolumes()
{
    VolumeTable &table = volumeTable();
    std::lock_guard<std::mutex> lock(table.lock);
    if (table.faked)
        return table.fakes;
    // isValid comes first because a timer that never started has no meaningful elapsed time. The
    // read happens under the lock, so threads that arrive together share one read.
    if (!table.age.isValid() || table.age.elapsed() > TableLifeMs) {
        table.mounted = readSystemTable();
        table.age.start();
    }
    return table.mounted;
}

Volume volumeOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    // The path gets a closing slash too: "/mnt/ab/" does not start with the root "/mnt/a/", while
    // the mount point "/mnt/a" still matches its own root.
    const QString key = normalizedRoot(absolute);
    Volume best;
    for (const Volume &volume : mountedVolumes()) {
        // Of two mounts on one point the later one is the one that is seen.
        if (volume.root.size() >= best.root.size() && key.startsWith(volume.root))
            best = volume;
    }
    return best;
}

void setFakeVolumes(const QList<Volume> &volumes)
{
    QList<Volume> fakes;
    bool hasRoot = false;
    for (Volume volume : volumes) {
        volume.root = normalizedRoot(volume.root);
        hasRoot = hasRoot || volume.root == RootFolder;
        fakes.append(volume);
    }
    if (!hasRoot)
        fakes.prepend(Volume{RootFolder, false, false});
    // The list is finished before the lock is taken, so a reader sees the old state or the whole
    // new one.
    VolumeTable &table = volumeTable();
    std::lock_guard<std::mutex> lock(table.lock);
    table.fakes = fakes;
    table.faked = true;
}

void clearFakeVolumes()
{
    VolumeTable &table = volumeTable();
    std::lock_guard<std::mutex> lock(table.lock);
    // The cached system table was left alone, so its age decides whether the next call reads it
    // again.
    table.faked = false;
    table.fakes.clear();
}

} // namespace dj::platform
