// The browser's tree and playlist menus and the smart playlist editor, saved
// as pictures for a person to look at.

#include "tests/view/browser/quiet_tree_fixture.h"
#include "tests/support/screen_shot.h"
#include "tests/view/browser/menu_catcher.h"
#include "tests/view/browser_settle.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/smart_playlist_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace dj::test {

namespace {

namespace category = dbase::category;

QString picturePath(const char *name)
{
    return QStringLiteral(QUAVEX_MAIN_WINDOW_PNG_DIR "/") + QLatin1String(name);
}

// Whether the picture shows the menu's dark background and something lighter on it (its texts).
bool looksLikeAMenu(const QImage &picture)
{
    // One pixel of each sort is enough. The background must match exactly, and its grey level of
    // 25 is far below the 180 a light pixel has to exceed, so a blank menu fails, as does an empty
    // picture, whose loops never run.
    bool dark = false;
    bool light = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            dark = dark || picture.pixel(x, y) == qRgb(0x19, 0x19, 0x19);
            light = light || grey > 180;
        }
    return dark && light;
}

// Adds two playlists to the quiet tree's library, one tied to a folder on disk and one plain, so
// that the test can open a menu on each.
class BrowserMenusGallery : public QuietTreeTest
{
protected:
    void SetUp() override
    {
        QuietTreeTest::SetUp();
        // The base set-up has to run first, since this uses the library it prepares.
        auto linked = dbase::PlaylistPtr::create(4, QStringLiteral("#"), QStringLiteral("Disk"), QString());
        linked->setData(dataFolder());
        library()->addPlaylistToFolder(QStringLiteral("#"), linked, false);
        library()->addPlaylistToFolder(
            QStringLiteral("#"), dbase::PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Warm up"), QString()),
            false);
    }
};

} // namespace

TEST_F(BrowserMenusGallery, TheTreeAndPlaylistMenus)
{
    view::browser_view browser(nullptr, QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
    browser.resize(1280, 420);
    browser.show();
    settle(browser);
    view::ExplorerTreeView *tree = browser.tree();
    dbase::BrowserModel *model = tree->browserModel();
    // The rows are filled before any index is taken, because a refill can leave older indexes
    // stale.
    model->refill(model->rootItemOfKind(category::Playlists));
    const QModelIndex playlists = model->index(model->rootRowOfKind(category::Playlists), 0);
    // A row under a collapsed parent has an empty visualRect, so without this the linked
    // playlist's menu would have no place to open at.
    tree->expand(playlists);
    // Returns the first direct child of that kind, or an invalid index if there is none.
    const auto childOfKind = [&](int kind) {
        for (int row = 0; row < model->rowCount(playlists); ++row)
            if (model->index(row, 0, playlists).data(dbase::BrowserModel::KindRole).toInt() == kind)
                return model->index(row, 0, playlists);
        return QModelIndex();
    };

    QList<QImage> menus;
    // The catcher must exist before the menu is opened, and each menu gets a fresh one. The checks
    // are EXPECTs, so one bad menu does not keep the others out of the picture.
    const auto catchMenu = [&menus](const std::function<void()> &open) {
        MenuCatcher menu;
        open();
        EXPECT_TRUE(menu.seen);
        EXPECT_TRUE(looksLikeAMenu(menu.picture));
        menus << menu.picture;
    };
    // A listed folder: a Sound Libraries row taken for one.
    const QModelIndex standIn = model->index(0, 0, model->index(model->rootRowOfKind(category::SoundLibraries), 0));
    // The index's internal pointer is the tree item itself, so the kind is overwritten in place
    // and the model announces no change. Sound Libraries must have at least one row: an invalid
    // index would give a null pointer here.
    static_cast<dbase::BrowserTreeItem *>(standIn.internalPointer())->kind = category::Folder;
    tree->ReceiveCategoryChanged(category::SoundLibraries);
    tree->selectionModel()->setCurrentIndex(standIn, QItemSelectionModel::ClearAndSelect);
    // visualRect is in viewport coordinates, and its centre puts the menu's position on the row.
    catchMenu([&] { tree->treeContextMenu(static_cast<QAbstractItemView *>(tree)->visualRect(standIn).center()); });
    tree->ReceiveCategoryChanged(category::Playlists);
    const QModelIndex linked = childOfKind(category::ImportedFolderPlaylist);
    tree->selectionModel()->setCurrentIndex(linked, QItemSelectionModel::ClearAndSelect);
    catchMenu([&] { tree->treeContextMenu(static_cast<QAbstractItemView *>(tree)->visualRect(linked).center()); });
    // The last three menus are opened through the browser and take no position, so the plain
    // playlist is made current beforehand.
    tree->selectionModel()->setCurrentIndex(childOfKind(category::Playlist), QItemSelectionModel::ClearAndSelect);
    catchMenu([&] { browser.ShowFavPlaylistMenu(false); });
    catchMenu([&] { browser.ReceiveShowPlaylistMenu(); });
    catchMenu([&] { browser.ShowFavPlaylistMenu(true); });

    // The menus stand side by side, 10 pixels before the first and after each: widths of 100 and
    // 150 give 10 + 110 + 160 = 280. The height is the tallest menu plus 10 above and below.
    int width = 10;
    int height = 0;
    for (const QImage &menu : qAsConst(menus)) {
        width += menu.width() + 10;
        height = std::max(height, menu.height());
    }
    QImage picture(width, height + 20, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&picture);
    int x = 10;
    for (const QImage &menu : qAsConst(menus)) {
        painter.drawImage(x, 10, menu);
        x += menu.width() + 10;
    }
    // Painting is ended before the image is saved, so that all of it has reached the image.
    painter.end();
    EXPECT_TRUE(picture.save(picturePath("browser_menus.png")));
}

TEST_F(BrowserMenusGallery, TheSmartPlaylistEditor)
{
    SmartPlaylistDialog editor(QStringLiteral("#"), false, nullptr);
    editor.move(100, 100);
    editor.nameField()->setText(QStringLiteral("Recent house"));
    for (int i = 0; i < 3; ++i)
        editor.addNewRule();
    // The indexes used below are positions in the combo boxes. Reordering a box's entries changes
    // the rules in the picture without failing the test, which checks only the saving and one
    // background pixel.
    const QList<SmartPlaylistRuleWidget *> &rows = editor.ruleRows();
    rows[0]->fieldBox()->setCurrentIndex(3);
    rows[0]->unitBox()->setCurrentIndex(1);
    rows[0]->valueField()->setText(QStringLiteral("3"));
    rows[1]->fieldBox()->setCurrentIndex(1);
    rows[1]->operatorBox()->setCurrentIndex(3);
    rows[1]->valueField()->setText(QStringLiteral("120"));
    rows[2]->fieldBox()->setCurrentIndex(0);
    rows[2]->operatorBox()->setCurrentIndex(2);
    rows[2]->valueField()->setText(QStringLiteral("Daft"));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QImage picture = screenShot(editor);
    EXPECT_TRUE(picture.save(picturePath("smart_playlist_editor.png")));
    // The dialog's grey fills most of it.
    EXPECT_EQ(picture.pixel(picture.width() - 5, picture.height() / 2) & 0xffffff, 0x2b2b2bu);
}

} // namespace dj::test
