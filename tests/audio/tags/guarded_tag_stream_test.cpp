/*
 * Drives a TagLib file stream that refuses edits reaching outside the file or growing it too much.
 * Each case writes a fresh file, runs its edits through the stream, asks failed(), and reads the
 * file back after the stream has closed. A failure is sticky: once an edit is refused, later ones
 * are dropped as well, so the caller can check once at the end.
 */
#include "audio/tags/guarded_tag_stream.h"

#include "tests/support/file_bytes.h"

#include <QTemporaryDir>

#include <taglib/tbytevector.h>

#include <gtest/gtest.h>

#include <functional>

namespace dj::audio {
namespace {

const QByteArray Contents("0123456789");

// A block may touch the end but not cross it: in a 10-byte file an insert at 10 appends, while
// replacing 3 bytes from 8 would need byte 11 and is refused whole, without a partial write.
// Writing at 12 would leave a gap, and truncating to a larger size would grow the file, so both
// fail. The 65 MiB insert has a valid position and is refused for its size alone.
TEST(GuardedTagStream, BlocksInsideTheFileGoThroughAndBlocksOutsideItFail)
{
    const struct
    {
        const char *what;
        std::function<void(GuardedTagStream &)> operation;
        bool failed;
        QByteArray after;
    } cases[] = {
        {"insert inside", [](GuardedTagStream &s) { s.insert("ab", 2, 3); }, false, "01ab56789"},
        {"insert at the end", [](GuardedTagStream &s) { s.insert("ab", 10, 0); }, false, "0123456789ab"},
        {"replace past the end", [](GuardedTagStream &s) { s.insert("ab", 8, 3); }, true, Contents},
        {"replace of a lying size", [](GuardedTagStream &s) { s.insert("ab", 0, ~0ul); }, true, Contents},
        {"insert past the end", [](GuardedTagStream &s) { s.insert("ab", 11, 0); }, true, Contents},
        {"remove inside", [](GuardedTagStream &s) { s.removeBlock(1, 8); }, false, "09"},
        {"remove past the end", [](GuardedTagStream &s) { s.removeBlock(5, 6); }, true, Contents},
        {"write at the end",
         [](GuardedTagStream &s) {
             s.seek(0, TagLib::IOStream::End);
             s.writeBlock("ab");
         },
         false, "0123456789ab"},
        {"write past the end",
         [](GuardedTagStream &s) {
             s.seek(12);
             s.writeBlock("ab");
         },
         true, Contents},
        {"truncate", [](GuardedTagStream &s) { s.truncate(4); }, false, "0123"},
        {"truncate to a larger size", [](GuardedTagStream &s) { s.truncate(1 << 20); }, true, Contents},
        {"more than the budget", [](GuardedTagStream &s) { s.insert(TagLib::ByteVector(65u << 20, 'x'), 0, 0); }, true,
         Contents},
        {"after a failure nothing is written",
         [](GuardedTagStream &s) {
             // This removal asks for 100 of 10 bytes and fails; the write and insert after it
             // would be valid alone, yet must leave the file as it was.
             s.removeBlock(0, 100);
             s.seek(0);
             s.writeBlock("ab");
             s.insert("cd", 0, 0);
         },
         true, Contents},
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    for (const auto &c : cases) {
        ASSERT_TRUE(test::writeFile(path, Contents));
        {
            // The inner scope closes the stream before the file is read back, so the check sees
            // what reached the disk.
            GuardedTagStream stream(path);
            ASSERT_TRUE(stream.isOpen());
            c.operation(stream);
            EXPECT_EQ(stream.failed(), c.failed) << c.what;
        }
        EXPECT_EQ(test::readFile(path), c.after) << c.what;
    }
}

// Blocks of a file larger than one move: the bytes after them move whole, forwards and backwards.
TEST(GuardedTagStream, InsertsAndRemovalsMoveTheRestOfALargeFile)
{
    QByteArray large(3 * (1 << 20) + 12345, '\0');
    // Without the i / 251 term the pattern would repeat every 256 bytes, and data misplaced by a
    // multiple of that, such as 1 MiB, would look right.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    // The cases grow the file a little (3 bytes become 10) and by a full 1 MiB, shrink it by
    // almost 2 MB, change nothing, and swap 123 bytes for as many, where the rest must stay in
    // place.
    const struct
    {
        unsigned long start, replace;
        int inserted;
    } cases[] = {{100, 3, 10}, {100, 0, 1 << 20}, {5, 2000000, 7}, {0, 0, 0}, {1 << 20, 123, 123}};
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large"));
    for (const auto &c : cases) {
        ASSERT_TRUE(test::writeFile(path, large));
        const QByteArray data(c.inserted, 'd');
        {
            GuardedTagStream stream(path);
            stream.insert(TagLib::ByteVector(data.constData(), data.size()), c.start, c.replace);
            EXPECT_FALSE(stream.failed());
        }
        QByteArray expected = large;
        expected.replace(int(c.start), int(c.replace), data);
        // Compared as a bool, so a mismatch prints the case's numbers and not megabytes of
        // content.
        EXPECT_TRUE(test::readFile(path) == expected) << c.start << " " << c.replace << " " << c.inserted;

        // The insert has changed the file, so the removal starts again from the full contents.
        // Removing 0 bytes is allowed and is no failure.
        ASSERT_TRUE(test::writeFile(path, large));
        {
            GuardedTagStream stream(path);
            stream.removeBlock(c.start, c.replace);
            EXPECT_FALSE(stream.failed());
        }
        expected = large;
        expected.remove(int(c.start), int(c.replace));
        EXPECT_TRUE(test::readFile(path) == expected) << c.start << " " << c.replace;
    }
}

// TagLib does not look at its writes: a write the disk refuses marks the stream, so the copy is dropped.
TEST(GuardedTagStream, AWriteTheDiskRefusesMarksTheStream)
{
    // On Linux this device opens normally but answers writes with "no space left". The failure has
    // to show while the stream is still open, not only once it closes.
    GuardedTagStream full(QStringLiteral("/dev/full"));
    if (!full.isOpen())
        GTEST_SKIP() << "no /dev/full to write to";
    full.writeBlock("data");
    EXPECT_TRUE(full.failed());
}

} // namespace
} // namespace dj::audio
