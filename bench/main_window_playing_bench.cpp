// The interface thread's load with the whole main window shown at 1920 x 1080
// in its four-deck layout, wired to the engine as the program wires it, while
// four generated tracks play on the no-sound device: the processor time of
// the interface thread (and of the whole process, the engine's and the
// waveform readers' threads with it) over ten seconds, as a share of one
// core. The waveform views draw with OpenGL when the run names an X server's
// platform (QT_QPA_PLATFORM=xcb under xvfb-run: Mesa's software renderer),
// else on the processor.

#include "audio/engine/bass_control.h"
#include "bench_application.h"
#include "bench_engine.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "tests/support/rhythm_fixtures.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/gl_waveform_window.h"
#include "view/waveform/rhythm_view.h"
#include "view/window/dj_main_window.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <set>

namespace {

constexpr int kMeasureSeconds = 10;
constexpr double kTrackSeconds = 180.0;

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the frames the deck waveform views draw (an update of an OpenGL
// view's window, a paint of a processor-drawn one).
class WaveformFrames : public QObject
{
public:
    explicit WaveformFrames(const QWidget &window)
    {
        for (dj::view::rhythm_view *view : window.findChildren<dj::view::rhythm_view *>()) {
            QWidget *renderer = view->renderer();
            if (auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(renderer))
                gl->glWindow()->installEventFilter(this);
            else if (renderer)
                renderer->installEventFilter(this);
        }
    }
    int frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        frames += event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint;
        return false;
    }
};

// Runs the interface thread's event loop, as the program's does, for ms.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_MainWindowFourDecksPlaying_InterfaceThread(benchmark::State &state)
{
    QTemporaryDir home;
    const dj::bench::NoSoundEngine engine(home, 44100);
    dj::registerEngineMetaTypes();
    if (!engine.running()) {
        state.SkipWithError("the no-sound device does not run");
        return;
    }
    QTemporaryDir tracks;
    QStringList paths;
    for (int deck = 1; deck <= 4; ++deck) {
        dj::test::DrumPattern pattern;
        pattern.seconds = kTrackSeconds;
        pattern.bpm = 118.0 + 2.0 * deck;
        pattern.bassGain = 0.35f;
        pattern.seed = quint32(deck);
        paths.append(tracks.filePath(QStringLiteral("deck%1.wav").arg(deck)));
        dj::test::writeWav(paths.last(), dj::test::makeDrumPattern(pattern));
    }

    bool vulkan = false;
    {
        dj::view::DJMainWindow window(&vulkan);
        dj::audio::BassControl *control = engine.engine();
        QObject::connect(&window, &dj::view::GUIView::send_ui_action, control,
                         &dj::audio::BassControl::received_ui_action);
        QObject::connect(control, &dj::audio::BassControl::send_audio_property_changed_fps_rate, &window,
                         &dj::view::GUIView::received_audio_property_changed);
        std::set<int> loaded;
        QObject::connect(control, &dj::audio::BassControl::send_audio_property_changed_fps_rate, &window,
                         [&loaded](dj::AUDIOEnum property, int channel, const QVariant &) {
                             if (property == dj::AUDIO_LOAD_DONE)
                                 loaded.insert(channel);
                         });
        control->performRealInit(1);
        window.setMinimumSize(0, 0);
        window.setGeometry(0, 0, 1920, 1080);
        window.show();
        window.set_layout(3);
        runEvents(500);
        for (int deck = 1; deck <= 4; ++deck)
            engine.load(deck, paths.at(deck - 1));
        if (!dj::bench::waitUntil([&loaded] { return loaded.size() == 4; })) {
            state.SkipWithError("the tracks did not load");
            return;
        }
        for (int deck = 1; deck <= 4; ++deck) {
            dj::control_value press;
            press.kind = dj::CV_SET;
            press.hasValue = true;
            press.pressed = true;
            engine.onEngine([&] { control->received_ui_action(dj::UI_PLAY, deck, press); });
        }
        // The waveform readers fill their windows; the views settle.
        runEvents(3000);

        WaveformFrames drawn(window);
        for (auto _ : state) {
            QElapsedTimer wall;
            wall.start();
            const double thread = dj::bench::threadCpuSeconds();
            const double process = processSeconds();
            runEvents(kMeasureSeconds * 1000);
            const double elapsed = double(wall.nsecsElapsed()) / 1e9;
            state.SetIterationTime(elapsed);
            state.counters["interface_thread_pct_of_core"] = 100.0 * (dj::bench::threadCpuSeconds() - thread) / elapsed;
            state.counters["process_pct_of_core"] = 100.0 * (processSeconds() - process) / elapsed;
            state.counters["waveform_frames_per_second"] = drawn.frames / elapsed;
        }
        for (int deck = 1; deck <= 4; ++deck)
            engine.onEngine([&] { control->received_ui_action(dj::UI_STOP, deck, {}); });
    }
}
BENCHMARK(BM_MainWindowFourDecksPlaying_InterfaceThread)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
