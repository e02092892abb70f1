#include "dbase/vplaylist_database.h"

#include "dbase/database_health.h"
#include "dbase/sql_query_debug.h"
#include "dbase/sqlite_rows.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <memory>
#include <utility>

namespace dj::dbase {
namespace {
// One record's write in a batch: what it becomes once its file committed.
struct BatchUnit
{
    QString connection;
    TrackPtr track;
    PlaylistPtr playlist;
    std::function<void()> committed;
};

// The calling thread's write batch: the connections it holds a transaction
// on, those it could not start one on, the removable-volume connections to
// close once they are committed, the records written so far and the
// statements prepared for it.
struct WriteBatch
{
    bool active = false;
    QStringList inTransaction;
    QStringList refused;
    QStringList closeAfterCommit;
    // The connections in a transaction by database file, found again without
    // asking the file system or Qt's registry.
    QHash<QString, QSqlDatabase> connections;
    QVector<BatchUnit> units;
    TrackList failedTracks;
    QList<PlaylistPtr> failedPlaylists;
    QSqlError failure; // the first failure of a write that may work later
    // Prepared once per connection (its driver) and statement text.
    QHash<QPair<const QSqlDriver *, const char *>, std::shared_ptr<QSqlQueryDebugOnError>> statements;
};
thread_local WriteBatch t_batch;

// Keeps the batch's first failure: what the user is told about.
void noteBatchFailure(const QSqlError &failure)
{
    if (t_batch.active && !t_batch.failure.isValid() && failure.isValid())
        t_batch.failure = failure;
}

// The connection names this thread registered. A registered name missing
// here was left by an ended thread whose id the system gave to this one.
thread_local QSet<QString> t_ownConnections;

bool isReadOnly(const QSqlDatabase &connection)
{
    return connection.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"));
}

// Whether a failed write may succeed when tried again: the file was busy,
// locked, full, read only, damaged or unreadable, or the cause is unknown.
// A refused statement (a row that exists already, a value out of range) fails
// the same way every time.
bool mayWorkLater(const QSqlError &failure)
{
    bool known = false;
    const int code = failure.nativeErrorCode().toInt(&known) & 0xff;
    if (!known)
        return true;
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

// The connection's last error with SQLite's code, which Qt leaves out of a
// failed commit's error.
QSqlError lastSqliteError(const QSqlDatabase &connection)
{
    const QSqlError error = connection.lastError();
    sqlite3 *handle = sqliteHandle(connection);
    if (!handle || !error.nativeErrorCode().isEmpty())
        return error;
    return QSqlError(error.driverText(), error.databaseText(), error.type(),
                     QString::number(sqlite3_extended_errcode(handle)));
}

void runPragma(const QSqlDatabase &connection, const QString &pragma)
{
    QSqlQuery query(connection);
    if (!query.exec(pragma))
        qDebug().noquote() << "Database error:" << pragma << query.lastError().text();
}

// Opens the connection; a file it may write gets the write-ahead log and its
// sync mode again on every open, as the sync mode lasts only while it is open.
void openConnection(QSqlDatabase &connection)
{
    if (!connection.open()) {
        qDebug().noquote() << "Database error:" << connection.lastError().text();
        return;
    }
    if (isReadOnly(connection) || connection.databaseName() == QLatin1String(":memory:"))
        return;
    runPragma(connection, QStringLiteral("PRAGMA journal_mode=WAL"));
    runPragma(connection, QStringLiteral("PRAGMA synchronous=NORMAL"));
}
} // namespace

QString VPlaylistDatabase::connectionName(const QString &databaseFile) const
{
    const auto id = qint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    return QString::number(id, 16) + QLatin1Char(';') + databaseFile;
}

QString VPlaylistDatabase::mainDatabaseFile() const
{
    return m_databaseFolder + QLatin1String(DatabaseFileName);
}

QSqlDatabase VPlaylistDatabase::connectionForPath(const QString &path, bool create, bool open)
{
    QString file = m_databaseFolder;
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it) {
        if (!it.key().isEmpty() && path.startsWith(it.key())) {
            file = it.key();
            break;
        }
    }
    if (!file.contains(QLatin1String(DatabaseFileName)))
        file += QLatin1String(DatabaseFileName);
    return connectionForFile(file, create, open);
}

QSqlDatabase VPlaylistDatabase::connectionForFile(const QString &file, bool create, bool open)
{
    if (const auto joined = t_batch.connections.constFind(file); joined != t_batch.connections.constEnd())
        return *joined;
    if (!create && !QFileInfo::exists(file)) {
        qDebug() << "Db not found";
        return {};
    }
    const QString name = connectionName(file);
    bool known = false;
    {
        QMutexLocker lock(&m_connectionsLock);
        known = QSqlDatabase::contains(name);
        if (known && !t_ownConnections.contains(name)) {
            QSqlDatabase::removeDatabase(name);
            known = false;
        }
    }
    QSqlDatabase connection = known ? QSqlDatabase::database(name, false) : addConnection(file, open);
    if (known)
        reopenForWriting(connection);
    if (known && open && !connection.isOpen())
        openConnection(connection);
    if (joinWriteBatch(connection))
        t_batch.connections.insert(file, connection);
    return connection;
}

QSqlDatabase VPlaylistDatabase::addConnection(const QString &databaseFile, bool open)
{
    qDebug().noquote().nospace() << "Add Database path: " << databaseFile;
    QString file = databaseFile;
    if (!file.contains(QLatin1String(DatabaseFileName)))
        file += QLatin1String(DatabaseFileName);
    QSqlDatabase connection;
    {
        QMutexLocker lock(&m_connectionsLock);
        connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName(databaseFile));
        t_ownConnections.insert(connection.connectionName());
    }
    if (connection.lastError().isValid())
        qDebug().noquote() << "Database error:" << connection.lastError().text();

    MainAccess access = MainAccess::ReadWrite;
    if (file == mainDatabaseFile()) {
        access = m_verdictPending ? MainAccess::ReadOnly : m_mainAccess.load();
    } else if (const DatabaseFileState state = inspectDatabaseFile(file);
               state == DatabaseFileState::NotSqlite || state == DatabaseFileState::Truncated) {
        qWarning().noquote() << "The library file" << file << "is not a database or is damaged; it is read only";
        access = MainAccess::ReadOnly;
    }
    switch (access) {
    case MainAccess::ReadWrite:
        connection.setDatabaseName(file);
        break;
    case MainAccess::ReadOnly:
        configureReadOnly(connection, file, !isStorageWritable(file));
        break;
    case MainAccess::Unusable:
        connection.setDatabaseName(QStringLiteral(":memory:"));
        break;
    }
    openConnection(connection);
    if (!open)
        connection.close();
    return connection;
}

void VPlaylistDatabase::reopenForWriting(QSqlDatabase connection) const
{
    if (m_verdictPending || m_mainAccess != MainAccess::ReadWrite || !isReadOnly(connection)
        || !connection.connectionName().endsWith(mainDatabaseFile()))
        return;
    const bool wasOpen = connection.isOpen();
    connection.close();
    connection.setConnectOptions(QString());
    connection.setDatabaseName(mainDatabaseFile());
    if (wasOpen)
        openConnection(connection);
}

QSqlDatabase VPlaylistDatabase::mainConnection()
{
    return connectionForFile(mainDatabaseFile(), true, true);
}

bool VPlaylistDatabase::backupMainDatabase(const QString &target, QString *error)
{
    if (QFileInfo::exists(target)) {
        *error = QStringLiteral("the file exists already");
        return false;
    }
    QSqlDatabase connection = mainConnection();
    QSqlQuery query(connection);
    // One read snapshot of the library: a save running meanwhile cannot tear the copy.
    if (connection.isOpen() && query.prepare(QStringLiteral("VACUUM INTO ?"))) {
        query.addBindValue(target);
        if (query.exec())
            return true;
    }
    *error = connection.isOpen() ? query.lastError().text() : connection.lastError().text();
    QFile::remove(target);
    return false;
}

bool VPlaylistDatabase::isOnRemovableDrive(const QString &path) const
{
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key()) && it.value() == 2)
            return true;
    return false;
}

QString VPlaylistDatabase::driveFolderOfConnection(const QSqlDatabase &connection) const
{
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it)
        if (!it.key().isEmpty() && connection.databaseName().startsWith(it.key()))
            return it.key();
    return {};
}

QMap<QString, int> VPlaylistDatabase::driveDatabases() const
{
    std::lock_guard<std::mutex> lock(m_drivesLock);
    return m_driveDatabases;
}

void VPlaylistDatabase::setDriveDatabase(const QString &root, int driveType)
{
    std::lock_guard<std::mutex> lock(m_drivesLock);
    m_driveDatabases.insert(root, driveType);
}

void VPlaylistDatabase::removeDriveDatabase(const QString &root)
{
    std::lock_guard<std::mutex> lock(m_drivesLock);
    m_driveDatabases.remove(root);
}

void VPlaylistDatabase::closeIfRemovable(QSqlDatabase connection)
{
    if (!isOnRemovableDrive(connection.databaseName()))
        return;
    const QString name = connection.connectionName();
    if (t_batch.inTransaction.contains(name)) {
        if (!t_batch.closeAfterCommit.contains(name))
            t_batch.closeAfterCommit.append(name);
        return;
    }
    connection.close();
}

bool VPlaylistDatabase::beginTransaction(QSqlDatabase connection)
{
    // Takes the write lock at once, so that a read inside the transaction
    // cannot meet another connection's newer write when it comes to write.
    QSqlQuery query(connection);
    if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    noteBatchFailure(query.lastError());
    qWarning().noquote() << "Could not start a transaction on" << connection.databaseName() << ":"
                         << query.lastError().text();
    return false;
}

void VPlaylistDatabase::beginWriteBatch()
{
    t_batch.active = true;
}

bool VPlaylistDatabase::isInWriteBatch() const
{
    return t_batch.active;
}

void VPlaylistDatabase::withWriteBatch(const std::function<void()> &write)
{
    const bool own = !t_batch.active;
    if (own)
        beginWriteBatch();
    write();
    if (own)
        commitWriteBatch();
}

bool VPlaylistDatabase::joinWriteBatch(QSqlDatabase connection)
{
    if (!t_batch.active || !connection.isOpen() || isReadOnly(connection))
        return false;
    const QString name = connection.connectionName();
    if (t_batch.inTransaction.contains(name))
        return true;
    if (t_batch.refused.contains(name))
        return false;
    if (beginTransaction(connection)) {
        t_batch.inTransaction.append(name);
        return true;
    }
    t_batch.refused.append(name);
    return false;
}

QSqlQueryDebugOnError &VPlaylistDatabase::batchStatement(const QSqlDatabase &connection, const char *text)
{
    QUAVEX_ASSERT(t_batch.active);
    std::shared_ptr<QSqlQueryDebugOnError> &statement = t_batch.statements[qMakePair(connection.driver(), text)];
    if (!statement)
        statement = std::make_shared<QSqlQueryDebugOnError>(QLatin1String(text), connection);
    return *statement;
}

bool VPlaylistDatabase::runWriteUnit(QSqlDatabase connection, const std::function<bool()> &write,
                                     const TrackPtr &track, const PlaylistPtr &playlist,
                                     std::function<void()> committed)
{
    const auto fail = [&] {
        if (track)
            t_batch.failedTracks.append(track);
        if (playlist)
            t_batch.failedPlaylists.append(playlist);
        return false;
    };
    // Statements outside a transaction would each commit on their own: a
    // failure half-way could not be undone.
    if (!t_batch.inTransaction.contains(connection.connectionName()))
        return fail();
    const auto run = [&](const char *statement) {
        return batchStatement(connection, statement).exec();
    };
    takeStatementFailure();
    const bool written = run("SAVEPOINT record") && write();
    const QSqlError failure = takeStatementFailure();
    checkMainFileAfterDamage(connection, failure);
    if (written ? !run("RELEASE record") : !(run("ROLLBACK TO record") && run("RELEASE record"))) {
        // A failure that took the whole transaction with it (a full disk, an
        // I/O error) left no savepoint: later statements would each commit on
        // their own, so nothing more goes through this connection in the batch.
        qWarning().noquote() << "Write batch stopped on" << connection.databaseName()
                             << ": a failed write ended its transaction";
        t_batch.inTransaction.removeAll(connection.connectionName());
        t_batch.refused.append(connection.connectionName());
        noteBatchFailure(failure.isValid() ? failure : lastSqliteError(connection));
        connection.rollback();
        return fail();
    }
    if (!written) {
        if (mayWorkLater(failure)) {
            noteBatchFailure(failure);
            return fail();
        }
        // Trying again would meet the same refusal in every pass.
        const QString record = track ? track->absolutePath() : playlist ? playlist->name() : QString();
        qWarning().noquote() << "The library dropped the record of" << record
                             << "that it can never save:" << failure.text();
        return false;
    }
    t_batch.units.append(BatchUnit{connection.connectionName(), track, playlist, std::move(committed)});
    return true;
}

VPlaylistDatabase::WriteBatchResult VPlaylistDatabase::commitWriteBatch(ProgressFunction progress, void *owner)
{
    WriteBatch batch = std::exchange(t_batch, WriteBatch());
    batch.statements.clear();
    QSet<QString> failed(batch.refused.cbegin(), batch.refused.cend());
    for (const QString &name : batch.inTransaction) {
        QSqlDatabase connection = QSqlDatabase::database(name, false);
        if (!connection.isOpen()) {
            qWarning().noquote() << "Write batch lost: the connection" << name << "was closed before its commit";
            failed.insert(name);
            continue;
        }
        if (!connection.commit()) {
            const QSqlError failure = lastSqliteError(connection);
            qWarning().noquote() << "Write batch not committed to" << connection.databaseName() << ":"
                                 << failure.text();
            if (!batch.failure.isValid())
                batch.failure = failure;
            checkMainFileAfterDamage(connection, failure);
            connection.rollback();
            failed.insert(name);
        }
    }
    for (const QString &name : batch.closeAfterCommit)
        QSqlDatabase::database(name, false).close();

    WriteBatchResult result;
    result.committed = failed.isEmpty();
    result.failedTracks = batch.failedTracks;
    result.failedPlaylists = batch.failedPlaylists;
    result.failure = batch.failure;
    for (const BatchUnit &unit : batch.units) {
        if (!failed.contains(unit.connection)) {
            unit.committed();
        } else if (unit.track) {
            result.failedTracks.append(unit.track);
        } else if (unit.playlist) {
            result.failedPlaylists.append(unit.playlist);
        }
    }
    writeCommittedTags(progress, owner);
    return result;
}

void VPlaylistDatabase::closeAllConnections()
{
    QMutexLocker lock(&m_connectionsLock);
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

} // namespace dj::dbase
