/*
 * Checks, on real files in a temporary folder, that replacing a file moves the new content in
 * completely or leaves the target as it was. Source and target share a folder and so a file
 * system, which a rename needs.
 */
#include "platform/durable_files.h"

#include "tests/support/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dj::platform {
namespace {

TEST(DurableFiles, ARenameReplacesTheTargetWhole)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("new"));
    const QString target = folder.filePath(QStringLiteral("old"));
    ASSERT_TRUE(test::writeFile(source, "new bytes"));
    // Longer than the new content, 23 bytes against 9, so a leftover tail would show in the
    // comparison.
    ASSERT_TRUE(test::writeFile(target, "old bytes, more of them"));
    EXPECT_TRUE(syncFileToDisk(source));

    EXPECT_TRUE(replaceFileAtomically(source, target));
    EXPECT_EQ(test::readFile(target), QByteArray("new bytes"));
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST(DurableFiles, AFailedRenameLeavesBothFiles)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("old"));
    ASSERT_TRUE(test::writeFile(target, "old bytes"));
    const QString missing = folder.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(syncFileToDisk(missing));
    EXPECT_FALSE(replaceFileAtomically(missing, target));
    EXPECT_EQ(test::readFile(target), QByteArray("old bytes"));

    // A folder cannot replace a file.
    QDir(folder.path()).mkdir(QStringLiteral("folder"));
    // Here the source exists, so the refusal comes from its kind and not from a missing path.
    EXPECT_FALSE(replaceFileAtomically(folder.filePath(QStringLiteral("folder")), target));
    EXPECT_EQ(test::readFile(target), QByteArray("old bytes"));
}

} // namespace
} // namespace dj::platform
