#pragma once

// The whole engine on the no-sound device, for the benchmarks that drive it
// as the program does: the application with its home in a temporary folder,
// quiet messages, the engine with the no-sound device as its master output,
// and the teardown of all of it.

#include <QSharedPointer>
#include <QString>

#include <benchmark/benchmark.h>

#include <functional>

class QTemporaryDir;

namespace dj::audio {
class AudioDevice;
class BassControl;
} // namespace dj::audio

namespace dj::bench {

// Runs this thread's events until done holds; false after `seconds`.
bool waitUntil(const std::function<bool()> &done, int seconds = 30);

class NoSoundEngine
{
public:
    NoSoundEngine(const QTemporaryDir &home, int sampleRate);
    // Closes the engine's mixers, deletes the engine and writes the settings.
    ~NoSoundEngine();
    NoSoundEngine(const NoSoundEngine &) = delete;
    NoSoundEngine &operator=(const NoSoundEngine &) = delete;

    // Whether the no-sound device's clock runs the master output.
    bool running() const { return m_running; }
    dj::audio::BassControl *engine() const { return m_engine; }
    dj::audio::AudioDevice &device() const { return *m_device; }

    // Runs fn on the engine thread and waits for it.
    void onEngine(const std::function<void()> &fn) const;
    // Loads path into deck as the load action does; its end is reported as AUDIO_LOAD_DONE.
    void load(int deck, const QString &path) const;
    // Holds the device's clock and pulls the device mixer in stereo blocks of
    // `frames`, `warmUp` blocks first and then one for each iteration of the
    // benchmark (after beforeEach, when given), and reports the real-time
    // factor ("rt_factor").
    void pullBlocks(benchmark::State &state, int frames, int warmUp,
                    const std::function<void()> &beforeEach = {}) const;

private:
    QtMessageHandler m_previousHandler;
    dj::audio::BassControl *m_engine = nullptr;
    QSharedPointer<dj::audio::AudioDevice> m_device;
    int m_sampleRate;
    bool m_running = false;
};

} // namespace dj::bench
