/*
 * Runs the copy, move, trash, delete, eject and listing functions on real files in a temporary
 * home. Most tests take a listing of the whole home, mapping relative paths to bytes, work out the
 * listing they expect and compare it with the one found afterwards, so a stray, lost or altered
 * file shows up anywhere in the home. Where the code under test asks or warns in a message box, a
 * scoped answerer presses the button and keeps what was shown, so the tests can also check how
 * many boxes came up and what they said.
 */
#include "common/file_operations.h"

#include "tests/support/file_bytes.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dj::common {
namespace {

using Listing = QMap<QString, QByteArray>;

// A temporary home with a music folder of three files and an empty target folder.
class FileOperationsTest : public ::testing::Test
{
protected:
    // Each file's bytes contain its own name, so a listing also shows when two files have been
    // swapped or the wrong one copied.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(music()));
        ASSERT_TRUE(QDir().mkpath(target()));
        for (const char *name : {"One.mp3", "Two.mp3", "Three.mp3"})
            ASSERT_TRUE(test::writeFile(music(name), QByteArray("bytes of ") + name));
    }

    // Without a name this gives the folder itself, with no slash at the end.
    QString music(const QString &name = QString()) const
    {
        return home.path(QStringLiteral("music")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QString target(const QString &name = QString()) const
    {
        return home.path(QStringLiteral("target")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    Listing listing() const { return test::folderListing(home.home()); }
    // The listing with the files renamed from one place to another.
    static Listing movedIn(Listing files, const QMap<QString, QString> &moves)
    {
        // The caller's listing stays as it was, because files is a copy. take() removes the old
        // key and insert() replaces whatever stood under the new one, so a move over an existing
        // file is described as well: music/Two.mp3 goes and target/Two.mp3 gets its bytes.
        for (auto it = moves.cbegin(); it != moves.cend(); ++it)
            files.insert(it.value(), files.take(it.key()));
        return files;
    }

    test::TempHome home;
};

TEST_F(FileOperationsTest, CopiesAndMovesLandUnderTheirOwnNamesAndTouchNothingElse)
{
    const Listing before = listing();
    // copyFiles() and moveFiles() take a folder and keep the file names; copyFile() and moveFile()
    // below take the full destination path and can therefore rename.
    ASSERT_TRUE(copyFiles({music("One.mp3"), music("Two.mp3")}, target()));
    Listing expected = before;
    expected.insert(QStringLiteral("target/One.mp3"), before.value(QStringLiteral("music/One.mp3")));
    expected.insert(QStringLiteral("target/Two.mp3"), before.value(QStringLiteral("music/Two.mp3")));
    EXPECT_EQ(listing(), expected);

    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("other"))));
    ASSERT_TRUE(moveFiles({music("One.mp3"), music("Two.mp3"), music("Three.mp3")}, home.path(QStringLiteral("other"))));
    // Carries on from the listing after the copy, so the copies in target must survive the move of
    // their sources.
    expected = movedIn(expected, {{QStringLiteral("music/One.mp3"), QStringLiteral("other/One.mp3")},
                                  {QStringLiteral("music/Two.mp3"), QStringLiteral("other/Two.mp3")},
                                  {QStringLiteral("music/Three.mp3"), QStringLiteral("other/Three.mp3")}});
    EXPECT_EQ(listing(), expected);

    ASSERT_TRUE(moveFile(home.path(QStringLiteral("other/One.mp3")), music("First.mp3")));
    ASSERT_TRUE(copyFile(music("First.mp3"), target("First copy.mp3")));
    expected = movedIn(expected, {{QStringLiteral("other/One.mp3"), QStringLiteral("music/First.mp3")}});
    expected.insert(QStringLiteral("target/First copy.mp3"), expected.value(QStringLiteral("music/First.mp3")));
    EXPECT_EQ(listing(), expected);
}

TEST_F(FileOperationsTest, TheSameTextForSourceAndDestinationDoesNothing)
{
    const Listing before = listing();
    EXPECT_TRUE(copyFile(music("One.mp3"), music("One.mp3")));
    EXPECT_TRUE(moveFile(music("One.mp3"), music("One.mp3")));
    // The folder form reaches the same case by joining: music plus One.mp3 is the source path
    // again. It counts as success, although nothing is written.
    EXPECT_TRUE(copyFiles({music("One.mp3")}, music()));
    EXPECT_EQ(listing(), before);
}

// An existing destination is replaced only when the user agrees; refused, the
// operation reports failure, goes on with the other files and keeps both files.
TEST_F(FileOperationsTest, AnExistingDestinationIsReplacedOnlyWhenTheUserAgrees)
{
    // Bytes unlike those of music/Two.mp3 make a replacement visible in the listing.
    ASSERT_TRUE(test::writeFile(target("Two.mp3"), "older file"));
    const Listing before = listing();
    {
        test::MessageBoxAnswerer answerer(QMessageBox::No);
        EXPECT_FALSE(copyFiles({music("One.mp3"), music("Two.mp3")}, target()));
        EXPECT_FALSE(moveFile(music("Two.mp3"), target("Two.mp3")));
        // Two questions for three files handled: One.mp3 meets nothing in the target and is copied
        // without asking, while Two.mp3 is asked about once by the copy and once by the move.
        ASSERT_EQ(answerer.seen().size(), 2);
        EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("Two.mp3")));
        EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("Replace it?")));
    }
    Listing expected = before;
    expected.insert(QStringLiteral("target/One.mp3"), before.value(QStringLiteral("music/One.mp3")));
    EXPECT_EQ(listing(), expected);

    test::MessageBoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_TRUE(moveFile(music("Two.mp3"), target("Two.mp3")));
    // The older file's bytes are overwritten in the expected listing, and the source is gone from
    // music.
    expected = movedIn(expected, {{QStringLiteral("music/Two.mp3"), QStringLiteral("target/Two.mp3")}});
    EXPECT_EQ(listing(), expected);
}

// The question of a replacement stays on top and takes the answer however
// long the user takes: the progress window cannot show over it.
TEST_F(FileOperationsTest, AReplaceQuestionAnsweredLateIsNotCoveredByTheProgressWindow)
{
    ASSERT_TRUE(test::writeFile(target("Two.mp3"), "older file"));
    QString onTop;
    bool progressShown = false;
    QTimer late;
    late.setSingleShot(true);
    // Runs while copyFiles() is still blocked in its question, so it sees the windows as the user
    // would at that moment. The results go into locals that are checked after the copy returns.
    QObject::connect(&late, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        onTop = modal ? QString::fromLatin1(modal->metaObject()->className()) : QString();
        for (QWidget *window : QApplication::topLevelWidgets())
            progressShown = progressShown || (qobject_cast<QProgressDialog *>(window) && window->isVisible());
        // The user presses Y for Yes, where the keys go; a box that cannot have
        // them is closed so that the test ends.
        QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : modal;
        if (keys)
            QTest::keyClick(keys, Qt::Key_Y);
        // The cast gives null when another window, or none, is the active modal one. Pressing No
        // then ends the question and makes the copy fail, so the test reports an error instead of
        // hanging.
        if (!qobject_cast<QMessageBox *>(modal))
            for (QMessageBox *box : test::openMessageBoxes())
                box->button(QMessageBox::No)->click();
    });
    // The timer needs a running event loop to fire, and the open question provides one inside
    // copyFiles(). Started any later it would never be reached, since the next line blocks until
    // the answer.
    late.start(900);
    EXPECT_TRUE(copyFiles({music("Two.mp3")}, target()));
    EXPECT_EQ(onTop, QStringLiteral("QMessageBox"));
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(test::readFile(target("Two.mp3")), QByteArray("bytes of Two.mp3"));
}

TEST_F(FileOperationsTest, AVanishedSourceOrAMissingFolderIsToldAndStopsTheOperation)
{
    // Removed before the listing is taken, so the expected result needs no correction for it.
    ASSERT_TRUE(QFile::remove(music("Two.mp3")));
    const Listing before = listing();
    test::MessageBoxAnswerer answerer;
    // The first file moves, the vanished second stops the rest.
    EXPECT_FALSE(moveFiles({music("One.mp3"), music("Two.mp3"), music("Three.mp3")}, target()));
    // Three.mp3 is still in music: files moved before the failure stay moved, and those after it
    // are not tried. A refused replacement, in contrast, lets the remaining files go on.
    EXPECT_EQ(listing(), movedIn(before, {{QStringLiteral("music/One.mp3"), QStringLiteral("target/One.mp3")}}));
    // The missing folder is reported, not created; the source exists, so the folder alone causes
    // this failure.
    EXPECT_FALSE(copyFiles({music("Three.mp3")}, home.path(QStringLiteral("nowhere"))));
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_TRUE(answerer.seen().at(0).text.contains(QStringLiteral("Two.mp3")));
    EXPECT_TRUE(answerer.seen().at(0).text.contains(QStringLiteral("cannot be found")));
    EXPECT_TRUE(answerer.seen().at(1).text.contains(QStringLiteral("does not exist")));
    EXPECT_EQ(answerer.seen().at(1).icon, QMessageBox::Warning);
}

TEST_F(FileOperationsTest, AReadOnlyFolderKeepsEveryFileWhereItWas)
{
    test::PermissionsEnforced permissions;
    // Mode bits do not stop a privileged user such as root from writing, so the failures expected
    // below mean something only when permissions are enforced.
    ASSERT_TRUE(permissions.holds());
    // Reading and entering stay allowed; only creating entries in the folder is denied.
    ASSERT_TRUE(QFile::setPermissions(target(), QFile::ReadOwner | QFile::ExeOwner));
    const Listing before = listing();
    {
        test::MessageBoxAnswerer answerer;
        EXPECT_FALSE(copyFiles({music("One.mp3")}, target()));
        EXPECT_FALSE(moveFiles({music("Two.mp3")}, target()));
        ASSERT_EQ(answerer.seen().size(), 2);
        EXPECT_TRUE(answerer.seen().at(0).text.contains(QStringLiteral("cannot be written")));
        EXPECT_TRUE(answerer.seen().at(1).text.contains(QStringLiteral("cannot be moved")));
    }
    QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Equal listings rule out both a partial file left in target and a source removed although its
    // move failed.
    EXPECT_EQ(listing(), before);
}

// The trash: the question gives the number and the first names; Cancel
// deletes nothing; Yes moves the existing files to the home's trash with
// their information files and skips paths that name no file.
TEST_F(FileOperationsTest, DeletingAsksFirstAndMovesTheFilesToTheTrash)
{
    // Gone.mp3 was never written. It is left out of the question, which counts 2 files for 3
    // paths, and does not turn the result into a failure.
    const QStringList paths{music("One.mp3"), music("Gone.mp3"), music("Three.mp3")};
    const Listing before = listing();
    {
        test::MessageBoxAnswerer answerer(QMessageBox::Cancel);
        EXPECT_FALSE(deleteFiles(paths));
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen().first().text,
                  QStringLiteral("Move these 2 files to the trash?\nOne.mp3\nThree.mp3"));
    }
    EXPECT_EQ(listing(), before);

    test::MessageBoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_TRUE(deleteFiles(paths));
    // The trash has two folders side by side: files holds the deleted file, and info holds a
    // .trashinfo file of the same name that records where it came from.
    const QString trash = home.path(QStringLiteral(".local/share/Trash"));
    Listing expected = movedIn(before, {{QStringLiteral("music/One.mp3"), QStringLiteral(".local/share/Trash/files/One.mp3")},
                                        {QStringLiteral("music/Three.mp3"),
                                         QStringLiteral(".local/share/Trash/files/Three.mp3")}});
    Listing after = listing();
    for (const char *name : {"One.mp3", "Three.mp3"}) {
        const QString info = QStringLiteral(".local/share/Trash/info/%1.trashinfo").arg(QLatin1String(name));
        ASSERT_TRUE(after.contains(info)) << name;
        // The information files are only searched for the original path, as their full text is not
        // known in advance. take() also removes them from the listing, so what is left can be
        // compared exactly with the moved files.
        EXPECT_TRUE(after.take(info).contains(QFile::encodeName(music(QLatin1String(name)))));
    }
    EXPECT_EQ(after, expected);

    // Nothing left to delete: no question.
    EXPECT_TRUE(deleteFiles({music("Gone.mp3")}));
    // The count is still 1 from the question above, and having nothing to delete counts as
    // success.
    EXPECT_EQ(answerer.seen().size(), 1);
}

// A new account has no data folder yet: the trash is made there, not in the current folder.
TEST_F(FileOperationsTest, TheTrashOfANewAccountIsMadeInItsHome)
{
    // Takes away the parents of the trash as well, so the deletion has to create the whole path
    // down to files and info.
    ASSERT_TRUE(QDir(home.path(QStringLiteral(".local"))).removeRecursively());
    test::MessageBoxAnswerer answerer(QMessageBox::Yes);
    ASSERT_TRUE(deleteFiles({music("One.mp3")}));
    EXPECT_TRUE(QFileInfo::exists(home.path(QStringLiteral(".local/share/Trash/files/One.mp3"))));
    EXPECT_TRUE(QFileInfo::exists(home.path(QStringLiteral(".local/share/Trash/info/One.mp3.trashinfo"))));
    // A relative files/One.mp3 is where the file would land if the path of the data folder came
    // out empty.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("files/One.mp3"))));
}

// Deleting one file removes it for good: silently without the shell's way,
// after the question with it, where Cancel keeps the file.
TEST_F(FileOperationsTest, DeletingOneFileRemovesItWithoutTheTrash)
{
    const Listing before = listing();
    test::MessageBoxAnswerer answerer(QMessageBox::Cancel);
    // The standing answer is Cancel, so success here shows that no question was put; the single
    // box seen below belongs to Two.mp3.
    EXPECT_TRUE(deleteFile(music("One.mp3"), false));
    EXPECT_FALSE(deleteFile(music("Two.mp3"), true));
    // A missing file fails here without any box, unlike deleteFiles(), which passes over it and
    // succeeds. With true as the second argument the same failure is also told to the user.
    EXPECT_FALSE(deleteFile(music("Gone.mp3"), false));
    Listing expected = before;
    expected.remove(QStringLiteral("music/One.mp3"));
    EXPECT_EQ(listing(), expected);
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().first().text, QStringLiteral("Delete this file for good?\nTwo.mp3"));

    // Two boxes follow: the question about Two.mp3 takes Yes, and the notice about Gone.mp3 takes
    // Ok. With the earlier question that makes 3, so the missing file is not asked about first.
    answerer.answer(QMessageBox::Yes);
    answerer.answer(QMessageBox::Ok);
    EXPECT_TRUE(deleteFile(music("Two.mp3"), true));
    EXPECT_FALSE(deleteFile(music("Gone.mp3"), true));
    expected.remove(QStringLiteral("music/Two.mp3"));
    EXPECT_EQ(listing(), expected);
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_TRUE(answerer.seen().at(2).text.contains(QStringLiteral("cannot be found")));
}

// Shared memory is a volume of its own: a move from there is a copy and a removal.
TEST_F(FileOperationsTest, AMoveFromAnotherVolumeCopiesAndRemovesTheSource)
{
    QTemporaryDir shared(QStringLiteral("/dev/shm/quavex-move-XXXXXX"));
    struct stat sharedVolume = {}, homeVolume = {};
    // A rename works only within one file system. Equal device numbers would mean an ordinary
    // rename, which does not exercise the copying, so the test is skipped then.
    if (!shared.isValid() || ::stat(QFile::encodeName(shared.path()).constData(), &sharedVolume) != 0
        || ::stat(QFile::encodeName(home.home()).constData(), &homeVolume) != 0
        || sharedVolume.st_dev == homeVolume.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    const QString single = shared.filePath(QStringLiteral("Single.wav"));
    // 3 << 20 is 3,145,728 bytes; the name appended to each file below makes the three contents
    // differ.
    const QByteArray bytes(3 << 20, 'q');
    QStringList listed;
    for (const char *name : {"Single.wav", "A.wav", "B.wav"}) {
        ASSERT_TRUE(test::writeFile(shared.filePath(QLatin1String(name)), bytes + name));
        // Single.wav is kept out of the list because moveFile() takes it alone; the other two go
        // through moveFiles(), so both functions cross the volumes.
        if (qstrcmp(name, "Single.wav") != 0)
            listed << shared.filePath(QLatin1String(name));
    }
    const Listing before = listing();

    ASSERT_TRUE(moveFile(single, target("Single.wav")));
    ASSERT_TRUE(moveFiles(listed, target()));
    // The sources lie outside the home and never appear in its listing, so the arrivals are
    // inserted here and the removal is checked separately on the shared folder.
    Listing expected = before;
    for (const char *name : {"Single.wav", "A.wav", "B.wav"})
        expected.insert(QStringLiteral("target/") + QLatin1String(name), bytes + name);
    EXPECT_EQ(listing(), expected);
    EXPECT_TRUE(QDir(shared.path()).isEmpty());
}

// Only removable volumes are ejected: fixed ones are refused without asking the disk service.
TEST(Drives, AFixedVolumeIsNotEjected)
{
    // The last root begins like a removable volume but resolves to /etc, so comparing the start of
    // the text is not enough. The empty text must be refused too.
    for (const char *root : {"/", "/mnt/data/", "/home", "", "/media/../etc/"})
        EXPECT_FALSE(ejectDrive(QLatin1String(root))) << root;
}

TEST_F(FileOperationsTest, ALongDeletionNamesTheFirstFiveAndCountsTheRest)
{
    QStringList paths;
    // Seven files are two more than the question names, which gives the line "and 2 more". The
    // shorter question for two files has no such line.
    for (int i = 1; i <= 7; ++i) {
        paths << music(QStringLiteral("Track %1.mp3").arg(i));
        ASSERT_TRUE(test::writeFile(paths.last(), "x"));
    }
    test::MessageBoxAnswerer answerer(QMessageBox::Cancel);
    EXPECT_FALSE(deleteFiles(paths));
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().first().text,
              QStringLiteral("Move these 7 files to the trash?\nTrack 1.mp3\nTrack 2.mp3\nTrack 3.mp3\nTrack 4.mp3\n"
                             "Track 5.mp3\nand 2 more"));
}

TEST_F(FileOperationsTest, AllFilesOfATreeListSubFoldersFirst)
{
    ASSERT_TRUE(QDir().mkpath(music("b/deep")));
    ASSERT_TRUE(QDir().mkpath(music("a")));
    ASSERT_TRUE(test::writeFile(music("a/x.wav"), "x"));
    ASSERT_TRUE(test::writeFile(music("b/deep/y.wav"), "y"));
    ASSERT_TRUE(test::writeFile(music(".hidden"), "h"));
    // A link back to an ancestor is not followed round.
    ASSERT_TRUE(QFile::link(music(), music("b/loop")));
    // Within a folder, everything from its sub-folders comes before its own files, and each group
    // is in name order: a before b, then .hidden, One, Three, Two. Hidden files are included.
    // Following b/loop would list the files of music a second time.
    EXPECT_EQ(listAllFiles(music()), QStringList({music("a/x.wav"), music("b/deep/y.wav"), music(".hidden"),
                                                  music("One.mp3"), music("Three.mp3"), music("Two.mp3")}));
    // A missing folder gives an empty list, the same as a folder without files.
    EXPECT_TRUE(listAllFiles(music("missing")).isEmpty());
}

TEST(FilePaths, JoinAndExistence)
{
    struct Case
    {
        const char *folder, *name, *joined;
    };
    // In turn: a slash is put between folder and name, one already there is not doubled, an
    // absolute name replaces the folder altogether, and backslashes become forward slashes.
    for (const Case &c : {Case{"/music", "a.mp3", "/music/a.mp3"}, Case{"/music/", "a.mp3", "/music/a.mp3"},
                          Case{"/music", "/other/a.mp3", "/other/a.mp3"}, Case{"C:\\music", "a.mp3", "C:/music/a.mp3"}})
        EXPECT_EQ(joinPath(QLatin1String(c.folder), QLatin1String(c.name)), QLatin1String(c.joined)) << c.folder;

    test::TempHome home;
    const QString file = home.path(QStringLiteral("a.mp3"));
    ASSERT_TRUE(test::writeFile(file, "a"));
    EXPECT_TRUE(isExistingFile(file));
    // Existing is not enough: the path must name a file, so a folder gives false, as do an empty
    // path and a missing file.
    EXPECT_FALSE(isExistingFile(home.home()));
    EXPECT_FALSE(isExistingFile(QString()));
    EXPECT_FALSE(isExistingFile(home.path(QStringLiteral("b.mp3"))));
}

} // namespace
} // namespace dj::common
