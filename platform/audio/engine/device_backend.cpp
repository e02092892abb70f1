#include "platform/audio/engine/device_backend.h"

#include "platform/audio/engine/alsa_cards.h"
#include "platform/audio/engine/channel.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace dj::audiolayer {

namespace {

void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// PortAudio is initialised on first use and terminated when the layer lets
// its devices go (releaseDeviceBackend), after which the next use starts it
// again. Its host APIs print to stderr while they probe (ALSA plugs, a
// missing JACK server), so the probe runs with ALSA's error handler silenced
// and stderr closed.
std::mutex g_portAudioMutex;
bool g_portAudioTried = false;  // g_portAudioMutex
bool g_portAudioUp = false;     // g_portAudioMutex
std::atomic<unsigned> g_portAudioSession{0}; // bumped by every initialisation
// The session in which PortAudio's JACK client lost its server: PortAudio
// cannot open JACK streams again before it is started anew.
std::atomic<unsigned> g_jackLostSession{0};

// libjack locks the JACK server's shared memory into every client, and
// looking for ports reads through all of it: its port table is sized for the
// server's largest number of ports (about 100 MB for jackd2's default), and
// the server keeps it locked itself. The program lets go of the pages, so
// that they do not count as its own; the ones its ports use come back on
// their first touch and stay. The watch over open streams does it, after a
// JACK stream opened: not on the caller's thread, and not before the opens
// of a start are over, each of which would read the pages in again.
std::atomic<bool> g_jackPagesToRelease{false};

void releaseJackSharedMemory()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(" /dev/shm/jack-") == std::string::npos)
            continue;
        std::istringstream fields(line);
        uintptr_t start = 0;
        uintptr_t end = 0;
        char dash = 0;
        fields >> std::hex >> start >> dash >> end;
        if (!fields || dash != '-' || end <= start)
            continue;
        void *address = reinterpret_cast<void *>(start);
        munlock(address, end - start);
        madvise(address, end - start, MADV_DONTNEED);
    }
}

bool portAudioReady()
{
    std::lock_guard<std::mutex> lock(g_portAudioMutex);
    if (g_portAudioTried)
        return g_portAudioUp;
    g_portAudioTried = true;
    snd_lib_error_set_handler(quietAlsa);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    g_portAudioUp = Pa_Initialize() == paNoError;
    if (saved >= 0 && null >= 0)
        dup2(saved, STDERR_FILENO);
    if (null >= 0)
        close(null);
    if (saved >= 0)
        close(saved);
    if (g_portAudioUp)
        g_portAudioSession.fetch_add(1);
    return g_portAudioUp;
}

bool jackLost()
{
    return g_jackLostSession.load() == g_portAudioSession.load();
}

// A device as PortAudio opens it: by its index, or (hardware found in ALSA's
// card files after PortAudio listed its devices) by an ALSA device text.
struct PaDevice
{
    PaDeviceIndex index = paNoDevice;
    std::string alsaDevice;
    DeviceDescription description;
};

int usableChannels(int channels)
{
    // Plugs report dozens of channels; open those as stereo.
    return channels > 8 ? std::min(channels, 2) : channels;
}

// Calls visit(apiInfo, index, info) for every device of a host API (none for
// an index below 0).
template<typename Visit>
void forEachDevice(PaHostApiIndex api, Visit visit)
{
    const PaHostApiInfo *apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (!apiInfo)
        return;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(index))
            visit(*apiInfo, index, *info);
    }
}

// A device's side as the layer describes it, all but its channel counts.
PaDevice describe(const PaHostApiInfo &api, PaDeviceIndex index, const PaDeviceInfo &info, bool input)
{
    PaDevice device;
    device.index = index;
    DeviceDescription &d = device.description;
    d.name = info.name;
    const std::string identifier = api.type == paALSA ? alsaDeviceIdentifier(d.name) : d.name;
    d.driver = std::string(api.name) + '\0' + identifier;
    d.isDefault = index == (input ? api.defaultInputDevice : api.defaultOutputDevice);
    d.defaultRate = int(info.defaultSampleRate);
    d.lowLatency = input ? info.defaultLowInputLatency : info.defaultLowOutputLatency;
    return device;
}

std::vector<PaDevice> listPortAudio(bool input)
{
    std::vector<PaDevice> list;
    if (!portAudioReady())
        return list;
    forEachDevice(Pa_GetDefaultHostApi(), [&](const PaHostApiInfo &api, PaDeviceIndex index, const PaDeviceInfo &info) {
        const int maxChannels = input ? info.maxInputChannels : info.maxOutputChannels;
        if (maxChannels <= 0)
            return;
        PaDevice device = describe(api, index, info, input);
        device.description.channels = usableChannels(maxChannels);
        list.push_back(device);
    });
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
    forEachDevice(api, [&](const PaHostApiInfo &apiInfo, PaDeviceIndex index, const PaDeviceInfo &info) {
        if (family == DeviceFamily::Jack) {
            PaDevice device = describe(apiInfo, index, info, false);
            device.description.channels = info.maxOutputChannels;
            device.description.inputChannels = info.maxInputChannels;
            list.push_back(device);
            return;
        }
        for (const bool input : {false, true}) {
            const int maxChannels = input ? info.maxInputChannels : info.maxOutputChannels;
            if (maxChannels <= 0)
                continue;
            PaDevice device = describe(apiInfo, index, info, input);
            (input ? device.description.inputChannels : device.description.channels) = usableChannels(maxChannels);
            list.push_back(device);
        }
    });
    return list;
}

struct AlsaRoots
{
    std::string proc = "/proc/asound";
    std::string sys = "/sys";
};

std::mutex g_alsaRootsMutex;
AlsaRoots g_alsaRoots;

std::string alsaRoot(std::string AlsaRoots::*which)
{
    std::lock_guard<std::mutex> lock(g_alsaRootsMutex);
    return g_alsaRoots.*which;
}

bool isHardwareName(const std::string &name)
{
    return alsaDeviceIdentifier(name, "/nonexistent") != name;
}

// Channels and rate of an ALSA hardware device that PortAudio did not list,
// asked of ALSA without starting it. False while it cannot be opened (busy,
// or gone again).
bool probeAlsa(const AlsaPcm &pcm, bool input, DeviceDescription *d)
{
    const std::string name = "hw:" + std::to_string(pcm.card) + "," + std::to_string(pcm.device);
    snd_pcm_t *handle = nullptr;
    if (snd_pcm_open(&handle, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     SND_PCM_NONBLOCK)
        < 0)
        return false;
    snd_pcm_hw_params_t *params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    unsigned channels = 0;
    unsigned rate = 0;
    int dir = 0;
    bool ok = snd_pcm_hw_params_any(handle, params) >= 0 && snd_pcm_hw_params_get_channels_max(params, &channels) >= 0;
    if (ok) {
        for (const unsigned candidate : {48000u, 44100u}) {
            if (!rate && snd_pcm_hw_params_test_rate(handle, params, candidate, 0) == 0)
                rate = candidate;
        }
        if (!rate)
            ok = snd_pcm_hw_params_get_rate_min(params, &rate, &dir) >= 0;
    }
    snd_pcm_close(handle);
    if (!ok || channels == 0)
        return false;
    (input ? d->inputChannels : d->channels) = usableChannels(int(channels));
    d->defaultRate = int(rate);
    d->lowLatency = 0.01;
    return true;
}

// What a PortAudio stream's callbacks reach, shared by the stream, the watch
// over open streams and a close left to finish on its own thread.
struct PaStreamState
{
    OutputSink *out = nullptr;
    InputSink *in = nullptr;
    PaStream *stream = nullptr;
    int outChannels = 0;
    bool jack = false;                 // a stream of PortAudio's JACK client
    std::atomic<bool> stopping{false}; // our own stop: the stream's end is no failure
    std::atomic<bool> released{false}; // the sinks may be gone: callbacks leave them alone
    std::atomic<int> inCallback{0};    // callbacks between their look at `released` and their end
    std::atomic<bool> failed{false};   // the sinks heard of the failure
    std::atomic<bool> ended{false};    // PortAudio ended the stream itself

    // Only while the sinks are there (a callback, or the watch of open streams).
    void reportFailure()
    {
        if (failed.exchange(true))
            return;
        if (out)
            out->deviceFailed();
        if (in)
            in->deviceFailed();
    }
};

// Open streams, which a watch asks every interval whether they still run: a
// JACK server that goes away ends its streams without a word, and PortAudio's
// stop then waits minutes for a callback that never comes.
std::mutex g_streamWatchMutex; // creating and ending the watch
std::unique_ptr<DeviceWatch> g_streamWatch;
std::mutex g_streamsMutex;
std::vector<std::shared_ptr<PaStreamState>> g_streams; // g_streamsMutex
// Streams left to PortAudio unclosed (their device is gone) or still closing
// on a thread of their own: PortAudio is not terminated while there are any.
std::vector<std::shared_ptr<PaStreamState>> g_abandoned; // g_streamsMutex
int g_closing = 0;                                       // g_streamsMutex

constexpr auto kCloseWait = std::chrono::seconds(2);

// Runs on the watch thread.
void checkStreams()
{
    if (g_jackPagesToRelease.exchange(false))
        releaseJackSharedMemory();
    std::lock_guard<std::mutex> lock(g_streamsMutex);
    for (const std::shared_ptr<PaStreamState> &state : g_streams) {
        if (state->stopping.load() || state->failed.load() || Pa_IsStreamActive(state->stream) == 1)
            continue;
        if (state->jack && !state->ended.load())
            g_jackLostSession.store(g_portAudioSession.load());
        state->reportFailure();
    }
}

void watchStream(const std::shared_ptr<PaStreamState> &state)
{
    std::lock_guard<std::mutex> life(g_streamWatchMutex);
    {
        std::lock_guard<std::mutex> lock(g_streamsMutex);
        g_streams.push_back(state);
    }
    if (!g_streamWatch)
        g_streamWatch = std::make_unique<DeviceWatch>(checkStreams);
}

// Once it returns, the watch no longer reaches the stream's sinks.
void unwatchStream(const PaStreamState *state)
{
    std::unique_ptr<DeviceWatch> ended; // joined after the locks are given back
    std::lock_guard<std::mutex> life(g_streamWatchMutex);
    std::lock_guard<std::mutex> lock(g_streamsMutex);
    g_streams.erase(std::remove_if(g_streams.begin(), g_streams.end(),
                                   [state](const std::shared_ptr<PaStreamState> &s) { return s.get() == state; }),
                    g_streams.end());
    if (g_streams.empty())
        ended = std::move(g_streamWatch);
}

// Stops and closes a stream whose sinks are released, without holding up the
// caller for long: a JACK stream whose server went away is never touched again
// (PortAudio would wait for it for minutes), and any other close that does not
// end within kCloseWait goes on on its own thread.
void closeStream(const std::shared_ptr<PaStreamState> &state)
{
    const bool dead = state->jack && !state->ended.load()
                      && (state->failed.load() || Pa_IsStreamActive(state->stream) != 1);
    if (dead) {
        g_jackLostSession.store(g_portAudioSession.load());
        std::lock_guard<std::mutex> lock(g_streamsMutex);
        g_abandoned.push_back(state);
        return;
    }
    struct Close
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto close = std::make_shared<Close>();
    {
        std::lock_guard<std::mutex> lock(g_streamsMutex);
        ++g_closing;
    }
    std::thread closer([state, close] {
        Pa_StopStream(state->stream);
        Pa_CloseStream(state->stream);
        {
            std::lock_guard<std::mutex> lock(g_streamsMutex);
            --g_closing;
        }
        std::lock_guard<std::mutex> lock(close->mutex);
        close->finished = true;
        close->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(close->mutex);
    if (close->done.wait_for(lock, kCloseWait, [&] { return close->finished; })) {
        lock.unlock();
        closer.join();
    } else {
        closer.detach();
    }
}

class PaStreamHandle : public DeviceStream
{
public:
    PaStreamHandle(OutputSink *out, InputSink *in) : m_state(std::make_shared<PaStreamState>())
    {
        m_state->out = out;
        m_state->in = in;
    }

    // No sink call runs once this returns, whether or not PortAudio has let
    // the stream go yet.
    ~PaStreamHandle() override
    {
        if (!m_state->stream)
            return;
        m_state->stopping.store(true);
        unwatchStream(m_state.get());
        m_state->released.store(true);
        while (m_state->inCallback.load() != 0)
            std::this_thread::yield();
        closeStream(m_state);
    }

    // Both sinks set: one duplex stream whose callback hands the input over
    // before it renders the output of the same period.
    bool open(const PaDevice &device, int rate, int outChannels, int inChannels, int *error)
    {
        PaAlsaStreamInfo alsa;
        PaAlsa_InitializeStreamInfo(&alsa);
        alsa.deviceString = device.alsaDevice.c_str();
        PaStreamParameters params[2]{};
        for (PaStreamParameters &p : params) {
            p.device = device.alsaDevice.empty() ? device.index : paUseHostApiSpecificDeviceSpecification;
            p.hostApiSpecificStreamInfo = device.alsaDevice.empty() ? nullptr : &alsa;
            p.sampleFormat = paFloat32;
            p.suggestedLatency = device.description.lowLatency;
        }
        params[0].channelCount = inChannels;
        params[1].channelCount = outChannels;
        PaStreamState &state = *m_state;
        state.outChannels = outChannels;
        const PaDeviceInfo *info = device.alsaDevice.empty() ? Pa_GetDeviceInfo(device.index) : nullptr;
        state.jack = info && info->hostApi == Pa_HostApiTypeIdToHostApiIndex(paJACK);
        PaError result = Pa_OpenStream(&state.stream, state.in ? &params[0] : nullptr,
                                       state.out ? &params[1] : nullptr, rate, paFramesPerBufferUnspecified,
                                       paNoFlag, &PaStreamHandle::callback, &state);
        if (result != paNoError) {
            state.stream = nullptr;
            *error = result == paInvalidSampleRate || result == paInvalidChannelCount ? BASS_ERROR_FORMAT
                                                                                      : BASS_ERROR_DEVICE;
            return false;
        }
        Pa_SetStreamFinishedCallback(state.stream, &PaStreamHandle::finished);
        if (Pa_StartStream(state.stream) != paNoError) {
            Pa_CloseStream(state.stream);
            state.stream = nullptr;
            *error = BASS_ERROR_START;
            return false;
        }
        const PaStreamInfo *streamInfo = Pa_GetStreamInfo(state.stream);
        m_latency = streamInfo ? (state.out ? streamInfo->outputLatency : streamInfo->inputLatency)
                               : device.description.lowLatency;
        m_inputLatency = streamInfo && state.in ? streamInfo->inputLatency : m_latency;
        if (state.jack)
            g_jackPagesToRelease.store(true);
        watchStream(m_state);
        return true;
    }

    double latency() const override { return m_latency; }
    double inputLatency() const override { return m_inputLatency; }

private:
    static int callback(const void *input, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *user)
    {
        auto *state = static_cast<PaStreamState *>(user);
        AudioThreadScope audioThread;
        state->inCallback.fetch_add(1);
        if (!state->released.load()) {
            if (state->in && input)
                state->in->captured(static_cast<const float *>(input), int(frames));
            if (state->out)
                state->out->render(static_cast<float *>(output), int(frames));
        } else if (output) {
            std::fill_n(static_cast<float *>(output), size_t(frames) * size_t(state->outChannels), 0.0f);
        }
        state->inCallback.fetch_sub(1);
        return paContinue;
    }

    // The stream ended without our stop: the device failed or went away.
    static void finished(void *user)
    {
        auto *state = static_cast<PaStreamState *>(user);
        state->inCallback.fetch_add(1);
        if (!state->stopping.load() && !state->released.load()) {
            state->ended.store(true);
            state->reportFailure();
        }
        state->inCallback.fetch_sub(1);
    }

    std::shared_ptr<PaStreamState> m_state;
    double m_latency = 0.0;
    double m_inputLatency = 0.0;
};

class PortAudioBackend : public DeviceBackend
{
public:
    std::vector<DeviceDescription> outputs() override { return descriptions(devices(false)); }
    std::vector<DeviceDescription> inputs() override { return descriptions(devices(true)); }

    std::unique_ptr<DeviceStream> openOutput(int index, int rate, int channels, OutputSink *sink,
                                             int *error) override
    {
        return open(devices(false), index, rate, channels, 0, sink, nullptr, error);
    }

    std::unique_ptr<DeviceStream> openInput(int index, int rate, int channels, InputSink *sink,
                                            int *error) override
    {
        return open(devices(true), index, rate, 0, channels, nullptr, sink, error);
    }

    std::vector<DeviceDescription> familyDevices(DeviceFamily family) override
    {
        return descriptions(family == DeviceFamily::Jack ? jack() : alsa());
    }

    std::unique_ptr<DeviceStream> openFamilyDevice(DeviceFamily family, int index, int rate, OutputSink *out,
                                                   InputSink *in, int *error) override
    {
        const std::vector<PaDevice> list = family == DeviceFamily::Jack ? jack() : alsa();
        if (index < 0 || index >= int(list.size())) {
            *error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        const DeviceDescription &d = list[size_t(index)].description;
        if ((out && d.channels <= 0) || (in && d.inputChannels <= 0)) {
            *error = BASS_ERROR_NOTAVAIL;
            return nullptr;
        }
        return open(list, index, rate, out ? d.channels : 0, in ? d.inputChannels : 0, out, in, error);
    }

private:
    // Whether a list made in an earlier PortAudio session (or none) is to be
    // made afresh; starts PortAudio. With m_listMutex held.
    static bool relist(unsigned *listedIn)
    {
        portAudioReady();
        const unsigned session = g_portAudioSession.load();
        if (*listedIn == session)
            return false;
        *listedIn = session;
        return true;
    }

    // The JACK server's ports are listed once, when PortAudio starts; none
    // once the server went away.
    std::vector<PaDevice> jack()
    {
        std::lock_guard<std::recursive_mutex> lock(m_listMutex);
        if (relist(&m_jackSession))
            m_jack = listFamily(DeviceFamily::Jack);
        return jackLost() ? std::vector<PaDevice>() : m_jack;
    }

    // ALSA's plugs as PortAudio listed them at its start, then the hardware
    // as ALSA's card files list it now: devices plugged in later are opened
    // by their ALSA device text, and a device unplugged is no longer listed,
    // while open streams go on undisturbed.
    std::vector<PaDevice> alsa()
    {
        std::lock_guard<std::recursive_mutex> lock(m_listMutex);
        if (relist(&m_alsaSession))
            m_alsaAtStart = listFamily(DeviceFamily::Alsa);
        std::vector<PaDevice> list;
        for (const PaDevice &device : m_alsaAtStart) {
            if (!isHardwareName(device.description.name))
                list.push_back(device);
        }
        const std::vector<AlsaPcm> pcms = readAlsaPcms(alsaRoot(&AlsaRoots::proc), alsaRoot(&AlsaRoots::sys));
        for (const AlsaPcm &pcm : pcms) {
            for (const bool input : {false, true}) {
                if (!(input ? pcm.capture : pcm.playback))
                    continue;
                PaDevice device;
                if (hardwareDevice(pcm, input, &device))
                    list.push_back(device);
            }
        }
        // Two cards of the same make: the identifier names the second one,
        // so the first keeps its name.
        std::vector<bool> shared(list.size(), false);
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                const DeviceDescription &a = list[i].description;
                const DeviceDescription &b = list[j].description;
                shared[i] = shared[i] || (a.name == b.name && (a.channels > 0) == (b.channels > 0));
            }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (shared[i] && !list[i].alsaDevice.empty())
                list[i].description.name += " (" + deviceIdentifier(list[i].description) + ")";
        }
        return list;
    }

    // A hardware device of the card files, with the format PortAudio or a
    // probe found for it (remembered by its identifier).
    bool hardwareDevice(const AlsaPcm &pcm, bool input, PaDevice *device)
    {
        const std::string identifier = pcm.identifier();
        const std::string key = identifier + (input ? "<" : ">");
        DeviceDescription &d = device->description;
        {
            std::lock_guard<std::mutex> lock(m_formatsMutex);
            const auto known = m_formats.find(key);
            if (known != m_formats.end()) {
                d = known->second;
            } else {
                const std::string cardDevice = pcm.cardId + "," + std::to_string(pcm.device);
                const auto listed = std::find_if(m_alsaAtStart.begin(), m_alsaAtStart.end(), [&](const PaDevice &p) {
                    return (input ? p.description.inputChannels : p.description.channels) > 0
                           && deviceIdentifier(p.description) == cardDevice;
                });
                if (listed != m_alsaAtStart.end()) {
                    d = listed->description;
                    m_formats[key] = d;
                } else if (probeAlsa(pcm, input, &d)) {
                    m_formats[key] = d;
                } else {
                    // Busy for now: the plug layer opens it in stereo at any
                    // rate; the next listing probes again.
                    (input ? d.inputChannels : d.channels) = 2;
                    d.defaultRate = 48000;
                    d.lowLatency = 0.01;
                }
            }
        }
        d.name = pcm.displayName();
        d.driver = std::string("ALSA") + '\0' + identifier;
        d.isDefault = false;
        d.loopback = input && pcm.loopback();
        device->index = paNoDevice;
        device->alsaDevice = pcm.deviceString();
        return true;
    }

    // The default host API's devices: ALSA's list when it is ALSA, else
    // PortAudio's, listed once.
    std::vector<PaDevice> devices(bool input)
    {
        std::lock_guard<std::recursive_mutex> lock(m_listMutex);
        if (relist(&m_defaultSession)) {
            const PaHostApiIndex api = portAudioReady() ? Pa_GetDefaultHostApi() : -1;
            const PaHostApiInfo *info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
            m_defaultIsAlsa = info && info->type == paALSA;
            m_outputs.clear();
            m_inputs.clear();
            if (!m_defaultIsAlsa) {
                m_outputs = listPortAudio(false);
                m_inputs = listPortAudio(true);
            }
        }
        if (!m_defaultIsAlsa)
            return input ? m_inputs : m_outputs;
        std::vector<PaDevice> list;
        for (PaDevice &device : alsa()) {
            DeviceDescription &d = device.description;
            if (input && d.inputChannels > 0) {
                d.channels = d.inputChannels;
                d.inputChannels = 0;
                list.push_back(device);
            } else if (!input && d.channels > 0) {
                list.push_back(device);
            }
        }
        return list;
    }

    static std::vector<DeviceDescription> descriptions(const std::vector<PaDevice> &list)
    {
        std::vector<DeviceDescription> out;
        for (const PaDevice &device : list)
            out.push_back(device.description);
        return out;
    }

    std::unique_ptr<DeviceStream> open(const std::vector<PaDevice> &list, int index, int rate, int outChannels,
                                       int inChannels, OutputSink *out, InputSink *in, int *error)
    {
        if (index < 0 || index >= int(list.size())) {
            *error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        auto stream = std::make_unique<PaStreamHandle>(out, in);
        if (!stream->open(list[size_t(index)], rate, outChannels, inChannels, error))
            return nullptr;
        return stream;
    }

    // The lists below, each made in the PortAudio session named beside it.
    std::recursive_mutex m_listMutex;
    unsigned m_defaultSession = 0;
    unsigned m_jackSession = 0;
    unsigned m_alsaSession = 0;
    bool m_defaultIsAlsa = false;
    std::vector<PaDevice> m_jack;
    std::vector<PaDevice> m_alsaAtStart;
    std::vector<PaDevice> m_outputs;
    std::vector<PaDevice> m_inputs;
    std::mutex m_formatsMutex;
    std::map<std::string, DeviceDescription> m_formats;
};

std::mutex g_backendMutex;
std::unique_ptr<DeviceBackend> g_backend;
std::atomic<int> g_watchInterval{1000};
std::atomic<unsigned> g_backendGeneration{0};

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
    g_backendGeneration.fetch_add(1);
}

void setAlsaFilesForTests(const std::string &procRoot, const std::string &sysRoot)
{
    std::lock_guard<std::mutex> lock(g_alsaRootsMutex);
    g_alsaRoots = AlsaRoots();
    if (!procRoot.empty())
        g_alsaRoots = {procRoot, sysRoot};
}

unsigned deviceBackendGeneration()
{
    return g_backendGeneration.load();
}

namespace {

void quietJack(const char *) {}

// Whether the JACK server that PortAudio's client was started on still takes
// clients (a short-lived probe client of our own).
bool jackServerAnswers()
{
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    jack_status_t status{};
    jack_client_t *probe = jack_client_open("quavex-probe", JackNoStartServer, &status);
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

} // namespace

void releaseDeviceBackend()
{
    std::lock_guard<std::mutex> lock(g_portAudioMutex);
    if (!g_portAudioUp) {
        g_portAudioTried = false;
        return;
    }
    {
        std::lock_guard<std::mutex> streams(g_streamsMutex);
        if (!g_streams.empty() || !g_abandoned.empty() || g_closing > 0)
            return;
    }
    // PortAudio ends the process when its JACK client cannot say goodbye to
    // its server: without a server the client's threads stay to the end.
    if (Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0 && (jackLost() || !jackServerAnswers()))
        return;
    Pa_Terminate();
    g_portAudioUp = false;
    g_portAudioTried = false;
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
    std::atomic<bool> outputsAtDefaultRateOnly{false};
    std::atomic<bool> inputsAtDefaultRateOnly{false};
    std::atomic<double> inputTone{0.0};
    std::mutex levelsMutex;
    std::vector<float> inputLevels; // levelsMutex
    std::mutex renderedMutex;
    std::vector<float> rendered;
    std::vector<float> sound;
    std::mutex familyMutex; // the lists below
    std::vector<DeviceDescription> outputs;
    std::vector<DeviceDescription> inputs;
    std::vector<DeviceDescription> jack;
    std::vector<DeviceDescription> alsa;
};

namespace {

class FakeStream : public DeviceStream
{
public:
    // Both sinks set: a duplex stream that captures each block before it
    // renders one, on one thread.
    FakeStream(std::shared_ptr<FakeDeviceBackend::Shared> shared, int rate, int outChannels, int inChannels,
               OutputSink *out, InputSink *in)
        : m_shared(std::move(shared)), m_toneStep(2.0 * M_PI * m_shared->inputTone.load() / std::max(rate, 1)),
          m_channels(outChannels), m_inChannels(inChannels), m_out(out), m_in(in),
          m_block(size_t(FakeDeviceBackend::kBlockFrames) * size_t(std::max(outChannels, 0))),
          m_input(size_t(FakeDeviceBackend::kBlockFrames) * size_t(std::max(inChannels, 0))),
          m_levels(inputLevels(*m_shared, inChannels)), m_thread([this] { run(); })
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
        AudioThreadScope audioThread;
        int64_t frame = 0;
        while (!m_stop.load()) {
            if (m_shared->failed.load()) {
                if (m_out)
                    m_out->deviceFailed();
                if (m_in)
                    m_in->deviceFailed();
                while (!m_stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            if (m_in) {
                for (int i = 0; i < FakeDeviceBackend::kBlockFrames; ++i, ++frame) {
                    const float value =
                        m_toneStep > 0.0 ? float(0.5 * std::sin(m_toneStep * double(frame))) : float(frame);
                    for (int c = 0; c < m_inChannels; ++c)
                        m_input[size_t(i) * size_t(m_inChannels) + size_t(c)] = value * m_levels[size_t(c)];
                }
                m_in->captured(m_input.data(), FakeDeviceBackend::kBlockFrames);
            }
            if (m_out) {
                m_out->render(m_block.data(), FakeDeviceBackend::kBlockFrames);
                std::lock_guard<std::mutex> lock(m_shared->renderedMutex);
                m_shared->rendered = m_block;
                keepSound();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static std::vector<float> inputLevels(FakeDeviceBackend::Shared &shared, int channels)
    {
        std::vector<float> levels(size_t(std::max(channels, 0)), 1.0f);
        std::lock_guard<std::mutex> lock(shared.levelsMutex);
        std::copy_n(shared.inputLevels.begin(), std::min(levels.size(), shared.inputLevels.size()), levels.begin());
        return levels;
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
    const double m_toneStep; // radians per input frame, 0: counting frames
    int m_channels;
    int m_inChannels;
    OutputSink *m_out;
    InputSink *m_in;
    std::vector<float> m_block;
    std::vector<float> m_input;
    const std::vector<float> m_levels; // per input channel
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

FakeDeviceBackend::FakeDeviceBackend(std::vector<DeviceDescription> outputs, std::vector<DeviceDescription> inputs)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->outputs = std::move(outputs);
    m_shared->inputs = std::move(inputs);
}

std::vector<DeviceDescription> FakeDeviceBackend::outputs()
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    return m_shared->outputs;
}

std::vector<DeviceDescription> FakeDeviceBackend::inputs()
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    return m_shared->inputs;
}

void FakeDeviceBackend::setOutputs(std::vector<DeviceDescription> devices)
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    m_shared->outputs = std::move(devices);
}

void FakeDeviceBackend::setInputs(std::vector<DeviceDescription> devices)
{
    std::lock_guard<std::mutex> lock(m_shared->familyMutex);
    m_shared->inputs = std::move(devices);
}

FakeDeviceBackend::~FakeDeviceBackend() = default;

bool FakeDeviceBackend::canOpen(const std::vector<DeviceDescription> &list, int index, int rate,
                                bool defaultRateOnly, int *error) const
{
    if (index < 0 || index >= int(list.size()) || m_shared->failed.load()) {
        *error = BASS_ERROR_DEVICE;
        return false;
    }
    if (defaultRateOnly && rate != list[size_t(index)].defaultRate) {
        *error = BASS_ERROR_FORMAT;
        return false;
    }
    return true;
}

std::unique_ptr<DeviceStream> FakeDeviceBackend::openOutput(int index, int rate, int channels, OutputSink *sink,
                                                            int *error)
{
    if (!canOpen(outputs(), index, rate, m_shared->outputsAtDefaultRateOnly.load(), error))
        return nullptr;
    return std::make_unique<FakeStream>(m_shared, rate, channels, 0, sink, nullptr);
}

void FakeDeviceBackend::setOutputsAtDefaultRateOnly(bool only)
{
    m_shared->outputsAtDefaultRateOnly.store(only);
}

void FakeDeviceBackend::setInputsAtDefaultRateOnly(bool only)
{
    m_shared->inputsAtDefaultRateOnly.store(only);
}

void FakeDeviceBackend::setInputTone(double frequency)
{
    m_shared->inputTone.store(frequency);
}

void FakeDeviceBackend::setInputChannelLevels(std::vector<float> levels)
{
    std::lock_guard<std::mutex> lock(m_shared->levelsMutex);
    m_shared->inputLevels = std::move(levels);
}

std::unique_ptr<DeviceStream> FakeDeviceBackend::openInput(int index, int rate, int channels, InputSink *sink,
                                                           int *error)
{
    if (!canOpen(inputs(), index, rate, m_shared->inputsAtDefaultRateOnly.load(), error))
        return nullptr;
    return std::make_unique<FakeStream>(m_shared, rate, 0, channels, nullptr, sink);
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
    const DeviceDescription &d = list[size_t(index)];
    if ((out && d.channels <= 0) || (in && d.inputChannels <= 0)) {
        *error = BASS_ERROR_NOTAVAIL;
        return nullptr;
    }
    return std::make_unique<FakeStream>(m_shared, rate, out ? d.channels : 0, in ? d.inputChannels : 0, out, in);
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
