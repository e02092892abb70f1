/*
 * Runs the engine against the BASS no-sound device so that benchmarks can drive it without
 * hardware. The constructor makes the application, the device and the engine, in that order, then
 * waits for the device's clock to tick. Engine calls are passed to the engine's own thread and
 * block the caller. pullBlocks works outside that route: it stops the clock and mixes on the
 * benchmark's thread, so the timing covers the mixing alone.
 */
#include "bench_engine.h"

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "bench_application.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>
#include <vector>

namespace dj::bench {

bool waitUntil(const std::function<bool()> &done, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

NoSoundEngine::NoSoundEngine(const QTemporaryDir &home, int sampleRate)
    : m_previousHandler(qInstallMessageHandler(quietMessages)), m_sampleRate(sampleRate)
{
    ensureBenchApplication(home);
    // BASS_Init fails when the device is already initialised, for instance by an earlier
    // NoSoundEngine; selecting device 0 for this thread is then enough.
    if (!BASS_Init(0, DWORD(sampleRate), 0, nullptr, nullptr))
        BASS_SetDevice(0);
    m_engine = dj::audio::BassControl::instance();
    const QString noSound = QStringLiteral("No sound");
    m_device.reset(new dj::audio::AudioDevice(noSound, noSound, QString(), dj::audio::DeviceFamilyBass, -1, false));
    dj::audio::AudioElement master;
    master.device = m_device;
    onEngine([&] { m_engine->applyOutputsSettings({master}); });
    m_running = waitUntil([this] { return m_device->callbackCount() > 5; });
}

NoSoundEngine::~NoSoundEngine()
{
    onEngine([this] { m_engine->CloseMixers(); });
    dj::audio::BassControl::deleteInstance();
    dj::settings_manager::save_and_close();
    qInstallMessageHandler(m_previousHandler);
}

// Must not be called from the engine thread: a blocking queued call to the caller's own thread
// deadlocks.
void NoSoundEngine::onEngine(const std::function<void()> &fn) const
{
    QMetaObject::invokeMethod(m_engine, fn, Qt::BlockingQueuedConnection);
}

void NoSoundEngine::load(int deck, const QString &path) const
{
    dj::control_value value;
    value.kind = dj::CV_STRING;
    value.text = path;
    onEngine([&] { m_engine->received_ui_action(dj::UI_LOAD, deck, value); });
}

void NoSoundEngine::pullBlocks(benchmark::State &state, int frames, int warmUp,
                               const std::function<void()> &beforeEach) const
{
    // From here on the benchmark pulls, not the device's clock.
    BASS_ChannelPause(m_device->outputStream());
    // Keeps other threads off the stream until the matching unlock below.
    BASS_ChannelLock(m_device->outputStream(), TRUE);
    std::vector<float> block(size_t(frames) * 2);
    const auto pull = [&] { m_device->pullDeviceMixer(block.data(), DWORD(block.size() * sizeof(float))); };
    for (int i = 0; i < warmUp; ++i)
        pull();
    for (auto _ : state) {
        if (beforeEach)
            beforeEach();
        pull();
        benchmark::DoNotOptimize(block.data());
    }
    // Audio seconds per second spent: 512 frames at 44100 Hz last 11.61 ms, so 0.1161 ms per
    // iteration gives 100.
    state.counters["rt_factor"] =
        benchmark::Counter(double(frames) / m_sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    BASS_ChannelLock(m_device->outputStream(), FALSE);
}

} // namespace dj::bench
