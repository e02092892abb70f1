// The browser's right-click menu on its track table, on the generated library
// of 100,000 tracks (generated_library.h) with 200 playlists:
// - BM_TrackMenuOpen5000: 5,000 rows selected in the table (every fifth one
//   played), a playlist the tree's current item; the menu is set for the
//   selection and the tree's item ("Add to Playlist" refilled with the 200
//   playlists), shown at the cursor and closed again. Milliseconds per opening
//   ("ms", goal at most 20), their 95th percentile ("p95_ms") and the part
//   that sets the entries, before the menu shows ("set_ms").

#include "browser/browser_tree_item.h"
#include "browser/search_table_model.h"
#include "common/text_utils.h"
#include "generated_library.h"
#include "view/browser/browser_view.h"
#include "view/browser/explorer_tree_view.h"
#include "view/browser/track_list_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSelectedRows = 5000;
constexpr int kPlaylists = 200;

// The panel with the selection and the tree's item in place, made once.
dj::view::browser_view &panel()
{
    static std::unique_ptr<dj::view::browser_view> made = [] {
        dj::dbase::VPlaylistDatabase *library = dj::bench::GeneratedLibrary::get().loadedLibrary();
        for (int i = 0; i < kPlaylists; ++i)
            library->addPlaylistToFolder(
                QStringLiteral("#"),
                dj::dbase::PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Set %1").arg(i), QString()),
                false);
        library->setTargetPlaylist(QStringLiteral("#/Set 7"));
        auto browser = std::make_unique<dj::view::browser_view>(
            nullptr, QStringLiteral("default;Roboto,9,-1,5,50,0,0,0,0,0;#000000"));
        browser->resize(1400, 420);
        browser->show();
        // The tree's first lists come a moment after the panel starts; the table's list is set after them.
        QElapsedTimer settling;
        settling.start();
        while (!browser->treePositionRestored() || settling.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Tracks of files: a streamed track among them opens no menu.
        dj::dbase::TrackList tracks;
        for (const dj::dbase::TrackPtr &track : library->allTracks())
            if (tracks.size() < kSelectedRows && !dj::common::isOnlineLocator(track->absolutePath()))
                tracks.append(track);
        for (int i = 0; i < tracks.size(); i += 5)
            tracks.at(i)->setPlayedMark(true);
        library->setCurrentListKey(QStringLiteral("{bench}"));
        dj::view::TrackListView *table = browser->track_list();
        table->ReplaceTracks(tracks);
        dj::dbase::SearchTableModel *model = table->tableModel();
        table->selectionModel()->select(
            QItemSelection(model->index(0, 0), model->index(model->rowCount() - 1, 0)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The tree's first item stands for a standard playlist.
        dj::view::ExplorerTreeView *tree = browser->tree();
        const QModelIndex item = tree->browserModel()->index(0, 0, tree->rootIndex());
        auto *node = static_cast<dj::dbase::BrowserTreeItem *>(item.internalPointer());
        node->kind = dj::dbase::category::Playlist;
        node->data = QStringLiteral("#/Set 3");
        const QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
        QCoreApplication::processEvents();
        return browser;
    }();
    return *made;
}

void BM_TrackMenuOpen5000(benchmark::State &state)
{
    dj::view::browser_view &browser = panel();
    std::vector<double> samples;
    double preparing = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QMenu *menu = browser.prepareTrackContextMenu();
        preparing += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!menu) {
            state.SkipWithError("no menu opened");
            return;
        }
        menu->popup(QPoint(200, 200));
        QCoreApplication::processEvents();
        menu->hide();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    double total = 0;
    for (double ms : samples)
        total += ms;
    state.counters["ms"] = total / double(samples.size());
    state.counters["p95_ms"] = dj::bench::percentile(samples, 0.95);
    state.counters["set_ms"] = preparing / double(samples.size());
    state.counters["selected"] = browser.track_list()->selectedCount();
    state.counters["playlists"] = browser.addToPlaylistSubmenu()->actions().size() - 2;
}
BENCHMARK(BM_TrackMenuOpen5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace
