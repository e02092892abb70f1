#pragma once

#include "platform/volumes.h"

#include <QFile>
#include <QObject>
#include <QStringList>

class QSocketNotifier;

namespace dj::platform {

// Follows the system's drives: the kernel flags its mount table file when a
// volume is mounted or unmounted, and the watch then reads the table again
// and reports the drive roots that came and went.
class DriveWatch : public QObject
{
    Q_OBJECT
public:
    explicit DriveWatch(QObject *parent, const QString &mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                        const QString &sysRoot = QStringLiteral("/sys"));

    QList<Volume> drives() const { return known; }
    // Reads the table again; emits drivesChanged when the set of roots changed.
    void recheck();

signals:
    void drivesChanged(QStringList arrived, QStringList removed);

private:
    QList<Volume> readDrives();

    QFile table;
    QString sysRoot;
    QList<Volume> known;
    QSocketNotifier *notifier = nullptr;
};

} // namespace dj::platform
