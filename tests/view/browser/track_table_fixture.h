#pragma once

#include "browser/browser_tree_item.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/view/browser_settle.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalBlocker>

#include <memory>
#include <vector>

namespace dj::test {

// The entry of the menu (or of one of its submenus) with the text.
inline QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = entry(action->menu(), text))
                return inner;
    }
    return nullptr;
}

inline QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// A main browser panel over a library of four tracks whose files exist in
// the home's music folder, all shown in the table.
class TrackTableTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        ASSERT_TRUE(QDir().mkpath(music()));
        ASSERT_TRUE(QDir().mkpath(home().path(QStringLiteral("target"))));
        for (int i = 0; i < 4; ++i)
            addTrack(music(QStringLiteral("Track %1.wav").arg(i + 1)), QStringLiteral("RIFF %1").arg(i + 1).toLatin1());
    }
    void TearDown() override
    {
        browser.reset();
        LibraryTest::TearDown();
    }
    QString music(const QString &name = QString())
    {
        return home().path(QStringLiteral("music")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    QString target(const QString &name = QString())
    {
        return home().path(QStringLiteral("target")) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    dbase::TrackPtr addTrack(const QString &path, const QByteArray &bytes)
    {
        if (!bytes.isEmpty()) {
            EXPECT_TRUE(writeFile(path, bytes));
        }
        const dbase::TrackPtr track = dbase::TrackPtr::create(QFileInfo(path), false, false);
        track->setValue(dbase::TrackField::absolutepath, path);
        library()->addTrackToCache(path, track);
        tracks.append(track);
        return track;
    }
    view::browser_view &make(int deck = 0)
    {
        browser = std::make_unique<view::browser_view>(
            nullptr, QStringLiteral("%1;Roboto,9,-1,5,50,0,0,0,0,0;#000000").arg(deck == 0 ? "default" : "1"));
        browser->connect_to_view(&harness.hub);
        sent.record(browser.get(), &view::browser_view::do_action);
        browser->resize(1400, 420);
        settle(*browser);
        showTracks();
        return *browser;
    }
    // The table shows the fixture's tracks, streamed ones and sample packs
    // too; a list the panel asked for before, arriving late, is not shown.
    void showTracks()
    {
        library()->setCurrentListKey(QStringLiteral("{fixture}"));
        table()->ReplaceTracks(tracks);
        ASSERT_EQ(table()->tableModel()->rowCount(), tracks.size());
    }
    view::TrackListView *table() const { return browser->track_list(); }
    QModelIndex rowOf(const dbase::TrackPtr &track) const
    {
        for (int row = 0; row < table()->tableModel()->rowCount(); ++row) {
            const QModelIndex index = table()->tableModel()->index(row, 0);
            if (index.data(dbase::SearchTableModel::TrackRole).value<dbase::TrackPtr>() == track)
                return index;
        }
        return {};
    }
    // Selects the tracks' rows in this order, the first one current.
    void select(const dbase::TrackList &chosen)
    {
        table()->clearSelection();
        for (const dbase::TrackPtr &track : chosen)
            table()->selectionModel()->select(rowOf(track), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!chosen.isEmpty())
            table()->selectionModel()->setCurrentIndex(rowOf(chosen.first()), QItemSelectionModel::NoUpdate);
    }
    // Makes the tree's current item one of the kind, with the query value
    // (a playlist's full path), without the tree publishing a new list.
    void setTreeItem(int kind, const QString &data = QString())
    {
        view::ExplorerTreeView *tree = browser->tree();
        const QModelIndex index = tree->browserModel()->index(0, 0, tree->rootIndex());
        ASSERT_TRUE(index.isValid());
        auto *item = static_cast<dbase::BrowserTreeItem *>(index.internalPointer());
        item->kind = dbase::CATEGORY(kind);
        item->data = data;
        const QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        ASSERT_EQ(tree->currentKind(), kind);
    }
    void addPlaylist(int type, const QString &folder, const QString &name, bool refresh = true)
    {
        const auto playlist = dbase::PlaylistPtr::create(type, folder, name, QString());
        playlist->setRefresh(refresh);
        library()->addPlaylistToFolder(folder, playlist, false);
    }
    std::vector<UIDJError> panelErrors;
    void recordErrors()
    {
        QObject::connect(browser.get(), &view::browser_view::send_error, browser.get(),
                         [this](DJErrorEnum, int, const QVariant &value) { panelErrors.push_back(value.value<UIDJError>()); });
    }
    // The files of the home but the program's own (its library and settings).
    QMap<QString, QByteArray> listing()
    {
        QMap<QString, QByteArray> files = folderListing(home().home());
        for (auto it = files.begin(); it != files.end();)
            it = it.key().startsWith(QLatin1String("Documents/QUAVEX/")) || it.key().startsWith(QLatin1String(".config/"))
                     ? files.erase(it)
                     : std::next(it);
        return files;
    }

    SkinHarness harness;
    std::unique_ptr<view::browser_view> browser;
    HubActions sent;
    dbase::TrackList tracks;
};

} // namespace dj::test
