/*
 * Checks how mount-table text turns into volumes, how a path finds its volume and which mount
 * points count as removable. The parser and the removable rule are called directly with plain
 * input. The path lookups go through setFakeVolumes, which stays in force across calls until
 * clearFakeVolumes, so the fixture clears it after each test and no test sees the volumes of
 * another.
 */
#include "platform/volumes.h"

#include <QDir>

#include <gtest/gtest.h>

namespace dj::platform {
namespace {

// Restores the system's mount table when a test ends.
class VolumesTest : public ::testing::Test
{
protected:
    void TearDown() override { clearFakeVolumes(); }
};

TEST_F(VolumesTest, MountTableLines)
{
    // C++ halves the doubled backslashes, so the parser sees \040, octal for a space, and \134,
    // octal for a backslash. Eight lines give six volumes, because the line with too few fields
    // and the empty line are dropped.
    const QByteArray table = "/dev/vda / ext4 rw,relatime 0 0\n"
                             "/dev/sdb1 /media/dj/MY\\040STICK vfat ro,nosuid,nodev 0 0\n"
                             "/dev/sdc1 /run/media/dj/CARD exfat rw,nosuid 0 0\n"
                             "proc /proc proc rw,relatime 0 0\n"
                             "/dev/sdd1 /mnt/back\\134up ext4 rw,errors=ro 0 0\n"
                             "broken line\n"
                             "\n"
                             "/dev/sde1 /media/dj/\\04 vfat rw 0 0\n";
    // The rows stand in the table's order, as the loop compares by index. The errors=ro row must
    // stay writable: only a whole option named ro counts, not one that contains it.
    const struct
    {
        QString root;
        bool removable;
        bool readOnly;
    } expected[] = {
        {QStringLiteral("/"), false, false},
        {QStringLiteral("/media/dj/MY STICK/"), true, true},
        {QStringLiteral("/run/media/dj/CARD/"), true, false},
        {QStringLiteral("/proc/"), false, false},
        {QStringLiteral("/mnt/back\\up/"), false, false},
        // An escape cut short is kept as it stands.
        {QStringLiteral("/media/dj/\\04/"), true, false},
    };
    const QList<Volume> volumes = volumesFromMountTable(table);
    // Stops the test on a wrong count, since the loop below would otherwise read past the end of
    // expected.
    ASSERT_EQ(volumes.size(), int(std::size(expected)));
    for (int i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes.at(i).root, expected[i].root) << i;
        EXPECT_EQ(volumes.at(i).removable, expected[i].removable) << i;
        EXPECT_EQ(volumes.at(i).readOnly, expected[i].readOnly) << i;
    }
}

TEST_F(VolumesTest, VolumeOfIsTheLongestRootPrefix)
{
    // Roots are given with and without a closing slash, while the lookups expect each one to come
    // back with it.
    setFakeVolumes({{QStringLiteral("/"), false, false},
                    {QStringLiteral("/media/u/USB"), true, false},
                    {QStringLiteral("/media/u/USB/inner/"), true, true},
                    {QStringLiteral("/home"), false, false}});
    const struct
    {
        // Prefixes match by whole folders after the path is cleaned: USB2 is not inside USB, and
        // three steps up from /media/u/USB lead to / and from there into /home. An empty path gets
        // a volume with an empty root.
        const char *path;
        const char *root;
    } cases[] = {
        {"/media/u/USB/Music/a.mp3", "/media/u/USB/"},
        {"/media/u/USB", "/media/u/USB/"},
        {"/media/u/USB/", "/media/u/USB/"},
        {"/media/u/USB2/a.mp3", "/"},
        {"/media/u/USB/inner/a.mp3", "/media/u/USB/inner/"},
        {"/media/u/USB/inner/../a.mp3", "/media/u/USB/"},
        {"/media/u/USB/../../../home/a.mp3", "/home/"},
        {"/media/u/USB//Music", "/media/u/USB/"},
        {"/homework/a.mp3", "/"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(volumeOf(QString::fromUtf8(c.path)).root, QString::fromUtf8(c.root)) << c.path;
    // The inner volume is read-only and the outer one is not, so the flags must come from the
    // longest match and not from a parent.
    EXPECT_TRUE(volumeOf(QStringLiteral("/media/u/USB/inner/x")).readOnly);
    EXPECT_TRUE(volumeOf(QStringLiteral("/media/u/USB/x")).removable);
    EXPECT_FALSE(volumeOf(QStringLiteral("/media/u/USB/x")).readOnly);
}

TEST_F(VolumesTest, FakesWithoutRootStillGiveEveryPathAVolume)
{
    setFakeVolumes({{QStringLiteral("/media/u/USB/"), true, false}});
    const Volume outside = volumeOf(QStringLiteral("/srv/a.mp3"));
    EXPECT_EQ(outside.root, QStringLiteral("/"));
    EXPECT_FALSE(outside.removable);
    EXPECT_FALSE(outside.readOnly);
    // The one given volume and the root added for paths outside it.
    EXPECT_EQ(mountedVolumes().size(), 2);
}

TEST_F(VolumesTest, RelativePathsResolveAgainstTheCurrentFolder)
{
    const QString current = QDir::currentPath();
    // The current folder is itself the fake volume, so a bare file name finds it only when
    // resolved against that folder first.
    setFakeVolumes({{current, true, false}});
    EXPECT_EQ(volumeOf(QStringLiteral("a.mp3")).root, current.endsWith('/') ? current : current + '/');
}

TEST_F(VolumesTest, LaterMountOnTheSamePointWins)
{
    // Both spellings mean the same root and differ only in the read-only flag, which shows that
    // the second entry answered.
    setFakeVolumes({{QStringLiteral("/media/u/USB"), true, false}, {QStringLiteral("/media/u/USB/"), true, true}});
    EXPECT_TRUE(volumeOf(QStringLiteral("/media/u/USB/a")).readOnly);
}

TEST_F(VolumesTest, SystemTableComesBackAfterFakes)
{
    // The fake calls /proc/ removable and the real mount table does not, so this flag tells which
    // of the two tables gave the answer.
    setFakeVolumes({{QStringLiteral("/proc/"), true, true}});
    EXPECT_TRUE(volumeOf(QStringLiteral("/proc/self")).removable);
    clearFakeVolumes();
    const Volume proc = volumeOf(QStringLiteral("/proc/self"));
    EXPECT_EQ(proc.root, QStringLiteral("/proc/"));
    EXPECT_FALSE(proc.removable);
    bool hasRoot = false;
    for (const Volume &volume : mountedVolumes())
        hasRoot = hasRoot || volume.root == QStringLiteral("/");
    EXPECT_TRUE(hasRoot);
}

TEST_F(VolumesTest, RemovableRoots)
{
    // Only folders below /media or /run/media count, not those two themselves. The path is cleaned
    // first: /media/dj/../../home is /home.
    const struct
    {
        const char *mountPoint;
        bool removable;
    } cases[] = {
        {"/media/dj/USBSTICK", true},  {"/run/media/dj/CARD/", true}, {"/media/dj/../../home", false},
        {"/media", false},             {"/media/", false},            {"/run/media", false},
        {"/mediaX/stick", false},      {"/", false},                  {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemovableRoot(QString::fromLatin1(c.mountPoint)), c.removable) << c.mountPoint;
}

} // namespace
} // namespace dj::platform
