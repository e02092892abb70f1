// Opening an endpoint, per driver family.

#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"
#include "audio/outputs/audio_device_notifier.h"
#include "common/app_settings.h"
#include "platform/audio/bassmix.h"

#include <QDebug>
#include <QMutex>

namespace dj::audio {

namespace {

const QString kSource = QStringLiteral(__FILE__);
// A decoding mixer plays nothing itself; the device callbacks pull from it. NONSTOP makes it
// deliver silence when it has no sources instead of ending.
constexpr DWORD kMixerFlags = BASS_STREAM_DECODE | BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;

// Serialises every opening of an endpoint across threads.
QMutex &deviceOpenMutex()
{
    // Not recursive: a function holding it must not call another of the openers below.
    static QMutex mutex;
    return mutex;
}

// On the family's watch thread, while the driver is initialised (its free
// waits for the watch): the engine hears of it as of any device change.
void asioNotifyProc(DWORD notify, void *user)
{
    // `user` is the AudioDevice that initAsio() registered, so that object must outlive the
    // notification.
    const auto *device = static_cast<const AudioDevice *>(user);
    if (notify == BASS_ASIO_NOTIFY_RESET && device)
        AudioDeviceNotifier::reportAsioDriverStopped(DWORD(device->index()));
}

} // namespace

// Finds the driver by name, then takes one of two paths. When it is already open, has a mixer or
// is wanted as an input, only the channel counts are read. Otherwise the driver is opened, its
// outputs are joined and set to float, the rate is agreed, and the mixer is made before the driver
// starts.
bool AudioDevice::initAsio(bool alreadyOpen, bool isInput)
{
    const int index = findAsioDevice(name());
    if (index < 0)
        return false;
    m_index.store(index);
    if (alreadyOpen || deviceMixer() || isInput) {
        if (BASS_ASIO_SetDevice(DWORD(index)))
            readChannelCounts(index);
        return true;
    }
    const int opened = InitASIODevice(index);
    if (opened == 0)
        return false;
    // Channels cannot be enabled or joined while the driver runs.
    if (BASS_ASIO_IsStarted())
        BASS_ASIO_Stop();
    readChannelCounts(index);
    const int channels = outputChannels();
    const int rate = sampleRate();
    if (!BASS_ASIO_ChannelEnable(FALSE, 0, &AudioDevice::asioOutputProc, this))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    // Joins the other outputs to channel 0, so one callback fills interleaved blocks: with 4
    // channels, 1, 2 and 3 follow 0.
    for (int i = 1; i < channels; ++i) {
        if (!BASS_ASIO_ChannelJoin(FALSE, DWORD(i), 0))
            logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    }
    if (!BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    if (!BASS_ASIO_ChannelSetRate(FALSE, 0, rate))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    // The failures above are logged and setup goes on, but a driver that refuses the rate ends the
    // attempt.
    if (!BASS_ASIO_SetRate(rate)) {
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
        return false;
    }
    if (!BASS_ASIO_SetNotify(&asioNotifyProc, this))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    // The driver's callback pulls the device mixer from its first block on.
    const int actualRate = int(BASS_ASIO_GetRate());
    // The driver may settle on another rate. Asked for 44100 but running at 48000, it makes
    // sampleRate() return 48000, and the mixer below is created to match.
    if (actualRate > 0)
        m_sampleRate.store(actualRate);
    m_pull.prepare(channels);
    // New streams belong to the current core device. Under device 0 the mixer does not disappear
    // when a sound card is freed; device 0 must therefore be initialised already.
    BASS_SetDevice(0);
    m_deviceMixer.store(BASS_Mixer_StreamCreate(DWORD(sampleRate()), DWORD(channels), kMixerFlags));
    if (!BASS_ASIO_Start(0, 1)) {
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
        freeDeviceMixer();
        return false;
    }
    qDebug() << "ASIO start" << name() << BASS_ASIO_GetRate();
    return true;
}

// Looks the endpoint up by name again, as indexes can shift when devices come and go. The index is
// stored before the details are read, and the callers take it from index().
bool AudioDevice::selectWasapiEndpoint(bool input, BASS_WASAPI_DEVICEINFO *info)
{
    const int index = input ? findWasapiInput(name()) : findWasapiOutput(name());
    if (index < 0)
        return false;
    m_index.store(index);
    return BASS_WASAPI_GetDeviceInfo(DWORD(index), info) != FALSE;
}

// Runs the endpoint in shared mode at its own mix rate and channel count, which replace the
// object's sample rate and output channels. "Already initialised" is accepted from the library,
// but an endpoint that is already started is refused.
bool AudioDevice::initWasapiOutput(bool alreadyOpen)
{
    if (alreadyOpen)
        return true;
    BASS_WASAPI_DEVICEINFO info{};
    if (!selectWasapiEndpoint(false, &info))
        return false;
    const int index = this->index();
    m_outputChannels.store(int(info.mixchans));
    // An existing mixer means this object has set the endpoint up before; a second one would
    // replace it while the callback is pulling.
    if (deviceMixer())
        return true;
    // Shared mode: the endpoint runs at its mix format.
    if (!BASS_WASAPI_Init(index, info.mixfreq, info.mixchans, BASS_WASAPI_EVENT | BASS_WASAPI_AUTOFORMAT, 0.0f, 0.05f,
                          &AudioDevice::wasapiOutputProc, this)
        && BASS_WASAPI_ErrorGetCode() != BASS_ERROR_ALREADY) {
        logWasapi(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
        return false;
    }
    // Selects explicitly, because an Init that failed with "already" does not promise that this
    // endpoint is the current one.
    BASS_WASAPI_SetDevice(DWORD(index));
    if (BASS_WASAPI_IsStarted()) {
        // Another device object runs this endpoint.
        return false;
    }
    m_sampleRate.store(int(info.mixfreq));
    // The buffers and the mixer must be ready before BASS_WASAPI_Start(), since the callback can
    // run at once.
    m_pull.prepare(int(info.mixchans));
    BASS_SetDevice(0);
    m_deviceMixer.store(BASS_Mixer_StreamCreate(info.mixfreq, info.mixchans, kMixerFlags));
    logBassError(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    if (!BASS_WASAPI_Start()) {
        logWasapi(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
        freeDeviceMixer();
        return false;
    }
    return true;
}

// Captured blocks go into one push stream, which is split into channel pairs that can be read
// independently. The streams are kept if they already exist. Unlike the output side, this does not
// start the endpoint.
bool AudioDevice::initWasapiInput(bool alreadyOpen)
{
    if (alreadyOpen)
        return true;
    BASS_WASAPI_DEVICEINFO info{};
    if (!selectWasapiEndpoint(true, &info))
        return false;
    const int index = this->index();
    const DWORD rate = info.mixfreq;
    const DWORD channels = info.mixchans;
    // Each fresh opening begins with the input channels at zero gain.
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    m_inputChannels.store(int(channels));
    if (!inputPushStream()) {
        BASS_SetDevice(0);
        const HSTREAM push = BASS_StreamCreate(rate, channels, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE,
                                               STREAMPROC_PUSH, nullptr);
        m_inputPushStream.store(push);
        if (channels == 1) {
            // A map lists source channels and ends with -1; mono has just channel 0.
            const int map[] = {0, -1};
            m_inputSplits.insert(0, BASS_Split_StreamCreate(push, BASS_STREAM_DECODE | BASS_SAMPLE_SOFTWARE, map));
        } else {
            for (int j = 0; j < int(channels); j += 2) {
                // Splits are keyed by their first channel: 4 channels give key 0 with {0, 1} and
                // key 2 with {2, 3}.
                const int map[] = {j, j + 1, -1};
                // A split left under this key is freed first, or its handle would be lost when the
                // entry is replaced.
                const HSTREAM old = m_inputSplits.value(j, 0);
                if (old)
                    BASS_StreamFree(old);
                m_inputSplits.insert(j, BASS_Split_StreamCreate(push, BASS_STREAM_DECODE | BASS_SAMPLE_SOFTWARE, map));
            }
        }
    }
    // The push stream exists before the first captured block arrives.
    if (!BASS_WASAPI_Init(index, rate, channels, 0, 1.0f, 0.1f, &WasapiInProc, this)
        && BASS_WASAPI_ErrorGetCode() != BASS_ERROR_ALREADY) {
        m_index.store(-1);
        logWasapi(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
        // close() passes over an object without an index: the streams go now.
        freeInputStreams();
        return false;
    }
    BASS_WASAPI_SetDevice(DWORD(index));
    return true;
}

bool AudioDevice::initBassInput(bool alreadyOpen)
{
    const int index = findRecordDevice(name(), identifier());
    if (index < 0)
        return false;
    m_index.store(index);
    const bool opened = alreadyOpen || openRecordDevice(index) != 0;
    readChannelCounts(index);
    return opened;
}

bool AudioDevice::initBassOutput(bool alreadyOpen)
{
    const int index = findOutputDevice(name(), identifier());
    if (index < 0)
        return false;
    m_index.store(index);
    const int opened = alreadyOpen ? 1 : InitOutputDevice(index, false);
    if (opened == 0)
        return false;
    // Stores the endpoint's current identifier, so later searches can go by it rather than by
    // name.
    refreshIdentifier(index);
    // BASS_GetInfo() and readChannelCounts() describe the current device, so this one has to be
    // selected.
    BASS_SetDevice(DWORD(index));
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, kUpdatePeriodMs);
    // The library may adjust the requested period, so the value in force is read back for the sum
    // below.
    const DWORD period = BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD);
    BASS_INFO info{};
    // The buffer must hold at least the device minimum plus one update period; 20 ms are added as
    // margin. A minimum of 30 and a period of 10 give 60 ms.
    if (BASS_GetInfo(&info))
        BASS_SetConfig(BASS_CONFIG_BUFFER, info.minbuf + period + 20);
    readChannelCounts(index);
    if (!deviceMixer()) {
        const int channels = outputChannels();
        const int rate = sampleRate();
        m_pull.prepare(channels);
        // The mixer is created under device 0, and the audible stream after switching back to the
        // real device; without the second switch it would play into the no-sound device.
        BASS_SetDevice(0);
        m_deviceMixer.store(BASS_Mixer_StreamCreate(DWORD(rate), DWORD(channels), kMixerFlags));
        BASS_SetDevice(DWORD(index));
        const HSTREAM output = BASS_StreamCreate(DWORD(rate), DWORD(channels), BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE,
                                                 &AudioDevice::outputStreamProc, this);
        m_outputStream.store(output);
        if (!output || !BASS_ChannelPlay(output, FALSE)) {
            logBassError(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
            freeStream(m_outputStream);
            freeDeviceMixer();
            return false;
        }
    }
    return true;
}

// Returns 0 on failure, 1 when this call opened the device and 2 when it was open before. Callers
// free the device only after a 1. On success the device is also the current one.
int AudioDevice::InitOutputDevice(int index, bool withoutLatency)
{
    QMutexLocker lock(&deviceOpenMutex());
    BASS_DEVICEINFO info{};
    if (index < 0 || !BASS_GetDeviceInfo(DWORD(index), &info) || !(info.flags & BASS_DEVICE_ENABLED))
        return 0;
    const DWORD rate = DWORD(app_settings::instance().outputSampleRate.load());
    // The latency flag makes the library measure the device, which fills the latency that
    // queryCapabilities() reads but makes opening slower.
    if (BASS_Init(index, rate, withoutLatency ? 0 : BASS_DEVICE_LATENCY, nullptr, nullptr)) {
        BASS_SetDevice(DWORD(index));
        return 1;
    }
    // The code is read before BASS_SetDevice(), which would overwrite it.
    const int error = BASS_ErrorGetCode();
    BASS_SetDevice(DWORD(index));
    if (error == BASS_ERROR_ALREADY)
        return 2;
    qDebug() << "error"
             << "dj::audio::AudioDevice::InitOutputDevice" << error;
    return 0;
}

// Same results as InitOutputDevice(): 0 failed, 1 opened here, 2 open before.
int AudioDevice::InitASIODevice(int index)
{
    QMutexLocker lock(&deviceOpenMutex());
    if (BASS_ASIO_Init(index, BASS_ASIO_THREAD)) {
        BASS_ASIO_SetDevice(DWORD(index));
        return 1;
    }
    const int error = BASS_ASIO_ErrorGetCode();
    if (error == BASS_ERROR_ALREADY) {
        BASS_ASIO_SetDevice(DWORD(index));
        return 2;
    }
    logBassAsioError(QStringLiteral("dj::audio::AudioDevice::InitASIODevice"), kSource, __LINE__, error);
    return 0;
}

// Recording devices have their own numbering, in which 0 is an ordinary device. Results are 0, 1
// and 2 as for outputs.
int AudioDevice::openRecordDevice(int index)
{
    QMutexLocker lock(&deviceOpenMutex());
    BASS_DEVICEINFO info{};
    if (index < 0 || !BASS_RecordGetDeviceInfo(DWORD(index), &info) || !(info.flags & BASS_DEVICE_ENABLED))
        return 0;
    if (BASS_RecordInit(index)) {
        BASS_RecordSetDevice(DWORD(index));
        return 1;
    }
    if (BASS_ErrorGetCode() == BASS_ERROR_ALREADY) {
        BASS_RecordSetDevice(DWORD(index));
        return 2;
    }
    return 0;
}

int AudioDevice::InitWASAPIDevice(int index)
{
    QMutexLocker lock(&deviceOpenMutex());
    // Zero rate and channels leave the format to the endpoint.
    if (BASS_WASAPI_Init(index, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr)) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return 1;
    }
    if (BASS_WASAPI_ErrorGetCode() == BASS_ERROR_ALREADY) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return 2;
    }
    logWasapi(QStringLiteral("dj::audio::AudioDevice::InitWASAPIDevice"), kSource, __LINE__);
    return 0;
}

void withAsioDriver(int index, const std::function<void()> &query)
{
    const int opened = AudioDevice::InitASIODevice(index);
    if (opened == 0)
        return;
    const DWORD previous = BASS_ASIO_GetDevice();
    BASS_ASIO_SetDevice(DWORD(index));
    // Without this check a failed selection would let the query read another driver's values.
    if (BASS_ASIO_GetDevice() == DWORD(index))
        query();
    BASS_ASIO_SetDevice(previous);
    if (opened == 1) {
        // BASS_ASIO_Free() acts on the selected driver, so the one opened here is selected again
        // first. A driver that was open before is left alone.
        BASS_ASIO_SetDevice(DWORD(index));
        BASS_ASIO_Free();
    }
}

} // namespace dj::audio
