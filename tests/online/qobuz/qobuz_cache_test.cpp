// The Qobuz download cache's table: registration, use counts and the names
// that may become cache files. Streams on it are tested with the track
// stream opening.

#include "online/qobuz/qobuz_cache.h"

#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr HSTREAM kStream = 77;

QobuzCacheEntry memoryEntry(const QString &name, const QByteArray &bytes)
{
    QobuzCacheEntry entry;
    entry.setMemoryEntry(name, bytes.constData(), bytes.size(), false);
    return entry;
}

// The bytes the entry of `name` holds, as an opener sees them; opens nothing.
QByteArray heldBytes(const QString &name)
{
    QByteArray held;
    openQobuzCachedFile(name, [&held](const QobuzCacheEntry &entry) {
        held = entry.data();
        return HSTREAM(0);
    });
    return held;
}

TEST(QobuzCache, ANameRegisteredAlreadyKeepsItsEntryAndItsUses)
{
    const dj::test::TempHome home;
    const QString name = QStringLiteral("QOBUZ~first_kept");
    ASSERT_TRUE(registerQobuzCachedFile(name, memoryEntry(name, "first")));
    EXPECT_EQ(openQobuzCachedFile(name, [](const QobuzCacheEntry &) { return kStream; }), kStream);
    EXPECT_FALSE(registerQobuzCachedFile(name, memoryEntry(name, "second")));
    EXPECT_EQ(heldBytes(name), QByteArray("first"));
    EXPECT_TRUE(releaseQobuzCachedFile(name));
    EXPECT_FALSE(isQobuzFileCached(name));
}

TEST(QobuzCache, UsesAreCountedPerStreamAndTheLastReleaseDeletesTheFile)
{
    const dj::test::TempHome home;
    const QString name = QStringLiteral("QOBUZ~counted");
    const QString file = qobuzCacheFolder() + QStringLiteral("/QOBUZ~counted");
    QDir().mkpath(qobuzCacheFolder());
    ASSERT_TRUE(dj::test::writeFile(file, "downloaded"));
    QobuzCacheEntry entry;
    ASSERT_EQ(entry.setFileEntry(name), 0);
    EXPECT_EQ(entry.filePath(), file);
    ASSERT_TRUE(registerQobuzCachedFile(name, entry));

    EXPECT_FALSE(releaseQobuzCachedFile(name)); // no stream yet: nothing to give back
    const auto opens = [](const QobuzCacheEntry &) { return kStream; };
    const auto fails = [](const QobuzCacheEntry &) { return HSTREAM(0); };
    EXPECT_EQ(openQobuzCachedFile(name, opens), kStream);
    EXPECT_EQ(openQobuzCachedFile(name, fails), 0u);
    EXPECT_EQ(openQobuzCachedFile(name, opens), kStream);
    EXPECT_FALSE(releaseQobuzCachedFile(name));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(releaseQobuzCachedFile(name));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(isQobuzFileCached(name));
    EXPECT_FALSE(releaseQobuzCachedFile(name));
}

TEST(QobuzCache, AnUnknownNameOpensNothing)
{
    bool asked = false;
    EXPECT_EQ(openQobuzCachedFile(QStringLiteral("QOBUZ~unknown"),
                                  [&asked](const QobuzCacheEntry &) {
                                      asked = true;
                                      return kStream;
                                  }),
              0u);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(releaseQobuzCachedFile(QStringLiteral("QOBUZ~unknown")));
}

TEST(QobuzCache, OnlyPlainIdsNameCacheFiles)
{
    struct Case
    {
        QString name;
        bool valid;
    };
    const Case cases[] = {
        {QStringLiteral("QOBUZ~12345678"), true},
        {QStringLiteral("QOBUZ~aZ_09-x"), true},
        {QStringLiteral("QOBUZ~") + QString(64, QLatin1Char('a')), true},
        {QStringLiteral("QOBUZ~") + QString(65, QLatin1Char('a')), false},
        {QStringLiteral("QOBUZ~"), false},
        {QStringLiteral("qobuz~123"), false},
        {QStringLiteral("123"), false},
        {QStringLiteral("QOBUZ~../123"), false},
        {QStringLiteral("QOBUZ~12/34"), false},
        {QStringLiteral("QOBUZ~12\\34"), false},
        {QStringLiteral("QOBUZ~12.34"), false},
        {QStringLiteral("QOBUZ~12 34"), false},
        {QStringLiteral("QOBUZ~\u0661\u0662"), false}, // digits of another script
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isQobuzCacheName(c.name), c.valid);
        QobuzCacheEntry entry;
        EXPECT_EQ(entry.setFileEntry(c.name), c.valid ? 0 : 1);
        EXPECT_EQ(entry.fileName(), c.valid ? c.name : QString());
    }
}

} // namespace
