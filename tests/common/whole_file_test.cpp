/*
 * Checks that a whole-file write either replaces the target completely or leaves it as it was. The
 * failure is a real one, forced by lowering the process's file size limit around the call.
 */
#include "common/whole_file.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// Runs write with the process's file size capped at bytes, as on a full disk.
template<class Write>
bool underSizeLimit(rlim_t bytes, Write write)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit saved = limit;
    // Only the soft limit drops, so it can be raised again without privileges.
    limit.rlim_cur = bytes;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error instead. So it is ignored before the limit drops and restored
    // only after the limit is back.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool result = write();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return result;
}

} // namespace

TEST(WholeFile, ReplacesTheFileAndGivesItsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    ASSERT_TRUE(dj::test::writeFile(path, "old"));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(dj::common::writeWholeFile(path, "new contents", ownerOnly));
    EXPECT_EQ(dj::test::readFile(path), QByteArray("new contents"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Qt also reports the rights of the current user, so the result is masked to the owner, group
    // and other bits.
    EXPECT_EQ(QFileInfo(path).permissions() & (ownerOnly | others), ownerOnly);
}

TEST(WholeFile, AFailedWriteKeepsTheOldFileWholeAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    ASSERT_TRUE(dj::test::writeFile(path, "the old settings"));
    QString error;
    const QByteArray large(64 * 1024, 'x');
    EXPECT_FALSE(underSizeLimit(4096, [&] { return dj::common::writeWholeFile(path, large, {}, &error); }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(dj::test::readFile(path), QByteArray("the old settings"));
    // Hidden files are listed too, so that a leftover temporary file with a leading dot would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.xml")});
}
