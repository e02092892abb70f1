// Scrolling the browser's track table over All Songs of the generated library
// of 100,000 tracks (generated_library.h), shown 1400 x 800 on the offscreen
// platform with the default columns and striped rows:
// - BM_TrackTableScrollPage100k: one page down (back to the top after the
//   last), then the paint of the visible page into an image, as the window
//   paints it. Milliseconds per page ("ms", goal at most 8) and the rows a
//   page shows ("rows").

#include "browser/search_table_model.h"
#include "generated_library.h"
#include "view/browser/track_list_view.h"

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
using dj::view::TrackListView;

// The table on the loaded library, All Songs shown, made once.
TrackListView &table()
{
    static std::unique_ptr<TrackListView> view = [] {
        dj::bench::GeneratedLibrary::get().loadedLibrary();
        TrackListView::writeDefaultBrowserSettings();
        auto made = std::make_unique<TrackListView>(nullptr, 0, false);
        made->resize(1400, 800);
        made->setEvenRowColor(QStringLiteral("#282828"));
        made->setStripedRows(true);
        QEventLoop loop;
        QObject::connect(made->tableModel(), &dj::dbase::SearchTableModel::updateTable, &loop, &QEventLoop::quit);
        made->filterAllSongs();
        loop.exec();
        made->show();
        made->onVsyncUpdate();
        return made;
    }();
    return *view;
}

void BM_TrackTableScrollPage100k(benchmark::State &state)
{
    TrackListView &view = table();
    QWidget *page = view.viewport();
    QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = view.verticalScrollBar();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        page->render(&image);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["ms"] = total / double(state.iterations());
    state.counters["rows"] = view.rowAt(page->height() - 1) - view.rowAt(0) + 1;
    state.counters["tracks"] = view.tableModel()->rowCount();
}
BENCHMARK(BM_TrackTableScrollPage100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace
