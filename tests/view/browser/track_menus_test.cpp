/*
 * Checks the context menus of the track list and the file actions behind them, against a library
 * and files on disk. A test builds the panel with make(), picks the tree's current item and a
 * selection, then calls prepareTrackContextMenu(), which gives back the track menu, the store menu
 * or null. The menus are reused between calls, so their entries show the tree item and selection
 * of the latest prepare call. The file tests call the browser's methods directly and compare a
 * listing taken before with one taken after. Dialogs are modal, so their answers have to be set up
 * before the call that opens them.
 */
#include "browser/browser_tree_item.h"
#include "common/app_folders.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_dialog_answerer.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/url_catcher.h"
#include "tests/support/wait_for.h"
#include "tests/view/browser/track_table_fixture.h"
#include "tests/view/browser_settle.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace dj::test {

namespace {

namespace category = dbase::category;

// Runs `answer` on the rename dialog once it shows.
void answerRename(const std::function<void(RenameDlg *)> &answer)
{
    // The zero timer cannot fire until an event loop runs, and the next one is the dialog's own.
    // That is why this is called before RenameFile(), which blocks until the dialog closes. The
    // callable is copied into the timer because this function has returned by then; whatever the
    // callable holds by reference must still be alive. If the active modal widget is no RenameDlg,
    // the cast gives null and the answer is skipped.
    QTimer::singleShot(0, qApp, [answer] {
        if (auto *dialog = qobject_cast<RenameDlg *>(QApplication::activeModalWidget()))
            answer(dialog);
    });
}

// Adds nothing to the fixture; the separate class gives these tests a suite name of their own.
class TrackMenuTest : public TrackTableTest
{
};

// The track menu's entries as a user finds them.
TEST_F(TrackMenuTest, TheTrackMenuHoldsItsEntriesInOrder)
{
    make();
    select({tracks[0]});
    QMenu *menu = browser->prepareTrackContextMenu();
    // The tests below tell the outcomes of the prepare call apart by pointer: the track menu, the
    // store menu, or null when none should open.
    ASSERT_EQ(menu, browser->trackContextMenu());
    // Compares the whole list, so an entry that is added, lost or moved fails here, separators
    // ("-") included. The ampersand is Qt's mark for the shortcut letter and belongs to the text,
    // so lookups with entry() must spell it too.
    EXPECT_EQ(entryTexts(menu), QStringList({"Add to Last Playlist", "Add to Playlist", "-", "&Pre-listen Track",
                                             "&Relocate", "Analyze", "File Operations", "-", "&Smart Mix", "&Mix now",
                                             "&Remove From Playlist", "Reset Played Status"}));
    EXPECT_EQ(entryTexts(entry(menu, QStringLiteral("Analyze"))->menu()),
              QStringList({"&All", "&BPM", "&Key", "&Energy"}));
    EXPECT_EQ(entryTexts(entry(menu, QStringLiteral("File Operations"))->menu()),
              QStringList({"&Rename", "&Remove", "&Delete from disk", "&Copy to", "&Move to", "&Open in Explorer"}));
    // Compares the start alone, which leaves the rest of the style sheet free to change.
    EXPECT_TRUE(menu->styleSheet().startsWith(QStringLiteral("QMenu {background:#191919;color:white;}")));
}

// The entries each category of the tree's current item enables, shows or hides.
TEST_F(TrackMenuTest, EntryFlagsFollowTheCategoryOfTheTreesItem)
{
    addPlaylist(0, QStringLiteral("#"), QStringLiteral("Plain"));
    addPlaylist(4, QStringLiteral("#"), QStringLiteral("From folder"));
    addPlaylist(2, QStringLiteral("#"), QStringLiteral("Live"), true);
    // Live and Fixed differ in the last argument besides the name, and the table below expects
    // removal to be disabled for Live and enabled for Fixed.
    addPlaylist(2, QStringLiteral("#"), QStringLiteral("Fixed"), false);
    make();
    struct Case
    {
        int kind;
        const char *playlist;
        // The first two flags are compared with isEnabled(), the third with isVisible(): deleting
        // from disk is hidden where it does not apply, the other two are greyed out.
        bool removeFromPlaylist, mixNow, deleteFromDisk;
    };
    // The kind alone does not settle removal. An ImportedFolderPlaylist item at "#/From folder",
    // which was added above, disables it, while the same kind at "#/Unknown", which was not,
    // leaves it enabled.
    const Case cases[] = {
        {category::Playlist, "#/Plain", true, true, true},
        {category::Playlist, "#/Unknown", true, true, true},
        {category::MyParty, "", true, true, true},
        {category::ImportedFolderPlaylist, "#/From folder", false, true, true},
        {category::ImportedFolderPlaylist, "#/Unknown", true, true, true},
        {category::SmartPlaylist, "#/Live", false, true, true},
        {category::SmartPlaylist, "#/Fixed", true, true, true},
        {category::AllSongs, "", false, true, true},
        {category::DemoSongs, "", false, true, false},
        {category::DemoPacks, "", false, true, false},
        {category::AllSamples, "", false, false, true},
        {category::SamplesPacks, "", false, false, true},
    };
    // Selected once, before the loop, so the tree item is what changes from case to case.
    select({tracks[0], tracks[1]});
    for (const Case &c : cases) {
        setTreeItem(c.kind, QLatin1String(c.playlist));
        // One menu object serves the whole loop, so a prepare call must also undo what the
        // previous case set. DemoPacks hides the delete entry, for instance, and AllSamples right
        // after it expects the entry to be visible again.
        QMenu *menu = browser->prepareTrackContextMenu();
        ASSERT_EQ(menu, browser->trackContextMenu()) << c.kind;
        const QAction *remove = entry(menu, QStringLiteral("&Remove From Playlist"));
        EXPECT_TRUE(remove->isVisible());
        EXPECT_EQ(remove->isEnabled(), c.removeFromPlaylist) << c.kind << " " << c.playlist;
        EXPECT_EQ(entry(menu, QStringLiteral("&Mix now"))->isEnabled(), c.mixNow) << c.kind;
        EXPECT_EQ(entry(menu, QStringLiteral("&Delete from disk"))->isVisible(), c.deleteFromDisk) << c.kind;
    }
}

TEST_F(TrackMenuTest, ADeckPanelNeverShowsRemoveFromPlaylist)
{
    // The argument makes the difference here: with a plain make(), the test above expects the
    // entry to be visible and enabled for these same two kinds, so hiding it must come from the
    // panel and not from the category.
    make(1);
    select({tracks[0]});
    for (int kind : {int(category::Playlist), int(category::MyParty)}) {
        setTreeItem(kind, QStringLiteral("#/Unknown"));
        QMenu *menu = browser->prepareTrackContextMenu();
        ASSERT_TRUE(menu);
        EXPECT_FALSE(entry(menu, QStringLiteral("&Remove From Playlist"))->isVisible()) << kind;
    }
}

// The selection: played marks, sample packs and streamed tracks.
TEST_F(TrackMenuTest, TheSelectionDecidesPlayedStatusCopyMoveAndWhetherAMenuOpens)
{
    const dbase::TrackPtr pack = addTrack(music(QStringLiteral("Pack.djs")), "pack");
    // Both the extension and the filetype field now mark this track as a pack, so the test does
    // not pin down which of the two the menu reads.
    pack->setValue(dbase::TrackField::filetype, QStringLiteral("DJS"));
    const dbase::TrackPtr soundcloud = addTrack(QStringLiteral("SOUNDCLOUD://123"), {});
    const dbase::TrackPtr tidal = addTrack(QStringLiteral("TIDAL://456"), {});
    make();
    setTreeItem(category::AllSongs);

    select({});
    EXPECT_EQ(browser->prepareTrackContextMenu(), nullptr);
    select({tracks[0], tracks[1]});
    QMenu *menu = browser->prepareTrackContextMenu();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(entry(menu, QStringLiteral("Reset Played Status"))->isEnabled());
    EXPECT_TRUE(entry(menu, QStringLiteral("&Copy to"))->isEnabled());

    // One marked track among the three is enough to enable the reset, and one pack among them is
    // enough to disable copying and moving.
    library()->setPlayedMark(tracks[1]->absolutePath(), true);
    select({tracks[0], tracks[1], pack});
    menu = browser->prepareTrackContextMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(entry(menu, QStringLiteral("Reset Played Status"))->isEnabled());
    EXPECT_FALSE(entry(menu, QStringLiteral("&Copy to"))->isEnabled());
    EXPECT_FALSE(entry(menu, QStringLiteral("&Move to"))->isEnabled());
    // Resetting clears the marks of the selected tracks.
    entry(menu, QStringLiteral("Reset Played Status"))->trigger();
    // The mark was set through the library by path and is read here from the track object, so the
    // reset has to reach that same record.
    EXPECT_FALSE(tracks[1]->playedMark());

    // The streamed track comes first in one list and last in the next, so a check of the first
    // track alone would fail. The third list has no local file at all.
    for (const dbase::TrackList &chosen : {dbase::TrackList{soundcloud, tracks[0]}, dbase::TrackList{tracks[0], soundcloud},
                                           dbase::TrackList{tidal}}) {
        select(chosen);
        EXPECT_EQ(browser->prepareTrackContextMenu(), nullptr) << chosen.first()->absolutePath().toStdString();
    }
}

// The store lists open the store menu, whatever the tracks are.
TEST_F(TrackMenuTest, TheStoreMenuOffersTheLockerAndTheStoresPlaylists)
{
    make();
    tracks[0]->setValue(dbase::TrackField::trackicon, QStringLiteral("3"));
    tracks[1]->setValue(dbase::TrackField::trackicon, QStringLiteral("5"));
    tracks[2]->setValue(dbase::TrackField::trackicon, QStringLiteral("2"));
    struct Case
    {
        int kind;
        dbase::TrackList chosen;
        const char *locker;
        // The number the action carries: -1 goes with the remove texts and 1 with the add texts.
        // The signal checked at the end passes it on.
        int data;
        bool removeFromPlaylist;
    };
    // In the Beatport list, icons 3 and 5 together give the remove entry, while 3 and 2 give the
    // add entry, so a single track with icon 2 turns it. In the BeatportLocker list that same
    // track still gives the remove entry, so there the category wins over the icon.
    const Case cases[] = {
        {category::Beatport, {tracks[0], tracks[1]}, "Remove from Beatport locker", -1, false},
        {category::BeatportTop100, {tracks[0], tracks[2]}, "Add to Beatport locker", 1, false},
        {category::BeatportLocker, {tracks[2]}, "Remove from Beatport locker", -1, false},
        {category::BeatportPlaylist, {tracks[2]}, "Add to Beatport locker", 1, true},
        {category::BeatsourceLocker, {tracks[3]}, "Remove from Beatsource locker", -1, false},
        {category::BeatsourcePlaylist, {tracks[0]}, "Remove from Beatsource locker", -1, true},
    };
    for (const Case &c : cases) {
        setTreeItem(c.kind);
        select(c.chosen);
        QMenu *menu = browser->prepareTrackContextMenu();
        ASSERT_EQ(menu, browser->storeContextMenu()) << c.kind;
        // Taken by position, since its text changes with the case.
        QAction *locker = menu->actions().first();
        EXPECT_EQ(locker->text(), QLatin1String(c.locker)) << c.kind;
        EXPECT_EQ(locker->data().toInt(), c.data) << c.kind;
        EXPECT_EQ(entry(menu, QStringLiteral("&Remove From Playlist"))->isVisible(), c.removeFromPlaylist) << c.kind;
        // The submenu and the remove entry exclude each other: the store playlists show removal,
        // the other store lists show the submenu. A submenu's visibility in its parent menu is
        // held by its menuAction().
        EXPECT_EQ(browser->addToPlaylistSubmenu()->menuAction()->isVisible(), !c.removeFromPlaylist) << c.kind;
        if (!c.removeFromPlaylist)
            EXPECT_EQ(entryTexts(browser->addToPlaylistSubmenu()), QStringList({"New Playlist", "-"})) << c.kind;
    }
    // The store menu is still as the last case left it, BeatsourcePlaylist with -1, which is the
    // value expected below. Appending a case to the table can change it.
    QSignalSpy locker(browser.get(), &view::browser_view::AddRemoveToBeatportOfflineRequested);
    browser->storeContextMenu()->actions().first()->trigger();
    ASSERT_EQ(locker.size(), 1);
    EXPECT_EQ(locker.first().first().toInt(), -1);
}

TEST_F(TrackMenuTest, AddToPlaylistListsTheLibrarysPlaylistsAndTheLastOne)
{
    make();
    setTreeItem(category::AllSongs);
    select({tracks[0]});
    QMenu *menu = browser->prepareTrackContextMenu();
    ASSERT_TRUE(menu);
    // This pointer is used again after the second prepare call, which works because the entry is
    // updated in place. A menu rebuilt with new actions would leave it dangling.
    QAction *last = menu->actions().first();
    EXPECT_EQ(last->text(), QStringLiteral("Add to Last Playlist"));
    // No target playlist is set yet, so the entry is disabled and its text names none.
    EXPECT_FALSE(last->isEnabled());
    EXPECT_EQ(entryTexts(browser->addToPlaylistSubmenu()), QStringList({"New Playlist", "-"}));

    addPlaylist(0, QStringLiteral("#"), QStringLiteral("Warmup"));
    addPlaylist(1, QStringLiteral("#"), QStringLiteral("Sets"));
    // Sets has to exist before a playlist can be placed under its path. The expected entries
    // further down hold Sets/Friday but neither Sets itself nor Smart.
    addPlaylist(0, QStringLiteral("#/Sets"), QStringLiteral("Friday"));
    addPlaylist(2, QStringLiteral("#"), QStringLiteral("Smart"));
    library()->setTargetPlaylist(QStringLiteral("#/Warmup"));
    menu = browser->prepareTrackContextMenu();
    EXPECT_EQ(last->text(), QStringLiteral("Add to Last Playlist, Warmup"));
    EXPECT_TRUE(last->isEnabled());
    QMenu *playlists = browser->addToPlaylistSubmenu();
    EXPECT_EQ(entryTexts(playlists), QStringList({"New Playlist", "-", "Warmup", "Sets/Friday"}));
    EXPECT_EQ(playlists->actions().at(0)->data().toString(), QStringLiteral("#"));
    // Index 3 counts the separator: 0 is New Playlist, 1 the separator, 2 Warmup and 3
    // Sets/Friday. The text drops the leading "#/", while the data keeps the full path.
    EXPECT_EQ(playlists->actions().at(3)->data().toString(), QStringLiteral("#/Sets/Friday"));
    // Has to run before the Friday entry is triggered, because adding to a listed playlist also
    // makes it the target, as the last check shows.
    last->trigger();
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Warmup"))->tracks(), QStringList({tracks[0]->absolutePath()}));
    playlists->actions().at(3)->trigger();
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Sets/Friday"))->tracks(), QStringList({tracks[0]->absolutePath()}));
    EXPECT_EQ(library()->getTargetPlaylist()->fullPath(), QStringLiteral("#/Sets/Friday"));
}

// ---- File operations: before and after listings of the whole home ----

TEST_F(TrackMenuTest, RenameChangesOnlyTheTracksFileAndRefusesBadNames)
{
    make();
    select({tracks[0]});
    const auto before = listing();
    // Lives through all the renames, so that a refusal's message box is answered and recorded
    // instead of blocking the test.
    MessageBoxAnswerer answerer;
    QStringList refusals;
    // Separators never reach the name: the box drops them.
    answerRename([&refusals](RenameDlg *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        edit->setText(QStringLiteral("a/b\\c"));
        refusals << edit->text();
        // Ends the modal loop; without it RenameFile() would not return.
        dialog->reject();
    });
    browser->RenameFile();
    // A name with "..", and one taken, are refused with a message; the dialog stays.
    for (const QString &bad : {QStringLiteral("../Escaped"), QStringLiteral("Track 2")}) {
        answerRename([&, bad](RenameDlg *dialog) {
            // The box drops the slash from "../Escaped" and leaves "..Escaped", so the two dots
            // are what gets it refused. "Track 2" collides with "Track 2.wav" although it is typed
            // without the extension.
            dialog->findChild<QLineEdit *>()->setText(bad);
            dialog->accept();
            // Visibility is read right after accept(): a refused name leaves the dialog open, and
            // the reject() below then closes it.
            refusals << (dialog->isVisible() ? QStringLiteral("kept") : QStringLiteral("closed"));
            dialog->reject();
        });
        browser->RenameFile();
    }
    EXPECT_EQ(refusals, QStringList({"abc", "kept", "kept"}));
    // Two messages for three dialogs, as the first one was cancelled without trying to accept a
    // name.
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("A file name may not contain \"/\", \"\\\" or \"..\"."));
    EXPECT_EQ(answerer.seen().at(1).text, QStringLiteral("A file with this name already exists!"));
    EXPECT_EQ(listing(), before);

    answerRename([](RenameDlg *dialog) {
        // Typed without an extension; the file is expected as "Opening.wav", so the rename keeps
        // the old one.
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Opening"));
        dialog->accept();
    });
    browser->RenameFile();
    auto expected = before;
    // A listing is a map keyed by path below the home. take() removes the old key and hands its
    // value to the new one, so the expectation is the same content under another name and nothing
    // else changed.
    expected.insert(QStringLiteral("music/Opening.wav"), expected.take(QStringLiteral("music/Track 1.wav")));
    EXPECT_EQ(listing(), expected);
    // The new path must lead to the same record, not to a fresh one for the renamed file.
    EXPECT_EQ(library()->getTrack(music(QStringLiteral("Opening.wav"))), tracks[0]);
}

TEST_F(TrackMenuTest, MovingOneOrThreeTracksMovesEachRecordWithItsOwnFile)
{
    make();
    const auto before = listing();
    FileDialogAnswerer folders;
    // An empty path is what a cancelled folder dialog returns, so this first move must change
    // nothing.
    folders.answer(QString());
    select({tracks[0]});
    browser->MoveToFile();
    EXPECT_EQ(listing(), before);
    ASSERT_EQ(folders.seen().size(), 1);
    EXPECT_EQ(folders.seen().first().title, QStringLiteral("Move to"));
    EXPECT_EQ(folders.seen().first().folder, music());

    folders.answer(target());
    select({tracks[0]});
    browser->MoveToFile();
    EXPECT_EQ(library()->getTrack(target(QStringLiteral("Track 1.wav"))), tracks[0]);
    EXPECT_FALSE(rowOf(tracks[0]).isValid());

    folders.answer(target());
    select({tracks[1], tracks[2], tracks[3]});
    browser->MoveToFile();
    // Built from the listing taken before the first move, so it covers the single move and the
    // batch of three together.
    auto expected = before;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("Track %1.wav").arg(i + 1);
        expected.insert(QStringLiteral("target/") + name, expected.take(QStringLiteral("music/") + name));
        // Ties each record to its own file name: i = 0 must be found under "Track 1.wav", i = 1
        // under "Track 2.wav". Records swapped within the batch would fail here although the files
        // on disk look right.
        EXPECT_EQ(library()->getTrack(target(name)), tracks[i]) << i;
        // The record's own path follows once it is saved.
        EXPECT_TRUE(waitFor([&] { return tracks[i]->absolutePath() == target(name); })) << i;
    }
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(table()->tableModel()->rowCount(), 0);
}

TEST_F(TrackMenuTest, CopyingAddsTheCopiesAndLeavesTheOriginals)
{
    make();
    const auto before = listing();
    FileDialogAnswerer folders;
    folders.answer(target());
    select({tracks[0], tracks[2]});
    browser->CopyToFile();
    ASSERT_EQ(folders.seen().size(), 1);
    EXPECT_EQ(folders.seen().first().title, QStringLiteral("Copy to"));
    auto expected = before;
    for (const char *name : {"Track 1.wav", "Track 3.wav"}) {
        // Uses value() and not take(), because the original has to stay in the listing beside its
        // copy.
        expected.insert(QStringLiteral("target/") + QLatin1String(name), before.value(QStringLiteral("music/") + QLatin1String(name)));
        EXPECT_TRUE(library()->containsTrack(target(QLatin1String(name)))) << name;
    }
    // Comparing the keys first shows a missing or extra file apart from a difference in content.
    EXPECT_EQ(listing().keys(), expected.keys());
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(tracks[0]->absolutePath(), music(QStringLiteral("Track 1.wav")));
    EXPECT_EQ(table()->selectedRows().size(), 2);
}

TEST_F(TrackMenuTest, DeleteFromDiskAsksAndCancelChangesNothing)
{
    make();
    // A track whose file is gone already leaves with the deleted ones.
    ASSERT_TRUE(QFile::remove(tracks[3]->absolutePath()));
    // Taken after the removal above, so "Track 4.wav" is absent from both listings and the
    // deletion is not credited with it.
    const auto before = listing();
    select({tracks[1], tracks[3], tracks[2]});
    {
        // The block ends this answerer's life before the one that says Yes is created, so the two
        // do not overlap.
        MessageBoxAnswerer answerer(QMessageBox::Cancel);
        browser->DeleteFromDisk();
        ASSERT_EQ(answerer.seen().size(), 1);
        // Three tracks are selected but two are counted, because the question covers just the
        // files that still exist.
        EXPECT_EQ(answerer.seen().first().text, QStringLiteral("Move these 2 files to the trash?\nTrack 2.wav\nTrack 3.wav"));
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(table()->tableModel()->rowCount(), 4);
    for (const dbase::TrackPtr &track : tracks)
        EXPECT_TRUE(library()->containsTrack(track->absolutePath()));

    MessageBoxAnswerer answerer(QMessageBox::Yes);
    // Makes no new selection, so it also relies on the cancelled run having left the old one in
    // place.
    browser->DeleteFromDisk();
    auto after = listing();
    auto expected = before;
    for (const char *name : {"Track 2.wav", "Track 3.wav"}) {
        // The desktop trash under the home keeps the file itself in "files" and a description of
        // it in "info".
        expected.insert(QStringLiteral(".local/share/Trash/files/") + QLatin1String(name),
                        expected.take(QStringLiteral("music/") + QLatin1String(name)));
        // The description holds the time of deletion, so its content cannot be predicted. It is
        // checked for presence and taken out, which lets the rest be compared exactly.
        EXPECT_TRUE(after.remove(QStringLiteral(".local/share/Trash/info/%1.trashinfo").arg(QLatin1String(name)))) << name;
    }
    EXPECT_EQ(after, expected);
    // One row of four is left: two tracks went with their files, and the third had lost its file
    // before.
    EXPECT_EQ(table()->tableModel()->rowCount(), 1);
    EXPECT_TRUE(rowOf(tracks[0]).isValid());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(library()->containsTrack(tracks[i]->absolutePath())) << i;
}

TEST_F(TrackMenuTest, OpenInExplorerShowsTheFilesFolderOrTellsWhatIsMissing)
{
    // No file manager on a session bus here: the folder opens through the desktop.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // Restores the variable on every way out, including a failed ASSERT, which returns early. The
    // guard refers to `bus` and is destroyed before it, so the value is still there when needed.
    const auto restoreBus = qScopeGuard([&bus] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
    make();
    recordErrors();
    // Takes the file URLs in, so they can be compared here and no desktop program has to open
    // them.
    UrlCatcher opened({"file"});
    select({tracks[0]});
    browser->OpenInExplorer();
    EXPECT_EQ(opened.opened, QStringList({QUrl::fromLocalFile(music()).toString()}));

    ASSERT_TRUE(QFile::remove(tracks[1]->absolutePath()));
    select({tracks[1]});
    browser->OpenInExplorer();
    // Still the one URL from the first call: a missing file opens no folder and reports an error
    // instead.
    EXPECT_EQ(opened.opened.size(), 1);
    ASSERT_EQ(panelErrors.size(), 1u);
    EXPECT_EQ(panelErrors.front().text,
              QStringLiteral("File %1 does not exist. Please relocate.").arg(tracks[1]->absolutePath()));
    EXPECT_EQ(panelErrors.front().code, 8);
    EXPECT_EQ(panelErrors.front().priority, 95);
}

// Bad input: a file that vanished before the move, a read-only folder to copy to.
TEST_F(TrackMenuTest, AVanishedFileOrAReadOnlyFolderIsToldAndNothingIsLost)
{
    make();
    ASSERT_TRUE(QFile::remove(tracks[1]->absolutePath()));
    // Taken once "Track 2.wav" is gone, so both listing checks in this test are measured against
    // that state.
    const auto before = listing();
    MessageBoxAnswerer answerer;
    FileDialogAnswerer folders;
    folders.answer(target());
    // The vanished file comes first and an intact one second. The move is expected to be given up
    // as a whole, so "Track 3.wav" stays where it is too.
    select({tracks[1], tracks[2]});
    browser->MoveToFile();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(answerer.seen().first().text.contains(QStringLiteral("cannot be found")));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(tracks[1]->absolutePath(), music(QStringLiteral("Track 2.wav")));
    EXPECT_EQ(tracks[2]->absolutePath(), music(QStringLiteral("Track 3.wav")));

    PermissionsEnforced permissions;
    // A privileged user such as root is not bound by permission bits, and the copy would then
    // succeed. The test stops here if the bits are not in force.
    ASSERT_TRUE(permissions.holds());
    // Without the write bit no entry can be created in the folder, though it can still be read and
    // entered.
    ASSERT_TRUE(QFile::setPermissions(target(), QFile::ReadOwner | QFile::ExeOwner));
    folders.answer(target());
    select({tracks[0], tracks[2]});
    browser->CopyToFile();
    // Gives the write right back before the checks, so that a failing ASSERT cannot leave the
    // folder locked for the clean-up.
    QFile::setPermissions(target(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_TRUE(answerer.seen().at(1).text.contains(QStringLiteral("cannot be written")));
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(library()->containsTrack(target(QStringLiteral("Track 1.wav"))));
}

TEST_F(TrackMenuTest, RemoveForgetsTheTracksAndKeepsTheirFiles)
{
    make();
    const auto before = listing();
    select({tracks[0], tracks[2]});
    browser->RemoveFile();
    // The same listing as before, although two tracks have left both the table and the library.
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(table()->tableModel()->rowCount(), 2);
    // The test's own TrackPtr still gives the path after the library has let the track go.
    EXPECT_FALSE(library()->containsTrack(tracks[0]->absolutePath()));
    EXPECT_TRUE(library()->containsTrack(tracks[1]->absolutePath()));
}

TEST_F(TrackMenuTest, RelocatingATrackWhoseFileExistsIsRefused)
{
    make();
    select({tracks[0]});
    browser->RelocateTrack();
    // Asserted first because back() on an empty container is undefined. The last message is the
    // one read, so earlier ones from building the panel do no harm.
    ASSERT_FALSE(sent.sent.empty());
    EXPECT_EQ(sent.sent.back().action, UI_BROWSER_ERROR);
    EXPECT_EQ(sent.sent.back().value.text, QStringLiteral("No missing track to relocate. Relocating aborted."));
}

} // namespace

} // namespace dj::test
