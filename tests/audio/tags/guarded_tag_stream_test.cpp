#include "audio/guarded_tag_stream.h"

#include "tests/support/file_bytes.h"

#include <QTemporaryDir>

#include <taglib/tbytevector.h>

#include <gtest/gtest.h>

#include <functional>

namespace dj::audio {
namespace {

const QByteArray Contents("0123456789");

TEST(GuardedTagStream, BlocksInsideTheFileGoThroughAndBlocksOutsideItAreRefused)
{
    const struct
    {
        const char *what;
        std::function<void(GuardedTagStream &)> operation;
        bool refused;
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
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    for (const auto &c : cases) {
        ASSERT_TRUE(test::writeFile(path, Contents));
        {
            GuardedTagStream stream(QFile::encodeName(path));
            ASSERT_TRUE(stream.isOpen());
            c.operation(stream);
            EXPECT_EQ(stream.refused(), c.refused) << c.what;
        }
        EXPECT_EQ(test::readFile(path), c.after) << c.what;
    }
}

TEST(GuardedTagStream, AfterARefusalNothingIsWritten)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    ASSERT_TRUE(test::writeFile(path, Contents));
    GuardedTagStream stream(QFile::encodeName(path));
    stream.removeBlock(0, 100);
    stream.seek(0);
    stream.writeBlock("ab");
    stream.insert("cd", 0, 0);
    EXPECT_TRUE(stream.refused());
    EXPECT_EQ(test::readFile(path), Contents);
}

} // namespace
} // namespace dj::audio
