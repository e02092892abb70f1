/*
 * Checks ejectDrive against a fake disk service on a private session bus, so no real drive is
 * touched. The fixture opens two connections to that bus: one owns the service name and answers
 * for the fake, the other is handed to ejectDrive on a second thread. Calls travel from there over
 * the bus to handleMessage, which looks up the block or drive by object path and replies.
 * Successful actions are logged, and the tests compare that log as well as the returned result. A
 * last test runs with no service at all.
 */
#include "platform/drive_eject.h"

#include "tests/support/private_session_bus.h"
#include "tests/support/wait_for.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace dj::platform {
namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kBlocks = kRoot + QStringLiteral("/block_devices/");
const QString kDrives = kRoot + QStringLiteral("/drives/");

struct FakeBlock
{
    QString name;
    QByteArray mountPoint; // empty: no file system on it
    QString drive;         // empty: none ("/")
    bool busy = false;     // refuses to unmount
};

struct FakeDrive
{
    QString name;
    bool removable, ejectable, canPowerOff;
};

// udisks2 as far as ejecting asks it: the block device list, the properties
// of block devices and drives, Unmount, PowerOff and Eject. It records the
// actions it carried out as "<method> <device>".
class FakeUDisks : public QDBusVirtualObject
{
public:
    FakeUDisks(QList<FakeBlock> blocks, QList<FakeDrive> drives)
        : m_blocks(std::move(blocks))
        , m_drives(std::move(drives))
    {
        // Qt can only send a list of byte arrays, the type of MountPoints, once it is registered.
        qDBusRegisterMetaType<QList<QByteArray>>();
    }

    QStringList actions() const
    {
        QMutexLocker locker(&m_lock);
        return m_actions;
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker locker(&m_lock);
        // An unknown request gets an error reply too, so the caller is not left waiting for a
        // timeout. Returning true tells Qt that the message is dealt with.
        connection.send(answer(message));
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage &message)
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.path() == kRoot + QStringLiteral("/Manager") && member == QLatin1String("GetBlockDevices")) {
            QList<QDBusObjectPath> paths;
            for (const FakeBlock &block : qAsConst(m_blocks))
                paths.append(QDBusObjectPath(kBlocks + block.name));
            return message.createReply(QVariant::fromValue(paths));
        }
        // The two folders differ, so at most one of these is set. Both stay null for a path that
        // names neither, and the request then ends in one of the errors below.
        FakeBlock *block = find(m_blocks, kBlocks, message.path());
        FakeDrive *drive = find(m_drives, kDrives, message.path());
        // The arguments of Get are the interface and then the property name.
        if (member == QLatin1String("Get") && args.size() == 2) {
            const QVariant value = property(block, drive, args.at(0).toString(), args.at(1).toString());
            if (value.isValid())
                return message.createReply(QVariant::fromValue(QDBusVariant(value)));
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                            QStringLiteral("No such property"));
        }
        // A block without a file system falls through to UnknownMethod. A busy one is refused
        // before the append, so the log holds only what succeeded.
        if (member == QLatin1String("Unmount") && block && !block->mountPoint.isEmpty()) {
            if (block->busy)
                return message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                                QStringLiteral("target is busy"));
            m_actions.append(QStringLiteral("Unmount ") + block->name);
            return message.createReply();
        }
        if ((member == QLatin1String("PowerOff") || member == QLatin1String("Eject")) && drive) {
            m_actions.append(member + QLatin1Char(' ') + drive->name);
            return message.createReply();
        }
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }

    static QVariant property(const FakeBlock *block, const FakeDrive *drive, const QString &interface,
                             const QString &name)
    {
        const QString udisks = QStringLiteral("org.freedesktop.UDisks2.");
        if (block && interface == udisks + QStringLiteral("Filesystem") && name == QLatin1String("MountPoints")
            && !block->mountPoint.isEmpty())
            return QVariant::fromValue(QList<QByteArray>{block->mountPoint + '\0'});
        // A block without a drive reports "/", which matches no entry in m_drives. For loop0,
        // asking that path for Removable therefore gives InvalidArgs.
        if (block && interface == udisks + QStringLiteral("Block") && name == QLatin1String("Drive"))
            return QVariant::fromValue(QDBusObjectPath(block->drive.isEmpty() ? QStringLiteral("/") : kDrives + block->drive));
        if (drive && interface == udisks + QStringLiteral("Drive")) {
            if (name == QLatin1String("Removable"))
                return drive->removable;
            if (name == QLatin1String("Ejectable"))
                return drive->ejectable;
            if (name == QLatin1String("CanPowerOff"))
                return drive->canPowerOff;
        }
        return QVariant();
    }

    // The pointer leads into the list itself. It stays valid because neither list is changed after
    // construction.
    template<typename T>
    static T *find(QList<T> &items, const QString &folder, const QString &path)
    {
        for (T &item : items)
            if (folder + item.name == path)
                return &item;
        return nullptr;
    }

    mutable QMutex m_lock;
    QList<FakeBlock> m_blocks;
    QList<FakeDrive> m_drives;
    QStringList m_actions;
};

// The machine: a fixed disk (root file system, a data partition under /mnt
// and one the desktop mounted under /media), a USB stick, an optical disc, a
// loop-mounted image and a stick whose file system is in use. A network share
// at /media/u/NAS has no block device.
class DriveEjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        service = bus.connect(QStringLiteral("udisks"));
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        // SubPath makes the one object answer for everything below kRoot too, so block devices and
        // drives need no registration of their own.
        ASSERT_TRUE(service.registerVirtualObject(kRoot, &udisks, QDBusConnection::SubPath));
    }

    // Ejects from another thread: this one serves the fake meanwhile.
    bool eject(const QString &root)
    {
        // The thread gets its own copies of the connection and the path and so touches no member
        // of the fixture. This local bus hides the member of the same name.
        const QDBusConnection bus = client;
        std::future<bool> done = std::async(std::launch::async, [bus, root] { return ejectDrive(root, bus); });
        // A wait of zero seconds only polls the future. Blocking in get() at once would keep this
        // thread from serving the calls that ejectDrive waits for.
        EXPECT_TRUE(test::waitFor(
            [&done] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done.get();
    }

    // Declared before the connections, so the bus is started before them and outlives them on
    // destruction.
    test::PrivateSessionBus bus;
    // QDBusConnection has no default constructor; SetUp replaces both placeholders with real
    // connections.
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    // Blocks give name, mount point, drive and busy; drives give removable, ejectable and
    // canPowerOff. Stick supports both ways of release, so its case shows that PowerOff is
    // preferred, while Optical can only be ejected. Busy could be powered off, so an empty log
    // there shows that a failed unmount stops the rest.
    FakeUDisks udisks{{{QStringLiteral("sda"), {}, QStringLiteral("Fixed")},
                       {QStringLiteral("sda1"), "/", QStringLiteral("Fixed")},
                       {QStringLiteral("sda2"), "/mnt/data", QStringLiteral("Fixed")},
                       {QStringLiteral("sda3"), "/media/u/Data", QStringLiteral("Fixed")},
                       {QStringLiteral("sdb"), {}, QStringLiteral("Stick")},
                       {QStringLiteral("sdb1"), "/media/u/STICK", QStringLiteral("Stick")},
                       {QStringLiteral("sr0"), "/run/media/u/DISC", QStringLiteral("Optical")},
                       {QStringLiteral("loop0"), "/media/u/Image", QString()},
                       {QStringLiteral("sdc1"), "/media/u/BUSY", QStringLiteral("Busy"), true}},
                      {{QStringLiteral("Fixed"), false, false, false},
                       {QStringLiteral("Stick"), true, true, true},
                       {QStringLiteral("Optical"), true, true, false},
                       {QStringLiteral("Busy"), true, false, true}}};
};

TEST_F(DriveEjectTest, OnlyARemovableVolumeIsUnmountedAndItsDriveReleased)
{
    const struct
    {
        const char *root;
        bool ejected;
        QStringList actions;
    } cases[] = {
        {"/", false, {}},
        {"/mnt/data/", false, {}},
        {"/media/u/Data/", false, {}},
        {"/media/u/NAS/", false, {}},
        {"/media/u/Image/", false, {}},
        {"/media/u/BUSY/", false, {}},
        {"/media/u/STICK/", true, {"Unmount sdb1", "PowerOff Stick"}},
        {"/run/media/u/DISC", true, {"Unmount sr0", "Eject Optical"}},
    };
    // The fake never clears its log, so the expected list grows along with it: empty through the
    // six refused cases, two entries after the stick, four after the disc. A stray action in a
    // refused case would fail at that case. The disc's root has no trailing slash, unlike the
    // stick's, so both spellings must work.
    QStringList actions;
    for (const auto &c : cases) {
        EXPECT_EQ(eject(QLatin1String(c.root)), c.ejected) << c.root;
        actions += c.actions;
        EXPECT_EQ(udisks.actions(), actions) << c.root;
    }
}

TEST(DriveEject, NoDiskServiceEjectsNothing)
{
    test::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Here a live bus on which nobody owns the service name, then a connection that was never
    // made. No fake has to be served, so the calls can run on this thread.
    EXPECT_FALSE(ejectDrive(QStringLiteral("/media/u/STICK/"), bus.connect(QStringLiteral("lonely"))));
    EXPECT_FALSE(ejectDrive(QStringLiteral("/media/u/STICK/"), QDBusConnection(QStringLiteral("never connected"))));
}

} // namespace
} // namespace dj::platform
