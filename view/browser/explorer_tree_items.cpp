/*
 * Changes the tree's favorites and playlists on request: adds, removes, renames, deletes and
 * exports. Deleting or renaming a playlist takes the path from the row's item, lets the library do
 * the work, then drops that path from the favorites and refills the folder that held it. A branch
 * is refilled by marking its item unpopulated, and the model's layout refresh follows.
 */
#include "view/browser/explorer_tree_view.h"

#include "dbase/vplaylist_database.h"
#include "view/browser/browser_dialogs.h"

namespace dj::view {

namespace {

namespace category = dbase::category;

bool isLocalPlaylist(int kind)
{
    return kind == category::Playlist || kind == category::SmartPlaylist;
}

// "lists/house/a" gives "lists/house". A path without a slash comes back whole, because left()
// returns the entire string for a negative length.
QString folderOf(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

void ExplorerTreeView::addIndexToFavorites(QModelIndex index)
{
    const QModelIndex target = index.isValid() ? index : currentIndex();
    if (target.isValid())
        model->addToFavorites(target);
    emit updateSettings();
}

void ExplorerTreeView::removeTreeItem(QModelIndex index)
{
    model->removeItem(index.isValid() ? index : currentIndex());
    emit updateSettings();
}

// Only marks the Favorites branch as unpopulated. The layout refresh comes from
// refreshPlaylistFolder, which deletion and renaming call afterwards.
void ExplorerTreeView::removeFromFavorites(const QString &path)
{
    dbase::VPlaylistDatabase::instance()->removeScanFolder(path);
    if (dbase::BrowserTreeItem *favorites = model->rootItemOfKind(category::Favorites))
        favorites->populated = false;
}

void ExplorerTreeView::refreshPlaylistFolder(const QString &folderPath)
{
    // The folder is looked for only at the current row and its parent. If neither is the playlist
    // folder with this path, ignoring case, the Playlists root is refilled instead.
    dbase::BrowserTreeItem *candidate = itemAt(currentIndex());
    if (candidate && candidate->kind != category::PlaylistFolder)
        candidate = candidate->parentItem();
    if (!candidate || candidate->kind != category::PlaylistFolder
        || candidate->data.toString().compare(folderPath, Qt::CaseInsensitive) != 0)
        candidate = model->rootItemOfKind(category::Playlists);
    if (!candidate)
        return;
    candidate->populated = false;
    model->refreshLayout();
}

void ExplorerTreeView::deleteSelectedPlaylist(QModelIndex index)
{
    if (!askConfirmation(this, tr("Are you sure you want to delete the selected playlist?"), tr("QUAVEX"),
                         tr("Delete"), tr("Cancel")))
        return;
    const QModelIndexList selected = selectedIndexes();
    // value(0) gives an invalid index for an empty selection, so itemAt returns null and nothing
    // is deleted.
    const QModelIndex target = index.isValid() ? index : selected.value(0);
    dbase::BrowserTreeItem *item = itemAt(target);
    if (!item || !isLocalPlaylist(item->kind))
        return;
    const QString path = item->data.toString();
    dbase::VPlaylistDatabase::instance()->deletePlaylist(path);
    removeFromFavorites(path);
    refreshPlaylistFolder(folderOf(path));
    emit updateSettings();
}

void ExplorerTreeView::renameSelectedPlaylist()
{
    dbase::BrowserTreeItem *item = itemAt(selectedIndexes().value(0));
    if (!item || !isLocalPlaylist(item->kind))
        return;
    const QString path = item->data.toString();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr playlist = library->getPlaylist(path);
    if (!playlist)
        return;
    // Type 2 goes to the smart playlist editor through a signal, so no rename dialog opens and
    // nothing is changed here.
    if (playlist->type() == 2) {
        emit EditInternalSmartPlaylist(path);
        return;
    }
    RenameDlg dialog(playlist, tr("Rename Playlist"));
    dialog.exec();
    if (dialog.newName.isEmpty())
        return;
    removeFromFavorites(path);
    playlist->setName(dialog.newName);
    library->savePlaylistAsync(playlist);
    refreshPlaylistFolder(folderOf(path));
    emit updateSettings();
}

// Works in two ways: with restoreStored the name held by the library is put back on the given
// index, otherwise a dialog asks for a new name for the current row and index is ignored.
void ExplorerTreeView::renameFavoriteFolder(QModelIndex index, bool restoreStored)
{
    if (restoreStored) {
        const dbase::ScanFolder stored =
            dbase::VPlaylistDatabase::instance()->getScanFolder(index.data(dbase::BrowserModel::PathRole).toString());
        // An empty FolderPath means the library gave no folder for this path, so the row keeps its
        // name.
        if (index.isValid() && !stored.FolderPath.isEmpty())
            model->renameItem(stored.DisplayName, index, true);
    } else if (currentIndex().isValid()) {
        RenameDlg dialog(dbase::TrackPtr(), this, tr("Rename Favorite Folder"), QString());
        dialog.exec();
        if (!dialog.newName.isEmpty())
            model->renameItem(dialog.newName, currentIndex(), false);
    }
    emit updateSettings();
}

void ExplorerTreeView::clearFavoriteFolders()
{
    model->removeFolderChildren(categoryTable.value(category::Favorites));
}

void ExplorerTreeView::exportSelectedPlaylist()
{
    dbase::BrowserTreeItem *item = itemAt(selectedIndexes().value(0));
    if (!item || !isLocalPlaylist(item->kind))
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr playlist = library->getPlaylist(item->data.toString());
    if (!playlist)
        return;
    const QString file = library->exportPlaylistFile(0, playlist->name(), 0);
    if (!file.isEmpty())
        showInformationBox(this, file, tr("Done"), tr("OK"));
}

void ExplorerTreeView::clearSelectionAndTracks()
{
    // This also drops the current index, which reaches SelectBrowserRow as an invalid one; it
    // resets its streaming flags and returns without queueing an update.
    selectionModel()->clear();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    library->clearCurrentTracks(0);
    library->setCurrentListKey(QString());
}

} // namespace dj::view
