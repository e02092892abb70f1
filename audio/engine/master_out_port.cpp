/*
 * Opens test outputs for a device, handles their device volume and plays a generated tone on them.
 * The port is a single shared instance whose mutex guards the list of playing streams. Playing
 * creates one push stream per output and plugs it into that output's mixer; stopping unplugs and
 * frees the streams. Closing an output goes through the same lock, so it cannot overlap a call
 * that is starting or stopping sounds.
 */
#include "audio/engine/master_out_port.h"

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_lists.h"
#include "audio/outputs/audio_element.h"
#include "audio/outputs/audio_mixer.h"
#include "platform/audio/bassmix.h"

#include <QMutexLocker>

#include <cmath>

namespace dj::audio {

namespace {

constexpr int kTestRate = 44100;

// One second of a 440 Hz tone at half scale, stereo float, faded in and out
// over 10 ms so that it starts and ends without a click.
const std::vector<float> &testSound()
{
    static const std::vector<float> frames = [] {
        std::vector<float> samples(size_t(kTestRate) * 2);
        const int fade = kTestRate / 100;
        for (int i = 0; i < kTestRate; ++i) {
            // The smallest of the three terms wins: with a fade of 441 frames, frame 0 gives 0,
            // frame 220 about 0.5, frames from 441 on give 1, and the last frame, 44099, is back
            // at 0.
            const double edge = std::min({1.0, double(i) / fade, double(kTestRate - 1 - i) / fade});
            const auto value = float(0.5 * edge * std::sin(2.0 * M_PI * 440.0 * i / kTestRate));
            samples[size_t(i) * 2] = value;
            samples[size_t(i) * 2 + 1] = value;
        }
        return samples;
    }();
    return frames;
}

} // namespace

void MasterOutPort::TestOutputCloser::operator()(AudioMixer *output) const
{
    MasterOutPort &port = instance();
    QMutexLocker lock(&port.m_lock);
    // Stops the streams on other outputs as well, since m_sounds does not record which output
    // holds which stream. It must come before the delete, while the mixer they are plugged into
    // still exists.
    port.stopLocked();
    delete output;
}

MasterOutPort &MasterOutPort::instance()
{
    static MasterOutPort port;
    return port;
}

MasterOutPort::~MasterOutPort()
{
    QMutexLocker lock(&m_lock);
    stopLocked();
}

MasterOutPort::TestOutput MasterOutPort::openTestOutput(const QSharedPointer<AudioDevice> &device)
{
    QMutexLocker lock(&m_lock);
    if (!device || device->isInput() || device->outputChannels() <= 0 || !BassControl::hasInstance())
        return nullptr;
    return TestOutput(BassControl::instance()->tryCreateOutputMixer(kTestRate, outputElement(device, ElementMaster)));
}

float MasterOutPort::deviceVolume(const AudioMixer &output)
{
    QMutexLocker lock(&m_lock);
    const QSharedPointer<AudioDevice> &device = output.element().device;
    // A negative volume from the device is reported as 0.
    return device ? std::max(0.0f, device->getDeviceVolume()) : 0.0f;
}

void MasterOutPort::setDeviceVolume(const AudioMixer &output, float volume)
{
    QMutexLocker lock(&m_lock);
    if (const QSharedPointer<AudioDevice> &device = output.element().device)
        device->setDeviceVolume(volume);
}

void MasterOutPort::playTestSound(const std::vector<AudioMixer *> &outputs)
{
    QMutexLocker lock(&m_lock);
    stopLocked();
    const std::vector<float> &sound = testSound();
    for (AudioMixer *output : outputs) {
        if (!output || !output->stream())
            continue;
        // Each output gets a stream of its own, created as a decoding channel because a mixer
        // source must be one.
        const HSTREAM stream =
            BASS_StreamCreate(kTestRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        if (!stream)
            continue;
        // The whole sound is queued at once, 44100 frames * 2 channels * 4 bytes = 352800 bytes,
        // and the end flag tells BASS that no more data follows.
        BASS_StreamPutData(stream, sound.data(), DWORD(sound.size() * sizeof(float)) | BASS_STREAMPROC_END);
        if (!BASS_Mixer_StreamAddChannel(output->stream(), stream, 0)) {
            // A stream the mixer refused is not in m_sounds, so stopLocked would never free it.
            BASS_StreamFree(stream);
            continue;
        }
        m_sounds.push_back(stream);
    }
}

void MasterOutPort::stopTestSound()
{
    QMutexLocker lock(&m_lock);
    stopLocked();
}

bool MasterOutPort::testSoundPlaying() const
{
    QMutexLocker lock(&m_lock);
    return !m_sounds.empty();
}

// The caller must hold m_lock. QMutex is not recursive by default, so locked methods call this
// rather than stopTestSound, which would deadlock.
void MasterOutPort::stopLocked()
{
    for (HSTREAM stream : m_sounds) {
        BASS_Mixer_ChannelRemove(stream);
        BASS_StreamFree(stream);
    }
    m_sounds.clear();
}

} // namespace dj::audio
