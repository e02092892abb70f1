// The installation's token key: made once, kept user-only apart from
// config.xml, and made anew (sign in again) when its file is broken.

#include "online/net/token_key.h"

#include "common/app_folders.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that the token key is made on first request, returned unchanged afterwards, and replaced
// when its file cannot be read as a key. A TempHome plays the part of an installation, so it must
// exist before the key or its path is asked for. The permissions are compared for equality, so an
// added group or other right fails the test.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

TEST(TokenKey, IsMadeOnceUserOnlyApartFromTheDataFolder)
{
    const dj::test::TempHome home;
    const quint64 key = dj::net::tokenKey();
    EXPECT_EQ(dj::net::tokenKey(), key) << "one key per installation";
    const QFile file(dj::net::tokenKeyPath());
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.permissions(), kOwnerOnly);
    EXPECT_TRUE(file.fileName().startsWith(home.path(QStringLiteral(".config"))));
    EXPECT_FALSE(file.fileName().startsWith(dj::common::getAppDataPath()));
    // A second home made while the first still exists redirects the next request, which finds no
    // key file there and makes another key.
    const dj::test::TempHome other;
    EXPECT_NE(dj::net::tokenKey(), key) << "another installation, another key";
}

TEST(TokenKey, ABrokenKeyFileIsReplacedAndSaysSignInAgain)
{
    const dj::test::TempHome home;
    // In a fresh home the key's folder may not exist yet, and opening the file for writing would
    // then fail.
    QDir().mkpath(QFileInfo(dj::net::tokenKeyPath()).absolutePath());
    QFile broken(dj::net::tokenKeyPath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a key");
    broken.close();
    dj::test::LogCapture log;
    const quint64 key = dj::net::tokenKey();
    EXPECT_FALSE(log.lines(QtWarningMsg).filter(QStringLiteral("sign in again")).isEmpty());
    // Reads the file again through the same path, to see that the replacement was written and not
    // just returned.
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll().trimmed().size(), 16) << "the new key is kept";
    EXPECT_EQ(broken.permissions(), kOwnerOnly);
    EXPECT_EQ(dj::net::tokenKey(), key);
}

} // namespace
