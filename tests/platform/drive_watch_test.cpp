/*
 * Checks how mount table text becomes a list of drives and how a watcher reports the differences
 * between two readings. Both the table and the /sys tree are built in a temporary folder, so the
 * machine's own mounts play no part. drivesFromMountInfo is tested on text alone; DriveWatch is
 * given the file's path and rechecked by hand after each rewrite, so no test waits for a
 * notification.
 */
#include "platform/drive_watch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dj::platform {
namespace {

// A folder standing in for /sys: disk sda (fixed) with partition sda2, disk
// sdb (removable) with partition sdb1, and the whole disk sdc (removable),
// found by its name only.
class DriveWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        disk("sda", "0\n", "8:2", "sda2");
        disk("sdb", "1\n", "8:17", "sdb1");
        // The flag has no line end here, unlike the other two, so both forms must read as 1.
        // Without a partition, disk() makes no link by device number.
        disk("sdc", "1", QString(), QString());
        ASSERT_TRUE(QDir().mkpath(sys() + "/class/block"));
        // 8:32 in the Card line has no entry under dev/block, so only the name from /dev/sdc leads
        // to this disk.
        ASSERT_TRUE(QFile::link(sys() + "/devices/block/sdc", sys() + "/class/block/sdc"));
    }

    QString sys() const { return folder.path() + "/sys"; }

    void disk(const QString &name, const QByteArray &removable, const QString &partitionNumbers,
              const QString &partition)
    {
        const QString device = sys() + "/devices/block/" + name;
        ASSERT_TRUE(QDir().mkpath(device));
        QFile flag(device + "/removable");
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.write(removable);
        if (partition.isEmpty())
            return;
        ASSERT_TRUE(QDir().mkpath(device + "/" + partition));
        ASSERT_TRUE(QDir().mkpath(sys() + "/dev/block"));
        // The link for 8:17 ends at sdb/sdb1, but the removable flag lies one folder higher, in
        // sdb. It is found only by going up from the partition.
        ASSERT_TRUE(QFile::link(device + "/" + partition, sys() + "/dev/block/" + partitionNumbers));
    }

    void writeTable(const QByteArray &text)
    {
        // Truncating drops the previous table, and the file is closed on return, so the next
        // reader sees the whole text.
        QFile table(folder.path() + "/mountinfo");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(text);
    }

    QTemporaryDir folder;
};

const QByteArray Root = "22 1 0:21 / / rw,relatime shared:1 - overlay overlay rw,lowerdir=/a:/b\n";
// \040 is the table's octal escape for a space, so the expected root is "/media/dj/MY STICK/".
const QByteArray Stick = "31 22 8:17 / /media/dj/MY\\040STICK ro,nosuid shared:3 - vfat /dev/sdb1 ro\n";
const QByteArray Card = "32 22 8:32 / /run/media/dj/CARD rw shared:4 - exfat /dev/sdc rw\n";

TEST_F(DriveWatchTest, DrivesAreTheRootAndTheMountsOfDevicesUnderTheMediaFolders)
{
    // The rejected lines each differ in one way: no device behind the mount (proc, nfs, tmpfs, the
    // last even under /media), a device's subfolder mounted at /home, or a line that cannot be
    // parsed. /mnt/archive appears twice; the later line has ro for the mount but rw for the file
    // system, and the mount's own ro decides. It keeps its first place in the order.
    const QByteArray table = Root
                             + "30 22 8:2 / /mnt/archive rw,relatime shared:2 - ext4 /dev/sda2 rw\n" + Stick + Card
                             + "33 22 0:5 / /proc rw - proc proc rw\n"
                               "34 22 0:40 / /mnt/share rw - nfs server:/export rw\n"
                               "35 22 8:2 /home /home rw - ext4 /dev/sda2 rw\n"
                               "36 22 0:44 / /media/dj/tmp rw - tmpfs tmpfs rw\n"
                               "broken line\n"
                               "40 22 8:2 / /media/x rw no-separator ext4 /dev/sda2\n"
                               "\n"
                               "37 22 8:49 / /mnt/archive ro shared:5 - ext4 /dev/sdd1 rw\n";
    const struct
    {
        QString root;
        bool removable;
        bool readOnly;
    } expected[] = {
        {"/", false, false},
        // The later mount on a point is the one seen; its device is unknown here.
        {"/mnt/archive/", false, true},
        {"/media/dj/MY STICK/", true, true},
        {"/run/media/dj/CARD/", true, false},
    };
    const QList<Volume> drives = drivesFromMountInfo(table, sys());
    // Asserted, because the loop below indexes expected by the position in drives.
    ASSERT_EQ(drives.size(), int(std::size(expected)));
    for (int i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives.at(i).root, expected[i].root) << i;
        EXPECT_EQ(drives.at(i).removable, expected[i].removable) << i;
        EXPECT_EQ(drives.at(i).readOnly, expected[i].readOnly) << i;
    }
    // Without any table the root is still a drive.
    EXPECT_EQ(drivesFromMountInfo(QByteArray(), sys()).size(), 1);
}

TEST_F(DriveWatchTest, ReportsTheDrivesThatCameAndWent)
{
    writeTable(Root + Stick);
    // The constructor already reads the table, so the spy attached afterwards sees only later
    // changes.
    DriveWatch watch(nullptr, folder.path() + "/mountinfo", sys());
    ASSERT_EQ(watch.drives().size(), 2);
    QSignalSpy changes(&watch, &DriveWatch::drivesChanged);
    writeTable(Root + Card);
    watch.recheck();
    ASSERT_EQ(changes.size(), 1);
    // The first argument lists the roots that came, the second those that went; the unchanged "/"
    // is in neither.
    EXPECT_EQ(changes.at(0).at(0).toStringList(), QStringList{"/run/media/dj/CARD/"});
    EXPECT_EQ(changes.at(0).at(1).toStringList(), QStringList{"/media/dj/MY STICK/"});
    EXPECT_TRUE(watch.drives().at(1).removable);
    // Reading an unchanged table reports nothing.
    watch.recheck();
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(DriveWatchTest, AMissingTableIsReportedAndWatchesNothing)
{
    // Nothing exists at this path. Unlike an empty table, which still yields the root, a missing
    // one gives no drives.
    DriveWatch watch(nullptr, folder.path() + "/none", sys());
    QSignalSpy changes(&watch, &DriveWatch::drivesChanged);
    watch.recheck();
    EXPECT_TRUE(watch.drives().isEmpty());
    EXPECT_TRUE(changes.isEmpty());
}

} // namespace
} // namespace dj::platform
