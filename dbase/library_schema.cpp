#include "dbase/vplaylist_database.h"

#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QSqlQuery>

namespace dj::dbase {
namespace {
const char *const CreateAdmin = "CREATE TABLE 'tblAdmin' ('key' TEXT PRIMARY KEY  NOT NULL  UNIQUE , 'group' TEXT NOT "
                                "NULL  DEFAULT GENERAL, 'keyval' TEXT)";
const char *const CreateSamples =
    "CREATE TABLE samples( id     INTEGER PRIMARY KEY AUTOINCREMENT, \tsampleId              CHARACTER VARYING(255) );";
const char *const CreateRecordings =
    "CREATE TABLE recordings( id     INTEGER PRIMARY KEY AUTOINCREMENT, \trecordId              CHARACTER VARYING(100) );";
const char *const CreateFolderScan =
    "CREATE TABLE tblFolderScan (Scan NUMERIC, FolderID INTEGER PRIMARY KEY, FolderPath TEXT, DisplayName TEXT)";
const char *const CreatePlaylists = "CREATE TABLE playlists2( \tname              CHARACTER VARYING(100), \tpath\t\t\t  "
                                    "CHARACTER VARYING(1024), \tdata\t\t\t  CHARACTER VARYING(1024),  order_in_list     "
                                    "INTEGER, \ttype              INTEGER)";
const char *const CreateBeats = "CREATE TABLE trackBeats( id                   INTEGER PRIMARY KEY AUTOINCREMENT, trackId  "
                                "            CHARACTER VARYING(100), beatpos              DECIMAL(5,1), timesignature    "
                                "    INTEGER);";
const char *const CreateCues = "CREATE TABLE trackCues(id INTEGER PRIMARY KEY AUTOINCREMENT, trackId CHARACTER VARYING(100), "
                               "cuename CHARACTER VARYING(100), cuenumber INTEGER, cuepos DECIMAL(5,1), loopLength "
                               "DECIMAL(5,1) DEFAULT 0, cueColor INTEGER);";
const char *const IndexStatements[3] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS tracksIndex ON tracks (absolutepath ASC);",
    "CREATE UNIQUE INDEX IF NOT EXISTS trackBeatsIndex ON trackBeats (trackId ASC);",
    "CREATE INDEX IF NOT EXISTS trackCuesIndex ON trackCues (trackId ASC);",
};

void execute(const QSqlDatabase &connection, const QString &statement)
{
    QSqlQuery query(connection);
    query.exec(statement);
}
} // namespace

void VPlaylistDatabase::buildTrackColumns()
{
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
    m_trackColumns.clear();
    for (const auto &column : columns)
        m_trackColumns.append({QString::fromLatin1(column[0]), QString::fromLatin1(column[1])});
}

const QVector<QPair<QString, QString>> &VPlaylistDatabase::trackColumns() const
{
    return m_trackColumns;
}

QString VPlaylistDatabase::tracksCreateStatement() const
{
    QString statement = QStringLiteral("CREATE TABLE tracks(");
    for (int i = 0; i < m_trackColumns.size(); ++i) {
        statement += m_trackColumns[i].first + QLatin1Char(' ') + m_trackColumns[i].second;
        statement += i + 1 < m_trackColumns.size() ? QStringLiteral(",") : QStringLiteral(");");
    }
    return statement;
}

// Placeholder until the full schema check lands: creates what is missing.
void VPlaylistDatabase::checkDatabaseVersion(const QString &path)
{
    const bool main = path.startsWith(m_databaseFolder);
    QSqlDatabase connection = main ? mainConnection() : connectionForPath(path, false, true);
    if (!connection.isValid() || !connection.isOpen())
        return;
    if (main) {
        execute(connection, QLatin1String(CreateAdmin));
        execute(connection, QLatin1String(CreateSamples));
        execute(connection, QLatin1String(CreateRecordings));
    }
    for (const char *statement : {CreateFolderScan, CreatePlaylists, CreateBeats, CreateCues})
        execute(connection, QLatin1String(statement));
    execute(connection, tracksCreateStatement());
    createIndexes(connection);
    if (main)
        writeAdminValue(QStringLiteral("DB_VERSION"), QLatin1String(SchemaVersion), QStringLiteral("GENERAL"));
}

bool VPlaylistDatabase::isDatabaseVersionCurrent()
{
    return readAdminValue(QStringLiteral("DB_VERSION")) == QLatin1String(SchemaVersion);
}

void VPlaylistDatabase::checkAdminTable() {}

void VPlaylistDatabase::checkSamplesTable() {}

void VPlaylistDatabase::checkRecordingsTable() {}

void VPlaylistDatabase::checkTables(QSqlDatabase) {}

void VPlaylistDatabase::checkFolderScanTable(QSqlDatabase) {}

void VPlaylistDatabase::checkTracksTable(QSqlDatabase) {}

void VPlaylistDatabase::checkPlaylistsTable(QSqlDatabase) {}

void VPlaylistDatabase::checkBeatsTable(QSqlDatabase) {}

void VPlaylistDatabase::checkCuesTable(QSqlDatabase) {}

void VPlaylistDatabase::createIndexes(QSqlDatabase connection)
{
    for (const char *statement : IndexStatements)
        execute(connection, QLatin1String(statement));
}

QString VPlaylistDatabase::readAdminValue(const QString &key)
{
    QSqlQueryDebugOnError query(QStringLiteral("select keyval from tblAdmin where key=:v"), mainConnection());
    query.bindValue(QStringLiteral(":v"), key);
    if (!query.exec() || !query.next())
        return {};
    return query.value(0).toString();
}

void VPlaylistDatabase::writeAdminValue(const QString &key, const QString &value, const QString &group)
{
    QSqlQueryDebugOnError query(
        QStringLiteral("INSERT OR REPLACE INTO tblAdmin ('key', 'group', 'keyval') VALUES ( :key, :group, :val)"),
        mainConnection());
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":group"), group);
    query.bindValue(QStringLiteral(":val"), value);
    query.exec();
}

void VPlaylistDatabase::cleanDatabase() {}

void VPlaylistDatabase::dropAllTables() {}

void VPlaylistDatabase::normalizePathSeparators(QSqlDatabase) {}

void VPlaylistDatabase::truncateTextColumns() {}

QString VPlaylistDatabase::databaseFileName()
{
    return mainConnection().databaseName();
}

} // namespace dj::dbase
