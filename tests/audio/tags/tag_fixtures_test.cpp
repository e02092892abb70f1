#include "tests/audio/tags/tag_fixtures.h"

#include <QTemporaryDir>

#include <taglib/fileref.h>

#include <gtest/gtest.h>

namespace dj::test {
namespace {

// Every fixture, mono and stereo, is a valid file of its container to the tag library.
TEST(TagFixtures, EveryContainerOpensWithItsAudioProperties)
{
    QTemporaryDir folder;
    for (TagContainer container : allTagContainers()) {
        for (int channels : {1, 2}) {
            const QString path = copyTagFixture(container, channels, folder.path(), QStringLiteral("f"));
            ASSERT_FALSE(path.isEmpty()) << tagContainerSuffix(container).toStdString();
            const TagLib::FileRef file(QFile::encodeName(path).constData());
            ASSERT_FALSE(file.isNull()) << path.toStdString();
            ASSERT_NE(file.audioProperties(), nullptr);
            EXPECT_EQ(file.audioProperties()->sampleRate(), 44100) << path.toStdString();
        }
    }
}

} // namespace
} // namespace dj::test
