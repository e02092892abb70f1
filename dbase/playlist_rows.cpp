#include "dbase/vplaylist_database.h"

#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QSqlError>

#include <algorithm>

namespace dj::dbase {

namespace {
const char *const DeleteRowStatement = "DELETE FROM playlists2 WHERE name=:name AND path=:path AND type=:type";

// The columns an INSERT and an UPDATE write: the record as it is now.
void bindRowValues(QSqlQueryDebugOnError &query, const PlaylistPtr &playlist)
{
    query.bindValue(QStringLiteral(":name"), playlist->name());
    query.bindValue(QStringLiteral(":path"), playlist->path());
    query.bindValue(QStringLiteral(":data"), playlist->data());
    query.bindValue(QStringLiteral(":order_in_list"), playlist->order());
    query.bindValue(QStringLiteral(":type"), playlist->type());
}
} // namespace

QList<PlaylistPtr> VPlaylistDatabase::loadPlaylists()
{
    QList<PlaylistPtr> playlists;
    QSqlQueryDebugOnError query(QStringLiteral("Select * from playlists2 WHERE type!=:type"), mainConnection());
    query.bindValue(QStringLiteral(":type"), PlaylistRecord::EntryType);
    if (!query.exec()) {
        query.debugLastError();
        return playlists;
    }
    while (query.next()) {
        const auto playlist = PlaylistPtr::create(query.value(QStringLiteral("type")).toInt(),
                                                  query.value(QStringLiteral("path")).toString(),
                                                  query.value(QStringLiteral("name")).toString(),
                                                  query.value(QStringLiteral("data")).toString());
        playlist->setOrder(query.value(QStringLiteral("order_in_list")).toInt());
        playlist->markStored(true);
        playlist->setTracks(readPlaylistEntries(playlist));
        playlists.append(playlist);
    }
    return playlists;
}

QStringList VPlaylistDatabase::readPlaylistEntries(const PlaylistPtr &playlist)
{
    QStringList tracks;
    QSqlQueryDebugOnError query(QStringLiteral("Select * from playlists2 where type =:type and name=:name and "
                                               "path=:path ORDER BY order_in_list ASC"),
                                mainConnection());
    query.bindValue(QStringLiteral(":type"), PlaylistRecord::EntryType);
    query.bindValue(QStringLiteral(":name"), playlist->name());
    query.bindValue(QStringLiteral(":path"), playlist->path());
    if (!query.exec()) {
        query.debugLastError();
        return tracks;
    }
    while (query.next())
        tracks.append(query.value(QStringLiteral("data")).toString());
    return tracks;
}

PlaylistPtr VPlaylistDatabase::getPlaylist(const QString &fullPath) const
{
    if (fullPath.endsWith(QLatin1Char('/')))
        return {};
    const int slash = fullPath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? fullPath : fullPath.left(slash);
    const QString name = slash < 0 ? fullPath : fullPath.mid(slash + 1);
    for (const PlaylistPtr &playlist : getFolderPlaylists(folder, false))
        if (playlist->name() == name)
            return playlist;
    return {};
}

QList<PlaylistPtr> VPlaylistDatabase::getFolderPlaylists(const QString &folderPath, bool sorted) const
{
    QList<PlaylistPtr> playlists;
    {
        QMutexLocker lock(&m_playlistsLock);
        playlists = m_playlists.values(folderPath);
    }
    if (sorted)
        std::stable_sort(playlists.begin(), playlists.end(), &PlaylistRecord::orderLess);
    return playlists;
}

void VPlaylistDatabase::addPlaylistToFolder(const QString &folderPath, const PlaylistPtr &playlist, bool makeTarget)
{
    bool orderChanged = false;
    {
        QMutexLocker lock(&m_playlistsLock);
        const int position = m_playlists.count(folderPath);
        if (playlist->order() != position) {
            playlist->setOrder(position);
            orderChanged = true;
        }
        m_playlists.insert(folderPath, playlist);
        if (makeTarget && playlist->type() == 0)
            m_targetPlaylist = playlist->fullPath();
    }
    if (orderChanged || !playlist->isStored())
        m_saveThread->enqueuePlaylist(playlist);
}

void VPlaylistDatabase::insertPlaylist(const PlaylistPtr &playlist)
{
    // A playlist deleted before it was ever stored has no row to write.
    if (playlist->isRemoved() || !canWriteMainDatabase("playlist"))
        return;
    QSqlQueryDebugOnError query(QStringLiteral("INSERT INTO playlists2 (name,path,data,order_in_list,type) VALUES "
                                               "(:name,:path,:data,:order_in_list,:type)"),
                                mainConnection());
    bindRowValues(query, playlist);
    if (!query.exec()) {
        // Left unstored, so that its next save inserts it again; its entries
        // wait for that insert, or they would be stored twice.
        qDebug() << "Unable to insert database entry for file";
        return;
    }
    playlist->markStored(true);
    for (const PlaylistPtr &entry : playlist->entryRows())
        insertPlaylist(entry);
}

void VPlaylistDatabase::updatePlaylist(const PlaylistPtr &playlist)
{
    if (playlist->isRemoved()) {
        deletePlaylistRow(playlist);
        return;
    }
    if (!canWriteMainDatabase("playlist"))
        return;
    const QString oldName = playlist->oldName();
    const QString oldPath = playlist->oldPath();
    QSqlQueryDebugOnError query(QStringLiteral("UPDATE playlists2 SET name=:name, path=:path, data=:data, "
                                               "order_in_list=:order_in_list, type=:type  WHERE name=:oldName AND "
                                               "path=:oldPath AND type=:type"),
                                mainConnection());
    bindRowValues(query, playlist);
    query.bindValue(QStringLiteral(":oldName"), oldName);
    query.bindValue(QStringLiteral(":oldPath"), oldPath);
    if (!query.exec())
        qDebug().noquote().nospace() << "Unable to update playlists files: " << query.lastError().text();
    deletePlaylistEntries(oldName, oldPath);
    playlist->markStored(true);
    for (const PlaylistPtr &entry : playlist->entryRows())
        insertPlaylist(entry);
}

void VPlaylistDatabase::deletePlaylistRow(const PlaylistPtr &playlist)
{
    if (!canWriteMainDatabase("playlist"))
        return;
    // The stored key: a playlist renamed or moved before its deletion was
    // saved still has its row under the old name and folder.
    const QString name = playlist->oldName();
    const QString path = playlist->oldPath();
    QSqlQueryDebugOnError query(QLatin1String(DeleteRowStatement), mainConnection());
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":path"), path);
    query.bindValue(QStringLiteral(":type"), playlist->type());
    if (!query.exec())
        qDebug().noquote().nospace() << "Unable to delete playlist: " << query.lastError().text();
    deletePlaylistEntries(name, path);
}

void VPlaylistDatabase::deletePlaylistEntries(const QString &name, const QString &path)
{
    if (!canWriteMainDatabase("playlist"))
        return;
    QSqlQueryDebugOnError query(QLatin1String(DeleteRowStatement), mainConnection());
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":path"), path);
    query.bindValue(QStringLiteral(":type"), PlaylistRecord::EntryType);
    if (!query.exec())
        qDebug().noquote().nospace() << "Unable to delete playlists files: " << query.lastError().text();
}

bool VPlaylistDatabase::canWriteMainDatabase(const char *what) const
{
    if (isMainDatabaseWritable())
        return true;
    qDebug() << "Library file not writable, skipped saving a" << what;
    return false;
}

} // namespace dj::dbase
