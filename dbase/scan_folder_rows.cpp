/*
 * Keeps the favourite folders in a cache keyed by path and in tblFolderScan of the library's
 * databases. getScanFolders fills the cache from the files, and lookups, moves and renames then
 * work on the cache under m_scanFoldersLock. A new or removed folder has its statement run at
 * once, while changed names and positions are queued on the save thread; updateScanFolders writes
 * such rows. getScanFolders takes the lock itself, so the methods that edit the list call it while
 * not holding the lock.
 */
#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"
#include "dbase/stored_paths.h"

#include <QDebug>

#include <algorithm>

namespace dj::dbase {

namespace {
// loadScanFolders reads these columns by index, so their order must stay Scan, FolderID,
// FolderPath, DisplayName.
const char *const SelectStatement = "SELECT Scan,FolderID,FolderPath,DisplayName from tblFolderScan ORDER BY Scan ASC";
const char *const InsertStatement =
    "INSERT INTO tblFolderScan(Scan,FolderPath, DisplayName) values(:order, :path, :displayName)";
// SQLite ignores case in column names, so FolderId here is the FolderID column.
const char *const DeleteStatement = "DELETE FROM tblFolderScan WHERE FolderId=:id";
const char *const UpdateStatement =
    "UPDATE tblFolderScan SET DisplayName=:displayname , Scan=:order,  FolderPath=:path WHERE FolderID=:id";

bool scanLess(const ScanFolder &a, const ScanFolder &b)
{
    return a.Scan < b.Scan;
}
} // namespace

QList<ScanFolder> VPlaylistDatabase::getScanFolders(bool sorted, bool reload)
{
    QList<ScanFolder> folders;
    {
        QMutexLocker lock(&m_scanFoldersLock);
        // An empty cache counts as not loaded, so without favourites each call reads the files
        // again.
        if (m_scanFolders.isEmpty() || reload) {
            m_scanFolders.clear();
            QList<ScanFolder> rows = loadScanFolders();
            // Each database brings its own numbering; the stable sort merges them and keeps the
            // reading order among equal positions. Positions 0, 2, 2 then become 0, 1, 2, and only
            // the second row is queued for writing.
            std::stable_sort(rows.begin(), rows.end(), scanLess);
            QList<ScanFolder> changed;
            for (int i = 0; i < rows.size(); ++i) {
                if (rows[i].Scan != i) {
                    rows[i].Scan = i;
                    changed.append(rows[i]);
                }
                m_scanFolders.insert(rows[i].FolderPath, rows[i]);
            }
            if (!changed.isEmpty())
                m_saveThread->enqueueScanFolders(changed);
        }
        folders = m_scanFolders.values();
    }
    if (sorted)
        std::stable_sort(folders.begin(), folders.end(), scanLess);
    return folders;
}

ScanFolder VPlaylistDatabase::getScanFolder(const QString &path) const
{
    QMutexLocker lock(&m_scanFoldersLock);
    return m_scanFolders.value(path);
}

QList<ScanFolder> VPlaylistDatabase::loadScanFolders()
{
    QList<ScanFolder> rows;
    for (QSqlDatabase connection : libraryConnections()) {
        const QString root = storedRoot(connection);
        {
            // The inner scope destroys the query before closeIfRemovable may close the connection
            // it runs on. A failed query is logged and the other databases are still read.
            QSqlQueryDebugOnError query(QLatin1String(SelectStatement), connection);
            if (query.exec()) {
                while (query.next()) {
                    ScanFolder folder;
                    folder.Scan = query.value(0).toInt();
                    folder.FolderID = query.value(1).toLongLong();
                    folder.FolderPath = query.value(2).toString();
                    folder.DisplayName = query.value(3).toString();
                    // With root /media/stick, a stored #/Sets becomes /media/stick/Sets; the cache
                    // and its keys hold full paths.
                    if (!root.isEmpty() && folder.FolderPath.startsWith(QLatin1Char('#')))
                        folder.FolderPath = root + folder.FolderPath.mid(1);
                    rows.append(folder);
                }
            } else {
                query.debugLastError();
            }
        }
        closeIfRemovable(connection);
    }
    return rows;
}

QString VPlaylistDatabase::addScanFolder(const QString &path, const QString &displayName)
{
    {
        QMutexLocker lock(&m_scanFoldersLock);
        const auto found = m_scanFolders.find(path);
        if (found != m_scanFolders.end()) {
            if (found->DisplayName != displayName) {
                found->DisplayName = displayName;
                m_saveThread->enqueueScanFolder(*found);
            }
            return QString::number(found->FolderID);
        }
    }
    const QList<ScanFolder> folders = getScanFolders(true, false);
    ScanFolder folder;
    // One past the highest position in use: after 0, 1, 2 the new folder gets 3.
    folder.Scan = folders.isEmpty() ? 1 : folders.last().Scan + 1;
    folder.FolderPath = path;
    folder.DisplayName = displayName;
    insertScanFolder(folder);
    QMutexLocker lock(&m_scanFoldersLock);
    m_scanFolders.insert(path, folder);
    return QString::number(folder.FolderID);
}

// Sets the folder's FolderID from the new row. It stays 0 when no writable database is found or
// the statement fails; addScanFolder then still caches the folder and returns 0 as its id.
void VPlaylistDatabase::insertScanFolder(ScanFolder &folder)
{
    QSqlDatabase connection = connectionForPath(folder.FolderPath, false, true);
    if (!connection.isValid() || !connection.isOpen()
        || !(storedRoot(connection).isEmpty() ? canWriteMainDatabase("favourite folder")
                                              : isWritable(connection, "favourite folder")))
        return;
    {
        QSqlQueryDebugOnError query(QLatin1String(InsertStatement), connection);
        query.bindValue(QStringLiteral(":order"), folder.Scan);
        query.bindValue(QStringLiteral(":path"), storedForm(folder.FolderPath, storedRoot(connection)));
        query.bindValue(QStringLiteral(":displayName"), folder.DisplayName);
        if (query.exec())
            folder.FolderID = query.lastInsertId().toLongLong();
        else
            query.debugLastError();
    }
    closeIfRemovable(connection);
}

// Makes each entry's position equal its index, starting at from, and queues only the entries that
// changed. The caller must hold m_scanFoldersLock, since the cache is updated here too.
void VPlaylistDatabase::renumberScanFolders(QList<ScanFolder> &list, int from)
{
    QList<ScanFolder> changed;
    for (int i = std::max(from, 0); i < list.size(); ++i) {
        if (list[i].Scan == i)
            continue;
        list[i].Scan = i;
        m_scanFolders.insert(list[i].FolderPath, list[i]);
        changed.append(list[i]);
    }
    if (!changed.isEmpty())
        m_saveThread->enqueueScanFolders(changed);
}

void VPlaylistDatabase::moveScanFolder(const ScanFolder &folder, int newIndex)
{
    QList<ScanFolder> folders = getScanFolders(true, false);
    // The comparison covers all four fields, so a copy with an outdated name or position is not
    // found and nothing moves.
    const int index = folders.indexOf(folder);
    if (index < 0)
        return;
    if (newIndex < 0 || newIndex >= folders.size()) {
        folders.removeAt(index);
        folders.append(folder);
        // Lies past the last index, so that the smaller value below is the old place.
        newIndex = folders.size();
    } else if (index < newIndex) {
        // Dropped before the folder that was at newIndex.
        folders.insert(newIndex, folder);
        // The copy went in behind the old entry, so index still points at that one. Moving A to 2
        // in A, B, C, D gives A, B, A, C, D and then B, A, C, D.
        folders.removeAt(index);
    } else {
        folders.removeAt(index);
        folders.insert(newIndex, folder);
    }
    QMutexLocker lock(&m_scanFoldersLock);
    // Entries before the smaller of the two places have not shifted and keep their numbers.
    renumberScanFolders(folders, std::min(index, newIndex));
}

void VPlaylistDatabase::removeScanFolder(const QString &path)
{
    QList<ScanFolder> folders = getScanFolders(true, false);
    QMutexLocker lock(&m_scanFoldersLock);
    const auto found = m_scanFolders.constFind(path);
    if (found == m_scanFolders.constEnd())
        return;
    const ScanFolder folder = *found;
    const int index = folders.indexOf(folder);
    if (index >= 0) {
        folders.removeAt(index);
        renumberScanFolders(folders, index);
    }
    // The queued rows go first: an update written after the delete could otherwise reach a new
    // folder that was given the same id.
    m_saveThread->dropScanFolder(folder);
    deleteScanFolder(folder);
    m_scanFolders.remove(path);
}

void VPlaylistDatabase::deleteScanFolder(const ScanFolder &folder)
{
    QSqlDatabase connection = connectionForWrite(common::normalizePath(folder.FolderPath), "favourite folder");
    if (!connection.isValid())
        return;
    {
        QSqlQueryDebugOnError query(QLatin1String(DeleteStatement), connection);
        query.bindValue(QStringLiteral(":id"), folder.FolderID);
        if (!query.exec())
            query.debugLastError();
    }
    closeIfRemovable(connection);
}

void VPlaylistDatabase::updateScanFolders(const QList<ScanFolder> &folders)
{
    // Each folder finds its own database from its path. One without a writable connection is
    // skipped, and a failed statement is logged and kept by exec as the thread's last failure,
    // while the loop goes on.
    for (const ScanFolder &folder : folders) {
        const QString path = common::normalizePath(folder.FolderPath);
        QSqlDatabase connection = connectionForWrite(path, "favourite folder");
        if (!connection.isValid())
            continue;
        {
            QSqlQueryDebugOnError query(QLatin1String(UpdateStatement), connection);
            query.bindValue(QStringLiteral(":displayname"), folder.DisplayName);
            query.bindValue(QStringLiteral(":order"), folder.Scan);
            query.bindValue(QStringLiteral(":path"), storedForm(path, storedRoot(connection)));
            query.bindValue(QStringLiteral(":id"), folder.FolderID);
            if (!query.exec())
                query.debugLastError();
        }
        closeIfRemovable(connection);
    }
}

} // namespace dj::dbase
