// The library check page, the library menu and the favourite folder menu of
// the browser panel, and the manual tempo of a track.

#include "view/browser/browser_view.h"
#include "view/browser/browser_style.h"

#include "browser/browser_model.h"
#include "browser/search_table_model.h"
#include "common/dialog_styles.h"
#include "dbase/vplaylist_database.h"
#include "online/tracking_manager.h"
#include "view/browser/check_lib_widget.h"
#include "view/browser/edit_bpm_dialog.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QThreadPool>

namespace dj::view {

namespace {

// The tree's categories whose menus open here.
constexpr int FavoriteFolderCategory = 11;

void logUsage(int event, const QString &label = {})
{
    TrackingManager::instance()->logEvent(event, 0, 0, label, QString());
}

QModelIndex firstSelected(const ExplorerTreeView *tree)
{
    return tree->selectionModel() ? tree->selectionModel()->selectedIndexes().value(0) : QModelIndex();
}

} // namespace

void browser_view::buildLibraryMenu()
{
    libraryMenu = new QMenu;
    libraryMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    const std::pair<const char *, void (browser_view::*)()> entries[] = {
        {QT_TR_NOOP("Check Library"), &browser_view::checkLib},
        {QT_TR_NOOP("Analyze"), &browser_view::analyze},
        {QT_TR_NOOP("Import Folder"), &browser_view::import_folder},
        {QT_TR_NOOP("Import Library"), &browser_view::import_lib},
        {QT_TR_NOOP("Reset Played Tracks"), &browser_view::ClearPlayedTracks},
    };
    for (const auto &[text, slot] : entries) {
        auto *action = new QAction(tr(text), this);
        connect(action, &QAction::triggered, this, slot);
        libraryMenu->addAction(action);
    }
}

void browser_view::buildFavoriteFolderMenu()
{
    favoriteFolderMenu = new QMenu(this);
    favoriteFolderMenu->setStyleSheet(QLatin1String(browserMenuSheet));
    refreshFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Refresh Favorite Folder"), this,
                                                                &browser_view::RefreshFavFolder);
    renameFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Rename Favorite Folder"), this,
                                                               &browser_view::RenameFavFolder);
    deleteFavoriteFolderAction = favoriteFolderMenu->addAction(tr("Delete Favorite Folder"), this,
                                                               &browser_view::DeleteFavFolder);
}

QWidget *browser_view::currentPage() const
{
    return pageStack->currentWidget();
}

void browser_view::initCheckLibWidget()
{
    if (checkLibWidget)
        return;
    checkLibWidget = new CheckLibWidget;
    checkLibWidget->setStyleSheet(QStringLiteral("#CheckLibWidget {background-color: #000000;}"));
    connect(checkLibWidget, &CheckLibWidget::back, this, &browser_view::CloseCheckLibPanel);
    pageStack->addWidget(checkLibWidget);
}

CheckLibWidget *browser_view::showCheckLibPage()
{
    initCheckLibWidget();
    pageStack->setCurrentWidget(checkLibWidget);
    checkLibWidget->stopAnalysis();
    return checkLibWidget;
}

void browser_view::checkLib()
{
    showCheckLibPage()->StartCountFilesToProcess();
    emit sendNotification(QStringLiteral("check_lib"));
    logUsage(17);
}

void browser_view::CloseCheckLibPanel()
{
    pageStack->setCurrentWidget(tablePage);
}

void browser_view::ManageLibraries()
{
    trackList->setQuietReload();
    libraryMenu->exec(QCursor::pos());
}

void browser_view::analyze()
{
    QMessageBox box(QMessageBox::Warning, tr("Are you sure?"),
                    tr("Are you sure you want to reanalyze the entire library?"), QMessageBox::Yes | QMessageBox::No);
    box.setStyleSheet(QLatin1String(common::blackDialogStyle) + QLatin1String(common::darkButtonStyle));
    if (box.exec() != QMessageBox::Yes)
        return;
    showCheckLibPage()->ReanalyzeLib();
    emit sendNotification(QStringLiteral("analyze_lib"));
    logUsage(18);
}

void browser_view::import_folder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Folder to import"),
                                                             QStringLiteral("./"), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        dbase::VPlaylistDatabase::instance()->scanFolder(folder, true);
}

void browser_view::import_lib()
{
    showCheckLibPage()->importLibrary();
    emit sendNotification(QStringLiteral("import_lib"));
    logUsage(19);
}

void browser_view::ClearPlayedTracks()
{
    // The library tells the table when the marks are gone.
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    QThreadPool::globalInstance()->start([library] { library->clearPlayedMarks(); });
}

void browser_view::AddFavoriteFolder()
{
    treeView->addIndexToFavorites(QModelIndex());
    emit sendNotificationWithLabel(QStringLiteral("favorite"), QStringLiteral("add"));
    logUsage(16, QStringLiteral("add"));
}

void browser_view::DeleteFavFolder()
{
    treeView->removeTreeItem(QModelIndex());
    emit sendNotificationWithLabel(QStringLiteral("favorite"), QStringLiteral("delete"));
    logUsage(16, QStringLiteral("delete"));
}

void browser_view::RenameFavFolder()
{
    treeView->renameFavoriteFolder(QModelIndex(), false);
}

void browser_view::RefreshFavFolder()
{
    const QModelIndex item = firstSelected(treeView);
    if (!item.isValid())
        return;
    trackList->filterDir(item.data(dbase::BrowserModel::PathRole).toString());
    trackList->applyColumnVisibility();
    trackList->sortByIndicators(trackList->tableModel()->sortIndicators(), false);
}

void browser_view::ShowFavPlaylistMenu(bool forceShowFavorite)
{
    refreshFavoriteFolderAction->setVisible(!forceShowFavorite);
    renameFavoriteFolderAction->setVisible(!forceShowFavorite);
    if (forceShowFavorite) {
        deleteFavoriteFolderAction->setText(tr("Remove from favorites"));
        favoriteFolderMenu->exec(QCursor::pos());
        return;
    }
    deleteFavoriteFolderAction->setText(tr("Delete Favorite Folder"));
    if (firstSelected(treeView).data(dbase::BrowserModel::KindRole).toInt() == FavoriteFolderCategory)
        favoriteFolderMenu->exec(QCursor::pos());
}

void browser_view::ManualEditBPM()
{
    const QModelIndex current = trackList->currentTrackIndex();
    const auto track = current.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>();
    if (!track)
        return;
    dbase::EditBPMDialog dialog(track, nullptr);
    dialog.exec();
}

} // namespace dj::view
