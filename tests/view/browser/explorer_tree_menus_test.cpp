/*
 * Checks what the explorer tree offers for its different kinds of item through the context menu,
 * the Delete key and the action images. The fixture fills the library first and then builds,
 * refills and expands the tree, so that rows have a place to be clicked. A test finds a row with
 * childOf or relabels one with standIn, makes it current and triggers the tree. The outcome is
 * read from signal spies, from the entries a menu catcher saw, from answered message boxes or from
 * the library itself.
 */
#include "dbase/playlist_record.h"
#include "tests/view/browser/quiet_tree_fixture.h"
#include "tests/support/message_box_answerer.h"
#include "tests/view/browser/menu_catcher.h"
#include "view/browser/explorer_tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

namespace dj::test {

namespace {

namespace category = dbase::category;

// Path of the top playlist folder; playlists filed there are addressed as #/ and their name.
const QString Root = QStringLiteral("#");

// A shown tree over a library holding a playlist, a smart playlist, a
// playlist folder, a linked disk folder and a favourite folder and playlist.
class TreeMenusTest : public QuietTreeTest
{
protected:
    // The library is filled before the tree exists, and the tree's model is refilled before its
    // roots are expanded. A row under a collapsed root would have an empty rectangle, and placeOf
    // would give no usable point.
    void SetUp() override
    {
        QuietTreeTest::SetUp();
        // The first argument sets the kind: 0 is a playlist, 1 a playlist folder, 2 a smart
        // playlist and 4 a linked disk folder.
        file(QStringLiteral("#"), dbase::PlaylistPtr::create(0, Root, QStringLiteral("Warm up"), QString()));
        file(QStringLiteral("#"), dbase::PlaylistPtr::create(2, Root, QStringLiteral("Fresh"), QString()));
        file(QStringLiteral("#"), dbase::PlaylistPtr::create(1, Root, QStringLiteral("Crates"), QString()));
        auto linked = dbase::PlaylistPtr::create(4, Root, QStringLiteral("Disk"), QString());
        linked->setData(dataFolder());
        file(QStringLiteral("#"), linked);
        favouriteFolder = dataFolder() + QStringLiteral("/fav");
        QDir().mkpath(favouriteFolder);
        // Favourites are stored as scan folders. A path on disk gives a favourite folder, while a
        // path beginning with # gives a favourite playlist.
        library()->addScanFolder(favouriteFolder, QStringLiteral("fav"));
        library()->addScanFolder(QStringLiteral("#/Warm up"), QStringLiteral("Warm up"));
        tree = std::make_unique<view::ExplorerTreeView>(QFont(QStringLiteral("Roboto"), 10), nullptr, 0);
        tree->resize(300, 560);
        model = tree->browserModel();
        model->refill(model->rootItemOfKind(category::Playlists));
        model->refill(model->rootItemOfKind(category::Favorites));
        for (int kind : {category::Playlists, category::Favorites, category::SoundLibraries})
            tree->expand(model->index(model->rootRowOfKind(kind), 0));
        tree->show();
    }
    // The tree goes before the library it shows; the model pointer, taken from the tree, must not
    // be used after that.
    void TearDown() override
    {
        tree.reset();
        QuietTreeTest::TearDown();
    }
    void file(const QString &folder, const dbase::PlaylistPtr &playlist)
    {
        library()->addPlaylistToFolder(folder, playlist, false);
    }
    // The child of a category root holding the data, else of the kind.
    QModelIndex childOf(int rootKind, int kind, const QString &data = QString())
    {
        const QModelIndex root = model->index(model->rootRowOfKind(rootKind), 0);
        // With no data given, the first child of the kind is returned; if no child fits, the index
        // is invalid, so callers that depend on it check it.
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            auto *item = static_cast<dbase::BrowserTreeItem *>(index.internalPointer());
            if (item->kind == kind && (data.isEmpty() || item->data.toString() == data))
                return index;
        }
        return {};
    }
    // A Sound Libraries row standing in for an item of another kind (a
    // folder, a drive ...): the tree reads the kind alone.
    QModelIndex standIn(int kind)
    {
        // This is the same first row on each call, so a second call changes the item of the first,
        // and the kind is not set back.
        const QModelIndex index = model->index(0, 0, model->index(model->rootRowOfKind(category::SoundLibraries), 0));
        auto *item = static_cast<dbase::BrowserTreeItem *>(index.internalPointer());
        item->kind = dbase::CATEGORY(kind);
        // A real folder on disk, so that menu entries which hand on a path have one.
        item->fileInfo = QFileInfo(favouriteFolder);
        return index;
    }
    void makeCurrent(const QModelIndex &index)
    {
        // Selection and current row are moved together, leaving one selected row.
        tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // The call goes through the base class, where visualRect is public; as it is virtual, the
    // tree's own version still runs. The point is in viewport coordinates.
    QPoint placeOf(const QModelIndex &index) { return static_cast<QAbstractItemView *>(tree.get())->visualRect(index).center(); }

    QString favouriteFolder;
    std::unique_ptr<view::ExplorerTreeView> tree;
    dbase::BrowserModel *model = nullptr;
};

// A kind and the menu texts expected for it, in order, with a dash for a separator.
struct MenuCase
{
    int kind;
    QStringList entries;
};

} // namespace

TEST_F(TreeMenusTest, FolderKindsOpenTheFolderMenu)
{
    const QStringList imports{QStringLiteral("Import to Song Library"), QStringLiteral("Import to Library and Analyze")};
    // A plain folder gets the favourites and playlist entries ahead of the two imports; the drive,
    // computer and desktop kinds get the imports alone.
    const QStringList listed = QStringList{QStringLiteral("Add to Favorites"), QStringLiteral("-"),
                                           QStringLiteral("Add to Playlists"),
                                           QStringLiteral("Add to Playlists and Analyze")}
                               + imports;
    for (const MenuCase &entry : {MenuCase{category::Folder, listed}, MenuCase{category::RemovableDrive, imports},
                                  MenuCase{category::Computer, imports}, MenuCase{category::Desktop, imports}}) {
        SCOPED_TRACE(entry.kind);
        const QModelIndex index = standIn(entry.kind);
        // The menu opens just for the current item, so the row is made current before the request.
        makeCurrent(index);
        // The catcher must be waiting before the call, as the entries are read straight after it.
        MenuCatcher menu;
        tree->treeContextMenu(placeOf(index));
        EXPECT_EQ(menu.entries, entry.entries);
    }
}

TEST_F(TreeMenusTest, AnItemThatIsNotCurrentOpensNoMenu)
{
    const QModelIndex folder = standIn(category::Folder);
    // The current row is a playlist while the menu is asked for at the folder's place.
    makeCurrent(childOf(category::Playlists, category::Playlist));
    // Catches the other possible mistake, a menu for the current playlist instead of the row under
    // the pointer.
    QSignalSpy playlistMenu(tree.get(), &view::ExplorerTreeView::ShowPlaylistMenu);
    MenuCatcher menu;
    tree->treeContextMenu(placeOf(folder));
    // Gives a menu that opens late the time to appear before its absence is checked.
    QTest::qWait(30);
    EXPECT_FALSE(menu.seen);
    // A right press does not make the item current either.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, placeOf(folder));
    EXPECT_NE(tree->currentIndex(), folder);
    EXPECT_TRUE(playlistMenu.isEmpty());
}

TEST_F(TreeMenusTest, PlaylistKindsAskThePanelForItsMenus)
{
    struct Case
    {
        QModelIndex index;
        const char *signal;
        QVariant argument;
    };
    // The argument of ShowPlaylistMenu is true for a playlist among the favourites and false in
    // the other cases here, even for a favourite folder. A playlist folder sends its own path with
    // CreatePlaylist instead.
    const QList<Case> cases{
        {childOf(category::Playlists, category::Playlist), "ShowPlaylistMenu", false},
        {childOf(category::Playlists, category::SmartPlaylist), "ShowPlaylistMenu", false},
        {childOf(category::Favorites, category::Playlist), "ShowPlaylistMenu", true},
        {childOf(category::Favorites, category::FavoriteFolder), "ShowPlaylistMenu", false},
        {childOf(category::Playlists, category::PlaylistFolder), "CreatePlaylist", QStringLiteral("#/Crates")},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.argument.toString().toStdString());
        ASSERT_TRUE(entry.index.isValid());
        makeCurrent(entry.index);
        // New spies in each round start from zero, so the counts below belong to one item.
        QSignalSpy showMenu(tree.get(), &view::ExplorerTreeView::ShowPlaylistMenu);
        QSignalSpy create(tree.get(), &view::ExplorerTreeView::CreatePlaylist);
        tree->treeContextMenu(placeOf(entry.index));
        QSignalSpy &spy = QByteArray(entry.signal) == "CreatePlaylist" ? create : showMenu;
        // The sum shows that one signal came and the other did not; the next check shows it was
        // the right one.
        ASSERT_EQ(showMenu.size() + create.size(), 1);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0), entry.argument);
    }
}

TEST_F(TreeMenusTest, ALinkedDiskFolderHasItsOwnMenuAndSignals)
{
    const QModelIndex linked = childOf(category::Playlists, category::ImportedFolderPlaylist);
    ASSERT_TRUE(linked.isValid());
    makeCurrent(linked);
    // The signal name is overloaded, so the version taking a string has to be picked.
    QSignalSpy renamed(tree.get(), qOverload<QString>(&view::ExplorerTreeView::renameImportedFolder));
    QSignalSpy deleted(tree.get(), qOverload<QString>(&view::ExplorerTreeView::deleteImportedFolder));
    {
        // Given a text, the catcher also chooses that entry, which sends the signal. The block
        // ends its life before the next catcher starts.
        MenuCatcher menu(QStringLiteral("Rename Imported Folder"));
        tree->treeContextMenu(placeOf(linked));
        EXPECT_EQ(menu.entries, (QStringList{QStringLiteral("Add to favorite"), QStringLiteral("-"),
                                             QStringLiteral("Rename Imported Folder"),
                                             QStringLiteral("Delete Imported Folder")}));
    }
    {
        MenuCatcher menu(QStringLiteral("Delete Imported Folder"));
        tree->treeContextMenu(placeOf(linked));
    }
    ASSERT_EQ(renamed.size(), 1);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("#/Disk"));
    EXPECT_EQ(deleted.at(0).at(0).toString(), QStringLiteral("#/Disk"));
    // Gone from the library, the folder has no menu.
    library()->deletePlaylist(QStringLiteral("#/Disk"));
    MenuCatcher none;
    tree->treeContextMenu(placeOf(linked));
    QTest::qWait(30);
    EXPECT_FALSE(none.seen);
}

TEST_F(TreeMenusTest, AddToPlaylistsAndAnalyzeHandsTheFolderOnThenScansIt)
{
    const QModelIndex folder = standIn(category::Folder);
    makeCurrent(folder);
    QSignalSpy added(tree.get(), &view::ExplorerTreeView::addFolderToPlaylists);
    MenuCatcher menu(QStringLiteral("Add to Playlists and Analyze"));
    tree->treeContextMenu(placeOf(folder));
    ASSERT_EQ(added.size(), 1);
    // The first argument is the playlist folder to add to, the second the folder on disk.
    EXPECT_EQ(added.at(0).at(0).toString(), Root);
    EXPECT_EQ(added.at(0).at(1).toString(), favouriteFolder);
}

TEST_F(TreeMenusTest, TheDeleteKeyByKind)
{
    const QModelIndex favourite = childOf(category::Favorites, category::FavoriteFolder);
    const QModelIndex playlist = childOf(category::Playlists, category::Playlist);
    const auto pressDelete = [this] { QTest::keyClick(tree.get(), Qt::Key_Delete); };
    // This spy lives through the whole test, so its count runs on: 0 after the cancelled and the
    // ignored key, 1 after the favourite folder, 2 after the playlist.
    QSignalSpy settings(tree.get(), &view::ExplorerTreeView::updateSettings);

    // A playlist asks first: Cancel keeps it.
    makeCurrent(playlist);
    {
        MessageBoxAnswerer answerer(QMessageBox::Cancel);
        pressDelete();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("Are you sure you want to delete the selected playlist?"));
    }
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Warm up")));
    EXPECT_TRUE(settings.isEmpty());

    // Another kind: nothing at all.
    makeCurrent(standIn(category::AllSongs));
    {
        MessageBoxAnswerer answerer(QMessageBox::Cancel);
        pressDelete();
        // A question that came late would still be seen within this wait.
        QTest::qWait(30);
        EXPECT_TRUE(answerer.seen().isEmpty());
    }
    EXPECT_TRUE(settings.isEmpty());

    // A favourite folder goes at once, without a question.
    makeCurrent(favourite);
    // Taken before the key is pressed, since the favourite's index no longer stands for it once
    // its row is removed.
    const int favourites = model->rowCount(favourite.parent());
    {
        // The answerer would say Cancel, so the row can disappear only if no question was asked.
        MessageBoxAnswerer answerer(QMessageBox::Cancel);
        pressDelete();
        EXPECT_TRUE(answerer.seen().isEmpty());
    }
    // The root is looked up again by kind instead of through the removed child.
    EXPECT_EQ(model->rowCount(model->index(model->rootRowOfKind(category::Favorites), 0)), favourites - 1);
    EXPECT_EQ(settings.size(), 1);

    // Answered Delete, the playlist leaves the library and the favourites.
    makeCurrent(childOf(category::Playlists, category::Playlist));
    {
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        pressDelete();
    }
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Warm up")));
    // A lookup that finds nothing gives an entry with an empty path, so this shows that the
    // favourite went together with its playlist.
    EXPECT_TRUE(library()->getScanFolder(QStringLiteral("#/Warm up")).FolderPath.isEmpty());
    EXPECT_EQ(settings.size(), 2);
}

TEST_F(TreeMenusTest, ActionImagesByKind)
{
    QSignalSpy showMenu(tree.get(), &view::ExplorerTreeView::ShowPlaylistMenu);
    QSignalSpy create(tree.get(), &view::ExplorerTreeView::CreatePlaylist);
    QSignalSpy manage(tree.get(), &view::ExplorerTreeView::ManageLibraries);
    tree->itemActionClicked(childOf(category::Playlists, category::SmartPlaylist));
    ASSERT_EQ(showMenu.size(), 1);
    // False, as in the context menu for a smart playlist under Playlists.
    EXPECT_FALSE(showMenu.at(0).at(0).toBool());
    tree->itemActionClicked(childOf(category::Playlists, category::PlaylistFolder));
    ASSERT_EQ(create.size(), 1);
    EXPECT_EQ(create.at(0).at(0).toString(), QStringLiteral("#/Crates"));
    const QModelIndex favourite = childOf(category::Favorites, category::FavoriteFolder);
    const int favourites = model->rowCount(favourite.parent());
    // On a favourite folder the action image removes it, as the Delete key does.
    tree->itemActionClicked(favourite);
    EXPECT_EQ(model->rowCount(model->index(model->rootRowOfKind(category::Favorites), 0)), favourites - 1);
    // The remaining kind tried here, all songs, asks for the library manager.
    tree->itemActionClicked(standIn(category::AllSongs));
    EXPECT_EQ(manage.size(), 1);
    // The click makes the item current.
    EXPECT_EQ(tree->currentKind(), int(category::AllSongs));
}

TEST_F(TreeMenusTest, ExportingAPlaylistWritesItsListedTracksAndTellsWhere)
{
    makeCurrent(childOf(category::Playlists, category::Playlist));
    // Empties the listed tracks, so the exported file holds its header line and nothing else.
    library()->clearCurrentTracks(0);
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    tree->exportSelectedPlaylist();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().at(0).title, QStringLiteral("Done"));
    // The message text is the path of the written file, which ends in the playlist's name, so the
    // test opens the file from there.
    const QString written = answerer.seen().at(0).text;
    EXPECT_TRUE(written.endsWith(QStringLiteral("/Playlist/Warm up.m3u")));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("#EXTM3U\n"));
}

} // namespace dj::test
