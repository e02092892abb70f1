/*
 * Exercises how the library lays out, upgrades and repairs its SQLite tables. Most tests write a
 * database file through RawDatabase, call checkDatabaseVersion, and then read the file back
 * through a separate RawDatabase, so they judge what is stored and not what the library reports.
 * The version row in tblAdmin steers the flow: a main file that holds the current version is
 * passed over, while a missing or older one sets off the full check. Later tests cover admin
 * values, emptying and dropping tables, and the clean-up of stored paths and long texts.
 */
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"
#include "tests/support/log_capture.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace dj::test {
namespace {

using Columns = QVector<QPair<QString, QString>>;

// The order matters: it is the order in which a fresh library creates its tables, and tests
// compare it exactly. The entries from index 3 on, tblFolderScan to trackCues, are the ones a
// volume database has too, so a new table must go into the right half.
const QStringList MainTables = {"tblAdmin",   "samples",   "recordings", "tblFolderScan",
                                "tracks",     "playlists2", "trackBeats", "trackCues"};
// In creation order, since the fresh library test reads them back by rowid.
const QStringList Indexes = {"tracksIndex", "trackBeatsIndex", "trackCuesIndex"};

// The tables of a library written before cues had colours and loop lengths,
// folders a display name and tracks their store links.
QStringList formerLibrary(const QString &tracksStatement)
{
    // The ids have gaps on purpose. Tracks 5, 9 and 42 would come back as 1, 2 and 3 if a rebuild
    // numbered rows anew, and sample 3 and folder 7 serve the same end. The cues run from 1 to 9
    // and then jump to 12, to cover numbers beyond the first eight. The tracks statement must run
    // before the last insert, which fills that table.
    return {"CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , 'group' TEXT NOT NULL  DEFAULT "
            "GENERAL, 'keyval' TEXT)",
            "INSERT INTO tblAdmin VALUES ('DB_VERSION', 'GENERAL', '0.058')",
            "CREATE TABLE samples( id INTEGER PRIMARY KEY AUTOINCREMENT, sampleId CHARACTER VARYING(255) )",
            "INSERT INTO samples (id, sampleId) VALUES (3, '/music/kick.wav')",
            "CREATE TABLE recordings( id INTEGER PRIMARY KEY AUTOINCREMENT, recordId CHARACTER VARYING(100) )",
            "CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT)",
            "INSERT INTO tblFolderScan VALUES (1, 7, '/music')",
            "CREATE TABLE playlists2( name CHARACTER VARYING(100), path CHARACTER VARYING(1024), data "
            "CHARACTER VARYING(1024), order_in_list INTEGER, type INTEGER)",
            "INSERT INTO playlists2 VALUES ('Friday', '/', '', 1, 1)",
            "CREATE TABLE trackBeats( id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER VARYING(100), beatpos "
            "DECIMAL(5,1), timesignature INTEGER)",
            "INSERT INTO trackBeats (trackId, beatpos) VALUES ('/music/a.mp3', 0.5)",
            "CREATE TABLE trackCues(id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER VARYING(100), cuename "
            "CHARACTER VARYING(100), cuenumber INTEGER, cuepos DECIMAL(5,1))",
            "INSERT INTO trackCues (trackId, cuenumber, cuepos) VALUES ('/music/a.mp3', 1, 1.0), ('/music/a.mp3', 2, "
            "2.0), ('/music/a.mp3', 3, 3.0), ('/music/a.mp3', 4, 4.0), ('/music/a.mp3', 5, 5.0), ('/music/a.mp3', 6, "
            "6.0), ('/music/a.mp3', 7, 7.0), ('/music/a.mp3', 8, 8.0), ('/music/a.mp3', 9, 9.0), ('/music/a.mp3', 12, "
            "12.0)",
            tracksStatement,
            "INSERT INTO tracks (id, absolutepath) VALUES (5, '/music/a.mp3'), (9, '/music/b.mp3'), (42, "
            "'/music/c.mp3')"};
}

// Joins name and type with a space and columns with a bare comma, so that id INTEGER and song TEXT
// give "CREATE TABLE tracks(id INTEGER,song TEXT);". SQLite keeps the text of the statement but
// not its closing semicolon, which is why comparisons with sqlite_master add or chop one
// character.
QString createStatement(const Columns &columns)
{
    QStringList parts;
    for (const auto &column : columns)
        parts.append(column.first + QLatin1Char(' ') + column.second);
    return QStringLiteral("CREATE TABLE tracks(") + parts.join(QLatin1Char(',')) + QStringLiteral(");");
}

// Keeps the column order, so comparing the result with columnsOf checks positions as well as
// names.
QStringList names(const Columns &columns)
{
    QStringList list;
    for (const auto &column : columns)
        list.append(column.first);
    return list;
}

// Tests call checkDatabaseVersion themselves, which lets them put a file of their own in place
// before the library first looks at it.
class LibrarySchema : public LibraryTest
{
protected:
    // Has to be the path the library itself uses, which the last test confirms.
    QString mainFile() const { return dataFolder() + QStringLiteral("/QUAVEX.db"); }
    // The columns of tracks in the current version.
    Columns currentColumns() { return library()->trackColumns(); }
    // Lays out the file before the library opens it, then runs the check.
    void upgrade(const QStringList &statements)
    {
        {
            // The inner block ends the life of this object before the library is called, so the
            // statements have all run and the raw access is over by then.
            RawDatabase former(mainFile());
            former.run(statements);
        }
        library()->checkDatabaseVersion(mainFile());
    }
};

TEST_F(LibrarySchema, AFreshLibraryGetsEveryTableItsIndexesAndTheVersionLast)
{
    // Has to exist before the check runs, or the messages about created tables would be missed.
    LogCapture log;
    library()->checkDatabaseVersion(mainFile());

    RawDatabase file(mainFile());
    EXPECT_EQ(file.tables(), MainTables);
    // The filter leaves out the indexes SQLite makes by itself for primary keys and unique
    // columns, whose names begin with sqlite_.
    EXPECT_EQ(file.names("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY "
                         "rowid"),
              Indexes);
    EXPECT_EQ(file.value("SELECT sql FROM sqlite_master WHERE name='tracks'").toString(),
              library()->tracksCreateStatement().chopped(1));
    // Joining the fields and comparing the whole list also proves that tblAdmin holds a single
    // row. The name group is an SQL keyword and must be quoted.
    EXPECT_EQ(file.names("SELECT key || '|' || \"group\" || '|' || keyval FROM tblAdmin"),
              QStringList{"DB_VERSION|GENERAL|0.059"});
    EXPECT_EQ(file.columnsOf("tracks"), names(currentColumns()));
    EXPECT_TRUE(library()->isDatabaseVersionCurrent());
    EXPECT_TRUE(log.lines().contains("Table tblAdmin doesn't exist, creating it..."));
    EXPECT_TRUE(log.lines().contains("Table trackCues doesn't exist, creating it..."));
}

TEST_F(LibrarySchema, TheTracksStatementIsAssembledFromTheColumnTable)
{
    const QString statement = library()->tracksCreateStatement();
    // The two spaces after album belong to the expected text. The statement is compared with what
    // SQLite stored, so even a change of spacing shows up here.
    EXPECT_TRUE(statement.startsWith("CREATE TABLE tracks(id INTEGER PRIMARY KEY AUTOINCREMENT,album  CHARACTER "
                                     "VARYING(255),albumartist CHARACTER VARYING(255),"));
    EXPECT_TRUE(statement.contains(",key INTEGER DEFAULT - 1,"));
    EXPECT_TRUE(statement.endsWith(",stores CHARACTER VARYING(1024));"));
    // RebuildCase picks columns by position, so adding or moving a column calls for a look at the
    // indexes used there as well as at these two numbers.
    EXPECT_EQ(currentColumns().size(), 34);
    EXPECT_EQ(currentColumns()[16].first, "absolutepath");
}

TEST_F(LibrarySchema, AnOlderLibraryIsUpgradedKeepingEveryRowAndId)
{
    // Without its last column, stores, the table has the shape of an older version and has to be
    // rebuilt.
    Columns former = currentColumns();
    former.removeLast();
    upgrade(formerLibrary(createStatement(former)));

    RawDatabase file(mainFile());
    EXPECT_EQ(file.value("SELECT keyval FROM tblAdmin WHERE key='DB_VERSION'").toString(), "0.059");
    // Only the first four can be compared by place: the old file creates tracks last, and the
    // rebuild creates it again.
    EXPECT_EQ(file.tables().mid(0, 4), MainTables.mid(0, 4)) << "tables that exist keep their place";
    EXPECT_EQ(file.columnsOf("tracks"), names(currentColumns()));
    // Joining with a NULL gives NULL in SQL, so ifnull is needed to keep the row readable. It also
    // shows that the new column starts out as NULL and not as empty text.
    EXPECT_EQ(file.names("SELECT id || ' ' || absolutepath || ' ' || ifnull(stores, 'null') FROM tracks ORDER BY id"),
              QStringList({"5 /music/a.mp3 null", "9 /music/b.mp3 null", "42 /music/c.mp3 null"}));
    // A count on an existing table gives a number even when it is empty, so an invalid QVariant
    // means that the query failed because the table is gone.
    EXPECT_EQ(file.value("SELECT count(*) FROM temptracks"), QVariant()) << "the old table is gone";
    EXPECT_EQ(file.names("SELECT id || ' ' || sampleId FROM samples"), QStringList{"3 /music/kick.wav"});
    EXPECT_EQ(file.names("SELECT FolderID || ' ' || FolderPath || ' ' || ifnull(DisplayName, 'null') FROM "
                         "tblFolderScan"),
              QStringList{"7 /music null"});
    EXPECT_EQ(file.value("SELECT count(*) FROM playlists2").toInt(), 1);
    EXPECT_EQ(file.value("SELECT count(*) FROM trackBeats").toInt(), 1);
    // Old cues have no colour and get one from their number: cue 2 gets 8 and cue 3 gets 2, while
    // 9 and 12, beyond the first eight, both get 4. The loop length starts at 0.
    EXPECT_EQ(file.names("SELECT cuenumber || ':' || cueColor || ':' || loopLength FROM trackCues ORDER BY id"),
              QStringList({"1:0:0", "2:8:0", "3:2:0", "4:4:0", "5:3:0", "6:7:0", "7:1:0", "8:6:0", "9:4:0",
                           "12:4:0"}));
    EXPECT_EQ(file.names("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY "
                         "name"),
              QStringList({"trackBeatsIndex", "trackCuesIndex", "tracksIndex"}));
    // An index follows its table when that is renamed and vanishes when it is dropped. One made
    // before the rebuild would be lost with the old table, so this checks that it sits on the new
    // one.
    EXPECT_EQ(file.value("SELECT tbl_name FROM sqlite_master WHERE name='tracksIndex'").toString(), "tracks");
}

TEST_F(LibrarySchema, AFolderTableWithItsFourColumnsIsLeftAsItIs)
{
    // The fourth column, Shown, does not pass for DisplayName, which is added as a fifth. The cue
    // table already has its colour column, with a value that the upgrade would not have chosen.
    upgrade({"CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT, Shown TEXT)",
             "CREATE TABLE trackCues(id INTEGER PRIMARY KEY AUTOINCREMENT, trackId TEXT, cuenumber INTEGER, cuepos "
             "REAL, loopLength INTEGER, cueColor INTEGER)",
             "INSERT INTO trackCues (cuenumber, cueColor) VALUES (1, 5)"});

    RawDatabase file(mainFile());
    EXPECT_EQ(file.columnsOf("tblFolderScan"),
              QStringList({"Scan", "FolderID", "FolderPath", "Shown", "DisplayName"}))
        << "a table without DisplayName gets it whatever its width";
    // Cue 1 would get colour 0 if colours were filled in anew, so 5 proves that the stored value
    // was left alone.
    EXPECT_EQ(file.value("SELECT cueColor FROM trackCues").toInt(), 5) << "stored colours stay";
}

// One old shape of the tracks table and what the check should make of it.
struct RebuildCase
{
    // Shown when a case fails, and also compared in the loop to pick out the case that needs an
    // extra check, so both places must change together.
    const char *what;
    std::function<void(Columns &)> change; // turns the current columns into the old table's
    const char *oldColumn;                 // a column of the old table given a value in every row
    const char *newColumn;                 // where that value is afterwards (null: gone)
    // False means that the table must keep its own create statement, word for word.
    bool rebuilt;
};

// The cases share one file and run one after the other, each replacing the tracks table left by
// the one before.
TEST_F(LibrarySchema, TracksTablesOfOtherShapesAreRebuiltKeepingRowsAndIds)
{
    // Position 4 is renamed, 8 is title, 18 is key and the last is stores. A renamed column counts
    // as one dropped and one added, so its values are lost. Types alone do not lead to a rebuild.
    const RebuildCase cases[] = {
        {"stores missing", [](Columns &c) { c.removeLast(); }, "title", "title", true},
        {"one column more", [](Columns &c) { c.append(qMakePair(QStringLiteral("legacy"), QStringLiteral("TEXT"))); },
         "legacy", nullptr, true},
        {"a column named differently", [](Columns &c) { c[4].first = "bit_rate"; }, "bit_rate", nullptr, true},
        {"a capitalised name while stores is missing",
         [](Columns &c) {
             // SQLite ignores case in column names, so the values under Title have to arrive in
             // title.
             c[8].first = "Title";
             c.removeLast();
         },
         "Title", "title", true},
        {"key missing", [](Columns &c) { c.remove(18); }, "genre", "genre", true},
        {"the same names with other types", [](Columns &c) { c[8].second = "TEXT"; }, "title", "title", false},
    };
    for (const RebuildCase &test : cases) {
        SCOPED_TRACE(test.what);
        Columns former = currentColumns();
        test.change(former);
        const QString statement = createStatement(former);
        {
            RawDatabase file(mainFile());
            // Dropping tblAdmin removes the version that the previous case left behind. With it
            // still there, the library would count as current and the new table would not be
            // looked at.
            file.run({"DROP TABLE IF EXISTS tracks", "DROP TABLE IF EXISTS tblAdmin", statement,
                      QStringLiteral("INSERT INTO tracks (id, absolutepath, %1) VALUES (5, '/m/a.mp3', 'A'), (9, "
                                     "'/m/b.mp3', 'B')")
                          .arg(test.oldColumn)});
        }
        library()->checkDatabaseVersion(mainFile());

        RawDatabase file(mainFile());
        EXPECT_EQ(file.names("SELECT id || absolutepath FROM tracks ORDER BY id"),
                  QStringList({"5/m/a.mp3", "9/m/b.mp3"}));
        if (test.rebuilt) {
            EXPECT_EQ(file.columnsOf("tracks"), names(currentColumns()));
            EXPECT_EQ(file.value("SELECT sql FROM sqlite_master WHERE name='tracks'").toString() + ';',
                      library()->tracksCreateStatement());
        } else {
            // The old statement is still in place, with TEXT as the type of title, so the table
            // was not touched.
            EXPECT_EQ(file.value("SELECT sql FROM sqlite_master WHERE name='tracks'").toString() + ';', statement);
        }
        if (test.newColumn) {
            EXPECT_EQ(file.names(QStringLiteral("SELECT %1 FROM tracks ORDER BY id").arg(test.newColumn)),
                      QStringList({"A", "B"}));
        }
        // The copied rows have no value for the new column and take its default, -1, in place of
        // NULL.
        if (QString(test.what) == "key missing") {
            EXPECT_EQ(file.names("SELECT key FROM tracks"), QStringList({"-1", "-1"}));
        }
        EXPECT_FALSE(file.tables().contains("temptracks"));
    }
}

TEST_F(LibrarySchema, AFailedStepLeavesTheOldLibraryAsItWasAndIsTriedAgain)
{
    // Lacking stores, the table needs a rebuild, which is the step that is made to fail.
    Columns former = currentColumns();
    former.removeLast();
    QStringList statements = formerLibrary(createStatement(former));
    // The rebuild cannot set the old tracks table aside under this name.
    statements.append("CREATE VIEW temptracks AS SELECT 1");
    LogCapture log;
    upgrade(statements);

    {
        RawDatabase file(mainFile());
        // The old version number has to stay, since it is what makes the next check try again.
        EXPECT_EQ(file.value("SELECT keyval FROM tblAdmin WHERE key='DB_VERSION'").toString(), "0.058");
        // The failure concerns tracks alone, yet the folder and cue tables must lack their new
        // columns too: the upgrade takes effect as a whole or not at all.
        EXPECT_EQ(file.columnsOf("tblFolderScan"), QStringList({"Scan", "FolderID", "FolderPath"}));
        EXPECT_EQ(file.columnsOf("tracks"), names(former));
        EXPECT_EQ(file.value("SELECT count(*) FROM tracks").toInt(), 3);
        EXPECT_FALSE(file.columnsOf("trackCues").contains("cueColor"));
        EXPECT_FALSE(log.linesStartingWith("Schema check of").isEmpty());
        // With the name free again, the same library object can finish the upgrade, without a
        // restart.
        file.run({"DROP VIEW temptracks"});
    }

    library()->checkDatabaseVersion(mainFile());
    RawDatabase file(mainFile());
    EXPECT_EQ(file.value("SELECT keyval FROM tblAdmin WHERE key='DB_VERSION'").toString(), "0.059");
    EXPECT_EQ(file.columnsOf("tracks"), names(currentColumns()));
    EXPECT_EQ(file.names("SELECT id FROM tracks ORDER BY id"), QStringList({"5", "9", "42"}));
}

TEST_F(LibrarySchema, ATracksTableSharingNoColumnIsNotRebuilt)
{
    LogCapture log;
    // Neither song nor place is a column of the current table, so a rebuild would have nothing to
    // carry over and would lose the row.
    upgrade({"CREATE TABLE tracks(song TEXT, place TEXT)", "INSERT INTO tracks VALUES ('a', '/m/a.mp3')"});

    RawDatabase file(mainFile());
    EXPECT_EQ(file.columnsOf("tracks"), QStringList({"song", "place"}));
    EXPECT_EQ(file.names("SELECT place FROM tracks"), QStringList{"/m/a.mp3"});
    // Without tblAdmin no version is recorded, so the file is not taken for a current one.
    EXPECT_TRUE(file.tables().isEmpty() || !file.tables().contains("tblAdmin"));
    EXPECT_FALSE(log.linesStartingWith("Table tracks not rebuilt").isEmpty());
}

TEST_F(LibrarySchema, ACurrentLibraryIsNotCheckedButTheBrowserCheckStillRepairsIt)
{
    library()->checkDatabaseVersion(mainFile());
    {
        RawDatabase file(mainFile());
        // The version row stays, so the file still claims to be current although a table is
        // missing.
        file.run({"DROP TABLE trackCues"});
    }
    // Created after the first check, so that its messages about trackCues cannot be mistaken for
    // those of the second.
    LogCapture log;
    library()->checkDatabaseVersion(mainFile());
    EXPECT_TRUE(log.lines().contains("DATABASE VERSION=0.059"));
    EXPECT_FALSE(log.lines().contains("Checking table trackCues..."));
    EXPECT_FALSE(RawDatabase(mainFile()).tables().contains("trackCues"));

    // An empty path asks for the table check regardless of the stored version, and brings back
    // both the table and its index.
    library()->checkDatabaseVersion(QString());
    RawDatabase file(mainFile());
    EXPECT_TRUE(file.tables().contains("trackCues"));
    EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE name='trackCuesIndex'").toInt(), 1);
}

TEST_F(LibrarySchema, AVolumeDatabaseGetsTheSharedTablesEveryTime)
{
    QTemporaryDir volume;
    // The closing slash is needed because file names are appended to root directly.
    const QString root = volume.path() + QLatin1Char('/');
    library()->setDriveDatabase(root, 2);
    library()->connectionForPath(root, true, false);
    library()->checkDatabaseVersion(root);

    RawDatabase file(root + QStringLiteral("QUAVEX.db"));
    // Five shared tables and no tblAdmin: a volume stores no version that could cut the check
    // short.
    EXPECT_EQ(file.tables(), MainTables.mid(3));
    EXPECT_EQ(file.value("SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'").toInt(),
              3);
    file.run({"DROP TABLE playlists2"});
    // The path of a track on the volume leads to the same database as its root, and the dropped
    // table returns on this second check.
    library()->checkDatabaseVersion(root + QStringLiteral("Music/a.mp3"));
    EXPECT_TRUE(file.tables().contains("playlists2"));
}

TEST_F(LibrarySchema, AdminValuesAreReadAndWrittenByTheirBoundKey)
{
    library()->checkDatabaseVersion(mainFile());
    EXPECT_EQ(library()->readAdminValue("NO_SUCH_KEY"), QString());

    // The apostrophe would end the text early if the key were pasted into the SQL. The raw query
    // further down has to double it for that reason.
    const QString key = QStringLiteral("it's a key");
    EXPECT_TRUE(library()->writeAdminValue(key, "1", "FIRST"));
    // Writing to an existing key replaces the value but leaves the group as first written, so the
    // row ends up with 2 and FIRST.
    EXPECT_TRUE(library()->writeAdminValue(key, "2", "SECOND"));
    EXPECT_EQ(library()->readAdminValue(key), "2");
    RawDatabase file(mainFile());
    EXPECT_EQ(file.names("SELECT \"group\" FROM tblAdmin WHERE key = 'it''s a key'"), QStringList{"FIRST"});
}

TEST_F(LibrarySchema, CleaningKeepsTheVersionAndDroppingMakesTheNextStartRebuild)
{
    library()->checkDatabaseVersion(mainFile());
    {
        RawDatabase file(mainFile());
        file.run({"INSERT INTO tracks (absolutepath) VALUES ('/m/a.mp3')", "INSERT INTO trackCues (trackId) VALUES "
                                                                           "('/m/a.mp3')"});
    }
    // Empties the tables but spares the version row. Without that row the next start would run the
    // full check again.
    library()->cleanDatabase();
    {
        RawDatabase file(mainFile());
        EXPECT_EQ(file.value("SELECT count(*) FROM tracks").toInt(), 0);
        EXPECT_EQ(file.value("SELECT count(*) FROM trackCues").toInt(), 0);
    }
    EXPECT_EQ(library()->readAdminValue("DB_VERSION"), "0.059");

    library()->dropAllTables();
    EXPECT_TRUE(RawDatabase(mainFile()).tables().isEmpty());
    // Ends the session in which the tables were dropped, so that the following check stands for a
    // new start and has to build the full set again.
    library()->shutdown(nullptr, nullptr); // the next start
    library()->checkDatabaseVersion(mainFile());
    EXPECT_EQ(RawDatabase(mainFile()).tables(), MainTables);
}

TEST_F(LibrarySchema, BackslashesInStoredPathsBecomeSlashes)
{
    library()->checkDatabaseVersion(mainFile());
    {
        RawDatabase file(mainFile());
        // Track a has rows under both spellings, which would become duplicates once the separators
        // match. The row already written with slashes wins, so a keeps 2 and loses 1, while b,
        // known by backslashes alone, is converted and keeps 3.
        file.run({"INSERT INTO trackBeats (trackId, beatpos) VALUES ('D:\\m\\a.mp3', 1), ('D:/m/a.mp3', 2), "
                  "('D:\\m\\b.mp3', 3)",
                  "INSERT INTO trackCues (trackId, cuenumber) VALUES ('D:\\m\\a.mp3', 1), ('D:/m/a.mp3', 2)",
                  "INSERT INTO tracks (absolutepath, filepath, drive) VALUES ('D:\\m\\c.mp3', 'D:\\m', 'D:\\')"});
    }
    library()->normalizePathSeparators(library()->mainConnection());

    RawDatabase file(mainFile());
    EXPECT_EQ(file.names("SELECT trackId || ' ' || beatpos FROM trackBeats ORDER BY trackId"),
              QStringList({"D:/m/a.mp3 2", "D:/m/b.mp3 3"}));
    EXPECT_EQ(file.names("SELECT trackId || ' ' || cuenumber FROM trackCues"), QStringList{"D:/m/a.mp3 2"});
    // All three path columns are converted, the drive included.
    EXPECT_EQ(file.names("SELECT absolutepath || ' ' || filepath || ' ' || drive FROM tracks"),
              QStringList{"D:/m/c.mp3 D:/m D:/"});
}

TEST_F(LibrarySchema, OverlongTextsAreCutButPathsKeptWhole)
{
    library()->checkDatabaseVersion(mainFile());
    {
        RawDatabase file(mainFile());
        // The lengths lie on either side of the rule: title shrinks from 1500 to 1024 and stores
        // from 1100 to 1024, while filepath keeps its 2000 because a shortened path would no
        // longer lead to its file.
        file.run({QStringLiteral("INSERT INTO tracks (title, filepath, stores) VALUES ('%1', '%2', '%3')")
                      .arg(QString(1500, 't'), QString(2000, 'p'), QString(1100, 's')),
                  // SQLite's SUBSTR ends a text at a NUL inside it, even a short one.
                  QStringLiteral("INSERT INTO tracks (title, genre) VALUES ('ab' || char(0) || 'cd', 'House')")});
    }
    library()->truncateTextColumns();

    RawDatabase file(mainFile());
    // For text, length stops at a NUL, so it gives 2 for the second row whether or not it was cut.
    // The length as a BLOB counts the stored bytes, which would be 5 if the row had been left
    // alone.
    EXPECT_EQ(file.names("SELECT length(title) || ' ' || length(CAST(title AS BLOB)) || ' ' || ifnull(length(filepath), "
                         "'-') || ' ' || ifnull(length(stores), '-') FROM tracks ORDER BY rowid"),
              QStringList({"1024 1024 2000 1024", "2 2 - -"}));
}

TEST_F(LibrarySchema, TheFileNameIsTheMainFile)
{
    EXPECT_EQ(library()->databaseFileName(), mainFile());
}

} // namespace
} // namespace dj::test
