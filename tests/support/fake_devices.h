#pragma once

// Devices for the audio layer's fake device backend, described as its two
// families list them. The layer remembers a device by its identifier for the
// whole run, so tests give every card an identifier of its own.

#include "platform/audio/bass.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dj::test {

// An ALSA card "Card <identifier>": the driver text is "ALSA", a zero and the
// identifier. A card with inputs only stands for the card's capture side.
inline audiolayer::DeviceDescription alsaDevice(const std::string &identifier, int outputs, int inputs = 0,
                                                int rate = 44100)
{
    audiolayer::DeviceDescription device;
    device.name = "Card " + identifier;
    device.driver = std::string("ALSA") + '\0' + identifier;
    device.channels = outputs;
    device.inputChannels = inputs;
    device.defaultRate = rate;
    device.lowLatency = 0.01;
    return device;
}

// A line or microphone input of the default host API (a recording device)
// "Line <identifier>" with `channels` channels.
inline audiolayer::DeviceDescription lineInput(const std::string &identifier, int channels = 2, int rate = 44100)
{
    audiolayer::DeviceDescription device = alsaDevice(identifier, channels, 0, rate);
    device.name = "Line " + identifier;
    return device;
}

// The running JACK server "system", with its playback and capture ports.
inline audiolayer::DeviceDescription jackServer(int outputs, int inputs, int rate = 44100)
{
    audiolayer::DeviceDescription device;
    device.name = "system";
    device.driver = std::string("JACK Audio Connection Kit") + '\0' + "system";
    device.channels = outputs;
    device.inputChannels = inputs;
    device.defaultRate = rate;
    device.lowLatency = 0.005;
    return device;
}

// Puts a fake device backend in place of the real one, with these devices of
// the default host API, and returns it so the test can change its devices.
inline audiolayer::FakeDeviceBackend &installFakeDevices(std::vector<audiolayer::DeviceDescription> outputs = {},
                                                         std::vector<audiolayer::DeviceDescription> inputs = {})
{
    auto fake = std::make_unique<audiolayer::FakeDeviceBackend>(std::move(outputs), std::move(inputs));
    audiolayer::FakeDeviceBackend &backend = *fake;
    audiolayer::setDeviceBackendForTests(std::move(fake));
    return backend;
}

// The largest change from one frame to the next in any channel of
// interleaved frames (such as a fake device's firstSound()): a gain stepped
// between blocks shows as a jump.
inline float largestFrameStep(const std::vector<float> &frames, int channels)
{
    float largest = 0.0f;
    for (size_t i = size_t(channels); i < frames.size(); ++i)
        largest = std::max(largest, std::fabs(frames[i] - frames[i - size_t(channels)]));
    return largest;
}

// Frees the recording devices the engine or the inputs under test opened,
// before the fake backend that lists them is released.
inline void freeRecordDevices()
{
    for (DWORD device = 0; device < 8; ++device) {
        if (BASS_RecordSetDevice(device))
            BASS_RecordFree();
    }
}

// Frees every device the ASIO-like and WASAPI-like families opened and puts
// the real device backend and watch interval back; the end of a test that
// installed a fake backend.
inline void releaseFakeDevices()
{
    for (DWORD device = 0; device < 8; ++device) {
        if (BASS_ASIO_SetDevice(device))
            BASS_ASIO_Free();
    }
    for (DWORD device = 0; device < 64; ++device) {
        if (BASS_WASAPI_SetDevice(device))
            BASS_WASAPI_Free();
    }
    audiolayer::setDeviceBackendForTests(nullptr);
    audiolayer::setDeviceWatchIntervalForTests(1000);
}

} // namespace dj::test
