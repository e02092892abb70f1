#pragma once

// The sound devices under the audio layer: PortAudio's output and input
// devices of the default host API, or a fake set installed by tests.
//
// A backend calls its sinks on its own threads. OutputSink::render runs on
// the real-time path; deviceFailed() is called at most once per opened
// stream, when the device goes away or stops with an error (a JACK server
// that stops is seen within a watch interval). Closing a stream of a device
// that went away never waits for the device.

#include "platform/audio/engine/api_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dj::audiolayer {

struct DeviceDescription
{
    std::string name;
    // The host API's name, then a zero, then an identifier that stays the
    // same across restarts and re-plugs (ALSA: "<card id>,<device number>",
    // USB cards add ",vid_<vendor>&pid_<product>"), possibly empty.
    std::string driver;
    bool isDefault = false;
    int channels = 0;       // channels the layer opens the device with
    int inputChannels = 0;  // device families only: a JACK server has both
    int defaultRate = 0;
    double lowLatency = 0.0; // seconds
    // False for a device the layer remembers that is unplugged now.
    bool present = true;
    // An input that records what is played into the device (ALSA's loopback card).
    bool loopback = false;
};

class OutputSink
{
public:
    virtual ~OutputSink() = default;
    // Fills `frames` interleaved frames of the opened channel count.
    virtual void render(float *out, int frames) = 0;
    virtual void deviceFailed() = 0;
};

class InputSink
{
public:
    virtual ~InputSink() = default;
    virtual void captured(const float *in, int frames) = 0;
    virtual void deviceFailed() = 0;
};

// An opened device stream. Destroying it stops it; no sink call runs after
// the destructor returns.
class DeviceStream
{
public:
    virtual ~DeviceStream() = default;
    // Seconds between a rendered frame and its sound (an output or duplex
    // stream), or between a sound and its captured frame (an input stream).
    virtual double latency() const = 0;
    // A duplex stream's input side.
    virtual double inputLatency() const { return latency(); }
};

// The device sets of the attached families: JACK for the ASIO-like family
// (devices only while a server runs; each has outputs and inputs), ALSA for the WASAPI-like family (every
// hardware device and plug, an output and an input entry each).
enum class DeviceFamily { Jack, Alsa };

class DeviceBackend
{
public:
    virtual ~DeviceBackend() = default;
    // A family's devices as they are now (polled by the families' watches).
    virtual std::vector<DeviceDescription> familyDevices(DeviceFamily family) = 0;
    // Opens and starts device `index` of familyDevices(): an output stream of
    // description.channels when `out` is set, an input stream of
    // inputChannels when `in` is set, one duplex stream when both are (its
    // thread hands each captured block to `in` before it renders the block
    // of the same period).
    virtual std::unique_ptr<DeviceStream> openFamilyDevice(DeviceFamily family, int index, int rate,
                                                           OutputSink *out, InputSink *in, int *error) = 0;
    virtual std::vector<DeviceDescription> outputs() = 0;
    virtual std::vector<DeviceDescription> inputs() = 0;
    // Opens and starts output `index` of outputs(); null with a BASS error
    // code in *error on failure. The sink outlives the stream.
    virtual std::unique_ptr<DeviceStream> openOutput(int index, int rate, int channels, OutputSink *sink,
                                                     int *error) = 0;
    virtual std::unique_ptr<DeviceStream> openInput(int index, int rate, int channels, InputSink *sink,
                                                    int *error) = 0;
};

// Opens a device stream through `open(rate)` at *rate. A device that cannot
// run at that rate (BASS_ERROR_FORMAT) is opened at its own, which goes to
// *rate; its users resample.
template<typename Open>
std::unique_ptr<DeviceStream> openAtRateOrOwn(const DeviceDescription &device, int *rate, int *error, Open open)
{
    std::unique_ptr<DeviceStream> stream = open(*rate);
    if (!stream && *error == BASS_ERROR_FORMAT && device.defaultRate > 0 && *rate != device.defaultRate) {
        *rate = device.defaultRate;
        stream = open(*rate);
    }
    return stream;
}

// The backend the layer uses: PortAudio unless a test installed another.
DeviceBackend &deviceBackend();
// Tests only: replaces the backend (null goes back to PortAudio). Close
// every device first.
void setDeviceBackendForTests(std::unique_ptr<DeviceBackend> backend);
// Changes whenever the backend is replaced.
unsigned deviceBackendGeneration();
// The layer lets its devices go (the no-sound device was freed): PortAudio
// is terminated, ending the threads of its JACK client, unless a stream is
// still open or was left to a device that went away. The next use of a
// device starts it again.
void releaseDeviceBackend();

// PortAudio's JACK and ALSA devices. ALSA hardware is listed afresh from
// ALSA's card files on every call, so cards plugged in or out while the
// program runs are seen without disturbing open streams.
std::unique_ptr<DeviceBackend> createPortAudioBackend();
// Tests only: the card files and sysfs tree the PortAudio backend reads
// (empty: /proc/asound and /sys).
void setAlsaFilesForTests(const std::string &procRoot, const std::string &sysRoot);

// Calls `poll` on its own thread every watch interval until destroyed.
class DeviceWatch
{
public:
    explicit DeviceWatch(std::function<void()> poll);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch &) = delete;
    DeviceWatch &operator=(const DeviceWatch &) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The identifier part of a device's driver text (after the host API's name).
std::string deviceIdentifier(const DeviceDescription &device);

// A copy of `text` that stays valid for the rest of the run (device names
// handed out by the API).
const char *internDeviceText(const std::string &text);

// One second unless a test shortens it; applies to watches created later.
void setDeviceWatchIntervalForTests(int milliseconds);

// The identifier of an ALSA device from its PortAudio name: a hardware device
// ("HDA Intel PCH: ALC892 Analog (hw:0,0)") gives "<card id>,<device>" with
// the card's id from <procRoot>/card<n>/id (its number when that is missing);
// a plug ("default", "dmix") gives its name.
std::string alsaDeviceIdentifier(const std::string &name, const std::string &procRoot = "/proc/asound");

// A backend without hardware for tests. Output streams render blocks of
// kBlockFrames on their own thread about every millisecond; input streams
// deliver blocks whose samples count up (frame n of the stream holds n in
// every channel), or a tone, at the same pace.
class FakeDeviceBackend : public DeviceBackend
{
public:
    static constexpr int kBlockFrames = 64;

    FakeDeviceBackend(std::vector<DeviceDescription> outputs, std::vector<DeviceDescription> inputs);
    ~FakeDeviceBackend() override;

    std::vector<DeviceDescription> outputs() override;
    std::vector<DeviceDescription> inputs() override;
    std::unique_ptr<DeviceStream> openOutput(int index, int rate, int channels, OutputSink *sink,
                                             int *error) override;
    std::unique_ptr<DeviceStream> openInput(int index, int rate, int channels, InputSink *sink,
                                            int *error) override;
    std::vector<DeviceDescription> familyDevices(DeviceFamily family) override;
    std::unique_ptr<DeviceStream> openFamilyDevice(DeviceFamily family, int index, int rate, OutputSink *out,
                                                   InputSink *in, int *error) override;

    // The block an output stream rendered last (empty before the first).
    std::vector<float> lastRendered() const;
    // What output streams rendered from their first non-zero sample on, up to
    // kSoundFrames frames, as one run of interleaved frames.
    static constexpr int kSoundFrames = 16384;
    std::vector<float> firstSound() const;

    // Replaces a family's devices, as plugging or unplugging does.
    void setFamilyDevices(DeviceFamily family, std::vector<DeviceDescription> devices);
    void setOutputs(std::vector<DeviceDescription> devices);
    void setInputs(std::vector<DeviceDescription> devices);

    // Every open stream fails as a vanished device does: its sink gets
    // deviceFailed() and no further call.
    void failAll();
    // Outputs open only at their default rate, as hardware without a rate
    // converter does (BASS_ERROR_FORMAT otherwise).
    void setOutputsAtDefaultRateOnly(bool only);
    void setInputsAtDefaultRateOnly(bool only);
    // Input streams opened from now on deliver a sine of `frequency` Hz and
    // amplitude 0.5 at their rate on every channel (0: the counting frames).
    void setInputTone(double frequency);
    // Input streams opened from now on scale channel c of what they deliver
    // by levels[c] (1 for channels past the list), so that each channel of a
    // capture can be told apart.
    void setInputChannelLevels(std::vector<float> levels);

    struct Shared; // state the backend shares with its streams

private:
    // Whether device `index` of the list opens at `rate`; else sets the error.
    bool canOpen(const std::vector<DeviceDescription> &list, int index, int rate, bool defaultRateOnly,
                 int *error) const;
    std::shared_ptr<Shared> m_shared;
};

} // namespace dj::audiolayer
