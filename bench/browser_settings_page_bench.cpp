// The browser settings page: made once by the settings assembly (every key
// read and written back, the record published) and given its form when first
// shown, then loaded again each time the settings window opens.

#include "bench_application.h"
#include "common/settings_manager.h"
#include "settings/general/settings_browser.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BM_BrowserSettingsPageConstruction(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    for (auto _ : state) {
        dj::settings_browser page;
        page.ensureForm();
        benchmark::DoNotOptimize(page.values().preListenTime);
    }
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_BrowserSettingsPageConstruction)->Unit(benchmark::kMillisecond);

void BM_BrowserSettingsPageLoad(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    dj::settings_browser page;
    page.ensureForm();
    for (auto _ : state)
        page.load_settings();
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_BrowserSettingsPageLoad)->Unit(benchmark::kMicrosecond);

} // namespace
