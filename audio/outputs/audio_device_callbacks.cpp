// The real-time side of a device: the output callbacks of the three
// families, the pull of the device mixer and the WASAPI-like input.

#include "audio/outputs/audio_device.h"

#include "common/time_profile.h"
#include "platform/audio/bassmix.h"
#include "platform/runtime_assert.h"

#include <algorithm>
#include <array>

namespace dj::audio {

namespace {

// The device mixer as the drift-compensating pull reads it. Made on the
// stack of each pull: it holds the scratch lists of the mixer's sources and
// of their split streams.
class DeviceMixerSource : public DriftCompensatedPull::Source
{
public:
    explicit DeviceMixerSource(HSTREAM mixer) : m_mixer(mixer) {}

    DWORD read(float *to, DWORD bytes) override
    {
        const DWORD n = BASS_ChannelGetData(m_mixer, to, bytes);
        return n == DWORD(-1) ? 0 : n;
    }

    DWORD availableInSplits() override
    {
        DWORD largest = 0;
        const DWORD sourceCount = BASS_Mixer_StreamGetChannels(m_mixer, m_sources.data(), DWORD(m_sources.size()));
        if (sourceCount == DWORD(-1))
            return 0;
        for (DWORD s = 0; s < std::min<DWORD>(sourceCount, DWORD(m_sources.size())); ++s) {
            const DWORD splitCount =
                BASS_Mixer_StreamGetChannels(m_sources[s], m_splits.data(), DWORD(m_splits.size()));
            if (splitCount == DWORD(-1))
                continue;
            for (DWORD t = 0; t < std::min<DWORD>(splitCount, DWORD(m_splits.size())); ++t) {
                const DWORD available = BASS_Split_StreamGetAvailable(m_splits[t]);
                if (available != DWORD(-1))
                    largest = std::max(largest, available);
            }
        }
        return largest;
    }

private:
    const HSTREAM m_mixer;
    std::array<DWORD, 64> m_sources{};
    std::array<DWORD, 64> m_splits{};
};

} // namespace

// Each family's callback is registered with its device as `user`: without
// one it is a bug. An input block of the ASIO-like family is none of ours.

DWORD AudioDevice::asioOutputProc(BOOL input, DWORD, void *buffer, DWORD length, void *user)
{
    if (!QUAVEX_ASSERT(user) || input)
        return 0;
    return static_cast<AudioDevice *>(user)->serveOutputCallback(static_cast<float *>(buffer), length);
}

DWORD AudioDevice::wasapiOutputProc(void *buffer, DWORD length, void *user)
{
    if (!QUAVEX_ASSERT(user))
        return 0;
    return static_cast<AudioDevice *>(user)->serveOutputCallback(static_cast<float *>(buffer), length);
}

DWORD AudioDevice::outputStreamProc(HSTREAM handle, void *buffer, DWORD length, void *user)
{
    if (!QUAVEX_ASSERT(user))
        return 0;
    return static_cast<AudioDevice *>(user)->SystemAudioStreamProc(handle, buffer, length, user);
}

DWORD AudioDevice::SystemAudioStreamProc(HSTREAM, void *buffer, DWORD length, void *)
{
    return serveOutputCallback(static_cast<float *>(buffer), length);
}

DWORD AudioDevice::serveOutputCallback(float *buffer, DWORD length)
{
    const int rate = sampleRate();
    const int channels = outputChannels();
    // A device not opened (yet) gives nothing.
    if (rate <= 0 || channels <= 0)
        return 0;
    const bool measure = m_ownsLoadMeter.load(std::memory_order_relaxed);
    common::LoadMeter &meter = common::LoadMeter::instance();
    if (measure)
        meter.beginBlock(double(length) / (double(rate) * channels * 4.0));
    const DWORD result = pullDeviceMixer(buffer, length);
    m_callbackCount.fetch_add(1, std::memory_order_relaxed);
    if (result < length)
        m_underrunCount.fetch_add(1, std::memory_order_relaxed);
    if (measure) {
        meter.tick();
        m_callbackLoad.store(meter.load(), std::memory_order_relaxed);
    }
    return result;
}

DWORD AudioDevice::pullDeviceMixer(float *out, DWORD length)
{
    if (!QUAVEX_ASSERT(out))
        return 0;
    DeviceMixerSource source(deviceMixer());
    return m_pull.pull(source, out, length);
}

void AudioDevice::applyInputGains(float *block, int frames, int channels)
{
    for (int k = 0; k < channels; ++k) {
        // Channels beyond the eighth have no gain of their own and stay muted.
        const kernels::GainRamp gain = k < maxInputGains
                                           ? m_appliedInputGains[size_t(k)].next(inputChannelGain(k), frames)
                                           : kernels::GainRamp::hold(0.0f);
        kernels::copyChannelWithGain(block + k, channels, block + k, channels, frames, gain);
    }
}

DWORD WasapiInProc(void *buffer, DWORD length, void *user)
{
    auto *device = static_cast<AudioDevice *>(user);
    if (!QUAVEX_ASSERT(device))
        return 1;
    // An input being opened or closed has no push stream.
    const HSTREAM push = device->inputPushStream();
    if (!push)
        return 1;
    const int channels = device->inputChannels();
    if (channels > 0)
        device->applyInputGains(static_cast<float *>(buffer), int(length / (DWORD(channels) * 4)), channels);
    // A failed push loses this block only; nothing is logged on this thread.
    BASS_StreamPutData(push, buffer, length);
    return 1;
}

} // namespace dj::audio
