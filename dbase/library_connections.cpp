#include "dbase/vplaylist_database.h"

#include "dbase/database_health.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <utility>

namespace dj::dbase {
namespace {
// The calling thread's write batch: the connections it holds a transaction
// on, and the removable-volume connections to close once that is committed.
struct WriteBatch
{
    bool active = false;
    QStringList inTransaction;
    QStringList closeAfterCommit;
};
thread_local WriteBatch t_batch;
// The connection names this thread registered. A registered name missing
// here was left by an ended thread whose id the system gave to this one.
thread_local QSet<QString> t_ownConnections;

bool isReadOnly(const QSqlDatabase &connection)
{
    return connection.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"));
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
    if (known && open && !connection.isOpen())
        openConnection(connection);
    joinWriteBatch(connection);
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
        access = m_mainAccess;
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

QSqlDatabase VPlaylistDatabase::mainConnection()
{
    return connectionForFile(mainDatabaseFile(), true, true);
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
    QMutexLocker lock(&m_drivesLock);
    return m_driveDatabases;
}

void VPlaylistDatabase::setDriveDatabase(const QString &root, int driveType)
{
    QMutexLocker lock(&m_drivesLock);
    m_driveDatabases.insert(root, driveType);
}

void VPlaylistDatabase::removeDriveDatabase(const QString &root)
{
    QMutexLocker lock(&m_drivesLock);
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
    qWarning().noquote() << "Could not start a transaction on" << connection.databaseName() << ":"
                         << query.lastError().text();
    return false;
}

void VPlaylistDatabase::beginWriteBatch()
{
    t_batch.active = true;
}

void VPlaylistDatabase::joinWriteBatch(QSqlDatabase connection)
{
    if (!t_batch.active || !connection.isOpen() || isReadOnly(connection))
        return;
    const QString name = connection.connectionName();
    if (!t_batch.inTransaction.contains(name) && beginTransaction(connection))
        t_batch.inTransaction.append(name);
}

void VPlaylistDatabase::commitWriteBatch()
{
    const WriteBatch batch = std::exchange(t_batch, WriteBatch());
    for (const QString &name : batch.inTransaction) {
        QSqlDatabase connection = QSqlDatabase::database(name, false);
        if (!connection.isOpen()) {
            qWarning().noquote() << "Write batch lost: the connection" << name << "was closed before its commit";
            continue;
        }
        if (!connection.commit()) {
            qWarning().noquote() << "Write batch not committed to" << connection.databaseName() << ":"
                                 << connection.lastError().text();
            connection.rollback();
        }
    }
    for (const QString &name : batch.closeAfterCommit)
        QSqlDatabase::database(name, false).close();
}

void VPlaylistDatabase::closeAllConnections()
{
    QMutexLocker lock(&m_connectionsLock);
    for (const QString &name : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(name);
}

} // namespace dj::dbase
