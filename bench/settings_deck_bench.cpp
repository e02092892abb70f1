// The deck settings page built as at start-up: its form, a load of its keys
// and the first save that writes them back and publishes the record (goal:
// with the general, mixer and browser pages, at most 30 ms together).

#include "audio/deck/braking_ramp.h"
#include "bench_application.h"
#include "common/settings_manager.h"
#include "settings/general/settings_deck.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BM_ConstructDeckPage(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    const dj::deck_settings saved = dj::app_settings::instance().current_deck_settings.value();
    for (auto _ : state) {
        dj::settingsDeck page;
        benchmark::DoNotOptimize(page.values().brake_stop_ms);
    }
    dj::audio::publishDeckSettings(saved);
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_ConstructDeckPage)->Unit(benchmark::kMillisecond);

} // namespace
