/*
 * Runs the browser panel's library commands against a real library and music folder: checking,
 * analyzing, importing, resetting marks, favourite folders and editing a tempo. The fixture fills
 * the library first and then builds the panel over it. Much of the work goes on after a command
 * returns, so the tests wait for the page, the table or a signal before they read results.
 * Notifications and usage events are compared as well, as whole lists or exact counts, so that an
 * extra one fails the test too.
 */
#include "browser/browser_model.h"
#include "browser/search_table_model.h"
#include "common/settings_manager.h"
#include "online/usage/tracking_manager.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/queued_signal_count.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser_settle.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_style.h"
#include "view/browser/browser_view.h"
#include "view/browser/check_lib_widget.h"
#include "view/browser/edit_bpm_dialog.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

namespace dj::test {
namespace {

namespace category = dbase::category;
using dbase::TrackField;

// The visible entries of the menu that `open` shows, closed again at once;
// empty when it opens none.
QStringList menuShownBy(const std::function<void()> &open)
{
    // Opening the menu blocks in the menu's own event loop, so the entries are collected by a
    // timer that fires inside that loop.
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The menu may not be up at the first tick; the next one, 5 ms later, looks again.
        if (!menu)
            return;
        for (const QAction *action : menu->actions())
            if (action->isVisible())
                entries << action->text();
        // Ends the menu's loop, which lets open() return.
        menu->close();
    });
    // Started before open(), as nothing after that call runs while the menu is shown. If no menu
    // comes, open() returns and the timer goes out of scope with the list still empty.
    poll.start(5);
    open();
    return entries;
}

// The main browser panel over a library of three stored tracks, in a music
// folder that is also a favourite folder ("Music").
class BrowserLibrary : public LibraryTest
{
protected:
    // The order matters: the library is opened, then filled with tracks and the scan folder, and
    // only then is the panel built, so that it finds them in place.
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        music = home().path(QStringLiteral("music"));
        QDir().mkpath(music);
        for (int i = 0; i < 3; ++i) {
            QFile file(music + QStringLiteral("/Track %1.wav").arg(i + 1));
            file.open(QIODevice::WriteOnly);
            // Four bytes make a file that exists but holds no audio and no tags, so the tags-read
            // flag and the tempo are set by hand below. ManualEditBpmEditsTheCurrentTrack expects
            // this 120 in its dialog.
            file.write("RIFF");
            const auto track = dbase::TrackPtr::create(QFileInfo(file), false, false);
            track->tagsRead = true;
            track->setValue(TrackField::bpm, QStringLiteral("120"));
            library()->addTrackToCache(track->absolutePath(), track);
            library()->saveTrack(track);
            tracks.append(track);
        }
        library()->addScanFolder(music, QStringLiteral("Music"));
        // The last part of the style string, #000000, is the background that the check page's
        // style sheet is later expected to carry.
        browser = std::make_unique<view::browser_view>(nullptr,
                                                       QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
        browser->connect_to_view(&harness.hub);
        browser->resize(1400, 420);
        settle(*browser);
        // Enabled only once the panel is built and settled; the tests compare the whole list of
        // pending events, not just its end.
        TrackingManager::instance()->setEnabled(true);
    }
    void TearDown() override
    {
        // The panel goes while the library and the harness it is connected to are still there; the
        // base class takes the library down last.
        browser.reset();
        // The next test starts from the settings of its own home.
        settings_manager::save_and_close();
        // The singleton would otherwise carry its pending events into the next test's usage().
        TrackingManager::destroyInstance();
        LibraryTest::TearDown();
    }

    // Null until a command first needs the page, so pageText() may be called only after one has
    // run. It also needs a label of exactly the given name.
    view::CheckLibWidget *page() const { return browser->checkLibPage(); }
    QString pageText(const char *name) const { return page()->findChild<QLabel *>(QLatin1String(name))->text(); }
    // The table sits somewhere inside its page, so the page is recognised by ancestry and not by
    // comparing pointers.
    bool onTablePage() const { return browser->currentPage()->isAncestorOf(browser->track_list()); }
    // The index of the "Music" row, or an invalid one if there is none. The root's index is taken
    // after the refill, because a plain QModelIndex is not kept up to date when rows change.
    QModelIndex favourite() const
    {
        dbase::BrowserModel *model = browser->tree()->browserModel();
        model->refill(model->rootItemOfKind(category::Favorites));
        const QModelIndex root = model->index(model->rootRowOfKind(category::Favorites), 0);
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == QLatin1String("Music"))
                return model->index(row, 0, root);
        return {};
    }

    // The usage events logged since the panel was made, as "code:label".
    static QStringList usage()
    {
        QStringList events;
        // An event without a label ends in the colon: code 17 gives "17:", code 16 with the label
        // "delete" gives "16:delete".
        for (const TrackingManager::Event &event : TrackingManager::instance()->pendingEvents())
            events << QString::number(event.code) + QLatin1Char(':') + event.label;
        return events;
    }

    QString music;
    // In the order of creation, so tracks[2] is "Track 3.wav"; the table may show them in another
    // order.
    dbase::TrackList tracks;
    // Declared before the panel and so destroyed after it, as the panel is connected to the
    // harness's hub.
    SkinHarness harness;
    std::unique_ptr<view::browser_view> browser;
};

TEST_F(BrowserLibrary, TheLibraryMenuOpensWithItsFiveEntries)
{
    QMenu *menu = browser->library_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parent(), nullptr);
    EXPECT_EQ(menu->styleSheet(), QLatin1String(view::browserMenuSheet));
    const QStringList entries{QStringLiteral("Check Library"), QStringLiteral("Analyze"),
                              QStringLiteral("Import Folder"), QStringLiteral("Import Library"),
                              QStringLiteral("Reset Played Tracks")};
    // The menu itself has no parent, but its actions belong to the panel.
    for (const QAction *action : menu->actions())
        EXPECT_EQ(action->parent(), browser.get());
    EXPECT_EQ(menuShownBy([this] { browser->ManageLibraries(); }), entries);
}

TEST_F(BrowserLibrary, CheckLibraryCountsOnItsPageAndBackLeavesIt)
{
    QSignalSpy notifications(browser.get(), &view::browser_view::sendNotification);
    EXPECT_EQ(page(), nullptr);
    // Gone from the disk but still known to the library: the check then has to count 1 missing
    // among 3 tracks, the two labels read below.
    QFile::remove(tracks[2]->absolutePath());
    browser->checkLib();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(browser->currentPage(), page());
    EXPECT_EQ(page()->styleSheet(), QStringLiteral("#CheckLibWidget {background-color: #000000;}"));
    // The notification and the usage event are due as soon as checkLib() returns, before the
    // counting is done.
    ASSERT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications[0][0].toString(), QStringLiteral("check_lib"));
    EXPECT_EQ(usage(), QStringList{QStringLiteral("17:")});
    // The labels hold the final counts only once the page has stopped working.
    ASSERT_TRUE(waitFor([this] { return !page()->isWorking(); }));
    EXPECT_EQ(pageText("label_22"), QStringLiteral("1"));
    EXPECT_EQ(pageText("label_33"), QStringLiteral("3"));

    page()->findChild<QPushButton *>(QStringLiteral("backButton"))->click();
    EXPECT_TRUE(onTablePage());
    // The page is made once.
    view::CheckLibWidget *first = page();
    browser->checkLib();
    EXPECT_EQ(page(), first);
    // Lets the second check finish, so that no work is still going on when TearDown() removes the
    // panel.
    EXPECT_TRUE(waitFor([this] { return !page()->isWorking(); }));
}

TEST_F(BrowserLibrary, AnalyzeAsksFirstAndNoLeavesThePagesAsTheyWere)
{
    QSignalSpy notifications(browser.get(), &view::browser_view::sendNotification);
    {
        // Kept in a scope of its own, so that this answerer is gone before the one that says Yes
        // is made.
        MessageBoxAnswerer answerer(QMessageBox::No);
        browser->analyze();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Are you sure?"));
        EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Are you sure you want to reanalyze the entire library?"));
        EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(page(), nullptr);
    EXPECT_TRUE(onTablePage());
    // Refusing must leave no trace; the single notification counted further down therefore comes
    // from the second call alone.
    EXPECT_EQ(notifications.count(), 0);

    MessageBoxAnswerer answerer(QMessageBox::Yes);
    browser->analyze();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(browser->currentPage(), page());
    ASSERT_TRUE(waitFor([this] { return !page()->isWorking(); }));
    // The three files are those that SetUp() stored.
    EXPECT_EQ(pageText("busylabel"), QStringLiteral("Analysis done. 3 file checked"));
    ASSERT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications[0][0].toString(), QStringLiteral("analyze_lib"));
    EXPECT_EQ(usage(), QStringList{QStringLiteral("18:")});
}

TEST_F(BrowserLibrary, ImportLibraryAsksForTheFileOnThePage)
{
    // Given no path to choose, so the dialog is answered without a file and the import ends with 0
    // files added.
    FileDialogAnswerer dialogs;
    QSignalSpy notifications(browser.get(), &view::browser_view::sendNotification);
    browser->import_lib();
    EXPECT_EQ(browser->currentPage(), page());
    ASSERT_TRUE(waitFor([this] { return !page()->isWorking(); }));
    // Read after the wait, since it is the page that asks for the file.
    EXPECT_EQ(dialogs.captions(), QStringList{QStringLiteral("Database to import")});
    EXPECT_EQ(pageText("busylabel"), QStringLiteral("Import done. 0 files added to database"));
    ASSERT_EQ(notifications.count(), 1);
    EXPECT_EQ(notifications[0][0].toString(), QStringLiteral("import_lib"));
    EXPECT_EQ(usage(), QStringList{QStringLiteral("19:")});
}

TEST_F(BrowserLibrary, ImportFolderCancelledScansNothing)
{
    FileDialogAnswerer dialogs;
    browser->import_folder();
    EXPECT_EQ(dialogs.captions(), QStringList{QStringLiteral("Folder to import")});
    // Still the three tracks from SetUp().
    EXPECT_EQ(library()->countLibraryTracks(), 3);
}

TEST_F(BrowserLibrary, ResetPlayedTracksClearsEveryMarkInTheBackground)
{
    for (const dbase::TrackPtr &track : tracks)
        track->setPlayedMark(true);
    // Made before the command, so that a signal sent early from the background is not missed. The
    // marks are read only after it has arrived.
    QueuedSignalCount refreshed(library(), &dbase::VPlaylistDatabase::update_current_tracks_table);
    browser->ClearPlayedTracks();
    ASSERT_TRUE(refreshed.wait());
    for (const dbase::TrackPtr &track : tracks)
        EXPECT_FALSE(track->playedMark());
}

// The favourite folder menu: all three entries for a favourite folder, only
// the removal when forced, nothing for another item.
TEST_F(BrowserLibrary, TheFavouriteFolderMenuFollowsTheItem)
{
    QItemSelectionModel *selection = browser->tree()->selectionModel();
    // Clears any choice left by the panel's start, so that the unforced call has no favourite
    // folder to work on and shows no menu.
    selection->clearSelection();
    EXPECT_TRUE(menuShownBy([this] { browser->ShowFavPlaylistMenu(false); }).isEmpty());
    const QStringList forced = menuShownBy([this] { browser->ShowFavPlaylistMenu(true); });
    EXPECT_EQ(forced, QStringList{QStringLiteral("Remove from favorites")});

    const QModelIndex folder = favourite();
    ASSERT_TRUE(folder.isValid());
    // Makes the folder both current and selected, as a click would.
    selection->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(menuShownBy([this] { browser->ShowFavPlaylistMenu(false); }),
              (QStringList{QStringLiteral("Refresh Favorite Folder"), QStringLiteral("Rename Favorite Folder"),
                           QStringLiteral("Delete Favorite Folder")}));
    EXPECT_EQ(browser->favorite_folder_menu()->styleSheet(), QLatin1String(view::browserMenuSheet));

    browser->RefreshFavFolder();
    // The refresh fills the table later, so the row count is polled until the folder's three files
    // are in.
    EXPECT_TRUE(waitFor([this] { return browser->track_list()->tableModel()->rowCount() == tracks.size(); }));

    QSignalSpy labelled(browser.get(), &view::browser_view::sendNotificationWithLabel);
    browser->DeleteFavFolder();
    // The folder is looked up by its path; an empty FolderPath tells that the library no longer
    // has it. The usage event below is the only one, so refreshing logged none.
    EXPECT_TRUE(library()->getScanFolder(music).FolderPath.isEmpty());
    ASSERT_EQ(labelled.count(), 1);
    EXPECT_EQ(labelled[0][0].toString(), QStringLiteral("favorite"));
    EXPECT_EQ(labelled[0][1].toString(), QStringLiteral("delete"));
    EXPECT_EQ(usage(), QStringList{QStringLiteral("16:delete")});
}

// The track menu's "Manual Edit": the dialog for the table's current track.
TEST_F(BrowserLibrary, ManualEditBpmEditsTheCurrentTrack)
{
    browser->UpdateTracksTables(QString(), category::AllSongs, QVariant());
    view::TrackListView *table = browser->track_list();
    // The table is filled after the call returns; without the wait, row 1 might not exist yet.
    ASSERT_TRUE(waitFor([&] { return table->tableModel()->rowCount() == tracks.size(); }));
    const QModelIndex row = table->tableModel()->index(1, 0);
    table->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The track is taken from the row itself, because the table's order need not be that of
    // `tracks`.
    const auto edited = row.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>();
    ASSERT_TRUE(edited);

    QString shown;
    // ManualEditBPM() blocks in the modal dialog's loop, so the typing is queued beforehand and
    // runs inside that loop.
    QTimer::singleShot(0, [&shown] {
        // The dialog may still be on its way at the first turn. If it never shows, the assertion
        // leaves only this lambda, and `shown` stays empty and fails the check below.
        ASSERT_TRUE(waitFor([] { return qobject_cast<dbase::EditBPMDialog *>(QApplication::activeModalWidget()); }));
        auto *dialog = QApplication::activeModalWidget();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("m_bpm"));
        shown = edit->text();
        // Typed with a decimal comma; the track and the database must hold it with a point, as
        // 126.5.
        edit->setText(QStringLiteral("126,5"));
        // Closes the dialog and so lets ManualEditBPM() return.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    browser->ManualEditBPM();
    EXPECT_EQ(shown, QStringLiteral("120"));
    EXPECT_EQ(edited->value(TrackField::bpm), QStringLiteral("126.5"));
    // Stored, for the next start.
    RawDatabase stored(mainFile());
    // The row is read with plain SQL and not through the library, whose copy in memory would
    // already hold the new value. It is polled, as the write may come after the dialog has closed.
    EXPECT_TRUE(waitFor([&] {
        return stored.rows(QStringLiteral("SELECT bpm FROM tracks WHERE absolutepath = ?"), {edited->absolutePath()})
               == QStringList{QStringLiteral("126.5")};
    }));
}

} // namespace
} // namespace dj::test
