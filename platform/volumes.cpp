#include "platform/volumes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <mutex>

namespace dj::platform {

namespace {

constexpr qint64 TableLifeMs = 2000;
const QString RootFolder = QStringLiteral("/");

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
    if (volumes.isEmpty())
        volumes.append(Volume{RootFolder, false, false});
    return volumes;
}

} // namespace

bool isRemovableRoot(const QString &mountPoint)
{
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
    VolumeTable &table = volumeTable();
    std::lock_guard<std::mutex> lock(table.lock);
    table.fakes = fakes;
    table.faked = true;
}

void clearFakeVolumes()
{
    VolumeTable &table = volumeTable();
    std::lock_guard<std::mutex> lock(table.lock);
    table.faked = false;
    table.fakes.clear();
}

} // namespace dj::platform
