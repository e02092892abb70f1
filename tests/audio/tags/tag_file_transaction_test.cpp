/*
 * Tests the replacement of an audio file by way of a copy: begin() makes the copy beside the file,
 * the test changes it at workPath(), and commit() puts it in the file's place, while discard() or
 * destruction drops it. The fixture gives each test its own temporary folder, so a test can judge
 * the outcome by the file's bytes and by the copies left in that folder. SealedFolder supplies the
 * case where the folder refuses the copy; it has to be set up after the test's files exist.
 */
#include "audio/tags/tag_file_transaction.h"

#include "tests/audio/tags/tag_write_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace dj::audio {
namespace {

// Plain text is enough here, as the tests compare whole contents and read no tags.
const QByteArray OldBytes("old contents of the audio file");
const QByteArray NewBytes("new contents, longer than the old ones");

// Makes a folder refuse new entries while it lives: read-only permissions, and for a user whom permissions do
// not stop, the immutable flag. active() tells whether either worked.
class SealedFolder
{
public:
    explicit SealedFolder(const QString &folder)
        : m_folder(folder)
    {
        // Without the write bit the folder takes no new entries, but root passes over permission
        // bits, so the next step tries it out before turning to the flag.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        if (!canCreateIn())
            return;
        setImmutable(true);
        // Set only when the flag had an effect, so the destructor clears no flag that this object
        // did not bring into force.
        m_immutable = !canCreateIn();
    }
    ~SealedFolder()
    {
        // The flag has to go first: an immutable folder refuses a change of permissions, and the
        // temporary folder could then not be deleted.
        if (m_immutable)
            setImmutable(false);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    SealedFolder(const SealedFolder &) = delete;
    SealedFolder &operator=(const SealedFolder &) = delete;

    bool active() const { return !canCreateIn(); }

private:
    // Creates a real file instead of reading the permission bits, which do not tell what root may
    // do. A file already named "probe" would be truncated and removed, so tests must not use that
    // name.
    bool canCreateIn() const
    {
        QFile probe(QDir(m_folder).filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return false;
        probe.remove();
        return true;
    }
    void setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Changes one bit and keeps the folder's other flags: 0x80000 becomes 0x80010 when
            // switched on and 0x80000 again when switched off.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }

    QString m_folder;
    bool m_immutable = false;
};

class TagFileTransactionTest : public ::testing::Test
{
protected:
    // The name may contain a subfolder, which the tests create beforehand. A failed write is
    // recorded as a test failure, but the path is still returned.
    QString file(const QString &name, const QByteArray &bytes = OldBytes) const
    {
        const QString path = m_folder.filePath(name);
        EXPECT_TRUE(test::writeFile(path, bytes));
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(TagFileTransactionTest, ACommittedCopyReplacesTheFileWithItsPermissions)
{
    const QString path = file(QStringLiteral("song.mp3"));
    // In Qt's bits this is 0x6040. The owner reads back 0x6640, because the User bits repeat what
    // the current user may do; the mask 0x7077 below removes them and leaves 0x6040.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
    TagFileTransaction transaction(path);
    ASSERT_TRUE(transaction.begin());

    const QFileInfo copy(transaction.workPath());
    EXPECT_EQ(copy.absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(copy.fileName().startsWith(QStringLiteral(".song.mp3."))) << copy.fileName().toStdString();
    EXPECT_EQ(test::readFile(copy.filePath()), OldBytes);
    EXPECT_EQ(test::readFile(path), OldBytes) << "the file itself is not touched before the commit";
    ASSERT_TRUE(test::writeFile(copy.filePath(), NewBytes));

    EXPECT_TRUE(transaction.commit());
    EXPECT_EQ(test::readFile(path), NewBytes);
    // Owner, group and others; the User bits say what the test's user may do.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, permissions);
    EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
}

TEST_F(TagFileTransactionTest, AnUncommittedCopyIsDroppedAndTheFileStaysAsItWas)
{
    const QString path = file(QStringLiteral("song.wav"));
    {
        // The inner scope ends the transaction without a commit, so its destructor has run before
        // the checks that follow.
        TagFileTransaction transaction(path);
        ASSERT_TRUE(transaction.begin());
        ASSERT_TRUE(test::writeFile(transaction.workPath(), NewBytes));
    }
    EXPECT_EQ(test::readFile(path), OldBytes);
    EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());

    TagFileTransaction discarded(path);
    ASSERT_TRUE(discarded.begin());
    discarded.discard();
    // A commit after a discard has to report failure, not success with nothing written.
    EXPECT_FALSE(discarded.commit());
    EXPECT_EQ(test::readFile(path), OldBytes);
    EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
}

// Copies of a crashed write are removed by the next write of that file; those of other files stay.
TEST_F(TagFileTransactionTest, BeginRemovesTheLeftoverCopiesOfItsFileOnly)
{
    const QString path = file(QStringLiteral("song.mp3"));
    file(QStringLiteral("song.mp3.bak"));
    // A leftover is a dot, the full file name, a dot, eight characters and ".tagwrite".
    const QStringList leftovers = {QStringLiteral(".song.mp3.Ab3dE5g7.tagwrite"),
                                   QStringLiteral(".song.mp3.zzzzzzzz.tagwrite")};
    // Each name misses that pattern in one way: the first belongs to song.mp3.bak though it also
    // starts with ".song.mp3.", the second to another file, the third has five characters instead
    // of eight, and the last lacks the leading dot.
    const QStringList others = {
        QStringLiteral(".song.mp3.bak.Ab3dE5g7.tagwrite"), QStringLiteral(".other.mp3.Ab3dE5g7.tagwrite"),
        QStringLiteral(".song.mp3.short.tagwrite"), QStringLiteral("song.mp3.Ab3dE5g7.tagwrite")};
    for (const QString &name : leftovers + others)
        file(name);

    TagFileTransaction transaction(path);
    ASSERT_TRUE(transaction.begin());
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(name))) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFileInfo::exists(m_folder.filePath(name))) << name.toStdString();
}

TEST_F(TagFileTransactionTest, ASymbolicLinkIsWrittenThroughToItsTarget)
{
    // Link and target lie in different folders, so the path of the copy shows which of the two
    // begin() followed.
    QDir(m_folder.path()).mkdir(QStringLiteral("music"));
    QDir(m_folder.path()).mkdir(QStringLiteral("links"));
    const QString target = file(QStringLiteral("music/song.flac"));
    const QString link = m_folder.filePath(QStringLiteral("links/song.flac"));
    ASSERT_TRUE(QFile::link(target, link));

    TagFileTransaction transaction(link);
    ASSERT_TRUE(transaction.begin());
    EXPECT_EQ(QFileInfo(transaction.workPath()).absolutePath(), QFileInfo(target).absolutePath());
    ASSERT_TRUE(test::writeFile(transaction.workPath(), NewBytes));
    EXPECT_TRUE(transaction.commit());

    // Replacing the link's own path would leave a regular file here and the target with its old
    // contents.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(test::readFile(target), NewBytes);
    EXPECT_EQ(test::readFile(link), NewBytes);
}

TEST_F(TagFileTransactionTest, FilesThatCannotBeWrittenFailBeforeAnyCopy)
{
    const QString readOnly = file(QStringLiteral("read-only.mp3"));
    // The folder stays writable, so a copy could be made and renamed over this file; the refusal
    // has to come from the file's own permissions.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QDir(m_folder.path()).mkdir(QStringLiteral("folder.mp3"));
    const QString dangling = m_folder.filePath(QStringLiteral("dangling.mp3"));
    ASSERT_TRUE(QFile::link(m_folder.filePath(QStringLiteral("gone.mp3")), dangling));

    for (const QString &path : {readOnly, m_folder.filePath(QStringLiteral("missing.mp3")),
                                m_folder.filePath(QStringLiteral("folder.mp3")), dangling}) {
        // A new capture for each path, so a message logged for one cannot satisfy the check for
        // the next.
        test::LogCapture log;
        TagFileTransaction transaction(path);
        EXPECT_FALSE(transaction.begin()) << path.toStdString();
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Tag write:")).isEmpty()) << path.toStdString();
    }
    EXPECT_EQ(test::readFile(readOnly), OldBytes);
    EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
}

// Never a write in place: a folder without room for the copy fails the write and leaves the file alone.
TEST_F(TagFileTransactionTest, AFolderThatCannotTakeTheCopyFailsTheWrite)
{
    const QString path = file(QStringLiteral("song.m4a"));
    // Comes after file(), which could not create the song in a sealed folder. As a local it is
    // destroyed before the fixture's m_folder, which can then be removed.
    const SealedFolder sealed(m_folder.path());
    if (!sealed.active())
        GTEST_SKIP() << "this user can create files in any folder";
    test::LogCapture log;
    TagFileTransaction transaction(path);
    EXPECT_FALSE(transaction.begin());
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Tag write:")).isEmpty());
    EXPECT_EQ(test::readFile(path), OldBytes);
}

} // namespace
} // namespace dj::audio
