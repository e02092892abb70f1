/*
 * Turns right presses, clicks on a row's action image and the Delete key into actions that depend
 * on the row's kind. The handlers read the kind from the model, then open a local menu, emit a
 * signal or change the tree directly. The slots behind the local menus take no arguments and work
 * on the current row, so the row meant must be current before they run.
 */
#include "view/browser/explorer_tree_view.h"

#include "common/file_operations.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/browser_style.h"

#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace dj::view {

namespace {

namespace category = dbase::category;

int kindOfIndex(const QModelIndex &index)
{
    return index.data(dbase::BrowserModel::KindRole).toInt();
}

// A menu of the tree, built for one showing.
class TreeMenu : public QMenu
{
public:
    TreeMenu() { setStyleSheet(QLatin1String(browserMenuSheet)); }
};

} // namespace

void ExplorerTreeView::treeContextMenu(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    // A right press leaves the current item as it is: the menu is the current item's only.
    if (!index.isValid() || index != currentIndex())
        return;
    const int kind = kindOfIndex(index);
    // Passed on with ShowPlaylistMenu: true for a playlist listed directly below Favorites, false
    // for one in its own place.
    const bool underFavorites = kindOfIndex(index.parent()) == category::Favorites;
    switch (kind) {
    case category::Computer:
    case category::Desktop:
    case category::Folder:
    case category::RemovableDrive:
        showFolderMenu(kind);
        break;
    case category::Playlist:
    case category::SmartPlaylist:
        emit ShowPlaylistMenu(underFavorites);
        break;
    case category::FavoriteFolder:
        emit ShowPlaylistMenu(false);
        break;
    case category::PlaylistFolder:
        emit CreatePlaylist(itemAt(index)->data.toString());
        break;
    case category::ImportedFolderPlaylist:
        // Below Favorites the shared playlist menu is used; elsewhere the row gets a menu of its
        // own, but only if the library finds a playlist at its path.
        if (underFavorites)
            emit ShowPlaylistMenu(true);
        else if (dbase::VPlaylistDatabase::instance()->getPlaylist(itemAt(index)->data.toString()))
            showImportedFolderMenu();
        break;
    default:
        break;
    }
}

void ExplorerTreeView::showFolderMenu(int kind)
{
    TreeMenu menu;
    if (kind == category::Folder) {
        connect(menu.addAction(tr("Add to Favorites")), &QAction::triggered, this, &ExplorerTreeView::addToFavorites);
        menu.addSeparator();
        connect(menu.addAction(tr("Add to Playlists")), &QAction::triggered, this,
                &ExplorerTreeView::receiveAddFolderToPlaylists);
        QAction *addAndAnalyze = menu.addAction(tr("Add to Playlists and Analyze"));
        // Two slots on one action run in the order they were connected, so the folder is added to
        // the playlists before its analysis is started.
        connect(addAndAnalyze, &QAction::triggered, this, &ExplorerTreeView::receiveAddFolderToPlaylists);
        connect(addAndAnalyze, &QAction::triggered, this, &ExplorerTreeView::AnalyzeFolder);
    }
    connect(menu.addAction(tr("Import to Song Library")), &QAction::triggered, this, &ExplorerTreeView::importFiles);
    connect(menu.addAction(tr("Import to Library and Analyze")), &QAction::triggered, this,
            &ExplorerTreeView::AnalyzeFolder);
    // exec() blocks until the menu closes, so the menu can live on the stack and still exists
    // while the chosen slot runs.
    menu.exec(QCursor::pos());
}

void ExplorerTreeView::showImportedFolderMenu()
{
    TreeMenu menu;
    connect(menu.addAction(tr("Add to favorite")), &QAction::triggered, this, &ExplorerTreeView::addToFavorites);
    menu.addSeparator();
    // qOverload<> picks the slot without arguments; the signal of the same name takes the path.
    connect(menu.addAction(tr("Rename Imported Folder")), &QAction::triggered, this,
            qOverload<>(&ExplorerTreeView::renameImportedFolder));
    connect(menu.addAction(tr("Delete Imported Folder")), &QAction::triggered, this,
            qOverload<>(&ExplorerTreeView::deleteImportedFolder));
    menu.exec(QCursor::pos());
}

void ExplorerTreeView::itemActionClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    // ShowPlaylistMenu carries no index, so the row is made current before that signal goes out.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
    SelectBrowserRow(index);
    switch (kindOfIndex(index)) {
    case category::Playlist:
    case category::MyParty:
    case category::SmartPlaylist:
        emit ShowPlaylistMenu(false);
        break;
    case category::Playlists:
    case category::PlaylistFolder:
        emit CreatePlaylist(itemAt(index)->data.toString());
        break;
    case category::FavoriteFolder:
        removeTreeItem(index);
        break;
    case category::AllSongs:
        emit ManageLibraries();
        break;
    case category::RemovableDrive: {
        // A drive without a path is skipped, and a failed ejection is only logged. The row itself
        // is not touched here: drivesChanged refreshes the tree when the volume is reported as
        // removed.
        const QString root = index.data(dbase::BrowserModel::PathRole).toString();
        if (!root.isEmpty() && !common::ejectDrive(root))
            qWarning().noquote() << "The drive at" << root << "could not be ejected";
        break;
    }
    default:
        break;
    }
}

void ExplorerTreeView::keyPressEvent(QKeyEvent *event)
{
    // Other keys keep the tree's usual handling. Delete is consumed here, even for kinds on which
    // it has no effect, and does not reach QTreeView.
    if (!event->matches(QKeySequence::Delete)) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const int kind = currentKind();
    if (kind == category::Playlist || kind == category::SmartPlaylist) {
        deleteSelectedPlaylist(currentIndex());
    } else if (kind == category::FavoriteFolder) {
        model->removeItem(currentIndex());
        emit updateSettings();
    }
}

void ExplorerTreeView::AnalyzeFolder()
{
    // The second argument is the only difference from importFiles: false here, true there.
    dbase::VPlaylistDatabase::instance()->scanFolder(currentIndex().data(dbase::BrowserModel::PathRole).toString(),
                                                     false);
}

void ExplorerTreeView::importFiles()
{
    dbase::VPlaylistDatabase::instance()->scanFolder(currentIndex().data(dbase::BrowserModel::PathRole).toString(),
                                                     true);
}

void ExplorerTreeView::receiveAddFolderToPlaylists()
{
    emit addFolderToPlaylists(QStringLiteral("#"), currentIndex().data(dbase::BrowserModel::PathRole).toString());
}

void ExplorerTreeView::addToFavorites()
{
    // The invalid index makes addIndexToFavorites fall back to the current row.
    addIndexToFavorites(QModelIndex());
}

// Passes the current row's path on through the signal of the same name; without a current row
// nothing is emitted.
void ExplorerTreeView::renameImportedFolder()
{
    if (dbase::BrowserTreeItem *item = itemAt(currentIndex()))
        emit renameImportedFolder(item->data.toString());
}

void ExplorerTreeView::deleteImportedFolder()
{
    if (dbase::BrowserTreeItem *item = itemAt(currentIndex()))
        emit deleteImportedFolder(item->data.toString());
}

} // namespace dj::view
