/*
 * Checks how the tag manager shares files between readers and writers. Users mark a file while
 * they read it and release it afterwards; a write to a marked file returns false and is held back,
 * one per path, until a later write attempt or an explicit walk finds the file free. The tests
 * follow such a write through release, replacement, shutdown and destruction of the manager, then
 * repeat marks and writes from several threads. Titles are read back from disk, so a test sees
 * which write really reached the file.
 */
#include "audio/tags/tags_management.h"

#include "tests/audio/tags/tag_fixtures.h"
#include "tests/audio/tags/tag_write_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// Whether the WAV file's ID3v2 tag holds the private key frame (written only by a full write).
bool hasPrivateKeyFrame(const QString &path)
{
    TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
    // TagLib's WAV file returns an ID3v2 tag object even when the file stores none, so the list is
    // simply empty in that case.
    for (TagLib::ID3v2::Frame *frame : file.ID3v2Tag()->frameList("GEOB")) {
        auto *object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (object && object->description() == "QUAVEX_KEY_DATA")
            return true;
    }
    return false;
}

// Each test has its own folder and, as TearDown destroys the singleton, its own manager without
// marks or held-back writes.
class TagsManagementTest : public ::testing::Test
{
protected:
    void TearDown() override { TagsManagement::destroyInstance(); }

    // Asks for the instance on each call and never keeps the pointer, so a test can destroy the
    // manager and get a new one from the next call.
    TagsManagement *manager() const { return TagsManagement::instance(); }
    QString wav(const QString &name) const
    {
        return test::copyTagFixture(test::TagContainer::Wav, 2, m_folder.path(), name);
    }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // A standard-fields-only write of the title.
    bool writeTitle(const QString &file, const QString &title) const
    {
        return manager()->writeTags(file, test::sampleTagWrite(title).fields());
    }

    QTemporaryDir m_folder;
};

// Marks are counted per path: two marks and one release leave one user, and only the second
// release frees the file.
TEST_F(TagsManagementTest, AFileStaysInUseUntilItsLastUserLetsGo)
{
    ASSERT_EQ(manager(), TagsManagement::instance());
    // The file need not exist; marking works on the path alone.
    const QString path = QStringLiteral("/music/two users.wav");
    EXPECT_FALSE(manager()->isFileInUse(path));
    manager()->setFileInUse(path, true);
    manager()->setFileInUse(path, true);
    manager()->setFileInUse(path, false);
    EXPECT_TRUE(manager()->isFileInUse(path));
    EXPECT_FALSE(manager()->isFileInUse(QStringLiteral("/music/other.wav")));
    manager()->setFileInUse(path, false);
    EXPECT_FALSE(manager()->isFileInUse(path));
}

TEST_F(TagsManagementTest, AReleaseWithoutAMarkIsIgnored)
{
    const QString file = wav(QStringLiteral("a"));
    // Nothing is marked yet, so this release must not bring the count to -1. The mark and release
    // after it then end at zero, and the write goes through at once.
    manager()->setFileInUse(file, false);
    manager()->setFileInUse(file, true);
    manager()->setFileInUse(file, false);
    EXPECT_FALSE(manager()->isFileInUse(file));
    EXPECT_TRUE(writeTitle(file, QStringLiteral("Free")));
    EXPECT_EQ(test::storedTitle(file), QStringLiteral("Free"));
}

TEST_F(TagsManagementTest, AWriteToAFileInUseIsHeldBackUntilTheNextWriteAttempt)
{
    const QString held = wav(QStringLiteral("held"));
    const QString other = wav(QStringLiteral("other"));
    const QByteArray before = test::readFile(held);
    // Two marks and one release leave the file with one user, so both writes below are held back.
    manager()->setFileInUse(held, true);
    manager()->setFileInUse(held, true);
    manager()->setFileInUse(held, false);

    // False here means not written yet. The full write is held first and the standard one then
    // takes its place, which is why the title found at the end is "Held too".
    EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Held")).writeTo(held));
    EXPECT_FALSE(writeTitle(held, QStringLiteral("Held too")));
    EXPECT_TRUE(manager()->hasPendingWrite(held));
    EXPECT_EQ(test::readFile(held), before);

    manager()->setFileInUse(held, false);
    EXPECT_EQ(test::readFile(held), before) << "a release writes nothing by itself";
    // Any write attempt first carries out the held-back writes of free files.
    EXPECT_TRUE(writeTitle(other, QStringLiteral("Other")));
    EXPECT_FALSE(manager()->hasPendingWrite(held));
    EXPECT_EQ(test::storedTitle(held), QStringLiteral("Held too"));
    EXPECT_EQ(test::storedTitle(other), QStringLiteral("Other"));
}

// The library hears of each held-back write once it changed the file, and of
// no write made at once.
TEST_F(TagsManagementTest, AHeldBackWriteIsToldOnceItIsWritten)
{
    // Static, so that the listener can use it without capturing anything; it is cleared because
    // its contents would outlive one run of the test.
    static QStringList told;
    told.clear();
    TagsManagement::setHeldWriteListener([](const QString &path) { told.append(path); });
    const QString held = wav(QStringLiteral("held"));
    const QString free = wav(QStringLiteral("free"));
    manager()->setFileInUse(held, true);
    EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Held")).writeTo(held));
    // This attempt also walks the held-back writes, but the held file is still marked, so it is
    // passed over. The write to the free file happens at once and isn't told.
    EXPECT_TRUE(writeTitle(free, QStringLiteral("Free")));
    EXPECT_TRUE(told.isEmpty());
    manager()->setFileInUse(held, false);
    manager()->writeAllTags(false);
    // The listener is set on the class and not on one manager, so it is removed here before other
    // tests write.
    TagsManagement::setHeldWriteListener(nullptr);
    EXPECT_EQ(told, QStringList{held});
    EXPECT_EQ(test::storedTitle(held), QStringLiteral("Held"));
}

// The later write replaces the earlier one as a whole, whatever their kinds; the two are never
// merged.
TEST_F(TagsManagementTest, OnlyTheLaterOfTwoHeldBackWritesStays)
{
    const struct
    {
        bool firstFull;
        bool secondFull;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        // The flags become digits in the name, giving twice10, twice01 and twice11, so each case
        // works on a file of its own.
        const QString file = wav(QStringLiteral("twice%1%2").arg(c.firstFull).arg(c.secondFull));
        manager()->setFileInUse(file, true);
        for (const auto &[full, title] : {std::pair{c.firstFull, "First"}, std::pair{c.secondFull, "Second"}}) {
            const test::FullTagWrite write = test::sampleTagWrite(QLatin1String(title));
            EXPECT_FALSE(full ? write.writeTo(file) : manager()->writeTags(file, write.fields()));
        }
        manager()->setFileInUse(file, false);
        manager()->writeAllTags(false);
        EXPECT_FALSE(manager()->hasPendingWrite(file));
        EXPECT_EQ(test::storedTitle(file), QStringLiteral("Second"));
        // The title alone can't tell the kinds apart. For a full write followed by a standard one,
        // a key frame in the file would show that the first write had been carried out too.
        EXPECT_EQ(hasPrivateKeyFrame(file), c.secondFull) << "only the later write was carried out";
    }
}

// Needs a file system that tells upper and lower case apart; otherwise both names would be the
// same file. The mark on one must neither delay nor queue a write to the other.
TEST_F(TagsManagementTest, PathsThatDifferInCaseAreDifferentFiles)
{
    const QString upper = wav(QStringLiteral("Song"));
    const QString lower = wav(QStringLiteral("song"));
    manager()->setFileInUse(upper, true);
    EXPECT_TRUE(writeTitle(lower, QStringLiteral("Lower")));
    EXPECT_FALSE(writeTitle(upper, QStringLiteral("Upper")));
    EXPECT_EQ(test::storedTitle(lower), QStringLiteral("Lower"));
    EXPECT_TRUE(manager()->hasPendingWrite(upper));
    EXPECT_FALSE(manager()->hasPendingWrite(lower));
}

TEST_F(TagsManagementTest, OnlyAcceptedSuffixesAreWrittenWhateverTheirCase)
{
    // The content is a real MP3 and the name contains .mp3, but only the last suffix counts, so
    // the write is refused.
    const QString backup = path(QStringLiteral("song.mp3.bak"));
    ASSERT_TRUE(
        QFile::copy(test::copyTagFixture(test::TagContainer::Mp3, 2, m_folder.path(), QStringLiteral("x")), backup));
    const QByteArray before = test::readFile(backup);
    EXPECT_FALSE(writeTitle(backup, QStringLiteral("Backup")));
    EXPECT_EQ(test::readFile(backup), before);

    // The same kind of content under a capital suffix is accepted.
    const QString upper = path(QStringLiteral("SONG.MP3"));
    ASSERT_TRUE(
        QFile::rename(test::copyTagFixture(test::TagContainer::Mp3, 2, m_folder.path(), QStringLiteral("y")), upper));
    EXPECT_TRUE(writeTitle(upper, QStringLiteral("Upper")));
    EXPECT_EQ(test::storedTitle(upper), QStringLiteral("Upper"));
}

TEST_F(TagsManagementTest, ShutdownWritesFreeFilesAndDropsFilesStillInUse)
{
    const QString freed = wav(QStringLiteral("freed"));
    const QString busy = wav(QStringLiteral("busy"));
    const QByteArray busyBefore = test::readFile(busy);
    for (const QString &file : {freed, busy}) {
        manager()->setFileInUse(file, true);
        EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Late")).writeTo(file));
    }
    manager()->setFileInUse(freed, false);

    // With true, the walk writes the free files and discards the writes of files still in use, so
    // nothing is pending afterwards.
    manager()->writeAllTags(true);
    EXPECT_EQ(test::storedTitle(freed), QStringLiteral("Late"));
    EXPECT_FALSE(manager()->hasPendingWrite(freed));
    EXPECT_FALSE(manager()->hasPendingWrite(busy));
    EXPECT_EQ(test::readFile(busy), busyBefore);

    manager()->setFileInUse(busy, false);
    // The file is free now, so a write that had survived the shutdown walk would be carried out
    // here.
    manager()->writeAllTags(false);
    EXPECT_EQ(test::readFile(busy), busyBefore) << "the dropped write stays dropped";
}

TEST_F(TagsManagementTest, DestroyingTheManagerWritesNothing)
{
    const QString file = wav(QStringLiteral("pending"));
    const QByteArray before = test::readFile(file);
    manager()->setFileInUse(file, true);
    EXPECT_FALSE(writeTitle(file, QStringLiteral("Never")));
    // With the file released, only the missing walk keeps the write from happening; destruction
    // must not make up for it.
    manager()->setFileInUse(file, false);

    TagsManagement::destroyInstance();
    EXPECT_EQ(test::readFile(file), before);
    // This call creates the new manager, and the walk after it shows that the old one's pending
    // write didn't pass over to it.
    EXPECT_FALSE(manager()->hasPendingWrite(file)) << "a new manager starts empty";
    manager()->writeAllTags(true);
    EXPECT_EQ(test::readFile(file), before);
}

// The loader releases its file and walks the held-back writes: every free file is written, the ones in use wait.
TEST_F(TagsManagementTest, TheLoadersWalkWritesEveryFreeFile)
{
    const QStringList files = {wav(QStringLiteral("a")), wav(QStringLiteral("b")), wav(QStringLiteral("c"))};
    for (const QString &file : files) {
        manager()->setFileInUse(file, true);
        // The title is the file's base name, so each result can be matched to its file.
        EXPECT_FALSE(test::sampleTagWrite(QFileInfo(file).baseName()).writeTo(file));
    }
    manager()->setFileInUse(files[0], false);
    manager()->setFileInUse(files[1], false);

    manager()->writeAllTags(false);
    EXPECT_EQ(test::storedTitle(files[0]), QStringLiteral("a"));
    EXPECT_EQ(test::storedTitle(files[1]), QStringLiteral("b"));
    // The third file is still marked: its title stays empty as in the fixture, and its write stays
    // pending for a later walk.
    EXPECT_TRUE(test::storedTitle(files[2]).isEmpty());
    EXPECT_TRUE(manager()->hasPendingWrite(files[2]));
    EXPECT_FALSE(manager()->hasPendingWrite(files[0]));
    EXPECT_FALSE(manager()->hasPendingWrite(files[1]));
}

// Four threads each add 1000 balanced pairs of marks and releases. No call in this test asks for
// the manager before they start, so its creation may also be raced.
TEST_F(TagsManagementTest, CountsFromManyThreadsStayBalanced)
{
    const QString path = QStringLiteral("/music/shared.flac");
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&path] {
            for (int i = 0; i < 1000; ++i) {
                TagsManagement::instance()->setFileInUse(path, true);
                TagsManagement::instance()->setFileInUse(path, false);
            }
        });
    }
    // Set while the threads may still be running. After the joins this is the only mark left, so
    // the file must be in use, and one release must free it; a lost update would break one of the
    // two checks.
    manager()->setFileInUse(path, true);
    for (std::thread &user : users)
        user.join();
    EXPECT_TRUE(manager()->isFileInUse(path));
    manager()->setFileInUse(path, false);
    EXPECT_FALSE(manager()->isFileInUse(path));
}

// A deck that starts reading a file while a long tag write runs is not held up by it. The write is seen running
// through its hidden copy; when a mark could only return after the write, no attempt ever sees it still running.
TEST_F(TagsManagementTest, MarkingAFileNeverWaitsForARunningWrite)
{
    const QString large = path(QStringLiteral("large.wav"));
    // The size of the file stretches the write, leaving time to see its hidden copy in the folder.
    ASSERT_TRUE(test::writeWav(large, test::makeSine(440.0, 150.0, 44100, 2)));
    const QString deckFile = path(QStringLiteral("deck.wav"));
    bool markedWhileWriting = false;
    // Seeing the write while it runs is a matter of timing, so up to five attempts are made and
    // one success is enough.
    for (int attempt = 0; attempt < 5 && !markedWhileWriting; ++attempt) {
        std::atomic<bool> written{false};
        std::thread writer([&] {
            test::sampleTagWrite(QStringLiteral("Large %1").arg(attempt)).writeTo(large);
            written = true;
        });
        // Ends when the copy appears or when the write is over; the second condition prevents an
        // endless wait if the copy came and went unseen.
        while (!written && test::tagWriteCopiesIn(m_folder.path()).isEmpty())
            std::this_thread::yield();
        manager()->setFileInUse(deckFile, true);
        manager()->setFileInUse(large, true);
        // The flag is read after both marks have returned, so a false value proves that they
        // didn't wait for the write. The missing pending write shows that the running one wasn't
        // turned into a held-back one.
        markedWhileWriting = !written && manager()->isFileInUse(deckFile) && !manager()->hasPendingWrite(large);
        // Joined before the title is read and before the flag, which the thread uses by reference,
        // goes out of scope.
        writer.join();
        manager()->setFileInUse(deckFile, false);
        // Without this release the next attempt's write would be held back instead of run.
        manager()->setFileInUse(large, false);
        // A write that was already under way when the deck marked the file still finishes, in one rename.
        EXPECT_EQ(test::storedTitle(large), QStringLiteral("Large %1").arg(attempt));
    }
    EXPECT_TRUE(markedWhileWriting);
}

// Writes of several threads and decks marking and releasing the same files at the same time: no write is lost
// once the files are free, and no copy is left behind.
TEST_F(TagsManagementTest, WritesAndMarksFromManyThreadsEndWithTheLastWrites)
{
    const QStringList files = {wav(QStringLiteral("t0")), wav(QStringLiteral("t1")), wav(QStringLiteral("t2"))};
    std::atomic<bool> stop{false};
    // Marks the three files in turn until told to stop. Each pass ends with a release, so no mark
    // remains once the thread is joined.
    std::thread deck([&] {
        for (int i = 0; !stop; ++i) {
            manager()->setFileInUse(files[i % 3], true);
            std::this_thread::yield();
            manager()->setFileInUse(files[i % 3], false);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            // One thread writes all four rounds of its file, so their order is fixed and round 3
            // is the last. A round that meets a mark is held back, and a later round takes its
            // place.
            for (int round = 0; round < 4; ++round)
                manager()->writeTags(files[t],
                                     test::sampleTagWrite(QStringLiteral("%1-%2").arg(t).arg(round)).fields());
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    // Set after the writers are joined, so that marking goes on during all of their writes.
    stop = true;
    deck.join();
    // Carries out a last round that is still held back; with the deck thread gone, every file is
    // free.
    manager()->writeAllTags(false);
    for (int t = 0; t < 3; ++t) {
        // The file of thread 0 must end with the title "0-3"; an older round here would mean a
        // lost or reordered write.
        EXPECT_EQ(test::storedTitle(files[t]), QStringLiteral("%1-3").arg(t));
        EXPECT_FALSE(manager()->hasPendingWrite(files[t]));
    }
    EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
}

} // namespace
} // namespace dj::audio
