/*
 * Checks which database file a path leads to, how connections are kept apart per thread, when a
 * volume's connection closes, and how a write batch groups statements into one commit per file.
 * The library never loads its tracks here: the fixture only runs the schema check, and the tests
 * then call connectionForPath(), mainConnection() and the batch calls themselves. Where a commit
 * matters, a RawDatabase on the same file acts as an outside reader and sees committed rows only.
 * A volume has to be registered with setDriveDatabase() before its paths lead to its own file.
 */
#include "dbase/sql_query_debug.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

namespace dj::test {
namespace {

// The temporary folder is a member of the fixture, so it is removed only after TearDown() has shut
// the library down and closed the connections to the files in it.
class LibraryConnections : public LibraryTest
{
protected:
    void SetUp() override
    {
        // The base class makes the temporary home first, because mainFile() takes its path from
        // that home and would otherwise dereference a null pointer.
        LibraryTest::SetUp();
        ASSERT_TRUE(m_volumes.isValid());
        library()->checkDatabaseVersion(mainFile());
    }
    // A folder standing in for a volume's root, ending with "/".
    QString root(const QString &name)
    {
        QDir(m_volumes.path()).mkpath(name);
        return m_volumes.path() + QLatin1Char('/') + name + QLatin1Char('/');
    }
    // A volume with its own library file, registered as removable.
    QString removableVolume(const QString &name)
    {
        const QString volume = root(name);
        // Registering comes before the lookup, which would otherwise lead to the main file. The 2
        // makes the root count as removable; a root registered with 3 does not.
        library()->setDriveDatabase(volume, 2);
        // The true allows the file to be created; with false, a lookup on a volume without a file
        // returns an invalid connection.
        library()->connectionForPath(volume, true, false);
        library()->checkDatabaseVersion(volume);
        return volume;
    }

private:
    QTemporaryDir m_volumes;
};

TEST_F(LibraryConnections, EachThreadHasItsOwnNamedConnectionToEachFile)
{
    // The name is the thread id in hexadecimal, a semicolon and the file: an id of 0x1a2b gives
    // "1a2b;" followed by the path.
    const QString threadId = QString::number(qint64(reinterpret_cast<quintptr>(QThread::currentThreadId())), 16);
    EXPECT_EQ(library()->connectionName(mainFile()), threadId + ";" + mainFile());
    const QSqlDatabase here = library()->mainConnection();
    EXPECT_EQ(here.connectionName(), threadId + ";" + mainFile());
    EXPECT_TRUE(here.isOpen());

    QString otherName;
    QString otherIdName;
    bool otherOpen = false;
    // The test thread is still running, so the new thread cannot have the same id. Only strings
    // and a flag leave the thread, since a Qt connection may be used only in the thread that made
    // it; join() makes them ready to read.
    std::thread([&] {
        const QSqlDatabase there = library()->connectionForPath(QStringLiteral("/music/a.mp3"), false, true);
        otherName = there.connectionName();
        otherOpen = there.isOpen();
        otherIdName = library()->connectionName(mainFile());
    }).join();
    EXPECT_NE(otherName, here.connectionName());
    EXPECT_EQ(otherName, otherIdName);
    EXPECT_TRUE(otherOpen);
}

TEST_F(LibraryConnections, ThreadsOneAfterAnotherEachGetAWorkingConnection)
{
    // The system hands an ended thread's id to the next one; the connection
    // the first left behind under that id must not block the second.
    QSet<QString> names;
    for (int i = 0; i < 4; ++i) {
        bool written = false;
        // Joining inside the loop ends each thread before the next one starts, which is what lets
        // the system reuse the id.
        std::thread([&] {
            const QSqlDatabase there = library()->mainConnection();
            names.insert(there.connectionName());
            QSqlQuery insert(there);
            written = insert.exec(QStringLiteral("INSERT INTO samples (sampleId) VALUES ('/s%1')").arg(i));
        }).join();
        EXPECT_TRUE(written) << "thread " << i;
    }
    EXPECT_EQ(RawDatabase(mainFile()).value("SELECT count(*) FROM samples").toInt(), 4);
    // Four different names mean that no id came back, so the reuse case did not occur. That is up
    // to the system, hence a note and not a failure.
    if (names.size() == 4)
        GTEST_LOG_(INFO) << "no thread id was reused in this run";
}

TEST_F(LibraryConnections, EveryWritableConnectionUsesTheWriteAheadLogEachTimeItOpens)
{
    const QString volume = removableVolume("R");
    for (const QString &path : {mainFile(), volume + "a.mp3", volume + "b.mp3"}) {
        SCOPED_TRACE(path.toStdString());
        QSqlDatabase connection = library()->connectionForPath(path, false, true);
        QSqlQuery mode(connection);
        ASSERT_TRUE(mode.exec("PRAGMA journal_mode") && mode.next());
        EXPECT_EQ(mode.value(0).toString(), "wal");
        QSqlQuery sync(connection);
        // SQLite stores the WAL mode in the file but keeps the synchronous setting per connection,
        // so it has to be set again on every open.
        ASSERT_TRUE(sync.exec("PRAGMA synchronous") && sync.next());
        EXPECT_EQ(sync.value(0).toInt(), 1) << "NORMAL";
        mode.finish();
        sync.finish();
        library()->closeIfRemovable(connection); // the volume's connection opens again for the next path
    }
}

TEST_F(LibraryConnections, APathBelongsToTheFirstRegisteredRootThatStartsIt)
{
    const QString a = root("A");
    const QString nested = root("A/B");
    const QString other = root("C");
    struct Case
    {
        QStringList registered;
        QString path;
        QString file;
    };
    // Only the start of a path counts: the root inside the SOUNDCLOUD path does not match, and an
    // empty path leads to the main file. In the nested case A/B is registered before A, yet the
    // file of A is expected, so the order of registration does not decide.
    const Case cases[] = {
        {{}, a + "Music/x.mp3", mainFile()},
        {{a}, a + "Music/x.mp3", a + "QUAVEX.db"},
        {{a}, other + "x.mp3", mainFile()},
        {{a}, "SOUNDCLOUD://" + a + "x", mainFile()},
        {{a}, QString(), mainFile()},
        {{nested, a}, nested + "x.mp3", a + "QUAVEX.db"},
        {{other}, other + "QUAVEX.db", other + "QUAVEX.db"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        // The library outlives each case, so the roots of the previous one are removed first.
        // keys() returns a list of its own, which stays valid while entries are removed.
        for (const QString &registered : library()->driveDatabases().keys())
            library()->removeDriveDatabase(registered);
        for (const QString &registered : test.registered)
            library()->setDriveDatabase(registered, 2);
        EXPECT_EQ(library()->connectionForPath(test.path, true, false).databaseName(), test.file);
    }
}

TEST_F(LibraryConnections, AFolderThatNamesTheFileIsUsedAsTheFile)
{
    const QString volume = root("V");
    const QString file = volume + QStringLiteral("QUAVEX.db");
    library()->setDriveDatabase(file, 2);
    // The path has to begin with the registered text, file name included, hence the "/../". The
    // expected name shows that QUAVEX.db is not appended a second time.
    EXPECT_EQ(library()->connectionForPath(file + QStringLiteral("/../x.mp3"), true, false).databaseName(), file);
}

TEST_F(LibraryConnections, RemovableRootsAndTheFolderOfAConnection)
{
    const QString removable = removableVolume("R");
    const QString fixed = root("F");
    library()->setDriveDatabase(fixed, 3);

    EXPECT_TRUE(library()->isOnRemovableDrive(removable + "x.mp3"));
    EXPECT_FALSE(library()->isOnRemovableDrive(fixed + "x.mp3"));
    EXPECT_FALSE(library()->isOnRemovableDrive("/elsewhere" + removable));
    EXPECT_FALSE(library()->isOnRemovableDrive(mainFile()));
    EXPECT_EQ(library()->driveFolderOfConnection(library()->connectionForPath(removable, false, false)), removable);
    EXPECT_EQ(library()->driveFolderOfConnection(library()->mainConnection()), QString());
}

TEST_F(LibraryConnections, AMissingVolumeFileIsNotCreatedWhenOnlyLookedFor)
{
    const QString volume = root("Gone");
    library()->setDriveDatabase(volume, 2);
    LogCapture log;
    const QSqlDatabase connection = library()->connectionForPath(volume + "x.mp3", false, true);
    // A registered volume without a file gives an invalid connection, not the main library, so
    // callers have to check isValid() before they write.
    EXPECT_FALSE(connection.isValid());
    EXPECT_TRUE(log.lines().contains("Db not found"));
    EXPECT_FALSE(QFileInfo::exists(volume + "QUAVEX.db"));
}

// section() with 0 and -3 drops the last two folders: /tmp/h/Documents/QUAVEX becomes /tmp/h, and
// the added slash makes it a root that the main file's path starts with.
TEST_F(LibraryConnections, TheMainConnectionIsTheMainFileEvenOnARegisteredVolume)
{
    // A volume root that holds the data folder must not take the main library's place.
    library()->setDriveDatabase(QDir(dataFolder()).absolutePath().section('/', 0, -3) + '/', 2);
    EXPECT_EQ(library()->mainConnection().databaseName(), mainFile());
}

TEST_F(LibraryConnections, AWriteBatchCommitsEveryFileAtItsEnd)
{
    const QString volume = removableVolume("R");
    RawDatabase mainReader(mainFile());
    RawDatabase volumeReader(volume + "QUAVEX.db");

    library()->beginWriteBatch();
    QSqlDatabase main = library()->connectionForPath("/music/a.mp3", false, true);
    QSqlQuery(main).exec("INSERT INTO tracks (absolutepath) VALUES ('/music/a.mp3')");
    QSqlDatabase onVolume = library()->connectionForPath(volume + "a.mp3", false, true);
    QSqlQuery(onVolume).exec("INSERT INTO tracks (absolutepath) VALUES ('#a.mp3')");
    // SQLite rolls back an open transaction when its connection closes, so closing here would lose
    // the row just inserted.
    library()->closeIfRemovable(onVolume);
    EXPECT_TRUE(onVolume.isOpen()) << "the close waits for the commit";
    // The same file again in the batch joins the same transaction.
    QSqlQuery(library()->connectionForPath("/music/b.mp3", false, true))
        .exec("INSERT INTO tracks (absolutepath) VALUES ('/music/b.mp3')");
    EXPECT_EQ(mainReader.value("SELECT count(*) FROM tracks").toInt(), 0);
    EXPECT_EQ(volumeReader.value("SELECT count(*) FROM tracks").toInt(), 0);

    library()->commitWriteBatch();
    EXPECT_EQ(mainReader.value("SELECT count(*) FROM tracks").toInt(), 2);
    EXPECT_EQ(volumeReader.value("SELECT count(*) FROM tracks").toInt(), 1);
    // Copies of a QSqlDatabase share one connection, so this earlier handle shows that the commit
    // carried out the delayed close.
    EXPECT_FALSE(onVolume.isOpen());

    // Outside a batch every statement commits on its own and a volume closes at once.
    onVolume = library()->connectionForPath(volume + "b.mp3", false, true);
    QSqlQuery(onVolume).exec("INSERT INTO tracks (absolutepath) VALUES ('#b.mp3')");
    EXPECT_EQ(volumeReader.value("SELECT count(*) FROM tracks").toInt(), 2);
    library()->closeIfRemovable(onVolume);
    EXPECT_FALSE(onVolume.isOpen());
}

TEST_F(LibraryConnections, ABatchThatCannotBeCommittedIsRolledBackWhole)
{
    QSqlDatabase main = library()->mainConnection();
    QSqlQuery(main).exec("PRAGMA foreign_keys=ON");
    QSqlQuery(main).exec("CREATE TABLE owner(id INTEGER PRIMARY KEY)");
    QSqlQuery(main).exec("CREATE TABLE owned(owner INTEGER REFERENCES owner(id) DEFERRABLE INITIALLY DEFERRED)");

    LogCapture log;
    library()->beginWriteBatch();
    QSqlDatabase batch = library()->mainConnection();
    EXPECT_TRUE(QSqlQuery(batch).exec("INSERT INTO tracks (absolutepath) VALUES ('/music/a.mp3')"));
    // No owner has id 7, but the deferred constraint lets the statement pass. When such a commit
    // fails, SQLite leaves the transaction open, so a rollback has to follow.
    EXPECT_TRUE(QSqlQuery(batch).exec("INSERT INTO owned VALUES (7)")); // fails only at the commit
    library()->commitWriteBatch();

    EXPECT_FALSE(log.linesStartingWith("Write batch not committed").isEmpty());
    RawDatabase reader(mainFile());
    EXPECT_EQ(reader.value("SELECT count(*) FROM tracks").toInt(), 0);
    EXPECT_TRUE(QSqlQuery(main).exec("INSERT INTO tracks (absolutepath) VALUES ('/music/b.mp3')"))
        << "the connection is usable again";
    // Had the failed transaction stayed open, the last insert would have joined it and the reader
    // would still count 0.
    EXPECT_EQ(reader.value("SELECT count(*) FROM tracks").toInt(), 1);
}

TEST_F(LibraryConnections, BatchesOfTwoThreadsWriteTheSameFileInTurn)
{
    // Each thread begins and commits its own batches on its own connection. The prefix, pass and
    // index make every path different, so an insert can fail only through the other writer.
    auto writer = [this](const QString &prefix) {
        for (int pass = 0; pass < 20; ++pass) {
            library()->beginWriteBatch();
            QSqlDatabase connection = library()->mainConnection();
            for (int i = 0; i < 5; ++i) {
                QSqlQuery insert(connection);
                insert.prepare("INSERT INTO tracks (absolutepath) VALUES (:path)");
                insert.bindValue(":path", QStringLiteral("%1/%2-%3.mp3").arg(prefix).arg(pass).arg(i));
                EXPECT_TRUE(insert.exec());
            }
            library()->commitWriteBatch();
        }
    };
    std::thread first(writer, QStringLiteral("/first"));
    std::thread second(writer, QStringLiteral("/second"));
    first.join();
    second.join();
    // Two threads times 20 batches times 5 rows give 200; a batch lost to a lock would leave 5
    // fewer.
    EXPECT_EQ(RawDatabase(mainFile()).value("SELECT count(*) FROM tracks").toInt(), 200);
}

TEST_F(LibraryConnections, AFailedQueryIsLoggedWithItsValuesAndASuccessfulOneNot)
{
    LogCapture log;
    dbase::QSqlQueryDebugOnError good("SELECT count(*) FROM tracks WHERE id=:id", library()->mainConnection());
    good.bindValue(":id", 1);
    ASSERT_TRUE(good.exec());
    good.debugLastError();
    EXPECT_TRUE(log.lines().isEmpty());

    // One placeholder name is the start of the other. Replacing :id by 7 turns ":id, :idx" into
    // "7, 7x", so the x in the logged text is left from the name and is not the bound title.
    const QString insert = "INSERT INTO tracks (absolutepath, title) VALUES (:id, :idx)";
    dbase::QSqlQueryDebugOnError first(insert, library()->mainConnection());
    first.bindValue(":id", 7);
    first.bindValue(":idx", QStringLiteral("x"));
    ASSERT_TRUE(first.exec());
    dbase::QSqlQueryDebugOnError again(insert, library()->mainConnection());
    again.bindValue(":id", 7);
    again.bindValue(":idx", QStringLiteral("x"));
    EXPECT_FALSE(again.exec());
    again.debugLastError();
    const QStringList lines = log.linesStartingWith("QSqlQueryDebugOnError::debugLastError");
    ASSERT_EQ(lines.size(), 5);
    const QString prefix = "QSqlQueryDebugOnError::debugLastError ";
    EXPECT_EQ(lines[0], prefix + "Query failed: " + insert);
    // :id comes before :idx, so the longer name loses its end first.
    EXPECT_EQ(lines[1], prefix + "INSERT INTO tracks (absolutepath, title) VALUES (7, 7x)");
    EXPECT_EQ(lines[2], prefix + "error type: " + QString::number(int(again.lastError().type())));
    EXPECT_TRUE(lines[3].startsWith(prefix + "database error text:")) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains("UNIQUE")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(prefix + "driver error text:"));
}

} // namespace
} // namespace dj::test
