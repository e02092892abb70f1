/*
 * Loads playlists from table playlists2 and writes them back. A playlist takes one row of its own
 * and one entry row for each track, which repeats the playlist's name and folder and holds the
 * track in the data column. Writes work from a snapshot, not the live record, and insert, update
 * or delete the row together with its entries. In memory the playlists are filed by folder path,
 * where getPlaylist and getFolderPlaylists look them up; addPlaylistToFolder appends to a folder
 * and queues what has to be saved.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QSqlError>

#include <algorithm>
#include <memory>

namespace dj::dbase {

namespace {
const char *const InsertRowStatement =
    "INSERT INTO playlists2 (name,path,data,order_in_list,type) VALUES (:name,:path,:data,:order_in_list,:type)";
// The row is looked up by its old key because the same statement may change name and path. The
// type in the WHERE keeps entry rows, which share that name and path, untouched.
const char *const UpdateRowStatement = "UPDATE playlists2 SET name=:name, path=:path, data=:data, "
                                       "order_in_list=:order_in_list, type=:type  WHERE name=:oldName AND "
                                       "path=:oldPath AND type=:type";
const char *const DeleteRowStatement = "DELETE FROM playlists2 WHERE name=:name AND path=:path AND type=:type";

// The columns an INSERT and an UPDATE write.
void bindRowValues(QSqlQueryDebugOnError &query, const QString &name, const QString &path, const QString &data, int order,
                   int type)
{
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":path"), path);
    query.bindValue(QStringLiteral(":data"), data);
    query.bindValue(QStringLiteral(":order_in_list"), order);
    query.bindValue(QStringLiteral(":type"), type);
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
        // Marks the row as existing, so that a later save updates it by this name and folder
        // instead of inserting a second one.
        playlist->markStored(true);
        playlist->setTracks(readPlaylistEntries(playlist));
        playlists.append(playlist);
    }
    return playlists;
}

// Finds the entries by the current name and folder, which right after loading are also the stored
// key. A failed query gives an empty list, just as a playlist without entries does.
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
    // "/Sets/Friday" splits into folder "/Sets" and name "Friday", and "/Friday" into an empty
    // folder and "Friday". A text without a slash serves as both folder and name.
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
        // The list is copied under the lock and sorted after its release, so callers may change
        // the map while they go through their copy.
        QMutexLocker lock(&m_playlistsLock);
        playlists = m_playlists.values(folderPath);
    }
    if (sorted)
        std::stable_sort(playlists.begin(), playlists.end(), &PlaylistRecord::orderLess);
    return playlists;
}

// folderPath has to match the record's own path, which is not set here: movePlaylist looks for a
// record among the playlists filed under its path().
void VPlaylistDatabase::addPlaylistToFolder(const QString &folderPath, const PlaylistPtr &playlist, bool makeTarget)
{
    // A name that is no single path component could never be found again
    // by its full path.
    const QString name = playlist->name();
    if (!playlist->isStored()
        && (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
            || name.contains(QLatin1Char('/')))) {
        qDebug() << "Playlist name refused:" << name;
        return;
    }
    const std::lock_guard<std::mutex> moves(m_playlistMovesLock);
    bool orderChanged = false;
    {
        QMutexLocker lock(&m_playlistsLock);
        // Counted before the insert, so the new playlist comes last: with three in the folder, at
        // orders 0 to 2, it gets 3.
        const int position = m_playlists.count(folderPath);
        if (playlist->order() != position) {
            playlist->setOrder(position);
            orderChanged = true;
        }
        m_playlists.insert(folderPath, playlist);
        if (makeTarget && playlist->type() == 0)
            m_targetPlaylist = playlist->fullPath();
    }
    // A loaded playlist whose order already fits is not queued, so filing an unchanged one causes
    // no write.
    if (orderChanged || !playlist->isStored())
        m_saveThread->enqueuePlaylist(playlist);
}

void VPlaylistDatabase::insertPlaylist(const PlaylistPtr &playlist)
{
    withWriteBatch([&] { writePlaylist(playlist, playlist->snapshot(), false); });
}

void VPlaylistDatabase::updatePlaylist(const PlaylistPtr &playlist)
{
    withWriteBatch([&] { writePlaylist(playlist, playlist->snapshot(), true); });
}

void VPlaylistDatabase::writePlaylistState(const PlaylistPtr &playlist, const PlaylistRecord::Snapshot &state)
{
    withWriteBatch([&] { writePlaylist(playlist, state, state.stored); });
}

void VPlaylistDatabase::writePlaylist(const PlaylistPtr &playlist, const PlaylistRecord::Snapshot &saved, bool update)
{
    // Shared so that the callback below owns the state it reports. The write function refers to
    // locals of this call and must not outlive it.
    auto state = std::make_shared<const PlaylistRecord::Snapshot>(saved);
    // A playlist deleted before it was ever stored has no row to write.
    if ((!update && state->removed) || !canWriteMainDatabase("playlist"))
        return;
    QSqlDatabase connection = mainConnection();
    const auto write = [&] {
        if (!update)
            return insertPlaylistRows(connection, *state);
        return state->removed ? deletePlaylistRow(connection, *state) : updatePlaylistRows(connection, *state);
    };
    // The callback moves the key to the saved name and folder. A deleted playlist has no row left
    // for a key to find, so its record is left alone.
    runWriteUnit(connection, write, {}, playlist, [playlist, state] {
        if (!state->removed)
            playlist->markStored(*state);
    });
}

bool VPlaylistDatabase::insertPlaylistRows(QSqlDatabase connection, const PlaylistRecord::Snapshot &state)
{
    QSqlQueryDebugOnError &insert = batchStatement(connection, InsertRowStatement);
    bindRowValues(insert, state.name, state.path, state.data, state.order, state.type);
    if (!insert.exec()) {
        qDebug() << "Unable to insert database entry for file";
        insert.debugLastError();
        return false;
    }
    return insertPlaylistEntries(connection, state);
}

bool VPlaylistDatabase::insertPlaylistEntries(QSqlDatabase connection, const PlaylistRecord::Snapshot &state)
{
    QSqlQueryDebugOnError &insert = batchStatement(connection, InsertRowStatement);
    // Entries count from 1 while playlists in a folder count from 0: two tracks become rows with
    // order 1 and 2. The statement is reused, so all its values are bound again in each round. An
    // empty list succeeds without a row.
    for (int i = 0; i < state.tracks.size(); ++i) {
        bindRowValues(insert, state.name, state.path, state.tracks.at(i), i + 1, PlaylistRecord::EntryType);
        if (!insert.exec()) {
            qDebug() << "Unable to insert database entry for file";
            insert.debugLastError();
            return false;
        }
    }
    return true;
}

bool VPlaylistDatabase::updatePlaylistRows(QSqlDatabase connection, const PlaylistRecord::Snapshot &state)
{
    QSqlQueryDebugOnError &update = batchStatement(connection, UpdateRowStatement);
    bindRowValues(update, state.name, state.path, state.data, state.order, state.type);
    update.bindValue(QStringLiteral(":oldName"), state.oldName);
    update.bindValue(QStringLiteral(":oldPath"), state.oldPath);
    if (!update.exec()) {
        qDebug().noquote().nospace() << "Unable to update playlists files: " << update.lastError().text();
        return false;
    }
    // Entries are not compared but deleted and written again. After a rename from "A" to "B" they
    // still stand under "A", so the delete uses the old key and the insert the new one. A failed
    // delete stops the insert, which could otherwise list tracks twice.
    return deletePlaylistEntries(connection, state.oldName, state.oldPath)
           && insertPlaylistEntries(connection, state);
}

bool VPlaylistDatabase::deletePlaylistRow(QSqlDatabase connection, const PlaylistRecord::Snapshot &state)
{
    // The stored key: a playlist renamed or moved before its deletion was
    // saved still has its row under the old name and folder.
    QSqlQueryDebugOnError &remove = batchStatement(connection, DeleteRowStatement);
    remove.bindValue(QStringLiteral(":name"), state.oldName);
    remove.bindValue(QStringLiteral(":path"), state.oldPath);
    remove.bindValue(QStringLiteral(":type"), state.type);
    if (!remove.exec()) {
        qDebug().noquote().nospace() << "Unable to delete playlist: " << remove.lastError().text();
        return false;
    }
    return deletePlaylistEntries(connection, state.oldName, state.oldPath);
}

bool VPlaylistDatabase::deletePlaylistEntries(QSqlDatabase connection, const QString &name, const QString &path)
{
    QSqlQueryDebugOnError &remove = batchStatement(connection, DeleteRowStatement);
    remove.bindValue(QStringLiteral(":name"), name);
    remove.bindValue(QStringLiteral(":path"), path);
    remove.bindValue(QStringLiteral(":type"), PlaylistRecord::EntryType);
    if (remove.exec())
        return true;
    qDebug().noquote().nospace() << "Unable to delete playlists files: " << remove.lastError().text();
    return false;
}

// When this gives false, writePlaylist returns before its callback is handed over, so the record
// keeps its old key and stored flag.
bool VPlaylistDatabase::canWriteMainDatabase(const char *what) const
{
    if (isMainDatabaseWritable())
        return true;
    qDebug() << "Library file not writable, skipped saving a" << what;
    return false;
}

} // namespace dj::dbase
