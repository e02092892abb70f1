/*
 * Compares the mount table before and after a change and reports the difference as drive roots.
 * One open file serves both the reading and the kernel's notification, and the last list read is
 * the base of the next comparison.
 */
#include "platform/drive_watch.h"

#include <QDebug>
#include <QSocketNotifier>

namespace dj::platform {

namespace {

QStringList rootsOf(const QList<Volume> &drives)
{
    QStringList roots;
    for (const Volume &drive : drives)
        roots.append(drive.root);
    return roots;
}

} // namespace

DriveWatch::DriveWatch(QObject *parent, const QString &mountInfoPath, const QString &sysFolder)
    : QObject(parent)
    , table(mountInfoPath)
    , sysRoot(sysFolder)
{
    // On failure the list stays empty, no notifier exists and recheck() returns at once.
    if (!table.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qWarning() << "Cannot watch the mount table" << mountInfoPath << table.errorString();
        return;
    }
    // Read before the notifier starts, so drives already present are not reported as arrived.
    known = readDrives();
    // A change of the mount table shows as an exceptional condition on it.
    notifier = new QSocketNotifier(table.handle(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &DriveWatch::recheck);
}

QList<Volume> DriveWatch::readDrives()
{
    // The file stays open, so it must be rewound to be read from the top again.
    table.seek(0);
    return drivesFromMountInfo(table.readAll(), sysRoot);
}

void DriveWatch::recheck()
{
    if (!table.isOpen())
        return;
    const QList<Volume> now = readDrives();
    const QStringList before = rootsOf(known);
    const QStringList after = rootsOf(now);
    // Stored before the signal, so a slot that calls drives() sees the new list.
    known = now;
    QStringList arrived;
    QStringList removed;
    for (const QString &root : after)
        if (!before.contains(root))
            arrived.append(root);
    for (const QString &root : before)
        if (!after.contains(root))
            removed.append(root);
    if (!arrived.isEmpty() || !removed.isEmpty())
        emit drivesChanged(arrived, removed);
}

} // namespace dj::platform
