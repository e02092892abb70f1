// Help mode opened over the main window at 1920 x 1080 in its four-deck
// layout, on the offscreen platform over the tests' fake engine: from the
// title bar's "?" to the first balloon shown (goal: at most 30 ms).

#include "bench_application.h"
#include "tests/view/skin_harness.h"
#include "view/tour/help_overlay.h"
#include "view/window/dj_main_window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

void BM_HelpModeToFirstBalloon(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    dj::registerEngineMetaTypes();
    dj::test::FakeEngine engine;
    bool vulkan = false;
    auto window = std::make_unique<dj::view::DJMainWindow>(&vulkan);
    window->setMinimumSize(0, 0);
    window->setGeometry(0, 0, 1920, 1080);
    window->show();
    window->set_layout(3);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    dj::view::Help &help = *window->help_overlay();
    for (auto _ : state) {
        window->receive_action(dj::UI_ABOUT, 0, dj::control_value());
        if (!help.balloonWidget()->isVisible())
            state.SkipWithError("no balloon");
        state.PauseTiming();
        help.hideHelp();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelpModeToFirstBalloon)->Unit(benchmark::kMillisecond);

} // namespace
