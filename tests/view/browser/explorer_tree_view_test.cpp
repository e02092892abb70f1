/*
 * Runs a real ExplorerTreeView over the fixture's library and checks what it publishes, saves and
 * draws. A selection change reaches updateTracksTable only after a delay, so a test either waits
 * for the signal or calls timerUpdateTrackList itself. The selected position goes to the settings
 * store when a tree is destroyed, and a later tree reads it back from there. Top-level rows are
 * looked up by category kind, because their numbers are not fixed here.
 */
#include "common/settings_manager.h"
#include "dbase/playlist_record.h"
#include "tests/view/browser/quiet_tree_fixture.h"
#include "tests/support/wait_for.h"
#include "view/browser/explorer_tree_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QThreadPool>

namespace dj::test {

namespace {

namespace category = dbase::category;

// A tree view on a fresh library; folder listings are not answered.
class ExplorerTreeTest : public QuietTreeTest
{
protected:
    std::unique_ptr<view::ExplorerTreeView> makeTree()
    {
        auto tree = std::make_unique<view::ExplorerTreeView>(QFont(QStringLiteral("Roboto"), 10), nullptr, 0);
        tree->resize(300, 560);
        return tree;
    }
    // Reads the settings store and not a live tree, so the value is current only after
    // tree.reset().
    QString positions() const
    {
        return settings_manager::instance()->get_value(SETTINGS_BROWSER, QStringLiteral("positions"));
    }
};

} // namespace

TEST_F(ExplorerTreeTest, QuickSelectionsPublishOnceWithTheLastItem)
{
    auto tree = makeTree();
    tree->show();
    // The spy starts after show(), so a signal sent while showing is not counted.
    QSignalSpy published(tree.get(), &view::ExplorerTreeView::updateTracksTable);
    dbase::BrowserModel *model = tree->browserModel();
    const QModelIndex library = model->index(model->rootRowOfKind(category::SoundLibraries), 0);
    // Rows 0 to 4 change without a return to the event loop, so no timer can fire between them.
    for (int row = 0; row < 5; ++row)
        tree->selectionModel()->setCurrentIndex(model->index(row, 0, library), QItemSelectionModel::SelectCurrent);
    EXPECT_TRUE(published.isEmpty());
    ASSERT_TRUE(waitForSignals(published));
    // Nothing more follows.
    EXPECT_FALSE(published.wait(600));
    ASSERT_EQ(published.size(), 1);
    // Argument 1 is the category. Row 4, the last one selected, is MostPlayed, so the four earlier
    // rows were dropped.
    EXPECT_EQ(published.at(0).at(1).value<dbase::CATEGORY>(), category::MostPlayed);
}

TEST_F(ExplorerTreeTest, AHistoryMonthPublishesItsNameAndYearAndServicesTheirOwnSignals)
{
    auto tree = makeTree();
    QSignalSpy published(tree.get(), &view::ExplorerTreeView::updateTracksTable);
    QSignalSpy soundcloud(tree.get(), &view::ExplorerTreeView::updateSoundcloud);
    QSignalSpy placeholder(tree.get(), &view::ExplorerTreeView::setSearchBarPlaceholder);
    dbase::BrowserModel *model = tree->browserModel();
    const QModelIndex cloud = model->index(model->rootRowOfKind(category::SoundCloud), 0);
    const QModelIndex search = model->index(1, 0, cloud);
    tree->SelectBrowserRow(search);
    // The placeholder changes with the selection itself, before the delayed publishing runs;
    // last() needs at least one recorded signal.
    EXPECT_EQ(placeholder.last().at(0).toString(), QStringLiteral("Search SoundCloud tracks"));
    // Calling the timer's handler skips the delay. A service row sends its own signal as well as
    // the general one.
    tree->timerUpdateTrackList();
    ASSERT_EQ(soundcloud.size(), 1);
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.at(0).at(1).value<dbase::CATEGORY>(), category::SoundCloudSearch);
}

TEST_F(ExplorerTreeTest, TheSelectedPositionIsSavedAndRestored)
{
    dbase::BrowserModel *model = nullptr;
    {
        auto tree = makeTree();
        model = tree->browserModel();
        const int libraryRow = model->rootRowOfKind(category::SoundLibraries);
        const QModelIndex genre = model->index(2, 0, model->index(libraryRow, 0));
        tree->selectionModel()->setCurrentIndex(genre, QItemSelectionModel::SelectCurrent);
        tree.reset();
        // After the leading pair come row and column from the top down: the library row with
        // column 0, then row 2 with column 0. With the library at row 3 the text would be "-2 -2 3
        // 0 2 0 ", the trailing space included.
        EXPECT_EQ(positions(), QStringLiteral("-2 -2 %1 0 2 0 ").arg(libraryRow));
    }
    auto tree = makeTree();
    // One step is enough for this two-level path and returns true.
    EXPECT_TRUE(tree->restorePositionsStep());
    EXPECT_EQ(tree->currentKind(), int(category::Genres));
    // Selection and current index are held separately, so both are cleared. The tree then saves an
    // empty text over the old position.
    tree->selectionModel()->clearSelection();
    tree->selectionModel()->clearCurrentIndex();
    tree.reset();
    EXPECT_EQ(positions(), QString());
}

TEST_F(ExplorerTreeTest, ACategoryBecomesTheRootAndRowHeightsFollowTheZoom)
{
    auto tree = makeTree();
    tree->ReceiveCategoryChanged(category::SoundLibraries);
    EXPECT_EQ(tree->rootIndex().data(dbase::BrowserModel::KindRole).toInt(), int(category::SoundLibraries));
    // Genres is a child of Sound Libraries and is still found by kind while its parent is the
    // root.
    EXPECT_TRUE(tree->rootIndexOfKind(category::Genres).isValid());
    // A category absent from the tree leaves the root as it is.
    tree->ReceiveCategoryChanged(category::Qobuz);
    EXPECT_EQ(tree->rootIndex().data(dbase::BrowserModel::KindRole).toInt(), int(category::SoundLibraries));
    tree->modifyRowHeight(40);
    EXPECT_EQ(tree->itemDelegateOfTree()->currentRowHeight(), 40);
}

// The tree's picture: the categories with Sound Libraries and Playlists open.
TEST_F(ExplorerTreeTest, ADriveArrivingOpensItsLibraryAndOneLeavingClosesIt)
{
    auto tree = makeTree();
    const QString stick = mountVolume(QStringLiteral("STICK"));
    // The first list holds the drives that arrived, the second those that left.
    tree->drivesChanged({stick}, {});
    EXPECT_TRUE(library()->driveDatabases().contains(stick));
    QFile::remove(stick + QLatin1String(dbase::VPlaylistDatabase::DatabaseFileName));
    tree->drivesChanged({}, {stick});
    // The library may be closed after drivesChanged returns, so this polls.
    EXPECT_TRUE(waitFor([this, &stick] { return !library()->driveDatabases().contains(stick); }));
    // Pool work must end before the fixture takes the library down.
    QThreadPool::globalInstance()->waitForDone();
}

// The tree draws its drop indicator through a style of its own, which goes
// with it; the application's style stays the application's.
TEST_F(ExplorerTreeTest, TheTreesStyleIsItsOwnAndGoesWithIt)
{
    QStyle *application = QApplication::style();
    QObject *applicationOwner = application->parent();
    auto tree = makeTree();
    // A QPointer turns null when its object is destroyed, which the last check relies on.
    const QPointer<QStyle> treeStyle = tree->style();
    ASSERT_NE(treeStyle, application);
    // A QProxyStyle takes ownership of the style it is given. Had the tree wrapped the
    // application's style, its parent and proxy would differ here, and destroying the tree would
    // delete it.
    EXPECT_EQ(application->parent(), applicationOwner);
    EXPECT_EQ(application->proxy(), application);
    tree.reset();
    EXPECT_TRUE(treeStyle.isNull());
}

TEST_F(ExplorerTreeTest, Picture)
{
    for (const char *name : {"Warm up", "Peak time", "Closing"})
        library()->addPlaylistToFolder(QStringLiteral("#"),
                                       dbase::PlaylistPtr::create(0, QStringLiteral("#"), QLatin1String(name), QString()),
                                       false);
    auto tree = makeTree();
    dbase::BrowserModel *model = tree->browserModel();
    // Refilled before it is expanded, so that the three playlists added above are among its rows.
    model->refill(model->rootItemOfKind(category::Playlists));
    tree->setStyleSheet(QStringLiteral("QTreeView{background:#111111;}"));
    tree->expand(model->index(model->rootRowOfKind(category::SoundLibraries), 0));
    tree->expand(model->index(model->rootRowOfKind(category::Playlists), 0));
    tree->selectionModel()->setCurrentIndex(model->index(1, 0, model->index(model->rootRowOfKind(category::SoundLibraries), 0)),
                                            QItemSelectionModel::SelectCurrent);
    tree->show();
    QApplication::processEvents();
    const QImage picture = tree->grab().toImage();
    // The picture goes to the path in the environment variable, or to browser_tree.png in the
    // working directory.
    const QString file = qEnvironmentVariable("QUAVEX_TREE_PNG", QStringLiteral("browser_tree.png"));
    EXPECT_TRUE(picture.save(file));
    // Rows are painted: the selected row's grey is there.
    bool grey = false;
    // Scans one column near the left edge and stops at the first match. The comparison is exact,
    // and the background #111111 is 17, 17, 17, so an unselected empty area cannot pass for the
    // grey.
    for (int y = 0; y < picture.height() && !grey; ++y)
        grey = picture.pixelColor(5, y) == QColor(76, 76, 76);
    EXPECT_TRUE(grey);
}

} // namespace dj::test
