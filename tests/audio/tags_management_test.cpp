/*
 * Exercises the use count that the process-wide TagsManagement store keeps per path. Setting a
 * path in use adds a user and clearing it removes one, so the path reads as in use until the two
 * balance. The second case does the same from several threads at once.
 */
#include "audio/tags_management.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dj::audio {
namespace {

TEST(TagsManagement, AFileStaysInUseUntilItsLastUserLetsGo)
{
    TagsManagement *store = TagsManagement::instance();
    ASSERT_EQ(store, TagsManagement::instance());
    const QString path = QStringLiteral("/music/two users.wav");
    EXPECT_FALSE(store->isFileInUse(path));
    store->setFileInUse(path, true);
    store->setFileInUse(path, true);
    store->setFileInUse(path, false);
    EXPECT_TRUE(store->isFileInUse(path));
    EXPECT_FALSE(store->isFileInUse(QStringLiteral("/music/other.wav")));
    store->setFileInUse(path, false);
    EXPECT_FALSE(store->isFileInUse(path));
}

TEST(TagsManagement, CountsFromManyThreadsStayBalanced)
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
    // This extra hold overlaps the 8000 calls of the four threads. A lost increment would fail the
    // first check after the joins, a lost decrement the last one.
    TagsManagement::instance()->setFileInUse(path, true);
    for (std::thread &user : users)
        user.join();
    EXPECT_TRUE(TagsManagement::instance()->isFileInUse(path));
    TagsManagement::instance()->setFileInUse(path, false);
    EXPECT_FALSE(TagsManagement::instance()->isFileInUse(path));
}

} // namespace
} // namespace dj::audio
