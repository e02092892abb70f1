// Scrolling the browser's track table over All Songs of the generated library
// of 100,000 tracks (generated_library.h), shown 1400 x 800 on the offscreen
// platform with the default columns and striped rows:
// - BM_TrackTableScrollPage100k: one page down (back to the top after the
//   last), then the paint of the visible page into an image, as the window
//   paints it. Milliseconds per page ("ms", goal at most 8) and the rows a
//   page shows ("rows").
// - BM_TrackTableSearchPerKeystroke100k: the search the search box starts,
//   as a user types a title and an artist one letter at a time, then a text
//   that nothing holds, then empties the box, with All Songs shown: over that
//   list (/0) and over the whole library (/1). Each keystroke is timed until
//   the window's events have been handled, the new page's paint among them:
//   the 95th percentile per keystroke in milliseconds ("p95_ms", goal at most
//   20, and "p50_ms"), and the paints of the page per keystroke ("paints").
// - BM_TrackTableHeaderSort100k/<column>: a click on the header of the title
//   (0), key (5) and BPM (2) columns, each click sorting in the other order,
//   one row selected, timed as a keystroke is: milliseconds per sort
//   ("ms", goal at most 60), their 95th percentile ("p95_ms"), the first
//   sort's, the process's first by the column ("first_ms", goal at most 60
//   too), and the paints per sort ("paints").

#include "browser/search_table_model.h"
#include "generated_library.h"
#include "view/browser/track_list_view.h"

#include "common/app_settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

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

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// What follows a change of the rows in the window: the display tick, then the
// events the change posted handled as the event loop does, the table's delayed
// layout and the paint of its page among them.
void settle(TrackListView &view)
{
    view.onVsyncUpdate();
    QCoreApplication::processEvents();
}

void BM_TrackTableSearchPerKeystroke100k(benchmark::State &state)
{
    TrackListView &view = table();
    const bool global = state.range(0) == 1;
    dj::app_settings::instance().browserSettings.update([global](dj::BrowserSettings &s) { s.globalSearch = global; });
    QStringList keystrokes;
    for (const char *typed : {dj::bench::kTypedTitle, dj::bench::kTypedArtist, "qxzv"})
        for (int length = 1; length <= int(qstrlen(typed)); ++length)
            keystrokes.append(QString::fromUtf8(typed).left(length));
    keystrokes.append(QString());
    view.search(keystrokes.first(), 0x3); // builds the library's search index
    view.search(QString(), 0x3);
    settle(view);
    PaintCounter painted(view.viewport());

    std::vector<double> samples;
    for (auto _ : state) {
        double iteration = 0;
        for (const QString &text : keystrokes) {
            const auto start = Clock::now();
            view.search(text, 0x3);
            settle(view);
            const double ms = millisecondsSince(start);
            samples.push_back(ms);
            iteration += ms;
        }
        state.SetIterationTime(iteration / 1000.0);
    }
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
    state.counters["p50_ms"] = dj::bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = dj::bench::percentile(samples, 0.95);
    state.counters["paints"] = double(painted.paints) / double(samples.size());
}
BENCHMARK(BM_TrackTableSearchPerKeystroke100k)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// A left click in the middle of a header section, as the mouse gives it.
void clickHeader(QHeaderView *header, int column)
{
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &event);
    }
}

void BM_TrackTableHeaderSort100k(benchmark::State &state)
{
    TrackListView &view = table();
    const int column = int(state.range(0));
    QHeaderView *header = view.horizontalHeader();
    view.scrollTo(view.tableModel()->index(0, column));
    view.selectRow(3);
    settle(view);
    PaintCounter painted(view.viewport());
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        clickHeader(header, column);
        settle(view);
        const double ms = millisecondsSince(start);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    double total = 0;
    for (const double ms : samples)
        total += ms;
    state.counters["ms"] = total / double(samples.size());
    state.counters["p95_ms"] = dj::bench::percentile(samples, 0.95);
    state.counters["first_ms"] = samples.front();
    state.counters["sorted_by"] = view.tableModel()->sortIndicators().value(0).first;
    state.counters["selected"] = view.selectionModel()->selectedRows().size();
    state.counters["paints"] = double(painted.paints) / double(samples.size());
}
BENCHMARK(BM_TrackTableHeaderSort100k)->Arg(0)->Arg(5)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
