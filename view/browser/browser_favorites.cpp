/*
 * Handles the favourites menu of the browser tree and picks the context menu for the selected tree
 * item. The menu has to be built before it is shown, because showing it changes the visibility and
 * text of its stored actions. The add, delete and rename slots pass an invalid index to the tree
 * view, which stands for its current item, while refresh reads the selection itself and reloads
 * the track list.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/browser_style.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <QCursor>
#include <QMenu>

namespace dj::view {

// The panel owns the menu and the menu owns its actions. The action pointers are kept because
// ShowFavPlaylistMenu adapts them before each showing.
void browser_view::buildFavoriteFolderMenu()
{
    favoriteFolderMenu = new QMenu(this);
    favoriteFolderMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    refreshFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Refresh Favorite Folder"));
    renameFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Rename Favorite Folder"));
    deleteFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Delete Favorite Folder"));
    connect(refreshFavoriteFolderAction, &QAction::triggered, this, &browser_view::RefreshFavFolder);
    connect(renameFavoriteFolderAction, &QAction::triggered, this, &browser_view::RenameFavFolder);
    connect(deleteFavoriteFolderAction, &QAction::triggered, this, &browser_view::DeleteFavFolder);
}

void browser_view::AddFavoriteFolder()
{
    treeView->addIndexToFavorites(QModelIndex());
    emit sendNotificationWithLabel(QStringLiteral("favorite"), QStringLiteral("add"));
    TrackingManager::instance()->logEvent(16, 0, 0, QStringLiteral("add"), QString());
}

// The tree is changed first; the notification and the usage event follow without looking at a
// result.
void browser_view::DeleteFavFolder()
{
    treeView->removeTreeItem(QModelIndex());
    emit sendNotificationWithLabel(QStringLiteral("favorite"), QStringLiteral("delete"));
    TrackingManager::instance()->logEvent(16, 0, 0, QStringLiteral("delete"), QString());
}

void browser_view::RenameFavFolder()
{
    // The second argument is false for the menu's own command; changeTreeItem passes true when a
    // broadcast asks for the rename.
    treeView->renameFavoriteFolder(QModelIndex(), false);
}

void browser_view::RefreshFavFolder()
{
    // value(0) on an empty selection gives an invalid index instead of failing, and the test below
    // ends the slot.
    const QModelIndex selected = treeView->selectionModel()->selectedIndexes().value(0);
    if (!selected.isValid())
        return;
    // The list is filled from the folder's path first, then the column visibility and the sort
    // order in force are applied to the new content.
    trackList->filterDir(selected.data(dbase::BrowserModel::PathRole).toString());
    trackList->applyColumnVisibility();
    trackList->sortByIndicators(trackList->tableModel()->sortIndicators(), false);
}

// When forced, the menu offers nothing but removal and the selection is not looked at. Otherwise
// the kind of the selected item chooses the playlist, favourites or party menu, and other kinds
// open none.
void browser_view::ShowFavPlaylistMenu(bool forceShowFavorite)
{
    refreshFavoriteFolderAction->setVisible(!forceShowFavorite);
    renameFavoriteFolderAction->setVisible(!forceShowFavorite);
    if (forceShowFavorite) {
        deleteFavoriteFolderAction->setText(tr("Remove from favorites"));
        favoriteFolderMenu->exec(QCursor::pos());
        return;
    }
    // The same action serves both cases, so its text is set on each path; otherwise the wording of
    // the last showing would remain.
    deleteFavoriteFolderAction->setText(tr("Delete Favorite Folder"));
    const QModelIndex selected = treeView->selectionModel()->selectedIndexes().value(0);
    const int kind = selected.data(dbase::BrowserModel::KindRole).toInt();
    if (kind == dbase::category::Playlist || kind == dbase::category::SmartPlaylist) {
        // The cast relies on the tree's model keeping a BrowserTreeItem pointer in its indexes.
        // The item's data is the key for the library lookup, and a playlist the library does not
        // find opens no menu.
        const auto *item = static_cast<dbase::BrowserTreeItem *>(selected.internalPointer());
        const dbase::PlaylistPtr playlist = dbase::VPlaylistDatabase::instance()->getPlaylist(item->data.toString());
        if (!playlist)
            return;
        // The wording follows the type of the library's record, not the kind of the tree item: a
        // smart playlist is edited, another one renamed.
        const bool smart = playlist->type() == dbase::PlaylistRecord::SmartType;
        renamePlaylistAction->setText(smart ? tr("&Edit") : tr("&Rename"));
        renamePlaylistAction->setToolTip(smart ? tr("Edit") : tr("Rename"));
        playlistMenu->exec(QCursor::pos());
    } else if (kind == dbase::category::FavoriteFolder) {
        favoriteFolderMenu->exec(QCursor::pos());
    } else if (kind == dbase::category::MyParty) {
        partyMenu->exec(QCursor::pos());
    }
}

} // namespace dj::view
