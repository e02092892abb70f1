// One display tick of the whole main window at 1920 x 1080 in its four-deck
// layout, shown on the offscreen platform over the tests' fake engine: with
// nothing changed since the last tick, and with two decks playing (their
// positions, tempo read-outs and the level meters change every tick); and
// building and showing the whole window, the window's share of the start-up.

#include "bench_application.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/skin_harness.h"
#include "view/window/dj_main_window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// The application and the settings store live for the whole run; each
// benchmark builds its own window, which is gone before the program ends.
void ensureApplication()
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    dj::registerEngineMetaTypes();
}

class MainWindowBench
{
public:
    MainWindowBench()
    {
        ensureApplication();
        m_engine = std::make_unique<dj::test::FakeEngine>();
        m_window = std::make_unique<dj::view::DJMainWindow>(&m_vulkan);
        m_window->setMinimumSize(0, 0);
        m_window->setGeometry(0, 0, 1920, 1080);
        m_window->show();
        m_window->set_layout(3);
        for (int deck = 1; deck <= 2; ++deck) {
            dj::AudioMediaInfo media;
            media.owner = deck;
            media.title = QStringLiteral("Track %1").arg(deck);
            media.artist = QStringLiteral("Artist");
            media.duration = 300.0;
            property(dj::AUDIO_MEDIA_INFO, deck, QVariant::fromValue(media));
            property(dj::AUDIO_PLAY_STATE, deck, 0);
        }
        for (int i = 0; i < 5; ++i)
            tick();
    }

    void property(dj::AUDIOEnum code, int channel, const QVariant &value)
    {
        m_window->received_audio_property_changed(code, channel, value);
    }

    // The reports of one engine cycle with two decks playing.
    void play(int step)
    {
        dj::AudioSongPos positions;
        for (int deck = 0; deck < 4; ++deck)
            positions.deckPositions[deck] = deck < 2 ? 60.0 + step * 0.016 : -1.0;
        m_engine->emitPositions(positions);
        dj::VisualsSource levels;
        levels.load = 0.2f;
        for (int i = 0; i < 5; ++i) {
            levels.left[i] = 0.4f + 0.3f * float((step + i) % 4) / 4.0f;
            levels.right[i] = levels.left[i];
        }
        m_engine->emitVisuals(levels);
    }

    void tick()
    {
        m_window->update_loop();
        QCoreApplication::processEvents();
    }

private:
    bool m_vulkan = false;
    std::unique_ptr<dj::test::FakeEngine> m_engine;
    std::unique_ptr<dj::view::DJMainWindow> m_window;
};

void BM_MainWindowTick_NothingChanged(benchmark::State &state)
{
    MainWindowBench bench;
    for (auto _ : state)
        bench.tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainWindowTick_NothingChanged)->Unit(benchmark::kMicrosecond);

void BM_MainWindowTick_TwoDecksPlaying(benchmark::State &state)
{
    MainWindowBench bench;
    int step = 0;
    for (auto _ : state) {
        bench.play(++step);
        bench.tick();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainWindowTick_TwoDecksPlaying)->Unit(benchmark::kMicrosecond);

// Building the whole window, its form, panels and every skin view, and
// showing it once, as the start-up does.
void BM_MainWindowBuildAndShow(benchmark::State &state)
{
    ensureApplication();
    const dj::test::FakeEngine engine;
    bool vulkan = false;
    for (auto _ : state) {
        dj::view::DJMainWindow built(&vulkan);
        built.setGeometry(0, 0, 1920, 1080);
        built.show();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_MainWindowBuildAndShow)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
