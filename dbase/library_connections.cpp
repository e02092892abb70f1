#include "dbase/vplaylist_database.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace dj::dbase {

QString VPlaylistDatabase::connectionName(const QString &databaseFile) const
{
    const auto id = qint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    return QString::number(id, 16) + QLatin1Char(';') + databaseFile;
}

QSqlDatabase VPlaylistDatabase::connectionForPath(const QString &path, bool create, bool open)
{
    QString folder = m_databaseFolder;
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it) {
        if (!it.key().isEmpty() && path.startsWith(it.key())) {
            folder = it.key();
            break;
        }
    }
    QString file = folder;
    if (!file.contains(QLatin1String(DatabaseFileName)))
        file += QLatin1String(DatabaseFileName);
    if (!QFileInfo::exists(file) && !create) {
        qDebug() << "Db not found";
        return {};
    }
    const QString name = connectionName(file);
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, open);
    return addConnection(file, open);
}

QSqlDatabase VPlaylistDatabase::addConnection(const QString &databaseFile, bool open)
{
    qDebug() << "Add Database path: " << databaseFile;
    QString file = databaseFile;
    if (!file.contains(QLatin1String(DatabaseFileName)))
        file += QLatin1String(DatabaseFileName);
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName(databaseFile));
    connection.setDatabaseName(file);
    if (connection.open()) {
        QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), connection);
        QSqlQuery(QStringLiteral("PRAGMA synchronous=NORMAL"), connection);
    } else {
        qDebug() << "Database error:" << connection.lastError().text();
    }
    if (!open)
        connection.close();
    return connection;
}

QSqlDatabase VPlaylistDatabase::mainConnection()
{
    return connectionForPath(m_databaseFolder, true, true);
}

bool VPlaylistDatabase::isOnRemovableDrive(const QString &path) const
{
    const QMap<QString, int> drives = driveDatabases();
    for (auto it = drives.constBegin(); it != drives.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key()))
            return it.value() == 2;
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
    if (isOnRemovableDrive(connection.databaseName()))
        connection.close();
}

void VPlaylistDatabase::beginWriteBatch() {}

void VPlaylistDatabase::commitWriteBatch() {}

} // namespace dj::dbase
