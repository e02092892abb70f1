/*
 * Builds the browser panel's playlist and folder menus and carries out what they, the tree and
 * drops onto it ask for. The folder menu stores the clicked folder's path in its actions' data,
 * and the handlers read it back from there. Most changes to the library take the same course: a
 * modal dialog asks, a playlist record is made or changed, VPlaylistDatabase takes it, and the
 * tree refreshes the folder concerned. Import and drops meet in DropOnPlaylistsFolder. Other
 * requests go to the table's model, to the tree, or out through send() as UI actions.
 */
#include "view/browser/browser_view.h"

#include "browser/search_table_model.h"
#include "common/app_folders.h"
#include "common/text_utils.h"
#include "dbase/m3u_playlist.h"
#include "dbase/playlist_file.h"
#include "dbase/supported_suffixes.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/browser_style.h"
#include "view/browser/category_list.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/smart_playlist_dialog.h"
#include "view/browser/track_list_view.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <optional>

namespace dj::view {

namespace {

// The folder path that stands for the top of the playlist tree. The header's button and drops on
// the category row carry no folder of their own, so they use this one.
const QString RootFolder = QStringLiteral("#");

// The tree's black question box.
const char BlackDialogSheet[] =
    "QDialog{background:#000000;}QLabel{font-weight:bold;color:white;background:#000000;}"
    "QPushButton{height:23px;width:75px;background-color:#191919;border:1px solid #60b1d6;border-radius:1px;"
    "padding:6px;color:#b3b3b3;font:bold 12px \"roboto\";}"
    "QPushButton:hover{background-color:#2b2b2b;color:#ffffff;}"
    "QPushButton:pressed{background-color:#141414;color:#4C4C4C;}"
    "QPushButton:disabled{border:1px solid #111111;color:#4C4C4C;}";

QAction *addEntry(QMenu *menu, const QString &text, const QString &tip)
{
    QAction *action = menu->addAction(text);
    action->setToolTip(tip);
    return action;
}

} // namespace

void browser_view::buildPlaylistMenu()
{
    playlistMenu = new QMenu(this);
    playlistMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    addToFavoritesAction = playlistMenu->addAction(tr("Add to favorites"));
    playlistMenu->addSeparator();
    automixAction = addEntry(playlistMenu, tr("&Start Automix"), tr("Start automix"));
    continueAutomixAction = addEntry(playlistMenu, tr("Continue Automix"), tr("Continue Automix"));
    // Starts hidden and nothing in this function shows it again; code that wants to offer it has
    // to make it visible.
    continueAutomixAction->setVisible(false);
    playlistMenu->addSeparator();
    renamePlaylistAction = addEntry(playlistMenu, tr("&Rename"), tr("Rename"));
    clearPlaylistAction = addEntry(playlistMenu, tr("&Clear"), tr("Clear"));
    deletePlaylistAction = addEntry(playlistMenu, tr("&Delete"), tr("Delete"));
    exportPlaylistAction = addEntry(playlistMenu, tr("&Export"), tr("Export"));
    playlistMenu->addSeparator();
    shufflePlaylistAction = addEntry(playlistMenu, tr("&Shuffle"), tr("Shuffle"));
    // repeatAction is not created here, so it must exist before this function runs. The
    // constructor calls buildTrackMenus() and build_panes() first. saveSettings() reads the same
    // action's checked state.
    repeatAction->setToolTip(tr("Repeat"));
    playlistMenu->addAction(repeatAction);
    removeDuplicatesAction = addEntry(playlistMenu, tr("&Remove duplicates"), tr("Remove duplicates"));

    connect(addToFavoritesAction, &QAction::triggered, this, &browser_view::AddFavoriteFolder);
    connect(automixAction, &QAction::triggered, this, &browser_view::StartAutomix);
    connect(continueAutomixAction, &QAction::triggered, this, &browser_view::ContinueAutomix);
    connect(renamePlaylistAction, &QAction::triggered, this, &browser_view::RenamePlaylist);
    connect(clearPlaylistAction, &QAction::triggered, this, &browser_view::clearPlaylist);
    connect(deletePlaylistAction, &QAction::triggered, this, &browser_view::DeletePlaylist);
    connect(exportPlaylistAction, &QAction::triggered, this, &browser_view::ExportPlaylist);
    connect(shufflePlaylistAction, &QAction::triggered, this, &browser_view::shufflePlaylist);
    connect(repeatAction, &QAction::triggered, this, &browser_view::RepeatPlaylist);
    connect(removeDuplicatesAction, &QAction::triggered, this, &browser_view::removeDupItem);
}

void browser_view::buildFolderMenu()
{
    // Made without a parent, unlike playlistMenu, so Qt's object tree will not delete it; the
    // destructor does.
    folderMenu = new QMenu;
    folderMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    addPlaylistAction = folderMenu->addAction(tr("Add Playlist"));
    addSmartPlaylistAction = folderMenu->addAction(tr("Add Smart Playlist"));
    importPlaylistAction = folderMenu->addAction(tr("Import Playlist"));
    addFolderAction = folderMenu->addAction(tr("Add Folder"));
    folderMenu->addSeparator();
    renameFolderAction = folderMenu->addAction(tr("Rename Folder"));
    deleteFolderAction = folderMenu->addAction(tr("Delete Folder"));
    connect(addPlaylistAction, &QAction::triggered, this, &browser_view::ReceiveCreateInternalStandardPlaylist);
    connect(addSmartPlaylistAction, &QAction::triggered, this, &browser_view::CreateInternalSmartPlaylist);
    connect(importPlaylistAction, &QAction::triggered, this, &browser_view::ImportPlaylist);
    connect(addFolderAction, &QAction::triggered, this, &browser_view::CreatePlaylistFolder);
    connect(renameFolderAction, &QAction::triggered, this, &browser_view::RenamePlaylistFolder);
    connect(deleteFolderAction, &QAction::triggered, this, &browser_view::DeletePlaylistFolder);
}

void browser_view::connectPlaylistSignals()
{
    // ReceiveShowPlaylistMenu has two overloads, and qOverload picks one: the header's button
    // takes the one without a path, which means the root folder, while the tree sends the path of
    // a folder.
    connect(playlistHeader, &CategoryItem::buttonClicked, this, qOverload<>(&browser_view::ReceiveShowPlaylistMenu));
    connect(treeView, &ExplorerTreeView::CreatePlaylist, this,
            qOverload<QString>(&browser_view::ReceiveShowPlaylistMenu));
    connect(treeView, &ExplorerTreeView::ShowPlaylistMenu, this, &browser_view::ShowFavPlaylistMenu);
    connect(treeView, &ExplorerTreeView::ManageLibraries, this, &browser_view::ManageLibraries);
    connect(treeView, &ExplorerTreeView::EditInternalSmartPlaylist, this, &browser_view::EditInternalSmartPlaylist);
    connect(treeView, qOverload<QString>(&ExplorerTreeView::renameImportedFolder), this,
            &browser_view::renameFolder);
    connect(treeView, qOverload<QString>(&ExplorerTreeView::deleteImportedFolder), this,
            &browser_view::deleteFolder);
    connect(treeView, &ExplorerTreeView::addFolderToPlaylists, this, &browser_view::addFolderToPlaylists);
    connect(categoryList, &CategoryList::DropOnPlaylists, this, &browser_view::DropOnPlaylistsCategory);
    // Drops onto a folder are reported by the tree's model, not by the view, so the tree and its
    // model must both exist by now.
    dbase::BrowserModel *model = treeView->browserModel();
    connect(model, &dbase::BrowserModel::dropOnFolderPlaylists, this, &browser_view::DropOnPlaylistsFolder);
    connect(model, &dbase::BrowserModel::updateBrowserPlaylist, this, &browser_view::UpdatePlaylist);
}

// Gives the selected tracks' paths in the order the table shows them. The handlers that fill
// playlists from the selection rely on that order.
QStringList browser_view::selectedTrackPaths() const
{
    QModelIndexList rows = trackList->selectedRows();
    // Qt promises no order for selected rows. If rows 7, 2 and 5 come back in that order, the sort
    // makes the playlist read 2, 5, 7.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList paths;
    for (const QModelIndex &row : qAsConst(rows))
        paths.append(row.data(dbase::SearchTableModel::AbsolutePathRole).toString());
    return paths;
}

void browser_view::ReceiveShowPlaylistMenu()
{
    ReceiveShowPlaylistMenu(RootFolder);
}

// Opens the folder menu for one folder. The path has to be put on the actions before exec(),
// because the handlers run from within it and take no argument: each reads the folder from its own
// action.
void browser_view::ReceiveShowPlaylistMenu(QString path)
{
    for (QAction *action : {addPlaylistAction, addSmartPlaylistAction, addFolderAction, importPlaylistAction})
        action->setData(path);
    // Renaming and deleting need a record of the folder itself in the library. Without one these
    // two entries are greyed, while the adding and importing entries stay usable.
    const bool known = !dbase::VPlaylistDatabase::instance()->getPlaylist(path).isNull();
    for (QAction *action : {renameFolderAction, deleteFolderAction}) {
        action->setEnabled(known);
        // Set even when the entry is disabled, so that no path from an earlier opening of the menu
        // stays behind.
        action->setData(path);
    }
    folderMenu->exec(QCursor::pos());
}

// Asks for a name and makes a playlist of the selected tracks in the given folder. With nothing
// selected the playlist starts out empty. Cancelling, or leaving the name empty, changes nothing.
// The folder menu and AddToPlaylist() both end up here.
void browser_view::createStandardPlaylist(const QString &folder)
{
    ExportFormatPopup dialog(this, 0, folder, QString());
    if (dialog.exec() != QDialog::Accepted || dialog.name.isEmpty())
        return;
    auto playlist = dbase::PlaylistPtr::create(0, folder, dialog.name, QString());
    for (const QString &path : selectedTrackPaths())
        playlist->addTrack(path);
    dbase::VPlaylistDatabase::instance()->addPlaylistToFolder(folder, playlist, true);
    treeView->refreshPlaylistFolder(folder);
}

void browser_view::ReceiveCreateInternalStandardPlaylist()
{
    createStandardPlaylist(addPlaylistAction->data().toString());
}

// Shared by creating and editing. The path means different things: with edit false it is the
// folder to create in, with edit true it is the playlist to change. A null result means there is
// nothing to save, and both callers test for it.
dbase::PlaylistPtr browser_view::runSmartPlaylistDialog(const QString &path, bool edit)
{
    SmartPlaylistDialog dialog(path, edit, this);
    // Passes the panel's vsync signal on to the dialog while it is open. The connection ends with
    // the dialog, which lives on the stack.
    connect(this, &browser_view::vsyncUpdate, &dialog, &SmartPlaylistDialog::vsyncUpdate);
    // An edit of a playlist the library lost is refused at once.
    if (!dialog.playlist() || dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.playlist();
}

void browser_view::CreateInternalSmartPlaylist()
{
    const QString folder = addSmartPlaylistAction->data().toString();
    if (const dbase::PlaylistPtr playlist = runSmartPlaylistDialog(folder, false)) {
        dbase::VPlaylistDatabase::instance()->addPlaylistToFolder(folder, playlist, true);
        treeView->refreshPlaylistFolder(folder);
    }
}

void browser_view::EditInternalSmartPlaylist(QString path)
{
    const dbase::PlaylistPtr playlist = runSmartPlaylistDialog(path, true);
    if (!playlist)
        return;
    // A new full path makes the favorites entry under the old one stale, so that entry is dropped.
    // An edit that leaves the path as it was keeps its favorite.
    if (playlist->fullPath() != path)
        treeView->removeFromFavorites(path);
    dbase::VPlaylistDatabase::instance()->savePlaylistAsync(playlist);
    treeView->refreshPlaylistFolder(playlist->path());
    // The edit may have changed which tracks belong to the playlist, so the tables are updated as
    // well as the tree.
    UpdateTracksTables(playlist->fullPath(), dbase::CATEGORY(treeView->currentKind()), QVariant());
}

void browser_view::ImportPlaylist()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import Playlist.."), common::getAppDataPath(),
        QStringLiteral("M3U files (*.m3u);;Playlist files (*.m3u *.m3u8 *.pls *.xspf)"));
    if (file.isEmpty())
        return;
    // A chosen file is handled as if it alone had been dropped on the folder, so reading the list,
    // asking for a name and filtering tracks are done in one place.
    DropOnPlaylistsFolder(importPlaylistAction->data().toString(),
                          {QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
}

void browser_view::CreatePlaylistFolder()
{
    const QString folder = addFolderAction->data().toString();
    ExportFormatPopup dialog(this, 1, folder, QString());
    if (dialog.exec() != QDialog::Accepted || dialog.name.isEmpty())
        return;
    dbase::VPlaylistDatabase::instance()->addPlaylistToFolder(
        folder, dbase::PlaylistPtr::create(1, folder, dialog.name, QString()), true);
    treeView->refreshPlaylistFolder(folder);
}

void browser_view::RenamePlaylistFolder()
{
    renameFolder(renameFolderAction->data().toString());
}

void browser_view::DeletePlaylistFolder()
{
    deleteFolder(deleteFolderAction->data().toString());
}

// Renames a playlist folder and moves what it holds along with it. Both the folder menu and the
// tree's own signal lead here.
void browser_view::renameFolder(QString path)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr record = library->getPlaylist(path);
    if (!record)
        return;
    RenameDlg dialog(record, tr("Rename Playlist"));
    dialog.exec();
    // The result of exec() is not looked at; an empty newName is what stops the rename.
    if (dialog.newName.isEmpty())
        return;
    treeView->removeFromFavorites(path);
    record->setName(dialog.newName);
    library->savePlaylistAsync(record);
    // Has to follow setName(): the contents go from the record's old full path to the one that
    // carries the new name. Without this step they would stay filed under the old path.
    library->movePlaylistsToFolder(record->oldFullPath(), record->fullPath());
    treeView->refreshPlaylistFolder(record->path());
}

void browser_view::deleteFolder(QString path)
{
    QMessageBox box(QMessageBox::Warning, tr("Are you sure?"),
                    tr("Are you sure you want to delete the selected folder? All its content will be deleted."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setStyleSheet(QLatin1String(BlackDialogSheet));
    // Escape counts as No here, since Qt takes the single button with the No role as the escape
    // button.
    if (box.exec() == QMessageBox::No)
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr record = library->getPlaylist(path);
    if (!record)
        return;
    // Read before the deletion, because the refresh below needs the parent folder and not the
    // deleted path.
    const QString folder = record->path();
    treeView->removeFromFavorites(path);
    library->deletePlaylist(path);
    treeView->refreshPlaylistFolder(folder);
}

void browser_view::RenamePlaylist()
{
    treeView->renameSelectedPlaylist();
}

void browser_view::DeletePlaylist()
{
    treeView->deleteSelectedPlaylist(QModelIndex());
    emit sendNotificationWithLabel(QStringLiteral("playlist"), QStringLiteral("delete"));
    TrackingManager::instance()->logEvent(20, 0, 0, QStringLiteral("delete"), QString());
}

void browser_view::ExportPlaylist()
{
    treeView->exportSelectedPlaylist();
}

void browser_view::clearPlaylist()
{
    // The table's model is emptied first and the library's current playlist updated after it;
    // removeDupItem() keeps the same order.
    trackList->tableModel()->clearTracks();
    dbase::VPlaylistDatabase::instance()->updateCurrentPlaylist();
}

// Adds the selection to the target playlist without asking. AddToPlaylist() sets that target;
// while there is none, nothing happens.
void browser_view::AddToLastPlaylist()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr target = library->getTargetPlaylist();
    if (!target)
        return;
    for (const QString &path : selectedTrackPaths())
        target->addTrack(path);
    library->savePlaylistAsync(target);
}

// The action's data holds the destination. A path the library knows gets the tracks appended; an
// unknown one is taken as a folder in which to create a new playlist.
void browser_view::AddToPlaylist(QAction *action)
{
    const QString path = action ? action->data().toString() : QString();
    // The streaming services' own playlists are theirs to fill; none is offered here.
    if (path.isEmpty() || path.contains(QLatin1String("://")))
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::PlaylistPtr playlist = library->getPlaylist(path);
    if (!playlist) {
        // createStandardPlaylist() adds the selected tracks itself, hence the return right after
        // it.
        createStandardPlaylist(path);
        return;
    }
    for (const QString &track : selectedTrackPaths())
        playlist->addTrack(track);
    // Only a playlist of type 0 becomes the target of AddToLastPlaylist(). Adding to another type
    // leaves the earlier target in place.
    if (playlist->type() == 0)
        library->setTargetPlaylist(path);
    library->savePlaylistAsync(playlist);
}

void browser_view::DropOnPlaylistsCategory(QList<QUrl> urls)
{
    DropOnPlaylistsFolder(RootFolder, urls);
}

// Sorts a drop into three cases. A lone playlist file has its entries read, directories each
// become an entry of their own, and the remaining files are gathered into one new playlist that
// the user names.
void browser_view::DropOnPlaylistsFolder(QString path, QList<QUrl> urls)
{
    // A playlist file dropped alone gives its tracks as the file names them:
    // local paths, and streams by their locators.
    std::optional<QStringList> listed;
    if (urls.size() == 1) {
        const QFileInfo file(urls.first().toLocalFile());
        std::unique_ptr<dbase::PlaylistFile> playlist = dbase::openPlaylist(file);
        // A second chance for a file that openPlaylist() did not take: if it is named like set.m3u
        // or set.M3U, it is read as an M3U list.
        if (!playlist && file.completeSuffix().compare(QLatin1String("M3U"), Qt::CaseInsensitive) == 0)
            playlist = std::make_unique<dbase::M3UPlaylist>(file);
        if (playlist) {
            listed = playlist->paths();
            // A list without entries ends here with a message, before a name is asked for.
            if (listed->isEmpty()) {
                showInformationBox(this, tr("%1 holds no track that can be read.").arg(file.fileName()),
                                   tr("Import Playlist"), tr("OK"));
                treeView->refreshPlaylistFolder(path);
                return;
            }
        }
    }
    // An unset list means an ordinary drop. Dropping two directories and three files opens one
    // dialog for each directory and then a single one for the files.
    if (!listed) {
        bool filesDropped = false;
        for (const QUrl &url : qAsConst(urls)) {
            const QFileInfo file(url.toLocalFile());
            if (file.isDir())
                addFolderToPlaylists(path, file.absoluteFilePath());
            else
                filesDropped = true;
        }
        // Only directories were dropped, or nothing at all, so there is no playlist left to name.
        if (!filesDropped) {
            treeView->refreshPlaylistFolder(path);
            return;
        }
    }
    ExportFormatPopup dialog(this, 0, path, QString());
    if (dialog.exec() != QDialog::Accepted || dialog.name.isEmpty())
        return;
    auto playlist = dbase::PlaylistPtr::create(0, path, dialog.name, QString());
    // Entries from a playlist file are added as they were read, while the paths of dropped files
    // are made absolute and normalized first. Both are held to the supported suffixes.
    if (listed) {
        for (const QString &track : qAsConst(*listed))
            if (dbase::isSupportedSuffix(QFileInfo(track).suffix()))
                playlist->addTrack(track);
    } else {
        // The urls still include the directories handled above. A name without a supported suffix
        // is passed over here, as are files of other types.
        for (const QUrl &url : qAsConst(urls)) {
            const QFileInfo file(url.toLocalFile());
            if (dbase::isSupportedSuffix(file.suffix()))
                playlist->addTrack(common::normalizePath(file.absoluteFilePath()));
        }
    }
    dbase::VPlaylistDatabase::instance()->addPlaylistToFolder(path, playlist, true);
    treeView->refreshPlaylistFolder(path);
}

// Links a directory on disk into the playlist tree: dest is the playlist folder, path the
// directory. The record gets no tracks, only the directory's path as its data.
void browser_view::addFolderToPlaylists(QString dest, QString path)
{
    // The directory's own name is the suggestion in the dialog, so /music/House offers "House".
    // The record reaches the library only after the dialog is accepted, so cancelling leaves no
    // trace.
    auto playlist = dbase::PlaylistPtr::create(4, dest, QDir(path).dirName(), QString());
    ExportFormatPopup dialog(this, 2, dest, playlist->name());
    if (dialog.exec() != QDialog::Accepted)
        return;
    playlist->setName(dialog.name);
    playlist->setData(path);
    dbase::VPlaylistDatabase::instance()->addPlaylistToFolder(dest, playlist, true);
    treeView->refreshPlaylistFolder(dest);
}

void browser_view::UpdatePlaylist(QString path)
{
    // The uuid made in the constructor goes along with the path, so the receiver can tell which
    // panel is asking.
    control_value value = control_value::text_value(panelUuid, path);
    value.temporary = true;
    // While learn mode is active, send() reports the control as learned instead of asking for the
    // action, so nothing is added then. The same goes for deleting and repeating below.
    send(UI_BROWSER_ADDITEM, deck, value);
}

void browser_view::deleteTreeItem(QModelIndex index, bool bIsPlaylist)
{
    control_value value = control_value::text_value(panelUuid, QVariant::fromValue(index));
    // The temporary field carries the playlist flag in this message; UpdatePlaylist() always sets
    // it to true.
    value.temporary = bIsPlaylist;
    send(UI_BROWSER_DELETEITEM, deck, value);
}

void browser_view::LoadPlaylist()
{
    QMessageBox::information(nullptr, QString(), tr("Not implemented"));
    qCritical() << "NOT-IMPLEMENTED: " << "dj::view::browser_view::LoadPlaylist";
}

void browser_view::RepeatPlaylist()
{
    control_value value = control_value::text_value(panelUuid);
    // The checked state travels in hasValue. Qt flips a checkable action before it emits
    // triggered, so this is already the new state.
    value.hasValue = repeatAction->isChecked();
    send(UI_BROWSER_UPDATEVIEW, deck, value);
}

void browser_view::shufflePlaylist()
{
    // Works on the table's model alone; unlike clearing and removing duplicates, it makes no
    // updateCurrentPlaylist() call here.
    trackList->tableModel()->shufflePlaylist();
}

void browser_view::removeDupItem()
{
    trackList->tableModel()->removeDuplicates();
    dbase::VPlaylistDatabase::instance()->updateCurrentPlaylist();
}

} // namespace dj::view
