/*
 * Checks the playlist work of the browser panel against an open library: making, importing,
 * renaming, deleting, dropping and mixing. A shared fixture fills the library first, builds the
 * panel over it and records the actions the panel sends. A test sets up its answerers for menus,
 * dialogs and message boxes, then calls the panel as a menu entry, drop or button would. The
 * dialogs run inside that call, so the library, the recorded actions and the counts of dialogs
 * shown are compared right after it. An answerer set up after the call would come too late.
 */
#include "online/usage/tracking_manager.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser/dialog_answerer.h"
#include "tests/view/browser/menu_catcher.h"
#include "tests/view/browser_settle.h"
#include "tests/view/hub_actions.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/smart_playlist_dialog.h"
#include "view/browser/track_list_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace dj::test {

namespace {

namespace category = dbase::category;

// The path of the top folder. Paths below it are written as "#/" and the name, so a playlist "Set"
// filed here is found as "#/Set".
const QString Root = QStringLiteral("#");

// A browser panel over a library of four tracks, the folder "#/Crates"
// holding the playlist "Inner", and the smart playlist "#/Fresh".
class PlaylistOperationsTest : public LibraryTest
{
protected:
    // The library is filled before the panel is built, so the panel finds the tracks and playlists
    // there from its first moment.
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        music = dataFolder() + QStringLiteral("/music");
        QDir().mkpath(music);
        // File names count from 1 but the list of paths from 0: paths.at(0) is "Track 1.wav" and
        // paths.at(3) is "Track 4.wav".
        for (int i = 1; i <= 4; ++i) {
            const QString path = music + QStringLiteral("/Track %1.wav").arg(i);
            // The file really exists, though it holds four bytes only; the QFile closes it at the
            // end of each pass.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("RIFF");
            const dbase::TrackPtr track = dbase::TrackPtr::create();
            track->setValue(dbase::TrackField::absolutepath, path);
            track->setValue(dbase::TrackField::title, QStringLiteral("Track %1").arg(i));
            library()->addTrackToCache(path, track);
            paths << path;
        }
        // The first argument is the type: 1 for a folder, 0 for a plain playlist, 2 for a smart
        // one, which carries rules. The folder is filed before "Inner", whose folder path names
        // it.
        library()->addPlaylistToFolder(Root, dbase::PlaylistPtr::create(1, Root, QStringLiteral("Crates"), QString()),
                                       false);
        library()->addPlaylistToFolder(QStringLiteral("#/Crates"),
                                       dbase::PlaylistPtr::create(0, QStringLiteral("#/Crates"),
                                                                  QStringLiteral("Inner"), QString()),
                                       false);
        auto fresh = dbase::PlaylistPtr::create(2, Root, QStringLiteral("Fresh"), QString());
        fresh->setRules({dbase::SmartRule{1, 3, 0, QStringLiteral("120")}});
        library()->addPlaylistToFolder(Root, fresh, false);
        // The panel has no parent widget, so this pointer alone owns it and decides when it goes.
        browser = std::make_unique<view::browser_view>(nullptr,
                                                       QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
        // Recording starts before the panel settles, so the record may already hold actions when a
        // test begins. Tests therefore take its size first and compare with that.
        sent.record(browser.get(), &view::browser_view::do_action);
        browser->resize(1600, 420);
        settle(*browser);
    }
    void TearDown() override
    {
        // The tree keeps no place for the tests after this one.
        browser->tree()->selectionModel()->clear();
        // The panel goes while the library is still open; the base class takes its own part down
        // only afterwards.
        browser.reset();
        LibraryTest::TearDown();
    }
    // Lists every track and selects the rows of the tracks (0-based), in that order.
    void select(const QList<int> &tracks)
    {
        // The list shown is replaced by all songs first, so that a track can be found whatever the
        // panel showed before.
        browser->UpdateTracksTables(QString(), category::AllSongs, QVariant());
        view::TrackListView *table = browser->track_list();
        // The rows may arrive later than the call, hence the wait. The 4 is the number of tracks
        // SetUp adds and has to follow it. A failed ASSERT leaves this helper only; the calling
        // test runs on with the failure recorded.
        ASSERT_TRUE(waitFor([table] { return table->tableModel()->rowCount() == 4; }));
        table->clearSelection();
        // Rows are found by path, since the table's order need not be the order of creation. Each
        // match is added to the selection, so {3, 0, 2} ends with three rows selected and an empty
        // list with none.
        for (int track : tracks)
            for (int row = 0; row < 4; ++row) {
                const QModelIndex index = table->tableModel()->index(row, 0);
                if (index.data(dbase::SearchTableModel::AbsolutePathRole).toString() == paths.at(track))
                    table->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
    }
    // The paths of the tracks (0-based), in the order the table lists them.
    QStringList inTableOrder(const QList<int> &tracks) const
    {
        // The outer loop runs over the rows, so the table decides the order and not the argument.
        // With Track 1 to Track 4 listed in that order, {3, 0, 2} gives Track 1, Track 3, Track 4.
        QStringList listed;
        view::TrackListView *table = browser->track_list();
        for (int row = 0; row < table->tableModel()->rowCount(); ++row) {
            const QString path = table->tableModel()->index(row, 0).data(dbase::SearchTableModel::AbsolutePathRole).toString();
            for (int track : tracks)
                if (paths.at(track) == path)
                    listed << path;
        }
        return listed;
    }
    // Opens the folder menu for the path and chooses the entry.
    void fromFolderMenu(const QString &path, const QString &entry)
    {
        // The catcher has to stand before the menu opens. Any name dialog the entry leads to needs
        // its answer queued by the caller before this helper is called.
        MenuCatcher menu(entry);
        browser->ReceiveShowPlaylistMenu(path);
        ASSERT_TRUE(menu.seen);
    }

    // Playlist files are written here beside the tracks, so a relative entry such as "Track 2.wav"
    // finds its track.
    QString music;
    QStringList paths;
    // TearDown empties this pointer before the members are destroyed, so the panel is gone before
    // the recorder declared after it.
    std::unique_ptr<view::browser_view> browser;
    HubActions sent;
};

} // namespace

TEST_F(PlaylistOperationsTest, TheFolderMenuRenamesAndDeletesOnlyAFolderThatExists)
{
    {
        // The inner scope removes this catcher before the second one is made, so each sees one
        // menu only.
        MenuCatcher menu;
        // Called without a path, the menu has no existing folder to act on: it still lists both
        // folder entries, but disabled.
        browser->ReceiveShowPlaylistMenu();
        EXPECT_EQ(menu.entries, (QStringList{QStringLiteral("Add Playlist"), QStringLiteral("Add Smart Playlist"),
                                             QStringLiteral("Import Playlist"), QStringLiteral("Add Folder"),
                                             QStringLiteral("-"), QStringLiteral("Rename Folder"),
                                             QStringLiteral("Delete Folder")}));
        EXPECT_EQ(menu.disabled, (QStringList{QStringLiteral("Rename Folder"), QStringLiteral("Delete Folder")}));
    }
    MenuCatcher menu;
    browser->ReceiveShowPlaylistMenu(QStringLiteral("#/Crates"));
    EXPECT_TRUE(menu.disabled.isEmpty());
}

TEST_F(PlaylistOperationsTest, AddPlaylistTakesTheSelectedRowsAndBecomesTheTarget)
{
    struct Case
    {
        // 0-based track numbers, in the order they are selected.
        QList<int> selected;
        const char *name;
    };
    // The first case selects out of order, which tells the table's order apart from the order of
    // selecting. The second shows that nothing selected still makes a playlist, an empty one, and
    // that it takes over as target from "Three".
    for (const Case &entry : {Case{{3, 0, 2}, "Three"}, Case{{}, "Empty"}}) {
        SCOPED_TRACE(entry.name);
        select(entry.selected);
        DialogAnswerer<ExportFormatPopup> names;
        names.answerName(QLatin1String(entry.name));
        fromFolderMenu(Root, QStringLiteral("Add Playlist"));
        const dbase::PlaylistPtr made = library()->getPlaylist(QStringLiteral("#/") + QLatin1String(entry.name));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->type(), 0);
        EXPECT_EQ(made->tracks(), inTableOrder(entry.selected));
        EXPECT_EQ(library()->getTargetPlaylist(), made);
    }
}

TEST_F(PlaylistOperationsTest, BadOrCancelledNamesCreateNothing)
{
    select({0});
    // The fixture has already filed entries in this folder, so the count is compared with this
    // start value instead of zero.
    const int filed = library()->getFolderPlaylists(Root, false).size();
    DialogAnswerer<ExportFormatPopup> names;
    MessageBoxAnswerer boxes;
    for (const char *name : {"..", ".", ""})
        names.answerName(QLatin1String(name));
    // Each pass uses up one queued name: "..", then ".", then the empty one.
    for (int i = 0; i < 3; ++i)
        fromFolderMenu(Root, QStringLiteral("Add Playlist"));
    EXPECT_EQ(names.shown, 3);
    // Three dialogs but two refusals: ".." and "." each bring the message box, while the empty
    // name ends without one.
    EXPECT_EQ(names.refused, 2);
    ASSERT_EQ(boxes.seen().size(), 2);
    for (const auto &box : boxes.seen())
        EXPECT_EQ(box.text, QStringLiteral("Enter a valid file name first!"));
    EXPECT_EQ(library()->getFolderPlaylists(Root, false).size(), filed);
    EXPECT_FALSE(library()->getTargetPlaylist());
    // A separator never reaches the name: the line drops it.
    names.answerName(QStringLiteral("a/b"));
    fromFolderMenu(Root, QStringLiteral("Add Playlist"));
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/ab")));
    // Exactly one more entry than at the start: the three earlier attempts left nothing behind.
    EXPECT_EQ(library()->getFolderPlaylists(Root, false).size(), filed + 1);
}

TEST_F(PlaylistOperationsTest, ASmartPlaylistFromTheFolderMenuIsFiledButNoTarget)
{
    DialogAnswerer<SmartPlaylistDialog> editor;
    // Runs on the editor while it is open. The single rule expected below is the one added here,
    // and OkPressed has to come last, as it closes the entry.
    editor.answer([](SmartPlaylistDialog &dialog) {
        dialog.nameField()->setText(QStringLiteral("Fast"));
        dialog.addNewRule();
        dialog.OkPressed();
    });
    // The menu was opened for "#/Crates", so the new playlist is filed there and not in the top
    // folder.
    fromFolderMenu(QStringLiteral("#/Crates"), QStringLiteral("Add Smart Playlist"));
    const dbase::PlaylistPtr made = library()->getPlaylist(QStringLiteral("#/Crates/Fast"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), dbase::PlaylistRecord::SmartType);
    EXPECT_EQ(made->rules().size(), 1);
    // Unlike a plain playlist made from the same menu, a smart one does not become the target.
    EXPECT_FALSE(library()->getTargetPlaylist());
}

TEST_F(PlaylistOperationsTest, EditingASmartPlaylistUnderANewNameKeepsOneRecord)
{
    DialogAnswerer<SmartPlaylistDialog> editor;
    editor.answer([](SmartPlaylistDialog &dialog) {
        // Only the name changes; saving must move the record to its new path instead of adding a
        // second one beside "#/Fresh".
        dialog.nameField()->setText(QStringLiteral("Faster"));
        dialog.OkPressed();
    });
    browser->EditInternalSmartPlaylist(QStringLiteral("#/Fresh"));
    EXPECT_EQ(editor.shown, 1);
    const dbase::PlaylistPtr edited = library()->getPlaylist(QStringLiteral("#/Faster"));
    ASSERT_TRUE(edited);
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Fresh")));
    // A path the library lacks opens nothing.
    browser->EditInternalSmartPlaylist(QStringLiteral("#/Gone"));
    // The count still stands at 1 from the first edit, which shows that no second editor was
    // opened.
    EXPECT_EQ(editor.shown, 1);
}

TEST_F(PlaylistOperationsTest, FoldersAreMadeRenamedWithWhatTheyHoldAndDeletedAfterAsking)
{
    // The steps build on each other: the delete below works on "#/Bins", which exists only once
    // the rename of "#/Crates" has gone through.
    DialogAnswerer<ExportFormatPopup> names;
    names.answerName(QStringLiteral("Boxes"));
    fromFolderMenu(Root, QStringLiteral("Add Folder"));
    const dbase::PlaylistPtr boxes = library()->getPlaylist(QStringLiteral("#/Boxes"));
    ASSERT_TRUE(boxes);
    EXPECT_EQ(boxes->type(), 1);

    DialogAnswerer<RenameDlg> renames;
    renames.answerName(QStringLiteral("Bins"));
    fromFolderMenu(QStringLiteral("#/Crates"), QStringLiteral("Rename Folder"));
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Crates")));
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Bins")));
    // The path of a playlist includes its folder's name, so renaming the folder has to carry
    // "#/Crates/Inner" over to "#/Bins/Inner".
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Bins/Inner")));

    // The first delete is declined, and the folder and its content must survive it. The same
    // answerer is then switched to Yes for the second.
    MessageBoxAnswerer question(QMessageBox::No);
    fromFolderMenu(QStringLiteral("#/Bins"), QStringLiteral("Delete Folder"));
    ASSERT_EQ(question.seen().size(), 1);
    EXPECT_EQ(question.seen().at(0).title, QStringLiteral("Are you sure?"));
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Bins/Inner")));
    question.answer(QMessageBox::Yes);
    fromFolderMenu(QStringLiteral("#/Bins"), QStringLiteral("Delete Folder"));
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Bins")));
    // Deleting the folder takes the playlist inside with it; no entry may stay behind under a
    // folder that is gone.
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Bins/Inner")));
}

TEST_F(PlaylistOperationsTest, DropsMakePlaylistsAndFolderPlaylists)
{
    const QString list = music + QStringLiteral("/LIST.M3U");
    {
        // The scope closes the file, so its text is on disk before the drop reads it.
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One relative and one absolute entry, Track 2 before Track 1. This reverses the order of
        // creation, so the check below can tell that the file's order is kept.
        file.write("#EXTM3U\nTrack 2.wav\n" + paths.at(0).toUtf8() + "\n");
    }
    DialogAnswerer<ExportFormatPopup> names;
    // One M3U file, its suffix in capitals: its tracks, in file order.
    names.answerName(QStringLiteral("Imported"));
    browser->DropOnPlaylistsCategory({QUrl::fromLocalFile(list)});
    ASSERT_TRUE(library()->getPlaylist(QStringLiteral("#/Imported")));
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Imported"))->tracks(), (QStringList{paths.at(1), paths.at(0)}));
    // Two M3U files are two files of no audio suffix: an empty playlist.
    names.answerName(QStringLiteral("Two lists"));
    browser->DropOnPlaylistsFolder(Root, {QUrl::fromLocalFile(list), QUrl::fromLocalFile(list)});
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Two lists"))->tracks().isEmpty());
    // Two folders and a track: two folder playlists, then the playlist.
    const QString a = dataFolder() + QStringLiteral("/A");
    const QString b = dataFolder() + QStringLiteral("/B");
    QDir().mkpath(a);
    QDir().mkpath(b);
    // Names are used in the order the dialogs ask: both folders first, then the playlist. The drop
    // below puts the track between the folders, so the result does not hang on the order of the
    // URLs.
    for (const char *name : {"Folder A", "Folder B", "Mixed"})
        names.answerName(QLatin1String(name));
    // The counter runs on from the two drops above, so only the difference tells how many dialogs
    // this drop opened.
    const int shownBefore = names.shown;
    browser->DropOnPlaylistsFolder(Root, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(paths.at(2)), QUrl::fromLocalFile(b)});
    EXPECT_EQ(names.shown - shownBefore, 3);
    const dbase::PlaylistPtr folderA = library()->getPlaylist(QStringLiteral("#/Folder A"));
    ASSERT_TRUE(folderA);
    // Type 4 is a folder playlist: it keeps the path of the dropped folder as its data.
    EXPECT_EQ(folderA->type(), 4);
    EXPECT_EQ(folderA->data(), a);
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Folder B")));
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Mixed"))->tracks(), QStringList{paths.at(2)});
    // Of the three entries made by this drop, the plain playlist is the target and not one of the
    // folder playlists.
    EXPECT_EQ(library()->getTargetPlaylist(), library()->getPlaylist(QStringLiteral("#/Mixed")));
}

// Each playlist format imports by a drop: streams stay locators, a path that
// climbs above the root is cleaned; a list of nothing readable says so.
TEST_F(PlaylistOperationsTest, EachPlaylistFormatImportsKeepingStreams)
{
    // The three texts hold the same entries in the same order, so one expected list serves them
    // all: a stream, a relative track and a path that climbs. The XSPF writes the blank in the
    // track's name as "%20", which must be decoded to find the file. The name "set.2024.m3u" has
    // two dots; its last suffix tells the format.
    const struct
    {
        const char *file;
        QByteArray text;
    } lists[] = {
        {"set.2024.m3u", "#EXTM3U\nhttp://www.site.com/x.mp3\nTrack 2.wav\n../../../../../../../../etc/x.mp3\n"},
        {"set.pls", "[playlist]\nFile1=http://www.site.com/x.mp3\nFile2=Track 2.wav\n"
                    "File3=../../../../../../../../etc/x.mp3\nNumberOfEntries=3\n"},
        {"set.xspf", "<playlist><trackList><track><location>http://www.site.com/x.mp3</location></track>"
                     "<track><location>Track%202.wav</location></track>"
                     "<track><location>../../../../../../../../etc/x.mp3</location></track></trackList></playlist>"},
    };
    DialogAnswerer<ExportFormatPopup> names;
    for (const auto &list : lists) {
        // The list must lie in the music folder, as its relative entries are resolved from there.
        const QString file = music + QLatin1Char('/') + QLatin1String(list.file);
        ASSERT_TRUE(writeFile(file, list.text));
        // The file's full name, suffix included, serves as the playlist's name, so a name with
        // dots has to be accepted.
        names.answerName(QLatin1String(list.file));
        browser->DropOnPlaylistsFolder(Root, {QUrl::fromLocalFile(file)});
        const dbase::PlaylistPtr imported = library()->getPlaylist(QStringLiteral("#/") + QLatin1String(list.file));
        ASSERT_TRUE(imported) << list.file;
        // The climbing path is listed although the test creates no such file. Its steps up must at
        // least match the depth of the music folder, or the cleaned path would not begin at
        // "/etc".
        EXPECT_EQ(imported->tracks(),
                  (QStringList{QStringLiteral("http://www.site.com/x.mp3"), paths.at(1), QStringLiteral("/etc/x.mp3")}))
            << list.file;
    }
    const QString empty = music + QStringLiteral("/empty.m3u");
    ASSERT_TRUE(writeFile(empty, "#EXTM3U\n# nothing here\n"));
    MessageBoxAnswerer told(QMessageBox::Ok);
    // Taken after the three imports, so an unchanged count means that the unreadable list brought
    // the message but no name dialog.
    const int asked = names.shown;
    browser->DropOnPlaylistsFolder(Root, {QUrl::fromLocalFile(empty)});
    ASSERT_EQ(told.seen().size(), 1);
    EXPECT_EQ(told.seen().at(0).text, QStringLiteral("empty.m3u holds no track that can be read."));
    EXPECT_EQ(names.shown, asked);
}

TEST_F(PlaylistOperationsTest, CancellingTheImportAsksNoName)
{
    // The file dialog gets no answer to choose a file, which stands for cancelling it.
    DialogAnswerer<QFileDialog> files;
    DialogAnswerer<ExportFormatPopup> names;
    // Queued although it should stay unused: a name dialog opened by mistake would be answered and
    // show up in the count.
    names.answerName(QStringLiteral("Never"));
    fromFolderMenu(Root, QStringLiteral("Import Playlist"));
    EXPECT_EQ(files.shown, 1);
    EXPECT_EQ(names.shown, 0);
}

TEST_F(PlaylistOperationsTest, AddingToPlaylistsFromTheTrackMenu)
{
    // The pointer is kept so that the target and the tracks can be compared with this very record
    // later.
    auto standard = dbase::PlaylistPtr::create(0, Root, QStringLiteral("Set"), QString());
    library()->addPlaylistToFolder(Root, standard, false);
    select({1});
    // Stands for an entry of the track menu. AddToPlaylist reads the path from the action's data,
    // so the action needs no text or parent.
    QAction toSmart(nullptr);
    toSmart.setData(QStringLiteral("#/Fresh"));
    browser->AddToPlaylist(&toSmart);
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Fresh"))->tracks(), QStringList{paths.at(1)});
    // Adding to a smart playlist leaves the target unset; adding to the plain "Set" below makes
    // that one the target.
    EXPECT_FALSE(library()->getTargetPlaylist());
    QAction toSet(nullptr);
    toSet.setData(QStringLiteral("#/Set"));
    browser->AddToPlaylist(&toSet);
    EXPECT_EQ(library()->getTargetPlaylist(), standard);
    // Replaces the selection, so only Track 4 goes to the target. "Set" then holds Track 2 from
    // the first step and Track 4 after it.
    select({3});
    browser->AddToLastPlaylist();
    EXPECT_EQ(standard->tracks(), (QStringList{paths.at(1), paths.at(3)}));
    // "New Playlist" asks for a name in its folder.
    DialogAnswerer<ExportFormatPopup> names;
    names.answerName(QStringLiteral("Newest"));
    QAction newPlaylist(nullptr);
    // The data names a folder instead of a playlist, which is what leads to the name dialog.
    newPlaylist.setData(Root);
    browser->AddToPlaylist(&newPlaylist);
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Newest"))->tracks(), QStringList{paths.at(3)});
}

TEST_F(PlaylistOperationsTest, DeleteSendsItsNotificationAndEventEvenWhenDeclined)
{
    // The manager is one shared instance, so tracking is switched on for this test and closed and
    // switched off again at its end.
    TrackingManager::instance()->setEnabled(true);
    QSignalSpy notified(browser.get(), &view::browser_view::sendNotificationWithLabel);
    // Cancel declines the deletion, yet exactly one notification and the event are expected all
    // the same.
    MessageBoxAnswerer question(QMessageBox::Cancel);
    browser->DeletePlaylist();
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.at(0).at(0).toString(), QStringLiteral("playlist"));
    EXPECT_EQ(notified.at(0).at(1).toString(), QStringLiteral("delete"));
    const QList<TrackingManager::Event> events = TrackingManager::instance()->pendingEvents();
    ASSERT_FALSE(events.isEmpty());
    // The last event is checked, since others may have been queued before it.
    EXPECT_EQ(events.last().code, 20);
    EXPECT_EQ(events.last().label, QStringLiteral("delete"));
    TrackingManager::instance()->Close();
    TrackingManager::instance()->setEnabled(false);
}

TEST_F(PlaylistOperationsTest, ThePlaylistMenuAndTheFavouriteFolderMenuByItem)
{
    view::ExplorerTreeView *tree = browser->tree();
    dbase::BrowserModel *model = tree->browserModel();
    // The children of the Playlists root are listed anew before the search, and the indexes are
    // taken only after that.
    model->refill(model->rootItemOfKind(category::Playlists));
    const QModelIndex playlists = model->index(model->rootRowOfKind(category::Playlists), 0);
    QModelIndex smart;
    // The smart playlist is found by its kind, so the test does not depend on the row it stands
    // in.
    for (int row = 0; row < model->rowCount(playlists); ++row)
        if (model->index(row, 0, playlists).data(dbase::BrowserModel::KindRole).toInt() == category::SmartPlaylist)
            smart = model->index(row, 0, playlists);
    ASSERT_TRUE(smart.isValid());
    // The menu follows the tree's current item, so that is set before each menu is asked for.
    tree->selectionModel()->setCurrentIndex(smart, QItemSelectionModel::ClearAndSelect);
    {
        MenuCatcher menu;
        browser->ShowFavPlaylistMenu(false);
        EXPECT_EQ(menu.entries, (QStringList{QStringLiteral("Add to favorites"), QStringLiteral("-"),
                                             QStringLiteral("&Start Automix"), QStringLiteral("-"),
                                             QStringLiteral("&Edit"), QStringLiteral("&Clear"),
                                             QStringLiteral("&Delete"), QStringLiteral("&Export"),
                                             QStringLiteral("-"), QStringLiteral("&Shuffle"),
                                             QStringLiteral("Repeat"), QStringLiteral("&Remove duplicates")}));
    }
    {
        // Forced: the removal alone, whatever is selected.
        MenuCatcher menu;
        browser->ShowFavPlaylistMenu(true);
        EXPECT_EQ(menu.entries, QStringList{QStringLiteral("Remove from favorites")});
    }
    // A folder of the playlists opens nothing here.
    tree->selectionModel()->setCurrentIndex(model->index(0, 0, playlists), QItemSelectionModel::ClearAndSelect);
    MenuCatcher none;
    browser->ShowFavPlaylistMenu(false);
    // A menu may open only once events run. Without this wait the check could pass before a menu
    // had its chance to appear.
    QTest::qWait(30);
    EXPECT_FALSE(none.seen);
}

TEST_F(PlaylistOperationsTest, TheFavouriteFolderMenuRemovesTheFolderAndSaysSo)
{
    // The scan folder is the single favourite of this library, hence the one row expected after
    // the refill.
    library()->addScanFolder(music, QStringLiteral("music"));
    view::ExplorerTreeView *tree = browser->tree();
    dbase::BrowserModel *model = tree->browserModel();
    model->refill(model->rootItemOfKind(category::Favorites));
    const QModelIndex favorites = model->index(model->rootRowOfKind(category::Favorites), 0);
    ASSERT_EQ(model->rowCount(favorites), 1);
    tree->selectionModel()->setCurrentIndex(model->index(0, 0, favorites), QItemSelectionModel::ClearAndSelect);
    // The spy has to listen before the entry is chosen, as the notification comes during the menu
    // call.
    QSignalSpy notified(browser.get(), &view::browser_view::sendNotificationWithLabel);
    {
        MenuCatcher menu(QStringLiteral("Delete Favorite Folder"));
        browser->ShowFavPlaylistMenu(false);
        EXPECT_EQ(menu.entries, (QStringList{QStringLiteral("Refresh Favorite Folder"),
                                             QStringLiteral("Rename Favorite Folder"),
                                             QStringLiteral("Delete Favorite Folder")}));
    }
    EXPECT_EQ(model->rowCount(favorites), 0);
    // A folder the library does not know comes back as a record with an empty path.
    EXPECT_TRUE(library()->getScanFolder(music).FolderPath.isEmpty());
    ASSERT_EQ(notified.size(), 1);
    EXPECT_EQ(notified.at(0).at(0).toString(), QStringLiteral("favorite"));
    EXPECT_EQ(notified.at(0).at(1).toString(), QStringLiteral("delete"));
}

TEST_F(PlaylistOperationsTest, ChangesAreToldToTheOtherPanels)
{
    // Actions from the panel's start are in the record already. The two sent here are found at
    // this position and the next.
    const size_t before = sent.sent.size();
    browser->UpdatePlaylist(QStringLiteral("#/Crates/Inner"));
    // Even an index that names no item is passed on to the other panels.
    browser->deleteTreeItem(QModelIndex(), true);
    ASSERT_EQ(sent.sent.size(), before + 2);
    const HubAction &added = sent.sent[before];
    const HubAction &deleted = sent.sent[before + 1];
    EXPECT_EQ(added.action, UI_BROWSER_ADDITEM);
    EXPECT_TRUE(added.value.temporary);
    // The text carries the sender's identity, by which a panel can tell its own broadcast from
    // another's.
    EXPECT_EQ(added.value.text, browser->uuid());
    EXPECT_EQ(added.value.extra.toString(), QStringLiteral("#/Crates/Inner"));
    EXPECT_EQ(deleted.action, UI_BROWSER_DELETEITEM);
    EXPECT_TRUE(deleted.value.temporary);
}

// The status bar's mix button starts the automix or, in smart mode, the smart
// mix from the current track (the first shown one without a current row);
// it stops only a running automix.
TEST_F(PlaylistOperationsTest, TheMixButtonStartsAndStopsTheMixOfTheMixMode)
{
    // Lists all tracks with none selected, so that the smart mix has to fall back on the first row
    // shown.
    select({});
    // Returns a copy, so a result stays good when further actions are recorded.
    const auto last = [this] { return sent.sent.back(); };
    const size_t before = sent.sent.size();
    browser->StopMixFromButton();
    EXPECT_EQ(sent.sent.size(), before) << "no automix runs";

    browser->setMixMode(0);
    browser->StartMixFromButton();
    ASSERT_EQ(sent.sent.size(), before + 1);
    EXPECT_EQ(last().action, UI_AUTOMIX);

    browser->setMixMode(1);
    browser->StartMixFromButton();
    ASSERT_EQ(sent.sent.size(), before + 2);
    EXPECT_EQ(last().action, UI_SMART_MIX);
    const QModelIndex firstRow = browser->track_list()->tableModel()->index(0, 0);
    EXPECT_EQ(last().value.text, firstRow.data(dbase::SearchTableModel::AbsolutePathRole).toString());

    // Stands for the engine's report that the automix runs; until it comes, the stop button sends
    // nothing.
    browser->received_audio_property_changed(AUDIO_AUTOMIX_STATE, 0, true);
    browser->StopMixFromButton();
    // Stopping sends the same action as starting, so the mode set at that moment decides which of
    // the two goes out.
    EXPECT_EQ(last().action, UI_SMART_MIX);
    browser->setMixMode(0);
    browser->StopMixFromButton();
    EXPECT_EQ(last().action, UI_AUTOMIX);
    // Two starts and two stops make four; the very first stop added nothing.
    EXPECT_EQ(sent.sent.size(), before + 4);
}

} // namespace dj::test
