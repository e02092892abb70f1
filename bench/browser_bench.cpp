// The track table over the generated library of 100,000 tracks
// (generated_library.h):
// - BM_BrowserCategoryLoad100k/0: All Songs put into the table through the
//   list worker, from the loader's call to the sorted list shown; /1: the
//   genre "House" through the library query; /2: All Songs again after one
//   track's comment changed (outside the timed part), so that no list made
//   before is the same. Milliseconds per load after the first ("ms"), and the
//   first load ("first_ms"), which comes right after the library's load into
//   an empty cache, as at start-up: the columns and All Songs the library
//   makes behind its load may still be on their way then. The load itself
//   ("library_load_ms", /0 only) is timed from init's call to its return.
// - BM_BrowserSearchPerKeystroke100k: the table's search by title and artist
//   as a user types a title and an artist one letter at a time, with All Songs
//   shown, over that list (/0) and over the whole library (/1): the 95th
//   percentile per keystroke in milliseconds ("p95_ms", and "p50_ms"),
//   sorting of the results and notification of the views included.
// - BM_BrowserSort100k/<column>: the 100,000 tracks shown sorted by title (0),
//   key (5) and BPM (2), each sort in the other order than the one before:
//   milliseconds per sort ("ms").

#include "browser/search_table_model.h"
#include "common/app_settings.h"
#include "generated_library.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using dj::dbase::SearchTableModel;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time of the library's load before the table was made.
double libraryLoadMs = 0;

// The table on the library, made once, right after the library's load.
SearchTableModel &table()
{
    static std::unique_ptr<SearchTableModel> model = [] {
        dj::dbase::VPlaylistDatabase *library = dj::bench::GeneratedLibrary::get().freshLibrary();
        const auto start = Clock::now();
        library->init(nullptr, nullptr);
        libraryLoadMs = millisecondsSince(start);
        return std::make_unique<SearchTableModel>(nullptr, 0);
    }();
    return *model;
}

// Loads All Songs and waits until the worker's list is shown.
void showAllSongs(SearchTableModel &model)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&model, &SearchTableModel::updateTable, &loop, &QEventLoop::quit);
    model.filterAllSongs();
    loop.exec();
    QObject::disconnect(connection);
}

void BM_BrowserCategoryLoad100k(benchmark::State &state)
{
    SearchTableModel &model = table();
    const dj::dbase::TrackPtr edited =
        state.range(0) == 2 ? dj::bench::GeneratedLibrary::get().loadedLibrary()->allTracks().first() : nullptr;
    std::vector<double> samples;
    for (auto _ : state) {
        if (edited)
            edited->setValue(dj::dbase::TrackField::comment, QString::number(samples.size()));
        const auto start = Clock::now();
        if (state.range(0) == 1)
            model.filterGenres(QStringLiteral("House"));
        else
            showAllSongs(model);
        const double ms = millisecondsSince(start);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    double total = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        total += samples[i];
    state.counters["first_ms"] = samples.front();
    if (state.range(0) == 0)
        state.counters["library_load_ms"] = libraryLoadMs;
    state.counters["ms"] = total / double(samples.size() - 1);
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_BrowserCategoryLoad100k)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

void BM_BrowserSearchPerKeystroke100k(benchmark::State &state)
{
    SearchTableModel &model = table();
    showAllSongs(model);
    const bool global = state.range(0) == 1;
    dj::app_settings::instance().browserSettings.update([global](dj::BrowserSettings &s) { s.globalSearch = global; });
    QStringList keystrokes;
    for (const char *typed : {dj::bench::kTypedTitle, dj::bench::kTypedArtist})
        for (int length = 1; length <= int(qstrlen(typed)); ++length)
            keystrokes.append(QString::fromUtf8(typed).left(length));
    model.search(keystrokes.first(), 0x3); // builds the library's search index

    std::vector<double> samples;
    for (auto _ : state) {
        double iteration = 0;
        for (const QString &text : keystrokes) {
            const auto start = Clock::now();
            model.search(text, 0x3);
            const double ms = millisecondsSince(start);
            samples.push_back(ms);
            iteration += ms;
        }
        state.SetIterationTime(iteration / 1000.0);
    }
    model.search(QString(), 0x3);
    state.SetItemsProcessed(state.iterations() * keystrokes.size());
    state.counters["p50_ms"] = dj::bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = dj::bench::percentile(samples, 0.95);
}
BENCHMARK(BM_BrowserSearchPerKeystroke100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_BrowserSort100k(benchmark::State &state)
{
    SearchTableModel &model = table();
    showAllSongs(model);
    const int column = int(state.range(0));
    bool descending = false;
    double total = 0;
    for (auto _ : state) {
        descending = !descending;
        const auto start = Clock::now();
        model.applySort({{column, descending ? Qt::DescendingOrder : Qt::AscendingOrder}});
        const double ms = millisecondsSince(start);
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["ms"] = total / double(state.iterations());
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_BrowserSort100k)->Arg(0)->Arg(5)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace
