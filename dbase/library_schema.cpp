/*
 * Creates and upgrades the SQLite tables of the library, and runs bulk repairs and clean-ups over
 * them. A schema check probes each table with a SELECT, creates it when the probe fails, and
 * otherwise may hand the columns found to an upgrade step. In the main database the whole check is
 * one transaction ending in the version row; other files get the shared tables and indexes in a
 * transaction of their own. The column list in m_trackColumns drives creating, comparing,
 * rebuilding and truncating tracks, so buildTrackColumns has to run before these. Methods that
 * write ask isWritable first or are called from one that has.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/sql_query_debug.h"
#include "dbase/sqlite_rows.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

namespace dj::dbase {
namespace {
// "group" is a reserved word in SQL, so the column name has to stay quoted, here and in the insert
// of writeAdminValue.
const char *const CreateAdmin =
    "CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , 'group' TEXT NOT NULL  DEFAULT GENERAL, "
    "'keyval' TEXT)";
const char *const CreateSamples =
    "CREATE TABLE samples( id     INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\tsampleId              CHARACTER VARYING(255) );";
const char *const CreateRecordings =
    "CREATE TABLE recordings( id     INTEGER PRIMARY KEY AUTOINCREMENT, "
    "\trecordId              CHARACTER VARYING(100) );";
// The create texts only shape new tables. A column added here reaches an existing table only
// through an upgrade step, as DisplayName does in checkFolderScanTable.
const char *const CreateFolderScan =
    "CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT, DisplayName TEXT)";
const char *const CreatePlaylists =
    "CREATE TABLE playlists2( \tname              CHARACTER VARYING(100), \tpath\t\t\t  CHARACTER VARYING(1024), "
    "\tdata\t\t\t  CHARACTER VARYING(1024),  order_in_list     INTEGER, \ttype              INTEGER)";
const char *const CreateBeats =
    "CREATE TABLE trackBeats( id                   INTEGER PRIMARY KEY AUTOINCREMENT, "
    "trackId              CHARACTER VARYING(100), beatpos              DECIMAL(5,1), "
    "timesignature        INTEGER);";
const char *const CreateCues =
    "CREATE TABLE trackCues(id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER VARYING(100), "
    "cuename CHARACTER VARYING(100), cuenumber INTEGER, cuepos DECIMAL(5,1), loopLength DECIMAL(5,1) DEFAULT 0, "
    "cueColor INTEGER);";

struct IndexStatement
{
    const char *statement;
    const char *failure;
};
// The unique indexes allow one track per path and one trackBeats row per track, while a track may
// have many cues. Creating a unique index fails when the table already holds duplicates, and that
// fails the whole schema check.
const IndexStatement Indexes[] = {
    {"CREATE UNIQUE INDEX IF NOT EXISTS tracksIndex ON tracks (absolutepath ASC);",
     "Failed to create table index for tracksIndex"},
    {"CREATE UNIQUE INDEX IF NOT EXISTS trackBeatsIndex ON trackBeats (trackId ASC);",
     "Failed to create table index for trackBeats"},
    {"CREATE INDEX IF NOT EXISTS trackCuesIndex ON trackCues (trackId ASC);",
     "Failed to create table index for trackCues"},
};

// The colour a cue number got before cues stored their own.
const int FormerCueColors[8] = {0, 8, 2, 4, 3, 7, 1, 6};

// One table check: its probe and its log lines (null where it logs nothing).
struct TableCheck
{
    // Checks with an upgrade step need "SELECT *", because the step looks at the column names of
    // the result; "count(*)" would only show whether the table is there.
    const char *probe;
    const char *checking;
    const char *exists;
    const char *missing;
    const char *failed;
};
// The first two lines are null because isDatabaseVersionCurrent already logs them when it probes
// the same table.
const TableCheck AdminCheck = {"SELECT count(*) FROM tblAdmin", nullptr, nullptr,
                               "Table tblAdmin doesn't exist, creating it...",
                               "Failed to create table tblAdmin, bailing out."};
const TableCheck SamplesCheck = {"SELECT count(*) FROM samples", "Checking table samples...", "Table samples exists.",
                                 "Table samples doesn't exist, creating it...",
                                 "Failed to create table samples, bailing out."};
const TableCheck RecordingsCheck = {"SELECT count(*) FROM recordings", nullptr, "Table recordings exists.",
                                    "Table recordings doesn't exist, creating it...",
                                    "Failed to create table recordings, bailing out."};
const TableCheck FolderScanCheck = {"SELECT * FROM tblFolderScan LIMIT 1", "Checking table  columns tblFolderScan ...",
                                    nullptr, "Table tblFolderScan doesn't exist, creating it...",
                                    "Failed to create table tblFolderScan, bailing out."};
const TableCheck TracksCheck = {"SELECT * FROM tracks LIMIT 1", "Checking table tracks...", "Table tracks exists.",
                                "Table tracks doesn't exist, creating it...",
                                "Failed to create table tracks, bailing out."};
const TableCheck PlaylistsCheck = {"SELECT count(*) FROM playlists2", "Checking table playlists...",
                                   "Table playlists exists.", "Table playlists doesn't exist, creating it...",
                                   "Failed to create table playlists, bailing out."};
const TableCheck BeatsCheck = {"SELECT * FROM trackBeats LIMIT 1", "Checking table trackBeats...",
                               "Table trackBeats exists.", "Table trackBeats doesn't exist, creating it...",
                               "Failed to create table trackBeats, bailing out."};
const TableCheck CuesCheck = {"SELECT * FROM trackCues LIMIT 1", "Checking table trackCues...",
                              "Table trackCues exists.", "Table trackCues doesn't exist, creating it...",
                              "Failed to create table trackCues, bailing out."};

void log(const char *text)
{
    if (text)
        qDebug().noquote() << text;
}

// Runs one statement; a failure is logged in full.
bool execute(const QSqlDatabase &connection, const QString &statement)
{
    QSqlQueryDebugOnError query(statement, connection);
    if (query.exec())
        return true;
    query.debugLastError();
    return false;
}

// Results are dropped: a statement that fails, such as a DROP of a table that is not there, does
// not keep the later ones from running. Use execute inside runInTransaction, where a failure has
// to stop the steps.
void executeAll(const QSqlDatabase &connection, const QStringList &statements)
{
    for (const QString &statement : statements)
        QSqlQuery(connection).exec(statement);
}

// Probes the table and creates it when the probe fails; an existing table's
// columns go to `upgrade`, which brings it to the current columns. False when
// the table could not be made or upgraded.
bool ensureTable(const QSqlDatabase &connection, const TableCheck &check, const QString &create,
                 const std::function<bool(const QSqlRecord &)> &upgrade = {})
{
    log(check.checking);
    // Filled from the probe's field information, which is there even when the table has no rows.
    QSqlRecord columns;
    {
        // The block ends the probe before the upgrade runs. A SELECT still open on the table would
        // make SQLite refuse to drop it during a rebuild.
        QSqlQuery probe(connection);
        if (probe.exec(QLatin1String(check.probe))) {
            columns = probe.record();
            log(check.exists);
        } else {
            log(check.missing);
            // The create texts have no IF NOT EXISTS, so if the probe failed for another reason
            // while the table exists, this fails as well and the check stops instead of going on
            // with an unread table.
            if (execute(connection, create))
                return true;
            log(check.failed);
            return false;
        }
    }
    return !upgrade || upgrade(columns);
}

bool ensureTable(const QSqlDatabase &connection, const TableCheck &check, const char *create)
{
    // The QLatin1String selects the overload taking a QString; passing the bare pointer would call
    // this one again without end.
    return ensureTable(connection, check, QLatin1String(create));
}
} // namespace

// Fills the list of names and types that defines the tracks table. Adding or removing a column
// makes checkTracksTable rebuild older tables, but the main database is only checked when its
// version row differs, so SchemaVersion has to change too. A changed type alone triggers no
// rebuild, since only names and their number are compared.
void VPlaylistDatabase::buildTrackColumns()
{
    // The bound has to match the number of rows: with fewer rows the rest would be null pointers
    // and end up as columns without a name.
    const char *const columns[34][2] = {
        {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"album", " CHARACTER VARYING(255)"},
        {"albumartist", "CHARACTER VARYING(255)"},
        {"artist", "CHARACTER VARYING(255)"},
        {"bitrate", "INTEGER"},
        {"comment", "CHARACTER VARYING(100)"},
        {"composer", "CHARACTER VARYING(255)"},
        {"coverimage", "CHARACTER VARYING(255)"},
        {"title", "CHARACTER VARYING(255)"},
        {"smart_advisor", "INTEGER"},
        {"bpm", "DECIMAL(5,1)"},
        {"max_val_gain", "FLOAT"},
        {"tracknumber", "INTEGER"},
        {"drive", "CHARACTER VARYING(16)"},
        {"filepath", "CHARACTER VARYING(1024)"},
        {"filename", "CHARACTER VARYING(255)"},
        {"absolutepath", "CHARACTER VARYING(1024)"},
        {"filetype", "CHARACTER VARYING(16)"},
        {"key", "INTEGER DEFAULT - 1"},
        {"genre", "CHARACTER VARYING(100)"},
        {"filesize", "INTEGER"},
        {"length", "DATETIME"},
        {"rating", "INTEGER"},
        {"filedate", "DATETIME"},
        {"year", "INTEGER"},
        {"playcount", "INTEGER"},
        {"first_played", "DATETIME"},
        {"last_played", "DATETIME"},
        {"first_seen", "DATETIME"},
        {"tags_read", "INTEGER"},
        {"waveform", "BLOB"},
        {"danceability", "FLOAT"},
        {"samplerate", "INTEGER"},
        {"stores", "CHARACTER VARYING(1024)"},
    };
    // Without this a second call would list every column twice and the create statement would be
    // refused.
    m_trackColumns.clear();
    for (const auto &column : columns)
        m_trackColumns.append({QString::fromLatin1(column[0]), QString::fromLatin1(column[1])});
}

const QVector<QPair<QString, QString>> &VPlaylistDatabase::trackColumns() const
{
    return m_trackColumns;
}

// Joins name and type of each column, giving "CREATE TABLE tracks(id INTEGER PRIMARY KEY
// AUTOINCREMENT,album ...,stores CHARACTER VARYING(1024));". The closing bracket comes with the
// last column, so an empty list yields a broken statement.
QString VPlaylistDatabase::tracksCreateStatement() const
{
    QString statement = QStringLiteral("CREATE TABLE tracks(");
    for (int i = 0; i < m_trackColumns.size(); ++i) {
        statement += m_trackColumns[i].first + QLatin1Char(' ') + m_trackColumns[i].second;
        statement += i + 1 < m_trackColumns.size() ? QStringLiteral(",") : QStringLiteral(");");
    }
    return statement;
}

// Paths under the database folder lead to the main connection, where a matching version row skips
// the table checks. Any other path leads to that file's own connection, whose tables are checked
// on each call because no version row is consulted there.
void VPlaylistDatabase::checkDatabaseVersion(const QString &path)
{
    if (path.startsWith(m_databaseFolder)) {
        // A current schema needs no write: it does not wait for the file's check.
        if (m_verdictPending && isDatabaseVersionCurrent() && !holdsMadeUpTempos(mainConnection()))
            return;
        QSqlDatabase connection = mainConnection();
        if (!isWritable(connection, "schema check"))
            return;
        // The version row comes last, so that an upgrade that fails is tried again at the next start.
        if (!isDatabaseVersionCurrent()) {
            // The chain stops at the first false, and runInTransaction then undoes the steps
            // before it. Tables come before indexes because an index needs its table, and the
            // admin table comes before the version row stored in it.
            runInTransaction(connection, [&] {
                return checkAdminTable() && checkSamplesTable() && checkRecordingsTable() && checkTables(connection)
                       && createIndexes(connection)
                       && writeAdminValue(QStringLiteral("DB_VERSION"), QLatin1String(SchemaVersion),
                                          QStringLiteral("GENERAL"));
            });
        }
        forgetMadeUpTempos(connection);
        return;
    }
    QSqlDatabase connection = connectionForPath(path, false, true);
    if (!connection.isValid() || !connection.isOpen() || !isWritable(connection, "schema check"))
        return;
    // The tempo clean-up opens a transaction of its own, so it has to wait until this one has
    // ended: SQLite does not nest BEGIN.
    if (runInTransaction(connection, [&] { return checkTables(connection) && createIndexes(connection); }))
        forgetMadeUpTempos(connection);
}

// SQLite's user_version starts at 0 in a new file and serves as the mark that the clean-up has
// run. A value that cannot be read counts as not yet cleaned, which also keeps
// checkDatabaseVersion from returning early.
bool VPlaylistDatabase::holdsMadeUpTempos(const QSqlDatabase &connection)
{
    QSqlQuery version(connection);
    return !version.exec(QStringLiteral("PRAGMA user_version")) || !version.next() || version.value(0).toInt() < 1;
}

void VPlaylistDatabase::forgetMadeUpTempos(QSqlDatabase connection)
{
    if (!holdsMadeUpTempos(connection))
        return;
    // The mark is part of the transaction: if either statement fails, both are undone and the next
    // check tries again.
    runInTransaction(connection, [&] {
        // A tempo of 90 is cleared only where the waveform is NULL or empty; a track with 90 and a
        // stored waveform keeps its value.
        return execute(connection, QStringLiteral("UPDATE tracks SET bpm = NULL WHERE bpm = 90 AND "
                                                  "ifnull(length(waveform), 0) = 0"))
               && execute(connection, QStringLiteral("PRAGMA user_version = 1"));
    });
}

// Commits when the steps return true and rolls back when they return false. SQLite undoes CREATE,
// ALTER and DROP like any other change, which is what lets a table rebuild be abandoned halfway.
// The steps do not run at all when the transaction cannot begin.
bool VPlaylistDatabase::runInTransaction(QSqlDatabase connection, const std::function<bool()> &steps)
{
    if (!beginTransaction(connection))
        return false;
    if (!steps()) {
        qWarning().noquote() << "Schema check of" << connection.databaseName()
                             << "stopped at a failed step; the file is left as it was";
        connection.rollback();
        return false;
    }
    if (connection.commit())
        return true;
    qWarning().noquote() << "Schema check of" << connection.databaseName()
                         << "not committed:" << connection.lastError().text();
    // A commit that fails, for example because another connection holds a lock, can leave the
    // transaction open, so it has to be ended here.
    connection.rollback();
    return false;
}

// Tells whether a connection may be written, and logs the skipped operation if not. For the main
// database, known by the end of its connection name, this does more than ask: it first settles the
// pending verdict and calls reopenForWriting. Callers that only read should therefore not come
// through here.
bool VPlaylistDatabase::isWritable(const QSqlDatabase &connection, const char *operation) const
{
    if (connection.connectionName().endsWith(mainDatabaseFile())) {
        settleMainFileVerdict();
        reopenForWriting(connection);
    }
    // Read after the calls above, so that the options and the verdict are those they leave behind.
    const bool refused = connection.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"))
                         || (!isMainDatabaseWritable() && connection.connectionName().endsWith(mainDatabaseFile()));
    if (refused)
        qDebug().noquote() << "The library file" << connection.databaseName() << "is not written:" << operation
                           << "skipped";
    return !refused;
}

// Only reads, so it can run before isWritable. The table is probed first, which lets a new file
// answer false without an error from readAdminValue. The comparison is for equal text: a missing
// row, an older version and a newer one all count as not current.
bool VPlaylistDatabase::isDatabaseVersionCurrent()
{
    QSqlDatabase connection = mainConnection();
    qDebug().noquote() << "Checking table  tblAdmin     ...";
    if (!QSqlQuery(connection).exec(QStringLiteral("SELECT count(*) FROM tblAdmin")))
        return false;
    qDebug().noquote() << "Table tblAdmin exists.";
    const QString version = readAdminValue(QStringLiteral("DB_VERSION"));
    qDebug().noquote() << QStringLiteral("DATABASE VERSION=%1").arg(version);
    return version == QLatin1String(SchemaVersion);
}

// This table, samples and recordings are checked in the main database alone; the tables that other
// files share are in checkTables.
bool VPlaylistDatabase::checkAdminTable()
{
    return ensureTable(mainConnection(), AdminCheck, CreateAdmin);
}

bool VPlaylistDatabase::checkSamplesTable()
{
    return ensureTable(mainConnection(), SamplesCheck, CreateSamples);
}

bool VPlaylistDatabase::checkRecordingsTable()
{
    return ensureTable(mainConnection(), RecordingsCheck, CreateRecordings);
}

bool VPlaylistDatabase::checkTables(QSqlDatabase connection)
{
    return checkFolderScanTable(connection) && checkTracksTable(connection) && checkPlaylistsTable(connection)
           && checkBeatsTable(connection) && checkCuesTable(connection);
}

bool VPlaylistDatabase::checkFolderScanTable(QSqlDatabase connection)
{
    // Tables of older versions lack the display name.
    return ensureTable(connection, FolderScanCheck, QLatin1String(CreateFolderScan), [&](const QSqlRecord &columns) {
        // Rows already in the table get NULL as their display name.
        return columns.indexOf(QStringLiteral("DisplayName")) >= 0
               || execute(connection, QStringLiteral("ALTER TABLE tblFolderScan ADD DisplayName TEXT"));
    });
}

// A table is current when it has as many columns as the list and each listed name is found,
// whatever the order or letter case. With 34 columns listed, a table of 33 or 35 is rebuilt, and
// so is one of 34 with a different name among them.
bool VPlaylistDatabase::checkTracksTable(QSqlDatabase connection)
{
    return ensureTable(connection, TracksCheck, tracksCreateStatement(), [&](const QSqlRecord &columns) {
        bool current = columns.count() == m_trackColumns.size();
        for (int i = 0; current && i < m_trackColumns.size(); ++i)
            current = columns.indexOf(m_trackColumns[i].first) >= 0;
        return current || rebuildTracksTable(connection);
    });
}

// Rebuilds tracks with the current columns, keeping every row and its id
// and the values of the columns both tables have. Runs inside the schema
// check's transaction: a failed step leaves the old table in place.
bool VPlaylistDatabase::rebuildTracksTable(QSqlDatabase connection)
{
    qDebug().noquote() << "Rebuilding table tracks with the current columns";
    // A leftover temptracks would make the rename fail, so it goes first. After the rename the old
    // indexes belong to temptracks and the new table has none.
    if (!execute(connection, QStringLiteral("DROP TABLE IF EXISTS temptracks"))
        || !execute(connection, QStringLiteral("ALTER TABLE tracks RENAME TO temptracks"))
        || !execute(connection, QStringLiteral("DROP TABLE IF EXISTS tracks"))
        || !execute(connection, tracksCreateStatement()))
        return false;

    // Holds the listed columns that the old table also has, spelled as in m_trackColumns.
    QStringList copied;
    {
        QSqlQueryDebugOnError info(QStringLiteral("PRAGMA table_info([temptracks]);"), connection);
        if (!info.exec()) {
            info.debugLastError();
            return false;
        }
        const int nameField = info.record().indexOf(QStringLiteral("name"));
        while (info.next()) {
            // Column names are case-insensitive in SQLite: "Title" is the title.
            const QString name = info.value(nameField).toString();
            for (const auto &column : m_trackColumns)
                if (column.first.compare(name, Qt::CaseInsensitive) == 0)
                    copied.append(column.first);
        }
    }
    // With no common column the INSERT below would have an empty column list and fail with a mere
    // syntax error.
    if (copied.isEmpty()) {
        qWarning().noquote() << "Table tracks not rebuilt: the old table has none of its columns";
        return false;
    }
    // The same list on both sides pairs the columns by name, not by position. An old table with
    // id, title and mood copies id and title; mood is lost, key takes its default of -1 and the
    // other new columns are NULL.
    const QString list = copied.join(QStringLiteral(", "));
    if (!execute(connection, QStringLiteral("INSERT INTO tracks (") + list + QStringLiteral(") SELECT ") + list
                                 + QStringLiteral(" FROM temptracks")))
        return false;
    {
        // Compares the row counts before the old table is dropped; returning false on a difference
        // makes the transaction restore it. The block ends the query, which reads temptracks,
        // before the DROP.
        QSqlQueryDebugOnError count(
            QStringLiteral("SELECT (SELECT count(*) FROM tracks), (SELECT count(*) FROM temptracks)"), connection);
        if (!count.exec() || !count.next()) {
            count.debugLastError();
            return false;
        }
        if (count.value(0).toLongLong() != count.value(1).toLongLong()) {
            qWarning().noquote() << "Table tracks not rebuilt:" << count.value(0).toLongLong() << "of"
                                 << count.value(1).toLongLong() << "rows copied";
            return false;
        }
    }
    // Takes the old tracksIndex with it. This has to happen before createIndexes, whose IF NOT
    // EXISTS would otherwise find the name in use and leave the new table without an index.
    return execute(connection, QStringLiteral("DROP TABLE temptracks"));
}

bool VPlaylistDatabase::checkPlaylistsTable(QSqlDatabase connection)
{
    return ensureTable(connection, PlaylistsCheck, CreatePlaylists);
}

bool VPlaylistDatabase::checkBeatsTable(QSqlDatabase connection)
{
    return ensureTable(connection, BeatsCheck, CreateBeats);
}

namespace {
// Older cue tables lack the loop length and the colour; the colours of the
// eight hot cues are set as the program showed them before.
bool upgradeCuesTable(const QSqlDatabase &connection, const QSqlRecord &columns)
{
    if (columns.indexOf(QStringLiteral("loopLength")) < 0
        && !execute(connection, QStringLiteral("ALTER TABLE trackCues ADD loopLength INTEGER default 0")))
        return false;
    // A table that already has the column keeps its colours; the updates below run only when the
    // column has just been added.
    if (columns.indexOf(QStringLiteral("cueColor")) >= 0)
        return true;
    // Existing rows take the default of 4, which stays for cues numbered outside 1 to 8.
    if (!execute(connection, QStringLiteral("ALTER TABLE trackCues ADD cueColor INTEGER DEFAULT 4")))
        return false;
    QSqlQueryDebugOnError update(QStringLiteral("UPDATE trackCues SET cueColor=:cueColor WHERE cuenumber=:cuenumber"),
                                 connection);
    for (int number = 1; number <= 8; ++number) {
        // Cue numbers start at 1 and the array at 0: cue 2 takes entry 1, colour 8, and cue 5
        // takes entry 4, colour 3.
        update.bindValue(QStringLiteral(":cueColor"), FormerCueColors[number - 1]);
        update.bindValue(QStringLiteral(":cuenumber"), number);
        if (!update.exec()) {
            update.debugLastError();
            return false;
        }
    }
    return true;
}
} // namespace

bool VPlaylistDatabase::checkCuesTable(QSqlDatabase connection)
{
    return ensureTable(connection, CuesCheck, QLatin1String(CreateCues),
                       [&](const QSqlRecord &columns) { return upgradeCuesTable(connection, columns); });
}

// Goes on after a failure so that the log names each index that could not be made, then returns
// false, which rolls back the schema check.
bool VPlaylistDatabase::createIndexes(QSqlDatabase connection)
{
    bool created = true;
    for (const IndexStatement &index : Indexes) {
        QSqlQuery query(connection);
        if (!query.exec(QLatin1String(index.statement))) {
            qDebug().noquote() << index.failure << query.lastError().type();
            created = false;
        }
    }
    return created;
}

// Returns a null string both when the query fails and when the key has no row, so callers cannot
// tell the two apart.
QString VPlaylistDatabase::readAdminValue(const QString &key)
{
    QSqlQueryDebugOnError query(QStringLiteral("select keyval from tblAdmin where key=:v"), mainConnection());
    query.bindValue(QStringLiteral(":v"), key);
    if (!query.exec()) {
        qDebug() << "database error";
        return {};
    }
    return query.next() ? query.value(0).toString() : QString();
}

// Inserts the key if it is missing and updates it otherwise. The group is written only on insert;
// an existing row keeps the one it has. The admin table has to exist, which is why the schema
// check creates it first.
bool VPlaylistDatabase::writeAdminValue(const QString &key, const QString &value, const QString &group)
{
    QSqlDatabase connection = mainConnection();
    if (!isWritable(connection, "admin value"))
        return false;
    bool missing = false;
    {
        QSqlQueryDebugOnError count(QStringLiteral("select count(key) from tblAdmin where key=:key"), connection);
        count.bindValue(QStringLiteral(":key"), key);
        if (!count.exec() || !count.next()) {
            qDebug() << "database error";
            return false;
        }
        missing = count.value(0).toString() == QLatin1String("0");
    }
    if (missing) {
        QSqlQueryDebugOnError insert(
            QStringLiteral("INSERT INTO tblAdmin ('key', 'group', 'keyval') VALUES ( :key, :group, :val)"), connection);
        insert.bindValue(QStringLiteral(":key"), key);
        insert.bindValue(QStringLiteral(":group"), group);
        insert.bindValue(QStringLiteral(":val"), value);
        if (insert.exec())
            return true;
        qDebug() << "database errortbl admin";
        insert.debugLastError();
        return false;
    }
    QSqlQueryDebugOnError update(QStringLiteral("UPDATE tblAdmin SET keyval=:val where key=:id"), connection);
    update.bindValue(QStringLiteral(":val"), value);
    update.bindValue(QStringLiteral(":id"), key);
    if (update.exec())
        return true;
    update.debugLastError();
    return false;
}

// Empties the tables but leaves tblAdmin alone, so the version row survives and the next schema
// check still finds the schema current. Deleting rows does not reset AUTOINCREMENT: new ids carry
// on after the old ones.
void VPlaylistDatabase::cleanDatabase()
{
    QSqlDatabase connection = mainConnection();
    if (!isWritable(connection, "clean"))
        return;
    executeAll(connection, {QStringLiteral("DELETE FROM tracks"), QStringLiteral("DELETE FROM playlists2"),
                            QStringLiteral("DELETE FROM samples"), QStringLiteral("DELETE FROM recordings"),
                            QStringLiteral("DELETE FROM tblFolderScan"), QStringLiteral("DELETE FROM trackBeats"),
                            QStringLiteral("DELETE FROM trackCues")});
}

// Drops the version row along with tblAdmin, so the next schema check creates all tables again.
// The user_version mark is kept in the file itself, not in a table, and survives.
void VPlaylistDatabase::dropAllTables()
{
    QSqlDatabase connection = mainConnection();
    if (!isWritable(connection, "drop tables"))
        return;
    executeAll(connection, {QStringLiteral("DROP TABLE tblAdmin"), QStringLiteral("DROP TABLE tblFolderScan"),
                            QStringLiteral("DROP TABLE tracks"), QStringLiteral("DROP TABLE playlists2"),
                            QStringLiteral("DROP TABLE samples"), QStringLiteral("DROP TABLE recordings"),
                            QStringLiteral("DROP TABLE trackBeats"), QStringLiteral("DROP TABLE trackCues")});
}

void VPlaylistDatabase::normalizePathSeparators(QSqlDatabase connection)
{
    repairPathSeparators(connection, true);
}

// Builds a query that returns a single 1 or 0: whether a backslash occurs in the paths. EXISTS
// stops at the first match. The doubled backslash is C++ escaping; SQLite sees one and takes it
// literally.
QString VPlaylistDatabase::backslashProbe(bool withTracks)
{
    const QString beatsAndCues = QStringLiteral("EXISTS(SELECT 1 FROM trackBeats WHERE instr(trackId, '\\')) OR "
                                                "EXISTS(SELECT 1 FROM trackCues WHERE instr(trackId, '\\'))");
    const QString tracks = QStringLiteral("EXISTS(SELECT 1 FROM tracks WHERE instr(absolutepath, '\\') OR "
                                          "instr(filepath, '\\') OR instr(drive, '\\')) OR ");
    return QStringLiteral("SELECT ") + (withTracks ? tracks : QString()) + beatsAndCues;
}

// Turns backslashes in stored paths into slashes. With probeTracks false, backslashes that occur
// only in tracks go unnoticed and nothing is changed; once beats or cues hold one, tracks is
// rewritten as well.
void VPlaylistDatabase::repairPathSeparators(QSqlDatabase connection, bool probeTracks)
{
    if (!isWritable(connection, "path separator repair"))
        return;
    // Most libraries hold no backslash at all: then no row is rewritten.
    QSqlQuery probe(connection);
    // Returns only on a clear 0; a probe that fails lets the repair run.
    if (probe.exec(backslashProbe(probeTracks)) && probe.next() && !probe.value(0).toBool())
        return;
    // Ends the read before the same tables are written.
    probe.finish();
    // The deletes have to come before the updates. If trackBeats holds both "C:\Music\a.mp3" and
    // "C:/Music/a.mp3", converting the first would break the unique index and fail the UPDATE for
    // every row, so the backslash row is removed. For cues, which have no unique index, it avoids
    // two sets on one track. LIKE has no escape character in SQLite by default, so the pattern
    // matches a plain backslash.
    executeAll(connection,
               {QStringLiteral("DELETE FROM trackBeats WHERE trackId LIKE '%\\%' AND REPLACE(trackId, '\\','/') IN "
                               "(SELECT trackId FROM trackBeats) "),
                QStringLiteral("DELETE FROM trackCues WHERE trackId LIKE '%\\%' AND REPLACE(trackId, '\\','/') IN "
                               "(SELECT trackId FROM trackCues) "),
                QStringLiteral("UPDATE trackBeats SET trackId = REPLACE(trackId, '\\','/')"),
                QStringLiteral("UPDATE trackCues SET trackId = REPLACE(trackId, '\\','/')"),
                QStringLiteral("UPDATE tracks SET absolutepath = REPLACE(absolutepath, '\\', '/')"),
                QStringLiteral("UPDATE tracks SET filepath = REPLACE(filepath, '\\', '/')"),
                QStringLiteral("UPDATE tracks SET drive = REPLACE(drive, '\\', '/')")});
}

// Cuts the text columns of tracks to 1024 characters, choosing them by their declared type in
// m_trackColumns.
void VPlaylistDatabase::truncateTextColumns()
{
    QSqlDatabase connection = mainConnection();
    if (!isWritable(connection, "text truncation"))
        return;
    // Cutting a path would make it point to another file or to none, so these columns keep their
    // full length.
    const QStringList kept = {QStringLiteral("coverimage"), QStringLiteral("filepath"), QStringLiteral("absolutepath")};
    QStringList statements;
    QStringList changes;
    for (const auto &column : m_trackColumns) {
        if (!column.second.contains(QLatin1String("CHARACTER VARYING")) || kept.contains(column.first))
            continue;
        const QString cut = QStringLiteral("SUBSTR(") + column.first + QStringLiteral(", 1, ") + QString::number(1024)
                            + QLatin1Char(')');
        statements.append(QStringLiteral("UPDATE tracks SET ") + column.first + QStringLiteral(" = ") + cut);
        // For the artist column this gives "SUBSTR(artist, 1, 1024) IS NOT artist", true only when
        // the cut changes the text. IS NOT treats two NULLs as equal, so a missing text is no
        // change.
        changes.append(cut + QStringLiteral(" IS NOT ") + column.first);
    }
    // Each statement rewrites every row, waveform and all; a library whose
    // texts the cut leaves as they are (nearly every one) is only read, once.
    const ReadAheadConnection readAhead(connection);
    SqliteRows probe(readAhead.handle(), QStringLiteral("SELECT EXISTS(SELECT 1 FROM tracks WHERE ") + changes.join(QStringLiteral(" OR "))
                         + QLatin1Char(')'));
    // Without a result row the cut is made anyway, since the updates do no harm to texts that are
    // short enough.
    if (probe.next() && !probe.value(0).toBool())
        return;
    executeAll(connection, statements);
}

// Gives a null string while the main connection is not valid.
QString VPlaylistDatabase::databaseFileName()
{
    return mainConnection().isValid() ? mainDatabaseFile() : QString();
}

} // namespace dj::dbase
