/*
 * Gives the library files that are foreign, truncated, damaged, too new or read-only, and checks
 * that it starts, names the problem and leaves the bytes alone. The tests follow one pattern: make
 * the file, remember its bytes, open the library, try the writing calls, shut down, and compare.
 * The comparison comes after the shutdown because pending writes could reach the file until then.
 * Further tests cover the inspection functions directly: file header, integrity check and version
 * comparison.
 */
#include "dbase/database_health.h"
#include "platform/volumes.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/queued_signal_count.h"
#include "tests/support/test_seed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace dj::test {
namespace {

// Writes a small library of the given version holding `tracks` rows.
void writeLibrary(const QString &file, const QString &version, int tracks)
{
    // Writes through SQLite directly and not through the library under test, so a file can carry a
    // version the program would not write itself.
    RawDatabase library(file);
    library.run({"CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , 'group' TEXT NOT NULL  DEFAULT "
                 "GENERAL, 'keyval' TEXT)",
                 QStringLiteral("INSERT INTO tblAdmin VALUES ('DB_VERSION', 'GENERAL', '%1')").arg(version),
                 "CREATE TABLE tracks(id INTEGER PRIMARY KEY AUTOINCREMENT, absolutepath TEXT, title TEXT)"});
    // The 200-character titles make the file grow quickly: 300 rows hold 60000 bytes of titles,
    // well over the four pages of 4096 bytes that the truncated case needs.
    for (int i = 0; i < tracks; ++i)
        library.run({QStringLiteral("INSERT INTO tracks (absolutepath, title) VALUES ('/m/%1.mp3', '%2')")
                         .arg(i)
                         .arg(QString(200, QLatin1Char('a' + i % 26)))});
}

// How many tracks the library's own main connection can read; -1 when it cannot read the table.
int readableTracks(dbase::VPlaylistDatabase *library)
{
    // Goes through the library's own connection, because a damaged or foreign file must fail there
    // in an orderly way, and a read-only one must still be readable.
    QSqlQuery query(library->mainConnection());
    if (!query.exec("SELECT count(*) FROM tracks") || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Everything the library would write into its main file, tried in turn.
void tryEveryWrite(dbase::VPlaylistDatabase *library)
{
    // Results are ignored here. The calls may fail in any way they like as long as they return;
    // the callers judge by the bytes of the file.
    const QString mainFile = library->databaseFolder() + QStringLiteral("QUAVEX.db");
    library->openDatabase(mainFile);
    library->init(nullptr, nullptr);
    const dbase::TrackPtr track(new dbase::TrackRecord(QFileInfo(library->databaseFolder() + "new.mp3"), false, false));
    library->saveTrackAsync(track);
    library->addSample(library->databaseFolder() + "kick.wav");
    library->addScanFolder(library->databaseFolder() + "favourite", "favourite");
    library->removeScanFolder(library->databaseFolder() + "favourite");
    library->removeMissingTracks({library->databaseFolder() + "gone.mp3"});
    library->checkDatabaseVersion(mainFile);
    library->checkDatabaseVersion(QString());
    library->writeAdminValue("DB_VERSION", "0.059", "GENERAL");
    library->truncateTextColumns();
    library->normalizePathSeparators(library->mainConnection());
    // Raw SQL on the main connection goes past the checks in the library's methods, so the
    // connection itself has to refuse the write.
    library->beginWriteBatch();
    QSqlQuery(library->mainConnection()).exec("INSERT INTO tracks (absolutepath) VALUES ('/m/new.mp3')");
    library->commitWriteBatch();
    library->cleanDatabase();
    // The two most destructive calls come last. A request to delete can take effect as late as the
    // shutdown, which is why the callers compare after it.
    library->dropAllTables();
    library->requestDeleteOnExit();
}

class DatabaseBadInput : public LibraryTest
{
protected:
    // The data folder as a volume mounted read-only.
    void mountDataFolderReadOnly()
    {
        // The folder's permissions stay as they are and just the faked volume list says read-only.
        // The library must therefore go by the volume, not by a failed write.
        platform::setFakeVolumes({platform::Volume{dataFolder() + QLatin1Char('/'), false, true}});
    }
};

struct BadFile
{
    const char *what;
    std::function<void(const QString &file)> make;
    bool readOnlyVolume;
    const char *problem; // a phrase of the text for the user
    int tracks;          // what the library can still read; -1: nothing
};

TEST_F(DatabaseBadInput, TheProgramStartsSaysWhatIsWrongAndLeavesTheFileUntouched)
{
    // The first two files fail on their content and their length: 7200 bytes of text are longer
    // than SQLite's header of 100 bytes, while the 15 bytes "SQLite format 3" are not. The last
    // three are sound libraries that must stay readable, hence the 3.
    const BadFile cases[] = {
        {"not an SQLite file",
         [](const QString &file) { writeFile(file, QByteArray("These are my playlists.\n").repeated(300)); }, false,
         "is not a QUAVEX library", -1},
        {"a file too short for a header", [](const QString &file) { writeFile(file, "SQLite format 3"); }, false,
         "is not a QUAVEX library", -1},
        {"a truncated library",
         [](const QString &file) {
             writeLibrary(file, "0.059", 300);
             QByteArray bytes = readFile(file);
             // Makes sure that keeping two pages really cuts off more than half. The header stays
             // intact, so the damage shows in the file being shorter than the header says.
             ASSERT_GT(bytes.size(), 4 * 4096);
             writeFile(file, bytes.left(2 * 4096));
         },
         false, "is not a QUAVEX library", -1},
        {"a library whose pages are damaged",
         [](const QString &file) {
             writeLibrary(file, "0.059", 20);
             QByteArray bytes = readFile(file);
             // Bytes 0 to 99 are the file header and stay valid. The rest of the first page holds
             // the root of the schema table, so the file looks like SQLite but its tables cannot
             // be listed.
             for (int i = 100; i < 4096; ++i)
                 bytes[i] = char(0xA5);
             writeFile(file, bytes);
         },
         false, "is not a QUAVEX library", -1},
        {"a library whose tracks table is damaged",
         [](const QString &file) {
             writeLibrary(file, "0.059", 40);
             // Here the schema can still be read, so the file is recognised as a library, and the
             // text for the user speaks of damage instead of a foreign file.
             damageTableRoot(file, "tracks");
         },
         false, "is damaged", -1},
        {"a library of a newer version", [](const QString &file) { writeLibrary(file, "0.1", 3); }, false,
         "newer version", 3},
        {"a library on a read-only volume", [](const QString &file) { writeLibrary(file, "0.059", 3); }, true,
         "is read-only", 3},
        {"an older library on a read-only volume", [](const QString &file) { writeLibrary(file, "0.058", 3); }, true,
         "is read-only", 3},
    };
    for (const BadFile &test : cases) {
        SCOPED_TRACE(test.what);
        // Without this, the next case would write its tables into the file of the case before.
        QFile::remove(mainFile());
        test.make(mainFile());
        // Taken before the library sees the file, as opening it is one of the steps that must not
        // change it.
        const QByteArray before = readFile(mainFile());
        ASSERT_FALSE(before.isEmpty());
        if (test.readOnlyVolume)
            mountDataFolderReadOnly();

        dbase::VPlaylistDatabase *db = library();
        EXPECT_TRUE(db->databaseProblem().contains(QLatin1String(test.problem))) << db->databaseProblem().toStdString();
        // The user must be told which file is meant, written the way the platform writes paths.
        EXPECT_TRUE(db->databaseProblem().contains(QDir::toNativeSeparators(mainFile())));
        EXPECT_FALSE(db->isMainDatabaseWritable());
        EXPECT_EQ(readableTracks(db), test.tracks);
        tryEveryWrite(db);
        // The same count as before, so tables and rows have survived dropAllTables() too.
        EXPECT_EQ(readableTracks(db), test.tracks);
        db->shutdown(nullptr, nullptr); // the next case starts a new library

        EXPECT_EQ(readFile(mainFile()), before) << "the file is left as it was";
        // In WAL mode SQLite puts changes into this file first. Content left there would be a
        // write that reaches the main file later, though the main file still looks untouched. A
        // missing file has size 0 and passes.
        EXPECT_FALSE(QFileInfo(mainFile() + "-wal").size() > 0);
        // Otherwise the following cases would run on a read-only volume as well.
        platform::clearFakeVolumes();
    }
}

// Whether SQLite's own full check finds the file damaged (or cannot read it).
bool sqliteCallsDamaged(const QString &file)
{
    // For a sound file the check returns a single row "ok"; every other result counts as damage.
    return RawDatabase(file).rows(QStringLiteral("PRAGMA integrity_check")) != QStringList{"ok"};
}

TEST_F(DatabaseBadInput, EveryLibraryWithTwoFlippedBytesThatSQLiteCallsDamagedIsOnlyRead)
{
    // A library the program made, with tracks, beats and cues on a few pages
    // of each table and index; copies of it with two bytes flipped at random
    // places, kept where SQLite's integrity check names the damage.
    openLibrary();
    // Opening and shutting down leaves a file with the program's own schema, which is then filled
    // directly through SQLite.
    shutdownLibrary();
    RawDatabase(mainFile())
        .run({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) INSERT INTO tracks "
              "(absolutepath, title, genre, samplerate) SELECT '/m/' || i || '.mp3', 'Title ' || i, 'Genre ' || "
              "(i % 5), 44100 FROM n",
              "INSERT INTO trackBeats (trackId, beatpos) SELECT absolutepath, id / 100.0 FROM tracks",
              "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos) SELECT absolutepath, 'Cue ' || id, 1, id "
              "FROM tracks"});
    const QByteArray pristine = readFile(mainFile());
    ASSERT_GT(pristine.size(), 8 * 1024);
    // If the starting file already failed the check, every copy would count as damaged, whatever
    // the flips did.
    ASSERT_FALSE(sqliteCallsDamaged(mainFile()));

    const QString scratch = home().path(QStringLiteral("scratch.db"));
    std::mt19937 random(testSeed(20261218u));
    std::uniform_int_distribution<int> offset(0, pristine.size() - 1);
    // Starts at 1 because an XOR with 0 would leave the byte as it is. Two flips at the same place
    // can still cancel out; such a copy passes SQLite's check and is not kept.
    std::uniform_int_distribution<int> flip(1, 255);
    const int wanted = fuzzCases(30);
    std::vector<QByteArray> damaged;
    // Many flips land in text or unused space, where the check finds nothing, so more copies are
    // tried than are wanted. The limit of 100 tries for each wanted file keeps the loop from
    // running forever.
    for (int tries = 0; int(damaged.size()) < wanted && tries < 100 * wanted; ++tries) {
        QByteArray bytes = pristine;
        for (int n = 0; n < 2; ++n) {
            const int at = offset(random);
            bytes[at] = char(bytes.at(at) ^ flip(random));
        }
        writeFile(scratch, bytes);
        if (sqliteCallsDamaged(scratch))
            damaged.push_back(bytes);
    }
    // Fails instead of quietly testing fewer files than asked for.
    ASSERT_EQ(int(damaged.size()), wanted);

    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damaged file " + std::to_string(i));
        writeFile(mainFile(), damaged[i]);
        dbase::VPlaylistDatabase *db = library();
        EXPECT_FALSE(db->isMainDatabaseWritable());
        EXPECT_TRUE(db->databaseProblem().contains(QDir::toNativeSeparators(mainFile())))
            << db->databaseProblem().toStdString();
        tryEveryWrite(db);
        db->shutdown(nullptr, nullptr); // the next file starts a new library
        // Compared inside EXPECT_TRUE, so a failure does not print two whole files.
        EXPECT_TRUE(readFile(mainFile()) == damaged[i]) << "the file is left as it was";
        EXPECT_FALSE(QFileInfo(mainFile() + "-wal").size() > 0);
    }
}

TEST_F(DatabaseBadInput, TheCheckOfACurrentLibraryRunsBehindAndItsVerdictComesBeforeTheTracks)
{
    // Opening the library and its schema check (all a start does before its
    // window shows) leave SQLite's full check undone; the load behind the
    // window gives its verdict before the tracks are read.
    writeLibrary(mainFile(), "0.059", 40);
    // The first test damages the same kind of library without this mark and expects the verdict as
    // soon as the library is there. With the mark, the full check is left to the load in the
    // background.
    RawDatabase(mainFile()).run({"PRAGMA user_version = 1"});
    damageTableRoot(mainFile(), "tracks");
    const QByteArray before = readFile(mainFile());
    LogCapture log;

    dbase::VPlaylistDatabase *db = library();
    db->openDatabase(mainFile());
    EXPECT_TRUE(log.linesStartingWith("SQLite's check of").isEmpty()) << "checked before the window";
    // The counter is connected before the load starts, so a quick load cannot emit its signal
    // unnoticed.
    QueuedSignalCount loaded(db, &dbase::VPlaylistDatabase::libraryLoaded);
    db->initInBackground();
    EXPECT_TRUE(loaded.wait());

    EXPECT_FALSE(log.linesStartingWith("SQLite's check of").isEmpty());
    EXPECT_TRUE(db->databaseProblem().contains("is damaged")) << db->databaseProblem().toStdString();
    // The library may have counted as writable until the check ended; from the verdict on it must
    // refuse writes, which the calls below try.
    EXPECT_FALSE(db->isMainDatabaseWritable());
    tryEveryWrite(db);
    shutdownLibrary();
    EXPECT_EQ(readFile(mainFile()), before) << "the file is left as it was";
    EXPECT_FALSE(QFileInfo(mainFile() + "-wal").size() > 0);
}

TEST_F(DatabaseBadInput, AGoodLibraryHasNoProblem)
{
    writeLibrary(mainFile(), "0.058", 2);
    dbase::VPlaylistDatabase *db = library();
    EXPECT_EQ(db->databaseProblem(), QString());
    EXPECT_TRUE(db->isMainDatabaseWritable());
    // The counterpart to the cases above: a sound file of version 0.058 is really written to. It
    // is raised to 0.059 and keeps its two rows.
    db->checkDatabaseVersion(mainFile());
    EXPECT_EQ(db->readAdminValue("DB_VERSION"), "0.059");
    EXPECT_EQ(readableTracks(db), 2);
}

TEST_F(DatabaseBadInput, AMissingLibraryInAReadOnlyFolderIsNotCreated)
{
    mountDataFolderReadOnly();
    dbase::VPlaylistDatabase *db = library();
    // There is no file to complain about, so the text has to name the folder.
    EXPECT_TRUE(db->databaseProblem().contains("folder")) << db->databaseProblem().toStdString();
    EXPECT_FALSE(db->isMainDatabaseWritable());
    // SQLite creates a missing file when it opens one for writing, so the openDatabase() call in
    // here would be enough to bring the library into being.
    tryEveryWrite(db);
    shutdownLibrary();
    EXPECT_FALSE(QFileInfo::exists(mainFile()));
}

TEST_F(DatabaseBadInput, AReadOnlyFileOrFolderIsOpenedReadOnly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not hold for root";
    // The execute bit is needed for the folder case: without it the files inside could not be
    // reached at all, not even for reading.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    const QFile::Permissions writable = readOnly | QFile::WriteOwner;
    struct Case
    {
        const char *what;
        QString lockedPath;
    };
    // In the second case the file itself stays writable, but SQLite cannot create its "-wal" and
    // "-shm" files beside it.
    const Case cases[] = {{"read-only file", mainFile()}, {"read-only folder", dataFolder()}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        QFile::remove(mainFile());
        writeLibrary(mainFile(), "0.059", 3);
        // The mode is stored in the file header, so it is still set when the library opens the
        // file. That is also why the bytes are remembered after this step.
        RawDatabase(mainFile()).run({"PRAGMA journal_mode=WAL"}); // as the program leaves it
        const QByteArray before = readFile(mainFile());
        QFile::setPermissions(test.lockedPath, readOnly);

        dbase::VPlaylistDatabase *db = library();
        EXPECT_TRUE(db->databaseProblem().contains("is read-only")) << db->databaseProblem().toStdString();
        EXPECT_EQ(readableTracks(db), 3);
        tryEveryWrite(db);
        db->shutdown(nullptr, nullptr);
        EXPECT_EQ(readFile(mainFile()), before);
        // Comes after the shutdown, so the library has no chance to write once the lock is lifted.
        // The next case needs the permission to remove and rewrite the file.
        QFile::setPermissions(test.lockedPath, writable);
    }
}

TEST_F(DatabaseBadInput, ADamagedVolumeLibraryIsOnlyRead)
{
    // A folder outside the data folder plays the drive, so this covers the library file of a
    // volume and not the main one.
    QTemporaryDir volume;
    const QString root = volume.path() + QLatin1Char('/');
    const QString file = root + QStringLiteral("QUAVEX.db");
    writeFile(file, QByteArray("not a library").repeated(100));
    const QByteArray before = readFile(file);

    LogCapture log;
    library()->setDriveDatabase(root, 2);
    QSqlDatabase connection = library()->connectionForPath(root, true, true);
    library()->checkDatabaseVersion(root);
    library()->beginWriteBatch();
    // The path of a track on the volume leads to the volume's connection, and the raw SQL tests
    // that this connection refuses writes too, even inside a write batch.
    QSqlQuery(library()->connectionForPath(root + "a.mp3", false, true)).exec("CREATE TABLE t(a)");
    library()->commitWriteBatch();
    shutdownLibrary();

    EXPECT_EQ(readFile(file), before);
    // A damaged library on a volume must at least leave a line in the log.
    EXPECT_FALSE(log.linesStartingWith("The library file").isEmpty());
}

TEST(DatabaseFileInspection, TheHeaderTellsWhatTheFileIs)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/x.db";
    EXPECT_EQ(dbase::inspectDatabaseFile(file), dbase::DatabaseFileState::Missing);
    writeFile(file, QByteArray());
    EXPECT_EQ(dbase::inspectDatabaseFile(file), dbase::DatabaseFileState::Missing) << "SQLite starts an empty file";
    writeLibrary(file, "0.059", 1);
    EXPECT_EQ(dbase::inspectDatabaseFile(file), dbase::DatabaseFileState::Usable);
    QByteArray bytes = readFile(file);
    // SQLite stores the page size as two bytes, high byte first, from offset 16. The 4096 written
    // before is 0x10 0x00; with 0x03 in front it reads 0x0300, which is 768. A header with such a
    // size is reported as Truncated.
    bytes[16] = 0x03; // page size 768: not a power of two
    writeFile(file, bytes);
    EXPECT_EQ(dbase::inspectDatabaseFile(file), dbase::DatabaseFileState::Truncated);
}

TEST(DatabaseFileInspection, TheIntegrityCheckNamesDamageWithinItsTimeLimit)
{
    struct Case
    {
        const char *what;
        bool damaged;
        int timeLimitMs;
        bool problem;
        bool stopped; // the log says the check ran out of time
    };
    // A limit of 0 ms stops the check before it has a result. That must not be reported as a
    // problem of the file, but the log has to say that the check did not finish.
    const Case cases[] = {{"a sound file", false, 3000, false, false},
                          {"a damaged tracks table", true, 3000, true, false},
                          {"a check stopped by its time limit", false, 0, false, true}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir folder;
        const QString file = folder.path() + "/x.db";
        // 2000 rows with titles of 200 characters give the check some 400 KB to read, and UNIQUE
        // adds an index for it to compare with the table.
        RawDatabase(file).run(
            {"CREATE TABLE tracks(id INTEGER PRIMARY KEY, absolutepath TEXT UNIQUE, title TEXT)",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
             "INSERT INTO tracks(absolutepath, title) SELECT '/m/' || i || '.mp3', printf('%.200c', 'a') FROM n"});
        if (test.damaged)
            damageTableRoot(file, "tracks");
        const QString name = QStringLiteral("integrity-check");
        {
            // The inner block destroys the connection object before removeDatabase() is called. Qt
            // warns that the connection is still in use if a copy of it is alive then.
            QSqlDatabase connection = QSqlDatabase::addDatabase("QSQLITE", name);
            dbase::configureReadOnly(connection, file, false);
            ASSERT_TRUE(connection.open());
            LogCapture log;
            const QString problem = dbase::integrityProblem(connection, std::chrono::milliseconds(test.timeLimitMs));
            EXPECT_EQ(!problem.isEmpty(), test.problem) << problem.toStdString();
            EXPECT_EQ(!log.linesStartingWith("SQLite's check of").isEmpty(), test.stopped);
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

TEST(DatabaseFileInspection, VersionsAreComparedAsNumbers)
{
    struct Case
    {
        const char *stored;
        bool newer;
    };
    // Compared as text, "0.0590" would count as newer than "0.059" because it is longer; as
    // numbers they are equal. Text that is no number, such as "abc" or an empty string, is not
    // newer, so it does not lock the library.
    const Case cases[] = {{"0.059", false}, {"0.058", false}, {"0.06", true},  {"0.0591", true},
                          {"1", true},      {"", false},      {"abc", false}, {"0.0590", false}};
    for (const Case &test : cases)
        EXPECT_EQ(dbase::isNewerSchemaVersion(test.stored, "0.059"), test.newer) << test.stored;
}

} // namespace
} // namespace dj::test
