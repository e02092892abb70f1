/*
 * Finds the udisks objects behind a mount point and takes the volume out of use. The path runs
 * from mount point to block device to drive, with each step a blocking call on the given bus. The
 * questions about the drive come before the first action, so a refusal on their account leaves the
 * volume mounted. No state is kept between calls.
 */
#include "platform/drive_eject.h"

#include "platform/volumes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QVariantMap>

namespace dj::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Questions are answered at once; an unmount first writes out what is pending.
constexpr int kQuestionTimeoutMs = 5000;
constexpr int kActionTimeoutMs = 120000;

// Wraps the calls to the service. Errors and timeouts are not told apart: a failed question yields
// an empty value, a failed action false.
class UDisks
{
public:
    explicit UDisks(const QDBusConnection &bus)
        : m_bus(bus)
    {
    }

    // The block device whose file system is mounted at the mount point; empty when none is.
    QString blockMountedAt(const QString &mountPoint) const
    {
        const QDBusMessage reply =
            call(kManagerPath, kManager, QStringLiteral("GetBlockDevices"), {QVariantMap()}, kQuestionTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        for (const QDBusObjectPath &block : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst())) {
            // A block device without a file system has no such property; the failed question then
            // counts as an empty list and the search goes on.
            const QVariant points = property(block.path(), kFilesystem, QStringLiteral("MountPoints"));
            for (QByteArray point : qdbus_cast<QList<QByteArray>>(points)) {
                // udisks ends each mount point with a zero byte.
                while (point.endsWith('\0'))
                    point.chop(1);
                if (QFile::decodeName(point) == mountPoint)
                    return block.path();
            }
        }
        return QString();
    }

    QVariant property(const QString &path, const QString &interface, const QString &name) const
    {
        const QDBusMessage reply =
            call(path, kProperties, QStringLiteral("Get"), {interface, name}, kQuestionTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        // Properties.Get wraps its answer in a D-Bus variant, which is taken off here so that
        // callers see the plain value.
        return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    }

    bool act(const QString &path, const QString &interface, const QString &method) const
    {
        // The actions used here take a single argument, a map of options, which is left empty.
        return call(path, interface, method, {QVariantMap()}, kActionTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments, int timeoutMs) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, timeoutMs);
    }

    QDBusConnection m_bus;
};

} // namespace

bool ejectDrive(const QString &root, const QDBusConnection &bus)
{
    if (!isRemovableRoot(root) || !bus.isConnected())
        return false;
    const UDisks udisks(bus);
    // The comparison with udisks' mount points is exact, so "/media/stick/" must first become
    // "/media/stick".
    const QString block = udisks.blockMountedAt(QDir::cleanPath(root));
    if (block.isEmpty())
        return false;
    // udisks gives the path "/" for a block device that belongs to no drive.
    const QString drive = udisks.property(block, kBlock, QStringLiteral("Drive")).value<QDBusObjectPath>().path();
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return false;
    // An unanswered question reads as false, so an unknown ability counts as missing.
    const auto driveCan = [&](const char *name) { return udisks.property(drive, kDrive, QLatin1String(name)).toBool(); };
    const bool canPowerOff = driveCan("CanPowerOff");
    const bool ejectable = driveCan("Ejectable");
    // A fixed disk the desktop mounted under the removable media folder stays.
    if (!ejectable && !driveCan("Removable"))
        return false;
    // Must come before the drive is powered off or ejected, as it writes out pending data. If it
    // fails, for instance because a file is still open, the drive is left alone.
    if (!udisks.act(block, kFilesystem, QStringLiteral("Unmount")))
        return false;
    // Checked first, so a drive that can do both is powered off and not ejected. If this step
    // fails the result is false although the volume is already unmounted.
    if (canPowerOff)
        return udisks.act(drive, kDrive, QStringLiteral("PowerOff"));
    if (ejectable)
        return udisks.act(drive, kDrive, QStringLiteral("Eject"));
    // A removable drive that can do neither is finished once it is unmounted.
    return true;
}

} // namespace dj::platform
