// The deck waveforms: the reader's pass over a five-minute track (with the
// decoding alone beside it, for the ratio), and one frame of four deck
// waveform views of a 1920 × 1080 window while their decks play. The frames
// are drawn with OpenGL when the run names an X server's platform
// (QT_QPA_PLATFORM=xcb under xvfb-run: Mesa's software renderer), else on
// the processor, as a view without OpenGL draws them; the Vulkan variant
// draws them with Vulkan (Mesa's lavapipe). Each frame is waited for (OpenGL:
// glFinish; Vulkan: the device idle) so that its time is the whole frame's. A
// frame's time is wall time, with Mesa's threads drawing; its CPU time is the
// interface thread's. Mesa's software renderers start a drawing thread per
// processor: on the project's two-processor machines run it under
// `taskset -c 0,1`. The bytes are those the renderers copied into textures on
// the device over the timed run (rows, overview, marker and text pictures),
// per window frame drawn and per tick; the processor time is the whole
// process's (Mesa's drawing threads with it) per tick, steadier than the wall
// time on a busy machine.

#include "bench_application.h"
#include "platform/audio/bass.h"
#include "audio/tracks/track_stream.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/view/skin_harness.h"
#include "view/waveform/gl_waveform_widget.h"
#include "view/waveform/gl_waveform_window.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/vulkan_instance.h"
#include "view/waveform/vulkan_window.h"
#include "view/waveform/waveform_display.h"
#include "view/waveform/waveform_reader_thread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QVulkanInstance>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr double kTrackSeconds = 300.0;
constexpr double kFrameSeconds = 1.0 / 60.0;

// The processor time of every thread of the process so far.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A five-minute dance track, written once, and the no-sound device the
// readers' streams belong to, as the engine opens it.
const QString &fiveMinuteTrack()
{
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    static QTemporaryDir folder;
    static const QString path = [] {
        dj::test::DrumPattern pattern;
        pattern.seconds = kTrackSeconds;
        pattern.bassGain = 0.35f;
        const QString file = folder.filePath(QStringLiteral("five_minutes.wav"));
        dj::test::writeWav(file, dj::test::makeDrumPattern(pattern));
        return file;
    }();
    return path;
}

void BM_WaveformReaderPassFiveMinuteTrack(benchmark::State &state)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    const QString &path = fiveMinuteTrack();
    // The default zoom's window holds the whole track: one pass decodes it all,
    // up to the row holding its end.
    const int lastRow = int(kTrackSeconds * 44100 / int(44100 * dj::view::WaveformReaderThread::kDefaultScale * 512));
    for (auto _ : state) {
        dj::view::WaveformReaderThread reader;
        QSemaphore done;
        QObject::connect(
            &reader, &dj::view::WaveformReaderThread::textureUpdated, &reader,
            [&](double, double) {
                reader.textures().take([&](const dj::view::WaveformTextureStore::Changes &changes) {
                    if (changes.amplitudeRows.last >= lastRow)
                        done.release();
                });
            },
            Qt::DirectConnection);
        reader.loadTrack(path);
        done.acquire();
    }
    state.counters["rt_factor"] = benchmark::Counter(kTrackSeconds * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformReaderPassFiveMinuteTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the audio layer's decoding of the same track costs alone, in the reader's block size.
void BM_WaveformReaderDecodingAloneFiveMinuteTrack(benchmark::State &state)
{
    const QString &path = fiveMinuteTrack();
    const int frames = int(44100 * dj::view::WaveformReaderThread::kDefaultScale * 512);
    std::vector<float> block(static_cast<size_t>(frames));
    for (auto _ : state) {
        dj::audio::TrackDecodingStream stream(path);
        stream.open(BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_MONO);
        while (BASS_ChannelGetData(stream.handle(), block.data(), DWORD(block.size() * sizeof(float))) != DWORD(-1)) {
        }
    }
    state.counters["rt_factor"] = benchmark::Counter(kTrackSeconds * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformReaderDecodingAloneFiveMinuteTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1920 × 1080 window of four deck waveform views, their decks playing.
class FourDecks
{
public:
    // instance: the views draw with Vulkan on it.
    explicit FourDecks(QVulkanInstance *instance = nullptr)
    {
        dj::bench::ensureBenchApplication(m_home);
        qInstallMessageHandler(dj::bench::quietMessages);
        m_harness = std::make_unique<dj::test::SkinHarness>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1920, 1080);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const QString &path = fiveMinuteTrack();
        for (int deck = 1; deck <= 4; ++deck) {
            auto *view = new dj::view::rhythm_view(
                m_window.get(),
                QStringLiteral("misc/d2_track_rhythm;%1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;").arg(deck),
                instance);
            view->connect_to_view(&m_harness->hub);
            layout->addWidget(view);
            m_views.push_back(view);
            m_harness->property(dj::AUDIO_TRACK_OPENED, deck, path);
            dj::AUDIOLength length;
            length.length = kTrackSeconds;
            m_harness->property(dj::AUDIO_LENGTH, deck, length);
            dj::AUDIOBPMResults beats;
            beats.bpm = 120.0;
            beats.beats = {dj::BeatRecord{}};
            m_harness->property(dj::AUDIO_BPM_RESULTS, deck, beats);
            for (int number = 0; number < 4; ++number) {
                dj::AudioCue cue;
                cue.number = number;
                cue.position = 10.0 * number + 20.0 * deck;
                m_harness->property(dj::AUDIO_CUE, deck, cue);
            }
            dj::AUDIOLoop loop;
            loop.start = 20.0 * deck + 2.0;
            loop.length = 2.0;
            m_harness->property(dj::AUDIO_LOOP, deck, loop);
            m_harness->property(dj::AUDIO_PLAY_STATE, deck, 0);
            m_positions[size_t(deck - 1)] = 20.0 * deck;
        }
        m_window->show();
        // Lets the readers decode their windows, and the views that hand over
        // to OpenGL draw their first frame with it (for at most ten seconds).
        for (int i = 0; i < 200 || (i < 1000 && !openGLStarted()); ++i) {
            frame();
            QThread::msleep(10);
        }
    }

    // One display tick with the decks moved on by a frame, and the frame it draws.
    void frame()
    {
        for (int deck = 1; deck <= 4; ++deck) {
            m_positions[size_t(deck - 1)] += kFrameSeconds;
            m_harness->engine.setDeckPosition(deck, m_positions[size_t(deck - 1)]);
        }
        std::vector<qint64> framesBefore;
        for (dj::view::rhythm_view *view : m_views) {
            auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(view->renderer());
            framesBefore.push_back(gl ? gl->glWindow()->framesDrawn() : 0);
        }
        m_harness->tick();
        QCoreApplication::processEvents();
        m_window->repaint();
        for (size_t i = 0; i < m_views.size(); ++i) {
            if (auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(m_views[i]->renderer())) {
                dj::view::GLWaveformWindow *window = gl->glWindow();
                // The update the tick asked for may have drawn the frame already;
                // a second one would be the same frame again.
                if (window->framesDrawn() == framesBefore[i])
                    window->paintNow();
                // A view that has just handed over to OpenGL has no context
                // until its window is on the screen and has drawn once.
                if (!window->isValid())
                    continue;
                window->makeCurrent();
                window->context()->functions()->glFinish();
                window->doneCurrent();
            } else if (auto *vulkan = qobject_cast<dj::view::VulkanWaveformWidget *>(m_views[i]->renderer())) {
                // The display tick asked the playing decks' windows for their frames.
                vulkan->vulkanWindow()->finishFrames();
            }
        }
    }

    QString renderer() const
    {
        QWidget *renderer = m_views.front()->renderer();
        if (qobject_cast<dj::view::VulkanWaveformWidget *>(renderer))
            return QStringLiteral("Vulkan");
        return qobject_cast<dj::view::GLWaveformWidget *>(renderer) ? QStringLiteral("OpenGL") : QStringLiteral("painted");
    }
    // Where OpenGL can draw, every view draws with it (Vulkan views start at once).
    bool openGLStarted() const
    {
        if (!dj::view::GLWaveformWidget::available() || renderer() == QLatin1String("Vulkan"))
            return true;
        return std::all_of(m_views.begin(), m_views.end(), [](dj::view::rhythm_view *view) {
            auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(view->renderer());
            return gl && gl->glWindow()->isValid();
        });
    }
    // What the four windows have drawn so far, whatever asked them for their
    // frames (the benchmark's, the display tick's, the windows' own): frames,
    // and texture bytes copied to the device.
    struct Drawn
    {
        double frames = 0;
        double bytes = 0;
    };
    Drawn drawn() const
    {
        Drawn total;
        for (dj::view::rhythm_view *view : m_views) {
            if (auto *gl = qobject_cast<dj::view::GLWaveformWidget *>(view->renderer())) {
                total.frames += double(gl->glWindow()->framesDrawn());
                total.bytes += double(gl->glWindow()->uploadedBytes());
            } else if (auto *vulkan = qobject_cast<dj::view::VulkanWaveformWidget *>(view->renderer())) {
                total.frames += double(vulkan->vulkanWindow()->framesDrawn());
                total.bytes += double(vulkan->vulkanWindow()->uploadedBytes());
            }
        }
        return total;
    }
    dj::view::rhythm_view *view(int deck) const { return m_views[size_t(deck - 1)]; }

private:
    QTemporaryDir m_home;
    std::unique_ptr<dj::test::SkinHarness> m_harness;
    std::unique_ptr<QWidget> m_window;
    std::vector<dj::view::rhythm_view *> m_views;
    double m_positions[4] = {};
};

// Frames of the four decks until the state's end; deck 1 changes its zoom
// every frame when the state's argument asks for it.
void runFourDecks(benchmark::State &state, FourDecks &decks)
{
    const bool rebuilding = state.range(0) != 0;
    bool close = false;
    // The span of the window deck 1's reader published last, and its publications (its thread writes them).
    std::atomic<double> publishedSpan{0};
    std::atomic<int> publications{0};
    dj::view::WaveformReaderThread *reader = decks.view(1)->display()->reader();
    const QMetaObject::Connection published = QObject::connect(
        reader, &dj::view::WaveformReaderThread::textureUpdated, reader,
        [&](double start, double end) {
            publishedSpan = end - start;
            ++publications;
        },
        Qt::DirectConnection);
    const FourDecks::Drawn before = decks.drawn();
    double waitingSeconds = 0;
    const double processBefore = processSeconds();
    for (auto _ : state) {
        if (rebuilding) {
            // Deck 1 changes its zoom every frame: its reader keeps rebuilding its window.
            close = !close;
            const double span = publishedSpan;
            reader->setWaveformScale(close ? 0.000525164 : 0.001050328);
            // Each frame takes the whole new window, as after one turn of the
            // zoom: the reader has published it and gone quiet for 30 ms. So
            // both renderers copy the same rows, whatever their frame times,
            // and no decoding runs beside the timed frame.
            state.PauseTiming();
            const double waitingFrom = processSeconds();
            QElapsedTimer waiting;
            waiting.start();
            while (publishedSpan == span && waiting.elapsed() < 2000)
                QThread::usleep(200);
            for (int seen = -1; seen != publications && waiting.elapsed() < 4000;) {
                seen = publications;
                QThread::msleep(30);
            }
            waitingSeconds += processSeconds() - waitingFrom;
            state.ResumeTiming();
        }
        decks.frame();
    }
    const double processTime = processSeconds() - processBefore - waitingSeconds;
    QObject::disconnect(published);
    const FourDecks::Drawn after = decks.drawn();
    const double frames = after.frames - before.frames;
    const double bytes = after.bytes - before.bytes;
    state.SetItemsProcessed(state.iterations());
    // A frame here is one window's (a deck's); a tick draws up to four, and
    // the windows may draw between ticks too.
    state.counters["bytes_uploaded_per_frame"] = frames > 0 ? bytes / frames : 0;
    state.counters["bytes_uploaded_per_tick"] = bytes / double(state.iterations());
    state.counters["frames_per_tick"] = frames / double(state.iterations());
    state.counters["process_ms_per_tick"] = 1e3 * processTime / double(state.iterations());
    state.SetLabel(decks.renderer().toStdString());
}

void BM_WaveformFrameFourPlayingDecks1920x1080(benchmark::State &state)
{
    FourDecks decks;
    runFourDecks(state, decks);
}
BENCHMARK(BM_WaveformFrameFourPlayingDecks1920x1080)
    ->ArgName("zooming")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WaveformFrameFourPlayingDecks1920x1080Vulkan(benchmark::State &state)
{
    // The instance needs the application (run alone, no benchmark before made it).
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    QString reason;
    const std::unique_ptr<QVulkanInstance> instance = dj::view::createVulkanInstance(&reason);
    if (!instance) {
        state.SkipWithError(qPrintable(reason));
        return;
    }
    FourDecks decks(instance.get());
    runFourDecks(state, decks);
}
BENCHMARK(BM_WaveformFrameFourPlayingDecks1920x1080Vulkan)
    ->ArgName("zooming")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
