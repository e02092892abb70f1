// Opening the settings with every page registered: the tabs rebuilt, every
// page loaded and the tab style set, as the gear button does (goal: at most
// 50 ms). Making the general, deck, mixer and browser pages, as start-up
// does before the window shows (goal: at most 30 ms together); their forms
// wait for the first show, whose cost the last benchmark adds.

#include "audio/deck/braking_ramp.h"
#include "bench_application.h"
#include "settings/window/settings_window.h"
#include "tests/settings/window/all_settings_pages.h"

#include <benchmark/benchmark.h>

#include <QStackedLayout>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

void BM_ShowSettingsAllPages(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    dj::settings_manager::set_window_factory([] { return new dj::settings_window; });
    dj::settings_manager *store = dj::settings_manager::instance();
    dj::test::AllSettingsPages pages(store);

    // Inside a main window of 1920 x 1080, as the program shows it.
    QWidget mainWindow;
    mainWindow.resize(1920, 1080);
    auto *layout = new QStackedLayout(&mainWindow);
    layout->addWidget(new QWidget);
    store->embed_in_layout(&mainWindow, layout);
    mainWindow.show();

    for (auto _ : state) {
        store->show_settings(true);
        state.PauseTiming();
        store->close_settings(false);
        state.ResumeTiming();
    }
    state.counters["tabs"] = double(store->window()->findChild<QTabWidget *>()->count());
    store->embed_in_layout(nullptr, nullptr);
    dj::settings_manager::save_and_close();
    dj::settings_manager::set_window_factory({});
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_ShowSettingsAllPages)->Unit(benchmark::kMillisecond);

// Makes the four pages; withForms builds their forms too, as their first show does.
void buildPages(benchmark::State &state, bool withForms)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    // Each page publishes its record as it is built; the next benchmarks get the earlier ones back.
    const dj::deck_settings deckRecord = dj::app_settings::instance().current_deck_settings.value();
    for (auto _ : state) {
        dj::settings_general_ui general;
        dj::settingsDeck deck;
        dj::settings_mixer_ui mixer;
        dj::settings_browser browser;
        if (withForms) {
            for (dj::settings_panel *page : std::initializer_list<dj::settings_panel *>{&general, &deck, &mixer, &browser})
                page->ensureForm();
        }
        benchmark::DoNotOptimize(&browser);
    }
    dj::audio::publishDeckSettings(deckRecord);
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(nullptr);
}

void BM_BuildGeneralDeckMixerBrowserPages(benchmark::State &state)
{
    buildPages(state, false);
}
BENCHMARK(BM_BuildGeneralDeckMixerBrowserPages)->Unit(benchmark::kMillisecond);

void BM_BuildGeneralDeckMixerBrowserPagesAndForms(benchmark::State &state)
{
    buildPages(state, true);
}
BENCHMARK(BM_BuildGeneralDeckMixerBrowserPagesAndForms)->Unit(benchmark::kMillisecond);

} // namespace
