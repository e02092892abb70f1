/*
 * Moves, reorders and deletes playlists in the in-memory tree and queues the changed records for
 * saving. The tree is a map from folder path to records, so when a folder's full path changes, its
 * contents must be filed again under the new one. m_playlistMovesLock is held through a whole
 * change of the tree, and m_playlistsLock inside it for short accesses to the map. The rest
 * remembers the target and current playlist, stores the current tracks into a playlist and exports
 * tracks to a file.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/playlist_file.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/supported_suffixes.h"

#include <QDebug>

#include <algorithm>

namespace dj::dbase {

namespace {
// Folders and linked disk folders hold what is filed under their full path.
bool isContainer(const PlaylistPtr &playlist)
{
    return playlist->type() == 1 || playlist->type() == 4;
}
} // namespace

PlaylistPtr VPlaylistDatabase::getTargetPlaylist() const
{
    QString target;
    {
        // The path is copied out first because getPlaylist takes the same lock.
        QMutexLocker lock(&m_playlistsLock);
        target = m_targetPlaylist;
    }
    return getPlaylist(target);
}

void VPlaylistDatabase::setTargetPlaylist(const QString &path)
{
    QMutexLocker lock(&m_playlistsLock);
    m_targetPlaylist = path;
}

QStringList VPlaylistDatabase::playlistPathsOfType(int type) const
{
    QStringList paths;
    QMutexLocker lock(&m_playlistsLock);
    for (const PlaylistPtr &playlist : m_playlists)
        if (playlist->type() == type)
            paths.append(playlist->fullPath());
    return paths;
}

// The list must already be in its new sequence. Orders 0, 1, 3 with from at 2 set the last to 2
// and report just that one. changed is added to, so it can gather records of two folders.
void VPlaylistDatabase::renumberPlaylists(const QList<PlaylistPtr> &list, int from, QList<PlaylistPtr> &changed)
{
    for (int i = std::max(from, 0); i < list.size(); ++i) {
        if (list.at(i)->order() != i) {
            list.at(i)->setOrder(i);
            changed.append(list.at(i));
        }
    }
}

// copy sees no half-finished move. It must not call movePlaylist, deletePlaylist or
// addPlaylistToFolder, which take the same non-recursive lock.
void VPlaylistDatabase::betweenPlaylistMoves(const std::function<void()> &copy)
{
    const std::lock_guard<std::mutex> moves(m_playlistMovesLock);
    copy();
}

// An index outside the list means the end; an empty or unchanged folder path means a reorder
// within the folder.
void VPlaylistDatabase::movePlaylist(const PlaylistPtr &playlist, int newIndex, const QString &newFolderPath)
{
    const std::lock_guard<std::mutex> moves(m_playlistMovesLock);
    const QString folder = playlist->path();
    QList<PlaylistPtr> siblings = getFolderPlaylists(folder, true);
    const int index = siblings.indexOf(playlist);
    if (index < 0)
        return;
    QList<PlaylistPtr> changed;
    if (!newFolderPath.isEmpty() && newFolderPath != folder) {
        const QString fullPath = playlist->fullPath();
        // The added slash keeps "/Sets2" a legal target for "/Sets", while "/Sets/Old" is refused:
        // the folder would end up inside itself, out of reach.
        if (isContainer(playlist)
            && (newFolderPath == fullPath || newFolderPath.startsWith(fullPath + QLatin1Char('/')))) {
            qDebug() << "A playlist folder cannot move into itself:" << fullPath << newFolderPath;
            return;
        }
        siblings.removeAt(index);
        renumberPlaylists(siblings, index, changed);
        QList<PlaylistPtr> targets = getFolderPlaylists(newFolderPath, true);
        if (newIndex < 0 || newIndex >= targets.size())
            newIndex = targets.size();
        // The record is given its order and added to changed here, since its path changes even if
        // its order does not; renumberPlaylists then finds the order right and does not list it
        // twice.
        playlist->setOrder(newIndex);
        targets.insert(newIndex, playlist);
        playlist->setPath(newFolderPath);
        changed.append(playlist);
        // Comes after setPath, which gives fullPath() its new value; the contents are still filed
        // under the path saved above.
        if (isContainer(playlist))
            refilePlaylists(fullPath, playlist->fullPath());
        {
            QMutexLocker lock(&m_playlistsLock);
            m_playlists.remove(folder, playlist);
            m_playlists.insert(newFolderPath, playlist);
        }
        renumberPlaylists(targets, newIndex, changed);
    } else {
        if (newIndex >= 0 && newIndex < siblings.size()) {
            // Dropped before the record that was at newIndex.
            if (index < newIndex) {
                // Inserting first keeps newIndex valid: moving A to 2 in A B C D gives A B A C D,
                // then B A C D. Removing first would put A after C.
                siblings.insert(newIndex, playlist);
                siblings.removeAt(index);
            } else {
                siblings.removeAt(index);
                siblings.insert(newIndex, playlist);
            }
        } else {
            siblings.removeAt(index);
            siblings.append(playlist);
            newIndex = siblings.size();
        }
        // Records before the smaller of the two positions have not shifted.
        renumberPlaylists(siblings, std::min(index, newIndex), changed);
    }
    m_saveThread->enqueuePlaylists(changed);
}

void VPlaylistDatabase::movePlaylistsToFolder(const QString &oldFolderPath, const QString &newFolderPath)
{
    const std::lock_guard<std::mutex> moves(m_playlistMovesLock);
    refilePlaylists(oldFolderPath, newFolderPath);
}

// The caller holds m_playlistMovesLock. Works down through nested folders: from "/A" to "/B",
// "/A/Sub" becomes "/B/Sub" and its contents follow. Orders stay as they are.
void VPlaylistDatabase::refilePlaylists(const QString &oldFolderPath, const QString &newFolderPath)
{
    const QList<PlaylistPtr> records = getFolderPlaylists(oldFolderPath, false);
    // Filed again from the last, so that they keep their order among equal keys.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const PlaylistPtr &playlist = *it;
        const QString fullPath = playlist->fullPath();
        playlist->setPath(newFolderPath);
        if (isContainer(playlist))
            refilePlaylists(fullPath, playlist->fullPath());
        QMutexLocker lock(&m_playlistsLock);
        m_playlists.remove(oldFolderPath, playlist);
        m_playlists.insert(newFolderPath, playlist);
    }
    m_saveThread->enqueuePlaylists(records);
}

void VPlaylistDatabase::deletePlaylist(const QString &fullPath)
{
    const std::lock_guard<std::mutex> moves(m_playlistMovesLock);
    if (const PlaylistPtr playlist = getPlaylist(fullPath))
        deletePlaylistRecord(playlist);
}

// The caller holds m_playlistMovesLock. The loop over the children runs on a copy, so the
// recursion can take them out of the map.
void VPlaylistDatabase::deletePlaylistRecord(const PlaylistPtr &playlist)
{
    const QString folder = playlist->path();
    const QString fullPath = playlist->fullPath();
    QList<PlaylistPtr> siblings = getFolderPlaylists(folder, true);
    const int index = siblings.indexOf(playlist);
    if (index >= 0) {
        siblings.removeAt(index);
        QList<PlaylistPtr> changed;
        renumberPlaylists(siblings, index, changed);
        m_saveThread->enqueuePlaylists(changed);
    }
    {
        QMutexLocker lock(&m_playlistsLock);
        m_playlists.remove(folder, playlist);
        if (m_targetPlaylist == fullPath)
            m_targetPlaylist.clear();
    }
    if (isContainer(playlist))
        for (const PlaylistPtr &child : getFolderPlaylists(fullPath, true))
            deletePlaylistRecord(child);
    // Set before queueing, so that the save sees a removal; writePlaylistState then deletes the
    // row, or writes nothing if there was none.
    playlist->setRemoved(true);
    m_saveThread->enqueuePlaylist(playlist);
}

void VPlaylistDatabase::storeCurrentTracksInPlaylist(const QString &fullPath)
{
    const PlaylistPtr playlist = getPlaylist(fullPath);
    if (!playlist)
        return;
    QStringList paths;
    const TrackList tracks = getCurrentTracks(0);
    for (int i = 0; i < tracks.size(); ++i) {
        tracks.at(i)->setValue(TrackField::number, QString::number(i + 1));
        paths.append(tracks.at(i)->absolutePath());
    }
    playlist->setTracks(paths);
    m_saveThread->enqueuePlaylist(playlist);
}

void VPlaylistDatabase::setCurrentPlaylist(const QString &text, bool isPlaylist)
{
    QMutexLocker lock(&m_playlistsLock);
    m_currentPlaylist = text;
    m_currentIsPlaylist = isPlaylist;
}

bool VPlaylistDatabase::currentIsPlaylist() const
{
    QMutexLocker lock(&m_playlistsLock);
    return m_currentIsPlaylist;
}

void VPlaylistDatabase::updateCurrentPlaylist()
{
    QString current;
    {
        // Released before the store, which takes it again in getPlaylist.
        QMutexLocker lock(&m_playlistsLock);
        if (m_currentIsPlaylist)
            current = m_currentPlaylist;
    }
    if (!current.isEmpty())
        storeCurrentTracksInPlaylist(current);
}

// Gives the path of the written file, or an empty string for an unknown type or a failed write.
QString VPlaylistDatabase::exportPlaylistFile(int type, const QString &name, int view) const
{
    const std::unique_ptr<PlaylistFile> playlist = createPlaylistFile(type, getCurrentTracks(view));
    if (!playlist)
        return {};
    const QString file = playlistExportPath(name, type);
    playlist->setName(file);
    if (!playlist->savePlaylist(QFileInfo(file))) {
        qWarning() << "cannot write playlist file" << file;
        return {};
    }
    return file;
}

} // namespace dj::dbase
