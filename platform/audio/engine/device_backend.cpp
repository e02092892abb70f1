#include "platform/audio/engine/device_backend.h"

#include "platform/audio/bass.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

namespace dj::audiolayer {

namespace {

void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// PortAudio is initialised once, on first use; its host APIs print to
// stderr while they probe (ALSA plugs, a missing JACK server), so the probe
// runs with ALSA's error handler silenced and stderr closed.
bool portAudioReady()
{
    static const bool ready = [] {
        snd_lib_error_set_handler(quietAlsa);
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        const PaError result = Pa_Initialize();
        if (saved >= 0 && null >= 0)
            dup2(saved, STDERR_FILENO);
        if (null >= 0)
            close(null);
        if (saved >= 0)
            close(saved);
        return result == paNoError;
    }();
    return ready;
}

struct PaDevice
{
    PaDeviceIndex index;
    DeviceDescription description;
};

std::vector<PaDevice> listPortAudio(bool input)
{
    std::vector<PaDevice> list;
    if (!portAudioReady())
        return list;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    const PaHostApiInfo *apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!apiInfo)
        return list;
    const PaDeviceIndex defaultDevice = input ? apiInfo->defaultInputDevice : apiInfo->defaultOutputDevice;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        if (!info)
            continue;
        const int maxChannels = input ? info->maxInputChannels : info->maxOutputChannels;
        if (maxChannels <= 0)
            continue;
        PaDevice device;
        device.index = index;
        DeviceDescription &d = device.description;
        d.name = info->name;
        const std::string identifier =
            apiInfo->type == paALSA ? alsaDeviceIdentifier(d.name) : std::string(info->name);
        d.driver = std::string(apiInfo->name) + '\0' + identifier;
        d.isDefault = index == defaultDevice;
        // Plugs report dozens of channels; open those as stereo.
        d.channels = maxChannels > 8 ? std::min(maxChannels, 2) : maxChannels;
        d.defaultRate = int(info->defaultSampleRate);
        d.lowLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
        list.push_back(device);
    }
    return list;
}

PaHostApiTypeId hostApiType(DeviceFamily family)
{
    return family == DeviceFamily::Jack ? paJACK : paALSA;
}

// JACK: the server is one device with all its ports; ALSA: an output and an
// input entry for every device that has such channels.
std::vector<PaDevice> listFamily(DeviceFamily family)
{
    std::vector<PaDevice> list;
    if (!portAudioReady())
        return list;
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(hostApiType(family));
    const PaHostApiInfo *apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!apiInfo)
        return list;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        if (!info)
            continue;
        for (const bool input : {false, true}) {
            if (family == DeviceFamily::Jack && input)
                break;
            const int maxChannels = input ? info->maxInputChannels : info->maxOutputChannels;
            if (family == DeviceFamily::Alsa && maxChannels <= 0)
                continue;
            PaDevice device;
            device.index = index;
            DeviceDescription &d = device.description;
            d.name = info->name;
            const std::string identifier =
                family == DeviceFamily::Alsa ? alsaDeviceIdentifier(d.name) : std::string(info->name);
            d.driver = std::string(apiInfo->name) + '\0' + identifier;
            d.isDefault = index == (input ? apiInfo->defaultInputDevice : apiInfo->defaultOutputDevice);
            const auto usable = [](int n) { return n > 8 ? std::min(n, 2) : n; };
            if (family == DeviceFamily::Jack) {
                d.channels = info->maxOutputChannels;
                d.inputChannels = info->maxInputChannels;
            } else if (input) {
                d.inputChannels = usable(maxChannels);
            } else {
                d.channels = usable(maxChannels);
            }
            d.defaultRate = int(info->defaultSampleRate);
            d.lowLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
            list.push_back(device);
        }
    }
    return list;
}

class PaStreamHandle : public DeviceStream
{
public:
    PaStreamHandle(OutputSink *out, InputSink *in) : m_out(out), m_in(in) {}
    ~PaStreamHandle() override
    {
        if (m_stream) {
            m_stopping.store(true);
            Pa_StopStream(m_stream);
            Pa_CloseStream(m_stream);
        }
    }

    bool open(PaDeviceIndex device, int rate, int channels, double latency, int *error)
    {
        PaStreamParameters params{};
        params.device = device;
        params.channelCount = channels;
        params.sampleFormat = paFloat32;
        params.suggestedLatency = latency;
        PaError result = Pa_OpenStream(&m_stream, m_in ? &params : nullptr, m_out ? &params : nullptr, rate,
                                       paFramesPerBufferUnspecified, paNoFlag, &PaStreamHandle::callback, this);
        if (result != paNoError) {
            m_stream = nullptr;
            *error = result == paInvalidSampleRate || result == paInvalidChannelCount ? BASS_ERROR_FORMAT
                                                                                      : BASS_ERROR_DEVICE;
            return false;
        }
        Pa_SetStreamFinishedCallback(m_stream, &PaStreamHandle::finished);
        if (Pa_StartStream(m_stream) != paNoError) {
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
            *error = BASS_ERROR_START;
            return false;
        }
        const PaStreamInfo *info = Pa_GetStreamInfo(m_stream);
        m_latency = info ? (m_out ? info->outputLatency : info->inputLatency) : latency;
        return true;
    }

    double latency() const override { return m_latency; }

private:
    static int callback(const void *input, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *user)
    {
        auto *self = static_cast<PaStreamHandle *>(user);
        if (self->m_out)
            self->m_out->render(static_cast<float *>(output), int(frames));
        else if (input)
            self->m_in->captured(static_cast<const float *>(input), int(frames));
        return paContinue;
    }

    // The stream ended without our stop: the device failed or went away.
    static void finished(void *user)
    {
        auto *self = static_cast<PaStreamHandle *>(user);
        if (self->m_stopping.load())
            return;
        if (self->m_out)
            self->m_out->deviceFailed();
        else
            self->m_in->deviceFailed();
    }

    OutputSink *m_out;
    InputSink *m_in;
    PaStream *m_stream = nullptr;
    std::atomic<bool> m_stopping{false};
    double m_latency = 0.0;
};

class PortAudioBackend : public DeviceBackend
{
public:
    std::vector<DeviceDescription> outputs() override { return descriptions(devices(false)); }
    std::vector<DeviceDescription> inputs() override { return descriptions(devices(true)); }

    std::unique_ptr<DeviceStream> openOutput(int index, int rate, int channels, OutputSink *sink,
                                             int *error) override
    {
        return open(false, index, rate, channels, sink, nullptr, error);
    }

    std::unique_ptr<DeviceStream> openInput(int index, int rate, int channels, InputSink *sink,
                                            int *error) override
    {
        return open(true, index, rate, channels, nullptr, sink, error);
    }

    std::vector<DeviceDescription> familyDevices(DeviceFamily family) override
    {
        return descriptions(family == DeviceFamily::Jack ? jack() : alsa());
    }

    std::unique_ptr<DeviceStream> openFamilyDevice(DeviceFamily family, int index, int rate, OutputSink *out,
                                                   InputSink *in, int *error) override
    {
        const std::vector<PaDevice> &list = family == DeviceFamily::Jack ? jack() : alsa();
        if (index < 0 || index >= int(list.size())) {
            *error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        const DeviceDescription &d = list[index].description;
        const int channels = out ? d.channels : d.inputChannels;
        if (channels <= 0) {
            *error = BASS_ERROR_NOTAVAIL;
            return nullptr;
        }
        auto stream = std::make_unique<PaStreamHandle>(out, in);
        if (!stream->open(list[index].index, rate, channels, d.lowLatency, error))
            return nullptr;
        return stream;
    }

private:
    // PortAudio lists its devices once, when it is initialised, so the family
    // lists do not change during a run.
    const std::vector<PaDevice> &jack()
    {
        std::call_once(m_jackListed, [this] { m_jack = listFamily(DeviceFamily::Jack); });
        return m_jack;
    }

    const std::vector<PaDevice> &alsa()
    {
        std::call_once(m_alsaListed, [this] { m_alsa = listFamily(DeviceFamily::Alsa); });
        return m_alsa;
    }

    // PortAudio lists its devices once, when it is initialised.
    const std::vector<PaDevice> &devices(bool input)
    {
        std::call_once(m_listed, [this] {
            m_outputs = listPortAudio(false);
            m_inputs = listPortAudio(true);
        });
        return input ? m_inputs : m_outputs;
    }

    static std::vector<DeviceDescription> descriptions(const std::vector<PaDevice> &list)
    {
        std::vector<DeviceDescription> out;
        for (const PaDevice &device : list)
            out.push_back(device.description);
        return out;
    }

    std::unique_ptr<DeviceStream> open(bool input, int index, int rate, int channels, OutputSink *out,
                                       InputSink *in, int *error)
    {
        const std::vector<PaDevice> &list = devices(input);
        if (index < 0 || index >= int(list.size())) {
            *error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        auto stream = std::make_unique<PaStreamHandle>(out, in);
        if (!stream->open(list[index].index, rate, channels, list[index].description.lowLatency, error))
            return nullptr;
        return stream;
    }

    std::once_flag m_listed;
    std::once_flag m_jackListed;
    std::once_flag m_alsaListed;
    std::vector<PaDevice> m_jack;
    std::vector<PaDevice> m_alsa;
    std::vector<PaDevice> m_outputs;
    std::vector<PaDevice> m_inputs;
};

std::mutex g_backendMutex;
std::unique_ptr<DeviceBackend> g_backend;
std::atomic<int> g_watchInterval{1000};

} // namespace

std::string alsaDeviceIdentifier(const std::string &name, const std::string &procRoot)
{
    static const std::regex hw(R"(\(hw:(\d+),(\d+)\)\s*$)");
    std::smatch match;
    if (!std::regex_search(name, match, hw))
        return name;
    std::ifstream idFile(procRoot + "/card" + match[1].str() + "/id");
    std::string id;
    if (!std::getline(idFile, id) || id.empty())
        id = match[1].str();
    return id + "," + match[2].str();
}

std::unique_ptr<DeviceBackend> createPortAudioBackend()
{
    return std::make_unique<PortAudioBackend>();
}

DeviceBackend &deviceBackend()
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend)
        g_backend = createPortAudioBackend();
    return *g_backend;
}

void setDeviceBackendForTests(std::unique_ptr<DeviceBackend> backend)
{
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(backend);
}

struct DeviceWatch::State
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};

DeviceWatch::DeviceWatch(std::function<void()> poll) : m_state(std::make_shared<State>())
{
    const auto interval = std::chrono::milliseconds(g_watchInterval.load());
    State *state = m_state.get();
    m_state->thread = std::thread([state, interval, poll = std::move(poll)] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->wake.wait_for(lock, interval, [state] { return state->stop; })) {
            lock.unlock();
            poll();
            lock.lock();
        }
    });
}

DeviceWatch::~DeviceWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    m_state->thread.join();
}

std::string deviceIdentifier(const DeviceDescription &device)
{
    const size_t zero = device.driver.find('\0');
    return zero == std::string::npos ? device.driver : device.driver.substr(zero + 1);
}

const char *internDeviceText(const std::string &text)
{
    static std::mutex mutex;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex);
    return texts.insert(text).first->c_str();
}

void setDeviceWatchIntervalForTests(int milliseconds)
{
    g_watchInterval.store(std::max(1, milliseconds));
}

struct FakeDeviceBackend::Shared
{
    std::atomic<bool> failed{false};
    std::mutex renderedMutex;
    std::vector<float> rendered;
    std::vector<float> sound;
    std::mutex familyMutex;
    std::vector<DeviceDescription> jack;
    std::vector<DeviceDescription> alsa;
};

namespace {

class FakeStream : public DeviceStream
{
public:
    FakeStream(std::shared_ptr<FakeDeviceBackend::Shared> shared, int channels, OutputSink *out, InputSink *in)
        : m_shared(std::move(shared)), m_channels(channels), m_out(out), m_in(in),
          m_block(size_t(FakeDeviceBackend::kBlockFrames) * channels), m_thread([this] { run(); })
    {
    }

    ~FakeStream() override
    {
        m_stop.store(true);
        m_thread.join();
    }

    double latency() const override { return 0.0; }

private:
    void run()
    {
        int64_t frame = 0;
        while (!m_stop.load()) {
            if (m_shared->failed.load()) {
                if (m_out)
                    m_out->deviceFailed();
                else
                    m_in->deviceFailed();
                while (!m_stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            if (m_out) {
                m_out->render(m_block.data(), FakeDeviceBackend::kBlockFrames);
                std::lock_guard<std::mutex> lock(m_shared->renderedMutex);
                m_shared->rendered = m_block;
                keepSound();
            } else {
                for (int i = 0; i < FakeDeviceBackend::kBlockFrames; ++i, ++frame) {
                    for (int c = 0; c < m_channels; ++c)
                        m_block[size_t(i) * m_channels + c] = float(frame);
                }
                m_in->captured(m_block.data(), FakeDeviceBackend::kBlockFrames);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // With the rendered mutex held.
    void keepSound()
    {
        std::vector<float> &sound = m_shared->sound;
        const size_t limit = size_t(FakeDeviceBackend::kSoundFrames) * size_t(m_channels);
        auto from = m_block.begin();
        if (sound.empty())
            from = std::find_if(m_block.begin(), m_block.end(), [](float v) { return v != 0.0f; });
        from -= (from - m_block.begin()) % m_channels;
        const size_t n = std::min(size_t(m_block.end() - from), limit - std::min(limit, sound.size()));
        sound.insert(sound.end(), from, from + std::ptrdiff_t(n));
    }

    std::shared_ptr<FakeDeviceBackend::Shared> m_shared;
    int m_channels;
    OutputSink *m_out;
    InputSink *m_in;
    std::vector<float> m_block;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

FakeDeviceBackend::FakeDeviceBackend(std::vector<DeviceDescription> outputs, std::vector<DeviceDescription> inputs)
    : m_outputs(std::move(outputs)), m_inputs(std::move(inputs)), m_shared(std::make_shared<Shared>())
{
}

FakeDeviceBackend::~FakeDeviceBackend() = default;

std::unique_ptr<DeviceStream> FakeDeviceBackend::openOutput(int index, int rate, int channels, OutputSink *sink,
                                                            int *error)
{
    if (index < 0 || index >= int(m_outputs.size()) || m_shared->failed.load()) {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    return std::make_unique<FakeStream>(m_shared, channels, sink, nullptr);
}

std::unique_ptr<DeviceStream> FakeDeviceBackend::openInput(int index, int rate, int channels, InputSink *sink,
                                                           int *error)
{
    if (index < 0 || index >= int(m_inputs.size()) || m_shared->failed.load()) {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    return std::make_unique<FakeStream>(m_shared, channels, nullptr, sink);
}

std::vector<DeviceDescription> FakeDeviceBackend::familyDevices(DeviceFamily family)
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    return family == DeviceFamily::Jack ? m_shared->jack : m_shared->alsa;
}

std::unique_ptr<DeviceStream> FakeDeviceBackend::openFamilyDevice(DeviceFamily family, int index, int rate,
                                                                  OutputSink *out, InputSink *in, int *error)
{
    const std::vector<DeviceDescription> list = familyDevices(family);
    if (index < 0 || index >= int(list.size()) || m_shared->failed.load()) {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    const int channels = out ? list[index].channels : list[index].inputChannels;
    if (channels <= 0) {
        *error = BASS_ERROR_NOTAVAIL;
        return nullptr;
    }
    return std::make_unique<FakeStream>(m_shared, channels, out, in);
}

std::vector<float> FakeDeviceBackend::lastRendered() const
{
    std::lock_guard<std::mutex> lock(m_shared->renderedMutex);
    return m_shared->rendered;
}

std::vector<float> FakeDeviceBackend::firstSound() const
{
    std::lock_guard<std::mutex> lock(m_shared->renderedMutex);
    return m_shared->sound;
}

void FakeDeviceBackend::setFamilyDevices(DeviceFamily family, std::vector<DeviceDescription> devices)
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    (family == DeviceFamily::Jack ? m_shared->jack : m_shared->alsa) = std::move(devices);
}

void FakeDeviceBackend::failAll()
{
    m_shared->failed.store(true);
}

} // namespace dj::audiolayer
