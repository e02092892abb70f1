// Building the general settings page as the start-up does: the form, the
// stored values read (and the missing ones written), the record published
// (goal: the four pages of the start-up together within 30 ms).

#include "bench_application.h"
#include "common/settings_manager.h"
#include "settings/general/settings_general_ui.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BM_GeneralPageConstruction(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    dj::settings_manager::instance();
    for (auto _ : state) {
        dj::settings_general_ui page;
        benchmark::DoNotOptimize(&page);
    }
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_GeneralPageConstruction)->Unit(benchmark::kMillisecond);

} // namespace
