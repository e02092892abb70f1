#pragma once

#include "platform/audio/bass.h"

#include <QMutex>
#include <QSharedPointer>

#include <memory>
#include <vector>

namespace dj::audio {

class AudioDevice;
class AudioMixer;

// The master output selector's one way into the audio engine, safe to call
// from the interface thread: it opens a device's test output, reads and sets
// the device's volume and plays the one-second test sound on test outputs.
// Every call holds the port's lock; the engine's mixer lock is taken only
// inside the engine's own output opening.
class MasterOutPort
{
public:
    // Closes a test output under the port's lock, ending a test sound on it first.
    struct TestOutputCloser
    {
        void operator()(AudioMixer *output) const;
    };
    using TestOutput = std::unique_ptr<AudioMixer, TestOutputCloser>;

    static MasterOutPort &instance();
    ~MasterOutPort();

    // An output for the device's first channel pair (mono on a one-channel
    // device) at 44100 Hz, or nullptr when the device has no output channel,
    // no engine runs or the engine cannot open it.
    TestOutput openTestOutput(const QSharedPointer<AudioDevice> &device);
    // The volume of the output's device, 0..1; 0 for an unknown device.
    float deviceVolume(const AudioMixer &output);
    void setDeviceVolume(const AudioMixer &output, float volume);
    // Plays the test sound from its start on each output, ending any sound
    // still playing; stopTestSound ends it early.
    void playTestSound(const std::vector<AudioMixer *> &outputs);
    void stopTestSound();
    bool testSoundPlaying() const;

private:
    MasterOutPort() = default;
    void stopLocked();

    mutable QMutex m_lock;
    std::vector<HSTREAM> m_sounds;
};

} // namespace dj::audio
