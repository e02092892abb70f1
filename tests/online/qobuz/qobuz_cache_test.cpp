// The Qobuz download cache's table: registration, use counts and the names
// that may become cache files. Streams on it are tested with the track
// stream opening.

#include "online/qobuz/qobuz_cache.h"

#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"

#include "common/settings_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Exercises the table of downloaded tracks: an entry is registered under a name, opened through a
// callback that turns it into a stream handle, and released once per stream. A non-zero handle
// such as this one counts as a use, while 0 means the opening failed and counts nothing. The
// release of the last use removes the entry together with its file. Entries without a use leave by
// age or to make room for memory entries. The table outlives each test, so tests use names of
// their own and give back what they opened.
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
    // Returning 0 from the callback leaves the use count as it was, so looking at an entry does
    // not change what a later release does.
    openQobuzCachedFile(name, [&held](const QobuzCacheEntry &entry) {
        held = entry.data();
        return HSTREAM(0);
    });
    return held;
}

// The refused second registration must neither replace the bytes nor touch the count. The single
// release at the end shows this: the one use from before is still the only one, so the entry goes
// at once.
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

// The count runs 1 after the first opening, still 1 after the failed one, and 2 after the third
// call. The first release brings it to 1 and keeps the file; the second brings it to 0, removes
// the entry and deletes the file.
TEST(QobuzCache, UsesAreCountedPerStreamAndTheLastReleaseDeletesTheFile)
{
    const dj::test::TempHome home;
    const QString name = QStringLiteral("QOBUZ~counted");
    const QString file = qobuzCacheFolder() + QStringLiteral("/QOBUZ~counted");
    QDir().mkpath(qobuzCacheFolder());
    ASSERT_TRUE(dj::test::writeFile(file, "downloaded"));
    QobuzCacheEntry entry;
    // setFileEntry returns 0 when it accepts the name and 1 when it refuses it.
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
    // The entry is gone, so a surplus release has nothing to count down and reports false.
    EXPECT_FALSE(releaseQobuzCachedFile(name));
}

TEST(QobuzCache, AnUnknownNameOpensNothing)
{
    // Shows that the callback is not run at all for an unknown name; the return value 0 alone
    // could also come from a failed opening.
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

// The name becomes a file name in the cache folder, so separators and dots must not get through.
// After the case-sensitive prefix come 1 to 64 characters out of ASCII letters, digits, underscore
// and hyphen.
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
        // A refused name is not stored, so the entry stays nameless.
        EXPECT_EQ(entry.fileName(), c.valid ? c.name : QString());
    }
}

// Drops every entry nobody opened, so that a test starts from an empty table.
void dropUnopened()
{
    // Instead of waiting, this gives the sweep a time one lifetime ahead, at which even an entry
    // registered just now is old enough. Entries with a use stay, so a test has to release those
    // itself.
    sweepQobuzCache(QDateTime::currentMSecsSinceEpoch() + kQobuzUnopenedLifetimeMs);
}

const auto kOpens = [](const QobuzCacheEntry &) { return kStream; };

// The limit is 1 MiB and a block is 400 KiB, so two blocks fit with 800 KiB and a third would make
// 1200 KiB. Each further block therefore needs one unopened memory entry to go.
TEST(QobuzCache, MemoryEntriesStayWithinTheirLimitDroppingUnopenedOnesOldestFirst)
{
    const dj::test::TempHome home;
    dropUnopened();
    dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("QBZ-max-cache-memory-MiB"),
                                                QStringLiteral("1"));
    const QByteArray block(400 * 1024, 'm');
    const QString inUse = QStringLiteral("QOBUZ~in_use");
    const QString oldest = QStringLiteral("QOBUZ~oldest");
    const QString newer = QStringLiteral("QOBUZ~newer");
    const QString newest = QStringLiteral("QOBUZ~newest");
    QDir().mkpath(qobuzCacheFolder());
    // Puts a file under the name of a memory entry, to show that dropping the entry deletes the
    // file of that name too.
    ASSERT_TRUE(dj::test::writeFile(qobuzCacheFolder() + QStringLiteral("/QOBUZ~oldest"), "empty file of the entry"));
    ASSERT_TRUE(registerQobuzCachedFile(inUse, memoryEntry(inUse, block)));
    ASSERT_EQ(openQobuzCachedFile(inUse, kOpens), kStream);
    // The pauses give the entries different millisecond times, without which the oldest one would
    // not be determined.
    QThread::msleep(3);
    ASSERT_TRUE(registerQobuzCachedFile(oldest, memoryEntry(oldest, block)));
    QThread::msleep(3);
    // A file-backed entry holds no memory and is never dropped to make room.
    QobuzCacheEntry onDisk;
    // No file of this name has been written: setFileEntry goes by the name and does not need the
    // file to be there.
    ASSERT_EQ(onDisk.setFileEntry(QStringLiteral("QOBUZ~on_disk")), 0);
    ASSERT_TRUE(registerQobuzCachedFile(QStringLiteral("QOBUZ~on_disk"), onDisk));
    QThread::msleep(3);
    // Dropping the oldest block brings 1200 KiB back to 800 KiB, so no second entry has to go.
    ASSERT_TRUE(registerQobuzCachedFile(newer, memoryEntry(newer, block)));
    EXPECT_FALSE(isQobuzFileCached(oldest)) << "the oldest unopened entry made room";
    EXPECT_FALSE(QFile::exists(qobuzCacheFolder() + QStringLiteral("/QOBUZ~oldest")));
    EXPECT_TRUE(isQobuzFileCached(inUse)) << "an entry in use stays";
    EXPECT_TRUE(isQobuzFileCached(QStringLiteral("QOBUZ~on_disk")));
    QThread::msleep(3);
    ASSERT_TRUE(registerQobuzCachedFile(newest, memoryEntry(newest, block)));
    EXPECT_FALSE(isQobuzFileCached(newer));
    EXPECT_TRUE(isQobuzFileCached(newest));
    // Nothing more can go: the entry in use and the newest fill the limit.
    ASSERT_EQ(openQobuzCachedFile(newest, kOpens), kStream);
    // Both blocks held now have a use, so there is nothing to drop and the registration is
    // refused, leaving the table unchanged.
    EXPECT_FALSE(registerQobuzCachedFile(newer, memoryEntry(newer, block)));
    EXPECT_FALSE(isQobuzFileCached(newer));
    // 2 MiB would not fit into an empty table either.
    EXPECT_FALSE(registerQobuzCachedFile(newer, memoryEntry(newer, QByteArray(2 * 1024 * 1024, 'b'))))
        << "larger than the whole limit";
    // The sweep at the end skips entries in use, so these have to be released first.
    EXPECT_TRUE(releaseQobuzCachedFile(inUse));
    EXPECT_TRUE(releaseQobuzCachedFile(newest));
    dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("QBZ-max-cache-memory-MiB"), QString());
    // Removes the file-backed entry, which was never opened and would otherwise stay in the table
    // for later tests.
    dropUnopened();
}

// Both entries have nearly the same age and differ only in one having a use, so the later sweep
// shows that a use protects an entry from ageing.
TEST(QobuzCache, UnopenedEntriesGoAfterThirtyMinutesAndEntriesInUseStay)
{
    const dj::test::TempHome home;
    QDir().mkpath(qobuzCacheFolder());
    const QString unopened = QStringLiteral("QOBUZ~unopened");
    const QString opened = QStringLiteral("QOBUZ~opened");
    for (const QString &name : {unopened, opened}) {
        ASSERT_TRUE(dj::test::writeFile(qobuzCacheFolder() + QLatin1Char('/') + name, "track"));
        QobuzCacheEntry entry;
        ASSERT_EQ(entry.setFileEntry(name), 0);
        ASSERT_TRUE(registerQobuzCachedFile(name, entry));
    }
    ASSERT_EQ(openQobuzCachedFile(opened, kOpens), kStream);
    // Taken after the registrations, so the entries are a little older than the sweep times
    // suggest. The minute of margin in the first sweep absorbs that.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    sweepQobuzCache(now + kQobuzUnopenedLifetimeMs - 60 * 1000);
    EXPECT_TRUE(isQobuzFileCached(unopened)) << "29 minutes: kept";
    sweepQobuzCache(now + kQobuzUnopenedLifetimeMs + 1000);
    EXPECT_FALSE(isQobuzFileCached(unopened));
    EXPECT_FALSE(QFile::exists(qobuzCacheFolder() + QStringLiteral("/QOBUZ~unopened")));
    EXPECT_TRUE(isQobuzFileCached(opened));
    EXPECT_TRUE(QFile::exists(qobuzCacheFolder() + QStringLiteral("/QOBUZ~opened")));
    EXPECT_TRUE(releaseQobuzCachedFile(opened));
}

// The first call makes the folder in an empty home; the second finds files in it and clears those
// it recognises.
TEST(QobuzCache, StartUpMakesTheFolderAndDeletesOnlyLeftoverTracks)
{
    const dj::test::TempHome home;
    prepareQobuzCacheFolder();
    EXPECT_TRUE(QDir(qobuzCacheFolder()).exists());
    const QString folder = qobuzCacheFolder() + QLatin1Char('/');
    // A leftover is a valid cache name, alone or followed by .part, the second being treated like
    // a finished track.
    const QStringList leftovers = {QStringLiteral("QOBUZ~123"), QStringLiteral("QOBUZ~456.part")};
    // These must survive: a dot inside the id, .part with no id before it, names of other forms,
    // and a valid name that lies in a subfolder.
    const QStringList others = {QStringLiteral("QOBUZ~12.34"), QStringLiteral("QOBUZ~.part"), QStringLiteral("notes.txt"),
                                QStringLiteral("QOBUZ~789.flac"), QStringLiteral("data8/QOBUZ~1")};
    // The last name in the list needs its subfolder before the file can be written.
    QDir().mkpath(folder + QStringLiteral("data8"));
    for (const QString &name : leftovers + others)
        ASSERT_TRUE(dj::test::writeFile(folder + name, "x"));
    prepareQobuzCacheFolder();
    for (const QString &name : leftovers)
        EXPECT_FALSE(QFile::exists(folder + name)) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFile::exists(folder + name)) << name.toStdString();
}

} // namespace
