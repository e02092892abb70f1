// Making the mixer settings page and showing it the first time: the EQ
// profiles of eq.xml and the stored keys loaded and published once, as the
// start-up does, then the form the first show builds.

#include "audio/engine/crossfader_curves.h"
#include "bench_application.h"
#include "common/settings_manager.h"
#include "settings/general/settings_mixer_ui.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BM_MixerPageConstruction(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    // The first page writes a fresh configuration's keys; the timed ones read them.
    delete new dj::settings_mixer_ui;
    for (auto _ : state) {
        auto *page = new dj::settings_mixer_ui;
        page->ensureForm();
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
    dj::audio::publishCrossfaderSlope(0.5f);
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_MixerPageConstruction)->Unit(benchmark::kMillisecond);

} // namespace
