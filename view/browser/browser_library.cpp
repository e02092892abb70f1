// The library check page and the library menu of the browser panel, and the
// manual tempo of a track.

#include "view/browser/browser_view.h"
#include "view/browser/browser_style.h"

#include "browser/search_table_model.h"
#include "common/dialog_styles.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "view/browser/check_lib_widget.h"
#include "view/browser/edit_bpm_dialog.h"
#include "view/browser/track_list_view.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QThreadPool>

namespace dj::view {

namespace {

// Fills the arguments that are the same for the library events, so callers give just the number
// and, if needed, a label.
void logUsage(int event, const QString &label = {})
{
    TrackingManager::instance()->logEvent(event, 0, 0, label, QString());
}

} // namespace

// The table keeps untranslated texts: QT_TR_NOOP marks them for the translators and tr looks them
// up in the loop. The order of the entries is their order in the menu, so a new command needs one
// more line here.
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
        // The panel is the parent because adding an existing action to a menu does not hand over
        // its ownership.
        auto *action = new QAction(tr(text), this);
        connect(action, &QAction::triggered, this, slot);
        libraryMenu->addAction(action);
    }
}

QWidget *browser_view::currentPage() const
{
    return pageStack->currentWidget();
}

// The check page is created on first use and then kept, so repeated calls neither build a second
// page nor connect its back signal twice.
void browser_view::initCheckLibWidget()
{
    if (checkLibWidget)
        return;
    checkLibWidget = new CheckLibWidget;
    checkLibWidget->setStyleSheet(QStringLiteral("#CheckLibWidget {background-color: #000000;}"));
    connect(checkLibWidget, &CheckLibWidget::back, this, &browser_view::CloseCheckLibPanel);
    // The stack takes ownership of the page, and it can show only pages that were added to it.
    pageStack->addWidget(checkLibWidget);
}

// Common start of the check, analysis and import commands. It stops the page's running analysis
// before returning, so a caller has to start its own job afterwards.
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

// Only the visible page changes; the check page stays in the stack for the next command.
void browser_view::CloseCheckLibPanel()
{
    pageStack->setCurrentWidget(tablePage);
}

// The quiet reload is set before the menu opens, since exec returns only after the menu has closed
// and the chosen command may already have run.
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
    // Anything but a click on Yes, closing the box included, leaves before the page is shown or an
    // event is logged.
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
    // A cancelled folder dialog returns an empty string, and no scan is started.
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
    // The marks are cleared on a pool thread, so the panel stays responsive. The job captures the
    // library pointer and not the panel, so the library has to live until it ends.
    QThreadPool::globalInstance()->start([library] { library->clearPlayedMarks(); });
}

// Without a current track the index yields a null pointer and no dialog opens. Otherwise the
// dialog lives on the stack and exec holds it until it is closed.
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
