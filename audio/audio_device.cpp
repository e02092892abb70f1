/*
 * Opens, queries and runs sound endpoints of three families (BASS, ASIO and WASAPI) behind one
 * class. init() stores the identity and branches by family; an opened output gets a decoding
 * mixer, which the driver's callback empties through serveOutputCallback(), pullDeviceMixer() and
 * pullPart(). A WASAPI input goes the other way: its callback pushes captured blocks into a stream
 * that splits hand out in channel pairs. The identity is an immutable snapshot swapped as a whole,
 * and the values shared with the callbacks are atomics. The opening helpers return 0 for failure,
 * 1 for opened here and 2 for already open, and temporary users close a device only after a 1.
 */
#include "audio/audio_device.h"

#include "audio/engine_helpers.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "common/time_profile.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/basswasapi.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace dj::audio {

namespace {

const QString kSource = QStringLiteral(__FILE__);
// The decode flag means that the mixer plays nothing itself and waits to be read. Nonstop keeps it
// delivering silence while no source is active, so the device callback does not run dry.
constexpr DWORD kMixerFlags = BASS_STREAM_DECODE | BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
constexpr int kDirectHistory = 2;     // frames kept before new data in direct mode
constexpr int kResamplingHistory = 6; // and in resampling mode
// Reads one frame more per hundred delivered. The margin below allows one in 64, about 1.6 %,
// which leaves room above this 1 %.
constexpr double kFastRatio = 1.01;
// Frames a resampling part may read beyond its block, plus the history.
constexpr int kHistoryMarginFrames = AudioDevice::pullChunkFrames / 64 + 16;

// Serialises every opening of an endpoint across threads.
QMutex &deviceOpenMutex()
{
    static QMutex mutex;
    return mutex;
}

// Capabilities read once per endpoint and process.
struct CapabilityRecord
{
    QString name;
    QString identifier;
    int type = 0;
    bool isInput = false;
    int outputChannels = 0;
    int inputChannels = 0;
    int latency = 0;
};

// Guards capabilityCache(); it must be held for as long as the returned list is used.
QMutex &capabilityMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<CapabilityRecord> &capabilityCache()
{
    static std::vector<CapabilityRecord> cache;
    return cache;
}

// The process load meter is driven by one device's callbacks at a time.
std::atomic<AudioDevice *> s_loadMeterOwner{nullptr};

// A last error of "no error" or "ended" is not logged.
void logWasapiError(const QString &function, int line)
{
    const int code = BASS_WASAPI_ErrorGetCode();
    if (code == BASS_OK || code == BASS_ERROR_ENDED)
        return;
    qDebug().noquote().nospace() << function << ' ' << "Bass Error " << kSource << "(" << line << "):" << code;
}

void logAsio(const QString &function, int line)
{
    logBassAsioError(function, kSource, line, BASS_ASIO_ErrorGetCode());
}

// The identifier stored after the driver text's terminating zero.
QString identifierAfterDriver(const char *driver)
{
    if (!driver)
        return QString();
    return QString::fromUtf8(driver + std::strlen(driver) + 1);
}

// Accepts the driver's notifications and does nothing with them.
void asioNotifyProc(DWORD, void *)
{
}

} // namespace

// The gains start at 0, so captured channels are muted until setInputChannelGain() opens them.
AudioDevice::AudioDevice() : m_identity(std::make_shared<const Identity>())
{
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    connectNotifier();
}

AudioDevice::AudioDevice(const QString &displayName, const QString &name, const QString &identifier, int type,
                         int index, bool isInput)
    : m_identity(std::make_shared<const Identity>(Identity{displayName, name, identifier, type, isInput}))
{
    m_index.store(index);
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    // The identifier is brought up to date before the capabilities are looked up, because the
    // cache is searched by it.
    if (type == DeviceFamilyBass) {
        const int found = findOutputDevice(name, identifier);
        if (found >= 0)
            refreshIdentifier(found);
    }
    lookUpCapabilities();
    connectNotifier();
}

// close() returns at once for an object whose index is -1.
AudioDevice::~AudioDevice()
{
    close();
}

// The returned pointer keeps its snapshot alive, even when updateIdentity() puts a new one in its
// place meanwhile.
std::shared_ptr<const AudioDevice::Identity> AudioDevice::identity() const
{
    return std::atomic_load(&m_identity);
}

// Copies the snapshot, changes the copy and swaps it in, so a reader sees the old or the new
// identity as a whole. Loading and storing are separate steps: updates must come one after the
// other.
void AudioDevice::updateIdentity(const std::function<void(Identity &)> &change)
{
    Identity changed = *identity();
    change(changed);
    std::atomic_store(&m_identity, std::shared_ptr<const Identity>(std::make_shared<Identity>(changed)));
}

QString AudioDevice::displayName() const
{
    return identity()->displayName;
}

QString AudioDevice::name() const
{
    return identity()->name;
}

QString AudioDevice::identifier() const
{
    return identity()->identifier;
}

int AudioDevice::type() const
{
    return identity()->type;
}

bool AudioDevice::isInput() const
{
    return identity()->isInput;
}

void AudioDevice::setIsInput(bool input)
{
    updateIdentity([input](Identity &id) { id.isInput = input; });
}

// The queued connection runs the slot in the thread this object lives in, not in the one that
// reports the change. Without a notifier the object simply hears of no changes.
void AudioDevice::connectNotifier()
{
    if (AudioDeviceNotifier *notifier = AudioDeviceNotifier::instance())
        connect(notifier, &AudioDeviceNotifier::deviceStateChanged, this, &AudioDevice::receiveDeviceStateChanged,
                Qt::QueuedConnection);
}

// Takes the capabilities from the cache when the endpoint is known, and otherwise asks the device
// and remembers the answer. A query that finds no channels is not remembered, so the next object
// for that endpoint asks again.
void AudioDevice::lookUpCapabilities()
{
    const std::shared_ptr<const Identity> id = identity();
    {
        // The inner scope drops the lock before the query. The mutex is not recursive and is taken
        // again below, and a query may open a device.
        QMutexLocker lock(&capabilityMutex());
        const CapabilityRecord *found = nullptr;
        for (const CapabilityRecord &record : capabilityCache()) {
            if (record.type != id->type || record.isInput != id->isInput)
                continue;
            // The name decides only when this object has no identifier; both comparisons ignore
            // case.
            const bool match = id->identifier.isEmpty()
                                   ? record.name.compare(id->name, Qt::CaseInsensitive) == 0
                                   : record.identifier.compare(id->identifier, Qt::CaseInsensitive) == 0;
            if (match) {
                found = &record;
                break;
            }
        }
        if (found) {
            m_outputChannels.store(found->outputChannels);
            m_inputChannels.store(found->inputChannels);
            m_latency.store(found->latency);
            return;
        }
    }
    queryCapabilities();
    if (inputChannels() > 0 || outputChannels() > 0) {
        QMutexLocker lock(&capabilityMutex());
        // The identifier is read anew here, while the other identity fields come from the snapshot
        // taken at the start.
        capabilityCache().push_back(CapabilityRecord{id->name, identifier(), id->type, id->isInput, outputChannels(),
                                                     inputChannels(), latency()});
    }
}

void AudioDevice::releaseKnownDevices()
{
    QMutexLocker lock(&capabilityMutex());
    // Swapping with an empty vector also gives the memory back, which clear() would not.
    std::vector<CapabilityRecord>().swap(capabilityCache());
}

// The identifier comes from the driver text. When that has none, waveInterfacePath() is asked,
// which returns an empty string; later lookups then go by name.
void AudioDevice::refreshIdentifier(int index)
{
    BASS_DEVICEINFO info{};
    if (!BASS_GetDeviceInfo(DWORD(index), &info))
        return;
    QString id = identifierAfterDriver(info.driver);
    if (id.isEmpty())
        id = waveInterfacePath(deviceNameText(info.name, DeviceFamilyBass), false);
    updateIdentity([&id](Identity &changed) { changed.identifier = id; });
}

// The ASIO branch reads the currently selected device, so the caller selects it first. The WASAPI
// branch finds its endpoint by name and ignores index. The other branches select index themselves
// and leave it selected.
void AudioDevice::readChannelCounts(int index)
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_INFO info{};
        if (BASS_ASIO_GetInfo(&info)) {
            m_inputChannels.store(int(info.inputs));
            m_outputChannels.store(int(info.outputs));
        }
    } else if (family == DeviceFamilyWasapi) {
        const int endpoint = isInput() ? findWasapiInput(name()) : findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        if (endpoint >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(endpoint), &info))
            (isInput() ? m_inputChannels : m_outputChannels).store(int(info.mixchans));
    } else if (isInput()) {
        BASS_RECORDINFO info{};
        // The top byte of formats holds the channel count: 0x02000000 gives 2.
        if (index >= 0 && BASS_RecordSetDevice(DWORD(index)) && BASS_RecordGetInfo(&info))
            m_inputChannels.store(int(info.formats >> 24));
    } else {
        BASS_INFO info{};
        if (index >= 0 && BASS_SetDevice(DWORD(index)) && BASS_GetInfo(&info))
            m_outputChannels.store(int(info.speakers));
    }
}

// Opens the device for a moment where its family needs that, reads the counts and the latency, and
// closes it only if this call opened it. When the device is not found or does not open, the stored
// values stay as they were.
void AudioDevice::queryCapabilities()
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        const int index = findAsioDevice(name());
        if (index < 0)
            return;
        const int opened = InitASIODevice(index);
        if (opened == 0)
            return;
        // The selection found here is put back afterwards, so that the query does not redirect
        // later ASIO calls.
        const DWORD previous = BASS_ASIO_GetDevice();
        BASS_ASIO_SetDevice(DWORD(index));
        // Reading the selection back shows whether it took effect; otherwise the counts would come
        // from another device.
        if (BASS_ASIO_GetDevice() == DWORD(index)) {
            readChannelCounts(index);
            m_latency.store(10);
        }
        BASS_ASIO_SetDevice(previous);
        if (opened == 1) {
            // BASS_ASIO_Free() works on the current device, so the queried one has to be selected
            // again first.
            BASS_ASIO_SetDevice(DWORD(index));
            BASS_ASIO_Free();
        }
    } else if (family == DeviceFamilyWasapi) {
        // WASAPI describes an endpoint without opening it, and this branch needs no index.
        readChannelCounts(-1);
    } else if (isInput()) {
        const int index = findRecordDevice(name(), identifier());
        if (index < 0)
            return;
        const int opened = openRecordDevice(index);
        if (opened == 0)
            return;
        readChannelCounts(index);
        if (opened == 1)
            BASS_RecordFree();
    } else {
        const int index = findOutputDevice(name(), identifier());
        if (index < 0)
            return;
        const int opened = InitOutputDevice(index, false);
        if (opened == 0)
            return;
        readChannelCounts(index);
        BASS_INFO info{};
        // The latency in milliseconds becomes frames: 20 ms at 44100 Hz are 882. Without an answer
        // 4410 is taken, which is 100 ms at that rate.
        if (BASS_GetInfo(&info))
            m_latency.store(int((info.freq ? info.freq : 44100) * info.latency / 1000.0));
        else
            m_latency.store(4410);
        // Freeing the no-sound device would free every stream of the program.
        if (opened == 1 && index != 0)
            BASS_Free();
    }
}

// Makes room for the longest chunk plus the history and margin, and never shrinks it. It has to
// run before the callback starts: a resize moves the buffer that pullPart() works in.
void AudioDevice::prepareHistory(int channels)
{
    const size_t floats = size_t(std::max(channels, 1)) * size_t(pullChunkFrames + kHistoryMarginFrames);
    if (m_pull.history.size() < floats)
        m_pull.history.resize(floats, 0.0f);
}

void AudioDevice::claimLoadMeter()
{
    // A failed exchange writes the current owner into none, so comparing it with this also accepts
    // a device that already holds the meter.
    AudioDevice *none = nullptr;
    if (s_loadMeterOwner.compare_exchange_strong(none, this) || none == this)
        m_ownsLoadMeter.store(true);
}

// The exchange succeeds only for the owner, so a device without the meter leaves another's claim
// alone.
void AudioDevice::releaseLoadMeter()
{
    m_ownsLoadMeter.store(false);
    AudioDevice *self = this;
    s_loadMeterOwner.compare_exchange_strong(self, nullptr);
}

bool AudioDevice::init(int sampleRate, const QString &name, const QString &identifier, int type, bool isInput,
                       bool alreadyOpen)
{
    // The identity comes first, because the family methods below search the endpoint by name() and
    // identifier().
    updateIdentity([&](Identity &id) {
        id.name = name;
        id.identifier = identifier;
        id.type = type;
        id.isInput = isInput;
    });
    m_sampleRate.store(sampleRate);
    // A load of -1 stands until the first measured callback.
    m_callbackLoad.store(-1.0f);

    bool result = false;
    if (type == DeviceFamilyAsio)
        result = initAsio(alreadyOpen, isInput);
    else if (type == DeviceFamilyWasapi)
        result = isInput ? initWasapiInput(alreadyOpen) : initWasapiOutput(alreadyOpen);
    else
        result = isInput ? initBassInput(alreadyOpen) : initBassOutput(alreadyOpen);
    // Only outputs claim the load meter, since it is driven from the output callback.
    if (result) {
        qDebug() << "Device" << (alreadyOpen ? "already" : "") << "initialized" << name;
        if (!isInput)
            claimLoadMeter();
    }
    return result;
}

// Sets up the ASIO output in a fixed order: configure the channels, settle the rate, make the
// history and the mixer, then start. Most configuration failures are only logged; a refused device
// rate or start ends the attempt.
bool AudioDevice::initAsio(bool alreadyOpen, bool isInput)
{
    const int index = findAsioDevice(name());
    if (index < 0)
        return false;
    m_index.store(index);
    // Here the device is only selected and its channel counts read. No mixer is made, and a failed
    // selection still counts as success.
    if (alreadyOpen || deviceMixer() || isInput) {
        if (BASS_ASIO_SetDevice(DWORD(index)))
            readChannelCounts(index);
        return true;
    }
    const int opened = InitASIODevice(index);
    if (opened == 0)
        return false;
    // Channels can be enabled and joined only while the device stands still.
    if (BASS_ASIO_IsStarted())
        BASS_ASIO_Stop();
    readChannelCounts(index);
    const int channels = outputChannels();
    const int rate = sampleRate();
    // Channel 0 carries the callback and the loop joins the others to it, so one call fills an
    // interleaved buffer for all of them.
    if (!BASS_ASIO_ChannelEnable(FALSE, 0, &AudioDevice::asioOutputProc, this))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
    for (int i = 1; i < channels; ++i) {
        if (!BASS_ASIO_ChannelJoin(FALSE, DWORD(i), 0))
            logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
    }
    if (!BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
    if (!BASS_ASIO_ChannelSetRate(FALSE, 0, rate))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
    if (!BASS_ASIO_SetRate(rate)) {
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
        return false;
    }
    if (!BASS_ASIO_SetNotify(&asioNotifyProc, this))
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
    // The driver's callback pulls the device mixer from its first block on.
    const int actualRate = int(BASS_ASIO_GetRate());
    // The driver may settle on another rate than the one asked for. The mixer is created at
    // sampleRate(), so the real rate has to be stored first.
    if (actualRate > 0)
        m_sampleRate.store(actualRate);
    prepareHistory(channels);
    // A stream belongs to the device current at its creation. On the no-sound device the mixer
    // survives the freeing of a real one.
    BASS_SetDevice(0);
    m_deviceMixer.store(BASS_Mixer_StreamCreate(DWORD(sampleRate()), DWORD(channels), kMixerFlags));
    if (!BASS_ASIO_Start(0, 1)) {
        logAsio(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
        // The callback never started, so the mixer would otherwise stay behind without a reader.
        freeDeviceMixer();
        return false;
    }
    qDebug() << "ASIO start" << name() << BASS_ASIO_GetRate();
    return true;
}

// Stores the index it finds, which the callers then read back through index().
bool AudioDevice::selectWasapiEndpoint(bool input, BASS_WASAPI_DEVICEINFO *info)
{
    const int index = input ? findWasapiInput(name()) : findWasapiOutput(name());
    if (index < 0)
        return false;
    m_index.store(index);
    return BASS_WASAPI_GetDeviceInfo(DWORD(index), info) != FALSE;
}

// The endpoint dictates rate and channel count. The rate given to init() is replaced by the mix
// rate, and the mixer is built to match.
bool AudioDevice::initWasapiOutput(bool alreadyOpen)
{
    if (alreadyOpen)
        return true;
    BASS_WASAPI_DEVICEINFO info{};
    if (!selectWasapiEndpoint(false, &info))
        return false;
    const int index = this->index();
    m_outputChannels.store(int(info.mixchans));
    // A mixer means that this object already runs the endpoint.
    if (deviceMixer())
        return true;
    // Shared mode: the endpoint runs at its mix format.
    if (!BASS_WASAPI_Init(index, info.mixfreq, info.mixchans, BASS_WASAPI_EVENT | BASS_WASAPI_AUTOFORMAT, 0.0f, 0.05f,
                          &AudioDevice::wasapiOutputProc, this)
        && BASS_WASAPI_ErrorGetCode() != BASS_ERROR_ALREADY) {
        logWasapiError(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
        return false;
    }
    // An endpoint that was already initialised gets past the check above. It is selected here
    // because the next call asks the state of the current one.
    BASS_WASAPI_SetDevice(DWORD(index));
    if (BASS_WASAPI_IsStarted()) {
        // Another device object runs this endpoint.
        return false;
    }
    // serveOutputCallback() works out a block's duration from this rate, so it must be the
    // endpoint's own.
    m_sampleRate.store(int(info.mixfreq));
    prepareHistory(int(info.mixchans));
    BASS_SetDevice(0);
    m_deviceMixer.store(BASS_Mixer_StreamCreate(info.mixfreq, info.mixchans, kMixerFlags));
    logBassError(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
    // The mixer and the history exist by now, since the first callback may come during this call.
    if (!BASS_WASAPI_Start()) {
        logWasapiError(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
        freeDeviceMixer();
        return false;
    }
    return true;
}

// Builds the push stream and its splits, then initialises the endpoint. Capture is not started
// here; restartWasapiInput() does that.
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
    // A newly opened input is silent until its gains are set.
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    m_inputChannels.store(int(channels));
    if (!inputPushStream()) {
        BASS_SetDevice(0);
        const HSTREAM push = BASS_StreamCreate(rate, channels, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE,
                                               STREAMPROC_PUSH, nullptr);
        m_inputPushStream.store(push);
        // The channel map ends with -1. A mono input gets a single split with channel 0, under key
        // 0.
        if (channels == 1) {
            const int map[] = {0, -1};
            m_inputSplits.insert(0, BASS_Split_StreamCreate(push, BASS_STREAM_DECODE | BASS_SAMPLE_SOFTWARE, map));
        } else {
            // Each split carries a channel pair and is stored under its first channel: four
            // channels give key 0 with {0, 1} and key 2 with {2, 3}. inputSplitStream() searches
            // by that key.
            for (int j = 0; j < int(channels); j += 2) {
                const int map[] = {j, j + 1, -1};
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
        logWasapiError(QStringLiteral("dj::audio::AudioDevice::init"), __LINE__);
        // close() passes over an object without an index: the streams go now.
        freeInputStreams();
        return false;
    }
    BASS_WASAPI_SetDevice(DWORD(index));
    return true;
}

// Only opens and selects the recording device; it makes no streams. The channel count is read even
// when opening failed.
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

// Opens the device, sizes the playback buffer and, when there is no mixer yet, starts a playing
// stream whose callback empties the mixer.
bool AudioDevice::initBassOutput(bool alreadyOpen)
{
    const int index = findOutputDevice(name(), identifier());
    if (index < 0)
        return false;
    m_index.store(index);
    const int opened = alreadyOpen ? 1 : InitOutputDevice(index, false);
    if (opened == 0)
        return false;
    refreshIdentifier(index);
    BASS_SetDevice(DWORD(index));
    // The settings come before the stream, because the buffer length applies to streams created
    // afterwards. A minimum of 30 ms gives 30 + 5 + 20 = 55 ms.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 5);
    const DWORD period = BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD);
    BASS_INFO info{};
    if (BASS_GetInfo(&info))
        BASS_SetConfig(BASS_CONFIG_BUFFER, info.minbuf + period + 20);
    readChannelCounts(index);
    if (!deviceMixer()) {
        const int channels = outputChannels();
        const int rate = sampleRate();
        prepareHistory(channels);
        // The mixer is made on the no-sound device. The real device is then selected again,
        // because the output stream has to play there.
        BASS_SetDevice(0);
        m_deviceMixer.store(BASS_Mixer_StreamCreate(DWORD(rate), DWORD(channels), kMixerFlags));
        BASS_SetDevice(DWORD(index));
        const HSTREAM output = BASS_StreamCreate(DWORD(rate), DWORD(channels), BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE,
                                                 &AudioDevice::outputStreamProc, this);
        // The handle is stored before playback starts, so the failure path and close() can both
        // free it.
        m_outputStream.store(output);
        if (!output || !BASS_ChannelPlay(output, FALSE)) {
            logBassError(QStringLiteral("dj::audio::AudioDevice::init"), kSource, __LINE__);
            // The output stream goes first, since its callback reads the mixer.
            freeStream(m_outputStream);
            freeDeviceMixer();
            return false;
        }
    }
    return true;
}

// The exchange clears the handle before the stream is freed, so later readers find 0 and a second
// call frees nothing.
void AudioDevice::freeStream(std::atomic<HSTREAM> &stream)
{
    const HSTREAM handle = stream.exchange(0);
    if (handle)
        BASS_StreamFree(handle);
}

void AudioDevice::freeDeviceMixer()
{
    freeStream(m_deviceMixer);
}

// The splits draw on the push stream, so they go before it. Clearing the map keeps old handles
// from being handed out.
void AudioDevice::freeInputStreams()
{
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    for (HSTREAM split : qAsConst(m_inputSplits))
        BASS_StreamFree(split);
    m_inputSplits.clear();
    freeStream(m_inputPushStream);
}

// Stops the endpoint before freeing the streams its callback uses, family by family. Setting the
// index to -1 at the end makes a second call do nothing.
void AudioDevice::close()
{
    const int index = this->index();
    if (index == -1)
        return;
    qDebug() << "Close device" << name();
    const int family = type();
    if (family == DeviceFamilyAsio) {
        const QString function = QStringLiteral("dj::audio::AudioDevice::close");
        if (!BASS_ASIO_SetDevice(DWORD(index)))
            logAsio(function, __LINE__);
        if (!BASS_ASIO_Stop())
            logAsio(function, __LINE__);
        // Channel -1 covers all outputs. The reset removes the enabling and the joins made by
        // initAsio().
        if (!BASS_ASIO_ChannelReset(FALSE, -1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN))
            logAsio(function, __LINE__);
        if (!BASS_ASIO_Free())
            logAsio(function, __LINE__);
        freeDeviceMixer();
    } else if (family == DeviceFamilyWasapi) {
        // The endpoint stops first, so that no callback reaches a freed stream.
        if (!BASS_WASAPI_SetDevice(DWORD(index)))
            logWasapiError(QStringLiteral("dj::audio::AudioDevice::close"), __LINE__);
        else if (!BASS_WASAPI_Free())
            logWasapiError(QStringLiteral("dj::audio::AudioDevice::close"), __LINE__);
        freeInputStreams();
        freeDeviceMixer();
    } else if (isInput()) {
        if (BASS_RecordSetDevice(DWORD(index)))
            BASS_RecordFree();
    } else if (BASS_SetDevice(DWORD(index))) {
        // Once the output stream is gone, nothing pulls from the mixer any more and it can follow.
        freeStream(m_outputStream);
        freeDeviceMixer();
        // Freeing the no-sound device would free every stream of the program.
        if (index != 0)
            BASS_Free();
    }
    releaseLoadMeter();
    m_index.store(-1);
    m_callbackCount.store(0);
}

// Asks the device itself, opening it for a moment where needed, and closes it only if this call
// opened it. 44100 is the answer whenever the device cannot be found, opened or read.
int AudioDevice::getDeviceSampleRate()
{
    const int family = type();
    if (family == DeviceFamilyAsio) {
        const int index = findAsioDevice(name());
        if (index < 0)
            return 44100;
        const int opened = InitASIODevice(index);
        if (opened == 0)
            return 44100;
        int rate = 44100;
        const DWORD previous = BASS_ASIO_GetDevice();
        BASS_ASIO_SetDevice(DWORD(index));
        if (BASS_ASIO_GetDevice() == DWORD(index)) {
            const double value = BASS_ASIO_GetRate();
            rate = int(value);
            // Some drivers report no usable rate. A value below 1 is logged and replaced, so
            // callers get a positive number.
            if (rate < 1) {
                qWarning() << "BASS_ASIO_GetRate() returned invalid value(driver issue?):" << value;
                rate = 44100;
            }
        }
        BASS_ASIO_SetDevice(previous);
        if (opened == 1) {
            // The earlier selection was restored just above; the freeing needs this device as the
            // current one.
            BASS_ASIO_SetDevice(DWORD(index));
            BASS_ASIO_Free();
        }
        return rate;
    }
    if (family == DeviceFamilyWasapi) {
        const int index = isInput() ? findWasapiInput(name()) : findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        if (index >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && info.mixfreq > 0)
            return int(info.mixfreq);
        return 44100;
    }
    if (isInput()) {
        const int index = findRecordDevice(name(), identifier());
        const int opened = index >= 0 ? openRecordDevice(index) : 0;
        if (opened == 0)
            return 44100;
        BASS_RECORDINFO info{};
        const int rate = BASS_RecordGetInfo(&info) && info.freq > 0 ? int(info.freq) : 44100;
        if (opened == 1)
            BASS_RecordFree();
        return rate;
    }
    const int index = findOutputDevice(name(), identifier());
    // Only the rate is wanted, so the device is opened without the latency measurement.
    const int opened = index >= 0 ? InitOutputDevice(index, true) : 0;
    if (opened == 0)
        return 44100;
    BASS_INFO info{};
    const int rate = BASS_GetInfo(&info) && info.freq > 0 ? int(info.freq) : 44100;
    // As in close(), the no-sound device must not be freed.
    if (opened == 1 && index != 0)
        BASS_Free();
    return rate;
}

// Only ASIO devices are asked. For the other families, and for an ASIO device that is not found,
// the answer is true.
bool AudioDevice::isSampleRateSupported(int rate)
{
    if (type() != DeviceFamilyAsio)
        return true;
    const int index = findAsioDevice(name());
    if (index < 0)
        return true;
    const int opened = InitASIODevice(index);
    bool result = true;
    const DWORD previous = BASS_ASIO_GetDevice();
    BASS_ASIO_SetDevice(DWORD(index));
    if (BASS_ASIO_GetDevice() == DWORD(index))
        result = BASS_ASIO_CheckRate(rate) != FALSE;
    BASS_ASIO_SetDevice(previous);
    if (opened == 1) {
        BASS_ASIO_SetDevice(DWORD(index));
        BASS_ASIO_Free();
    }
    return result;
}

// Works for ASIO only; the other families get false. When the device was already open, it stays
// open at the new rate.
bool AudioDevice::SetSamplingRate(int rate)
{
    if (type() != DeviceFamilyAsio)
        return false;
    const int index = findAsioDevice(name());
    if (index < 0)
        return false;
    const int opened = InitASIODevice(index);
    BASS_ASIO_SetDevice(DWORD(index));
    const bool ok = BASS_ASIO_SetRate(rate) != FALSE;
    if (opened == 1)
        BASS_ASIO_Free();
    if (!ok)
        qDebug() << "dj::audio::AudioDevice::SetSamplingRate"
                 << "could not set ASIO rate" << rate;
    return ok;
}

// Only a BASS output gets a new buffer length; the other families at most select their device and
// report success.
bool AudioDevice::SetLatency()
{
    const int family = type();
    const int index = this->index();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        return true;
    }
    if (family == DeviceFamilyWasapi)
        return true;
    if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        return true;
    }
    BASS_SetDevice(DWORD(index));
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 5);
    const int frames = app_settings::instance().outputLatency.load();
    const int rate = app_settings::instance().outputSampleRate.load();
    DWORD ms = 0;
    if (frames > 0 && rate > 0) {
        // The configured latency is in frames: 512 at 44100 Hz are 11.6 ms, cut to 11.
        ms = DWORD(double(frames) / rate * 1000.0);
        qDebug() << "Set Latency:" << frames << "(" << ms << "ms)";
    } else {
        BASS_INFO info{};
        // Without a configured latency the device's minimum is used, or 500 ms when it cannot be
        // read, plus the update period and 20 ms.
        ms = (BASS_GetInfo(&info) ? info.minbuf : 500) + BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD) + 20;
    }
    const bool ok = BASS_SetConfig(BASS_CONFIG_BUFFER, ms) != FALSE;
    if (!ok)
        logBassError(QStringLiteral("dj::audio::AudioDevice::SetLatency"), kSource, __LINE__);
    m_latency.store(int(ms));
    return ok;
}

namespace {
// The first microphone-type input of the current recording device, -1 (the
// master input) when there is none.
int microphoneInput()
{
    // The loop ends at the first number for which there is no input. The type sits in the top byte
    // of the answer, so the rest is masked off.
    for (int i = 0;; ++i) {
        const DWORD kind = BASS_RecordGetInput(i, nullptr);
        if (kind == DWORD(-1))
            return -1;
        if ((kind & 0xff000000u) == BASS_INPUT_TYPE_MIC)
            return i;
    }
}
} // namespace

// Returns 0 for an object without a device and a negative value when the device gives no volume.
float AudioDevice::getDeviceVolume()
{
    const int index = this->index();
    if (index == -1)
        return 0.0f;
    const QString function = QStringLiteral("dj::audio::AudioDevice::getDeviceVolume");
    float volume = -1.0f;
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        volume = BASS_ASIO_ChannelGetVolume(FALSE, -1);
        if (volume < 0.0f)
            logAsio(function, __LINE__);
    } else if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_SetDevice(DWORD(index));
        volume = BASS_WASAPI_GetVolume(BASS_WASAPI_CURVE_LINEAR);
        if (volume < 0.0f)
            logWasapiError(function, __LINE__);
    } else if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        const int input = microphoneInput();
        if (BASS_RecordGetInput(input, &volume) == DWORD(-1)) {
            logBassError(function, kSource, __LINE__);
            // When the chosen input gives no level, the master input is tried before giving up
            // with -1.
            if (BASS_RecordGetInput(-1, &volume) == DWORD(-1)) {
                logBassError(function, kSource, __LINE__);
                volume = -1.0f;
            }
        }
    } else {
        BASS_SetDevice(DWORD(index));
        volume = BASS_GetVolume();
        if (volume < 0.0f)
            logBassError(function, kSource, __LINE__);
    }
    return volume;
}

bool AudioDevice::setDeviceVolume(float volume)
{
    const int index = this->index();
    if (index == -1)
        return false;
    // Values outside 0 to 1 are brought to the nearer end instead of being refused.
    const float v = std::clamp(volume, 0.0f, 1.0f);
    const int family = type();
    if (family == DeviceFamilyAsio) {
        BASS_ASIO_SetDevice(DWORD(index));
        return BASS_ASIO_ChannelSetVolume(isInput(), -1, v) != FALSE;
    }
    if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_LINEAR, v) != FALSE;
    }
    if (isInput()) {
        BASS_RecordSetDevice(DWORD(index));
        if (BASS_RecordSetInput(microphoneInput(), 0, v))
            return true;
        // Falls back to the master input when the microphone input does not take the level.
        return BASS_RecordSetInput(-1, 0, v) != FALSE;
    }
    BASS_SetDevice(DWORD(index));
    return BASS_SetVolume(v) != FALSE;
}

// Looks through the USB device directories under usbRoot for the maker's vendor id and a product
// or interface text that fits the name. Only the first entry of makerIds counts, and of it only
// the part before the colon: "0a1b:0001;0c2d:0002" gives 0A1B.
bool AudioDevice::isMakerUsbDevicePresent(const QString &name, const QString &makerIds, const QString &usbRoot)
{
    const QString firstEntry = makerIds.section(QLatin1Char(';'), 0, 0).trimmed();
    const QString vendor = firstEntry.section(QLatin1Char(':'), 0, 0).trimmed().toUpper();
    // A vendor id has four hex digits; anything of another length cannot match.
    if (vendor.size() != 4)
        return false;
    auto readText = [](const QDir &dir, const QString &file) {
        QFile f(dir.filePath(file));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(1024)).trimmed() : QString();
    };
    // Either text may be the longer one, so both directions are tried. An empty description is
    // refused first, because every name contains the empty string.
    auto matches = [&name](const QString &description) {
        return !description.isEmpty() && (name.contains(description) || description.contains(name));
    };
    const QDir root(usbRoot);
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir device(root.filePath(entry));
        if (readText(device, QStringLiteral("idVendor")).toUpper() != vendor)
            continue;
        if (matches(readText(device, QStringLiteral("product"))))
            return true;
        // Each interface has its own subdirectory, and its text may fit where the product text
        // does not.
        for (const QString &child : device.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (matches(readText(QDir(device.filePath(child)), QStringLiteral("interface"))))
                return true;
        }
    }
    return false;
}

// BASS devices are searched anew by identity, WASAPI endpoints are asked by the stored index. ASIO
// is decided by the USB directories or, without configured ids, by the driver list.
bool AudioDevice::isDevicePresent()
{
    const int index = this->index();
    if (index == -1)
        return false;
    const int family = type();
    if (family == DeviceFamilyBass) {
        const int found = findOutputDevice(name(), identifier());
        BASS_DEVICEINFO info{};
        return found >= 0 && BASS_GetDeviceInfo(DWORD(found), &info) && (info.flags & BASS_DEVICE_ENABLED);
    }
    if (family == DeviceFamilyWasapi) {
        BASS_WASAPI_DEVICEINFO info{};
        return BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_ENABLED);
    }
    // Without the maker's ids configured, the family's own list tells.
    const QString makerIds =
        settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("maker-usb-ids")).trimmed();
    if (makerIds.isEmpty())
        return findAsioDevice(name()) >= 0;
    return isMakerUsbDevicePresent(name(), makerIds);
}

// ASIO devices and WASAPI inputs get false.
bool AudioDevice::isSystemDefault()
{
    const int family = type();
    if (family == DeviceFamilyWasapi && !isInput()) {
        const int index = findWasapiOutput(name());
        BASS_WASAPI_DEVICEINFO info{};
        return index >= 0 && BASS_WASAPI_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_DEFAULT);
    }
    if (family == DeviceFamilyBass) {
        const int index = findOutputDevice(name(), identifier());
        BASS_DEVICEINFO info{};
        return index >= 0 && BASS_GetDeviceInfo(DWORD(index), &info) && (info.flags & BASS_DEVICE_DEFAULT);
    }
    return false;
}

// Turns this object into the system's default BASS device. If none is marked, the family and
// direction still change, the name stays and the index becomes -1.
void AudioDevice::useDefaultDevice(bool input)
{
    int found = -1;
    QString deviceName;
    BASS_DEVICEINFO info{};
    // Outputs from 1 (0 is the no-sound device), recording devices from 0.
    for (DWORD i = input ? 0 : 1; input ? BASS_RecordGetDeviceInfo(i, &info) : BASS_GetDeviceInfo(i, &info); ++i) {
        if ((info.flags & BASS_DEVICE_ENABLED) && (info.flags & BASS_DEVICE_DEFAULT)) {
            found = int(i);
            deviceName = deviceNameText(info.name, DeviceFamilyBass);
        }
    }
    updateIdentity([&](Identity &id) {
        id.isInput = input;
        id.type = DeviceFamilyBass;
        if (found >= 0)
            id.name = deviceName;
    });
    m_index.store(found);
    // The query runs directly, past the cache, so the values are fresh.
    if (found >= 0)
        queryCapabilities();
}

void AudioDevice::useDefaultOutput()
{
    useDefaultDevice(false);
}

void AudioDevice::useDefaultInput()
{
    useDefaultDevice(true);
}

// The libraries keep a current device for each thread, so this has to be called on the thread that
// makes the calls after it.
void AudioDevice::makeCurrent()
{
    const int index = this->index();
    if (index == -1)
        return;
    const int family = type();
    if (family == DeviceFamilyAsio)
        BASS_ASIO_SetDevice(DWORD(index));
    else if (family == DeviceFamilyWasapi)
        BASS_WASAPI_SetDevice(DWORD(index));
    else if (isInput())
        BASS_RecordSetDevice(DWORD(index));
    else
        BASS_SetDevice(DWORD(index));
}

// Does nothing without a mixer, so init() must have succeeded for an output first.
void AudioDevice::plugIntoAudioDeviceMixer(HSTREAM channel)
{
    const HSTREAM mixer = deviceMixer();
    if (!mixer)
        return;
    if (!BASS_Mixer_StreamAddChannel(mixer, channel, BASS_SAMPLE_SOFTWARE))
        logBassError(QStringLiteral("dj::audio::AudioDevice::plugIntoAudioDeviceMixer"), kSource, __LINE__);
}

// The key is the first channel of a pair (0, 2, 4 and so on); other channels give 0.
HSTREAM AudioDevice::inputSplitStream(int firstChannel) const
{
    return m_inputSplits.value(firstChannel, 0);
}

void AudioDevice::setInputChannelGain(int channel, float gain)
{
    // The negated range test also refuses NaN. A refused gain leaves the old one in place.
    if (channel < 0 || channel >= maxInputGains || !(gain >= 0.0f && gain <= 1.0f))
        return;
    // Relaxed order is enough: each gain stands alone, and the capture callback may pick it up a
    // block later.
    m_inputChannelGains[size_t(channel)].store(gain, std::memory_order_relaxed);
}

float AudioDevice::inputChannelGain(int channel) const
{
    if (channel < 0 || channel >= maxInputGains)
        return 0.0f;
    return m_inputChannelGains[size_t(channel)].load(std::memory_order_relaxed);
}

// When resuming, lockChannel is locked so that no block is rendered from it between two splits;
// they all come back in the same block. Pausing takes no lock.
void AudioDevice::setInputSplitsPaused(bool pause, HSTREAM lockChannel)
{
    if (!pause)
        BASS_ChannelLock(lockChannel, TRUE);
    for (HSTREAM split : qAsConst(m_inputSplits))
        BASS_Mixer_ChannelFlags(split, pause ? BASS_MIXER_CHAN_PAUSE : 0, BASS_MIXER_CHAN_PAUSE);
    if (!pause)
        BASS_ChannelLock(lockChannel, FALSE);
}

// Works on the current endpoint, so makeCurrent() belongs before it. Resetting the splits between
// stop and start drops audio captured earlier, and playback begins with new sound.
bool AudioDevice::restartWasapiInput()
{
    BASS_WASAPI_Stop(TRUE);
    BASS_Split_StreamReset(inputPushStream());
    return BASS_WASAPI_Start() != FALSE;
}

void AudioDevice::receiveDeviceStateChanged(DeviceType_enum devType, DWORD device, DeviceState_enum state)
{
    // Only a WASAPI-like endpoint of this object is freed; objects of the other
    // families may carry the same number for another endpoint.
    if (devType != DEVICE_TYPE_WASAPI || state != DEVICE_STATE_REMOVED || type() != DeviceFamilyWasapi
        || int(device) != index())
        return;
    // Only the endpoint is freed here. The index and the streams stay, so close() still has to
    // follow.
    const QString function = QStringLiteral("dj::audio::AudioDevice::receiveDeviceStateChanged");
    if (!BASS_WASAPI_SetDevice(device))
        logWasapiError(function, __LINE__);
    else if (!BASS_WASAPI_Free())
        logWasapiError(function, __LINE__);
}

// Lookups.

QString AudioDevice::deviceNameText(const char *text, int family)
{
    if (!text)
        return QString();
    // ASIO names are read as Latin-1 in every case; the others are UTF-8 when the library is set
    // to it.
    if (family != DeviceFamilyAsio && BASS_GetConfig(BASS_CONFIG_UNICODE) == 1)
        return QString::fromUtf8(text);
    return QString::fromLatin1(text);
}

// The comparison is exact, and of two drivers with the same name the first one is found.
int AudioDevice::findAsioDevice(const QString &name)
{
    BASS_ASIO_DEVICEINFO info{};
    for (DWORD i = 0; BASS_ASIO_GetDeviceInfo(i, &info); ++i) {
        if (deviceNameText(info.name, DeviceFamilyAsio) == name)
            return int(i);
    }
    return -1;
}

// With an identifier the name plays no part, so a renamed device is still found. Without one the
// name must match exactly. Disabled devices are passed over.
int AudioDevice::findOutputDevice(const QString &name, const QString &identifier)
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED))
            continue;
        const QString deviceName = deviceNameText(info.name, DeviceFamilyBass);
        if (identifier.isEmpty()) {
            if (deviceName == name)
                return int(i);
            continue;
        }
        // Without driver text there is no identifier to compare.
        if (!info.driver)
            continue;
        QString id = identifierAfterDriver(info.driver);
        if (id.isEmpty())
            id = waveInterfacePath(deviceName, false);
        if (id == identifier)
            return int(i);
    }
    // The no-sound device plays in real time without a card: it is found
    // only by its own name.
    if (identifier.isEmpty() && BASS_GetDeviceInfo(0, &info)
        && deviceNameText(info.name, DeviceFamilyBass) == name)
        return 0;
    return -1;
}

// Recording devices count from 0, with no reserved first entry as for outputs. An identifier, when
// given, replaces the name.
int AudioDevice::findRecordDevice(const QString &name, const QString &identifier)
{
    BASS_DEVICEINFO info{};
    for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED))
            continue;
        if (identifier.isEmpty() ? deviceNameText(info.name, DeviceFamilyBass) == name
                                 : identifierAfterDriver(info.driver) == identifier)
            return int(i);
    }
    return -1;
}

namespace {
// Inputs and outputs share one list, so the direction flag has to match as well; the same name may
// appear in both.
int findWasapi(const QString &name, bool input)
{
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
        if (!(info.flags & BASS_DEVICE_ENABLED) || bool(info.flags & BASS_DEVICE_INPUT) != input)
            continue;
        if (AudioDevice::deviceNameText(info.name, DeviceFamilyWasapi) == name)
            return int(i);
    }
    return -1;
}
} // namespace

int AudioDevice::findWasapiInput(const QString &name)
{
    return findWasapi(name, true);
}

int AudioDevice::findWasapiOutput(const QString &name)
{
    return findWasapi(name, false);
}

// The audio layer's devices carry their stable identifier in their driver
// text; there are no wave devices behind them.
QString AudioDevice::waveInterfacePath(const QString &, bool)
{
    return QString();
}

// Returns 1 when this call opened the device, 2 when it was open before and 0 on failure. Callers
// may free it only after a 1. After 1 and 2 the device is the current one.
int AudioDevice::InitOutputDevice(int index, bool withoutLatency)
{
    QMutexLocker lock(&deviceOpenMutex());
    BASS_DEVICEINFO info{};
    if (index < 0 || !BASS_GetDeviceInfo(DWORD(index), &info) || !(info.flags & BASS_DEVICE_ENABLED))
        return 0;
    const DWORD rate = DWORD(app_settings::instance().outputSampleRate.load());
    if (BASS_Init(index, rate, withoutLatency ? 0 : BASS_DEVICE_LATENCY, nullptr, nullptr)) {
        BASS_SetDevice(DWORD(index));
        return 1;
    }
    // The error is read before the next library call, which would replace it.
    const int error = BASS_ErrorGetCode();
    BASS_SetDevice(DWORD(index));
    if (error == BASS_ERROR_ALREADY)
        return 2;
    qDebug() << "error"
             << "dj::audio::AudioDevice::InitOutputDevice" << error;
    return 0;
}

// Gives the same 0, 1 and 2 as InitOutputDevice(). The device is selected only on success, so a
// failure leaves the current one alone.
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

// The recording side's counterpart of InitOutputDevice(), with the same three answers. A disabled
// device is refused before it is opened.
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
    // Rate and channel count 0 take the endpoint's mix format. No callback is given, so this
    // opening carries no audio to or from the class.
    if (BASS_WASAPI_Init(index, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr)) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return 1;
    }
    if (BASS_WASAPI_ErrorGetCode() == BASS_ERROR_ALREADY) {
        BASS_WASAPI_SetDevice(DWORD(index));
        return 2;
    }
    logWasapiError(QStringLiteral("dj::audio::AudioDevice::InitWASAPIDevice"), __LINE__);
    return 0;
}

int AudioDevice::firstAsioDevice()
{
    BASS_ASIO_DEVICEINFO info{};
    return BASS_ASIO_GetDeviceInfo(0, &info) ? 0 : -1;
}

// The real-time side.

DWORD AudioDevice::asioOutputProc(BOOL input, DWORD, void *buffer, DWORD length, void *user)
{
    if (input || !user)
        return 0;
    return static_cast<AudioDevice *>(user)->serveOutputCallback(static_cast<float *>(buffer), length);
}

DWORD AudioDevice::wasapiOutputProc(void *buffer, DWORD length, void *user)
{
    if (!user)
        return 0;
    return static_cast<AudioDevice *>(user)->serveOutputCallback(static_cast<float *>(buffer), length);
}

DWORD AudioDevice::outputStreamProc(HSTREAM handle, void *buffer, DWORD length, void *user)
{
    if (!user)
        return 0;
    return static_cast<AudioDevice *>(user)->SystemAudioStreamProc(handle, buffer, length, user);
}

DWORD AudioDevice::SystemAudioStreamProc(HSTREAM, void *buffer, DWORD length, void *)
{
    return serveOutputCallback(static_cast<float *>(buffer), length);
}

// The common path of the three output callbacks. It measures the load, pulls the block and counts
// it; a short block counts as an underrun as well.
DWORD AudioDevice::serveOutputCallback(float *buffer, DWORD length)
{
    const int rate = sampleRate();
    const int channels = outputChannels();
    if (rate <= 0 || channels <= 0)
        return 0;
    // Read once, so that beginning and end of the measurement stay paired even if the meter
    // changes hands during the block.
    const bool measure = m_ownsLoadMeter.load(std::memory_order_relaxed);
    common::LoadMeter &meter = common::LoadMeter::instance();
    // The block's duration in seconds from its bytes: 3840 at 48000 Hz in stereo are 3840 / (48000
    // × 2 × 4) = 0.01.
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

DWORD AudioDevice::readMixer(float *to, DWORD bytes)
{
    const DWORD n = BASS_ChannelGetData(deviceMixer(), to, bytes);
    // An error comes back as the largest DWORD. Turned into 0, it reads as a short block instead
    // of a huge one.
    return n == DWORD(-1) ? 0 : n;
}

// Goes from the device mixer to its sources and from those to their inputs, and returns the
// fullest split buffer in bytes. Sources that are no mixers and inputs that are no splits answer
// with an error and are skipped.
DWORD AudioDevice::availableInSplits()
{
    const HSTREAM mixer = deviceMixer();
    DWORD largest = 0;
    const DWORD sourceCount = BASS_Mixer_StreamGetChannels(mixer, m_pull.sources.data(), DWORD(m_pull.sources.size()));
    if (sourceCount == DWORD(-1))
        return 0;
    // The count may exceed what the array holds, so the loop stops at the array's size.
    for (DWORD s = 0; s < std::min<DWORD>(sourceCount, DWORD(m_pull.sources.size())); ++s) {
        const DWORD splitCount =
            BASS_Mixer_StreamGetChannels(m_pull.sources[s], m_pull.splits.data(), DWORD(m_pull.splits.size()));
        if (splitCount == DWORD(-1))
            continue;
        for (DWORD t = 0; t < std::min<DWORD>(splitCount, DWORD(m_pull.splits.size())); ++t) {
            const DWORD available = BASS_Split_StreamGetAvailable(m_pull.splits[t]);
            if (available != DWORD(-1))
                largest = std::max(largest, available);
        }
    }
    return largest;
}

// Cuts the request into chunks that fit the history buffer and pulls them in turn. The values
// stored at the end let other threads see the state without touching m_pull.
DWORD AudioDevice::pullDeviceMixer(float *out, DWORD length)
{
    const int channels = outputChannels();
    if (channels <= 0 || !out)
        return 0;
    // The largest request so far is the scale for the thresholds in pullPart().
    m_pull.maxBlock = std::max(m_pull.maxBlock, length);
    const DWORD frameBytes = DWORD(channels) * 4;
    // Counts whole frames only: 4100 bytes in stereo are 512 frames, and the last 4 bytes are not
    // filled.
    const int frames = int(length / frameBytes);
    DWORD written = 0;
    for (int done = 0; done < frames;) {
        const int part = std::min(pullChunkFrames, frames - done);
        const DWORD got = pullPart(out + size_t(done) * size_t(channels), part, channels);
        written += got;
        // A short part ends the block. Going on would leave a gap in the middle of the output.
        if (got < DWORD(part) * frameBytes)
            break;
        done += part;
    }
    m_pullRatio.store(m_pull.ratio, std::memory_order_relaxed);
    m_pullResampling.store(m_pull.resampling, std::memory_order_relaxed);
    return written;
}

// Delivers one chunk, either copied straight from the mixer or read 1 % faster when input data
// piles up in the splits. The history begins with frames of the previous chunk, two in direct mode
// and six in resampling mode, and new data goes behind them.
DWORD AudioDevice::pullPart(float *out, int frames, int channels)
{
    const size_t c = size_t(channels);
    std::vector<float> &history = m_pull.history;
    // The buffer is not grown on this thread; without enough room nothing is delivered.
    if (history.size() < c * size_t(pullChunkFrames + kHistoryMarginFrames))
        return 0;
    // Measured before the read, which itself takes data out of the splits.
    const DWORD available = availableInSplits();
    const size_t keep = size_t(m_pull.resampling ? kResamplingHistory : kDirectHistory);
    const DWORD len = readMixer(history.data() + keep * c, DWORD(frames) * DWORD(c) * 4);

    // Speeding up starts above 60 % of the largest block and ends below 20 %: for 4096 bytes,
    // above 2457 and below 820. The distance between the two keeps the ratio from flipping at
    // every block.
    if (m_pull.ratio == 1.0 && available > 0.6 * m_pull.maxBlock) {
        m_pull.ratio = kFastRatio;
        if (!m_pull.resampling) {
            // Four frames more give the history of resampling mode.
            const DWORD extra = readMixer(history.data() + kDirectHistory * c + len / 4, DWORD(16 * c));
            // Whatever the mixer could not supply of the four frames becomes silence instead of
            // old buffer content.
            std::fill(history.begin() + std::ptrdiff_t(kDirectHistory * c + (len + extra) / 4),
                      history.begin() + std::ptrdiff_t(kDirectHistory * c + len / 4 + 4 * c), 0.0f);
            // From here on the chunk is treated as if six frames had been kept. Returning to a
            // ratio of 1.0 does not clear this, so the position between two frames is carried on
            // without a jump.
            m_pull.resampling = true;
        }
    }
    if (m_pull.ratio > 1.0 && 0.2 * m_pull.maxBlock > available)
        m_pull.ratio = 1.0;

    const int got = int(len / DWORD(c * 4));
    if (m_pull.resampling) {
        // The number of valid frames in the history: the six kept ones and the new ones.
        int end = got + kResamplingHistory;
        double position = m_pull.position;
        for (int i = 0; i < got; ++i) {
            // The position moves before the frame is computed. Starting from 0 at a ratio of 1.01,
            // the first output lies at 1.01 and uses frames 1 to 6 with a fraction of 0.01.
            position = float(position + m_pull.ratio);
            const int need = int(position + kResamplingHistory);
            // The faster pace runs out of data near the end of a chunk. After 100 outputs the
            // position is about 101, which needs 107 frames where 106 are there, so one more is
            // read; silence stands in if the mixer has none.
            if (need > end) {
                const DWORD bytes = DWORD(need - end) * DWORD(c) * 4;
                const DWORD read = readMixer(history.data() + size_t(end) * c, bytes);
                if (read < bytes)
                    std::fill(history.begin() + std::ptrdiff_t(size_t(end) * c + read / 4),
                              history.begin() + std::ptrdiff_t(size_t(need) * c), 0.0f);
                end = need;
            }
            const int base = int(std::floor(position));
            const float fraction = float(position - base);
            const float *frame = history.data() + size_t(base) * c;
            for (size_t k = 0; k < c; ++k)
                out[size_t(i) * c + k] = interpolateOptimal6(fraction, frame[k], frame[c + k], frame[2 * c + k],
                                                             frame[3 * c + k], frame[4 * c + k], frame[5 * c + k]);
        }
        // The last six frames become the start of the next chunk. They begin at the frame the
        // position has reached, so only its fraction is kept below.
        std::copy(history.begin() + std::ptrdiff_t(size_t(end - kResamplingHistory) * c),
                  history.begin() + std::ptrdiff_t(size_t(end) * c), history.begin());
        m_pull.position = float(position - std::floor(position));
    } else {
        // New data starts right behind the two kept frames, so direct mode passes it on without
        // delay or change.
        std::copy(history.begin() + std::ptrdiff_t(kDirectHistory * c),
                  history.begin() + std::ptrdiff_t(kDirectHistory * c + size_t(got) * c), out);
        // Keeps the last two frames for a later switch to resampling. With fewer than two new
        // frames the old ones stay.
        if (got >= kDirectHistory)
            std::copy(history.begin() + std::ptrdiff_t(size_t(got) * c),
                      history.begin() + std::ptrdiff_t(size_t(got + kDirectHistory) * c), history.begin());
    }
    // Counts only the first read, not the frames fetched for interpolation, so the caller can
    // compare it with the size it asked for.
    return len;
}

// Applies the channel gains in place and then pushes the block, so every split receives the
// adjusted sound. It returns 1 on each path, because 0 would stop the capture.
DWORD WasapiInProc(void *buffer, DWORD length, void *user)
{
    auto *device = static_cast<AudioDevice *>(user);
    if (!device)
        return 1;
    const HSTREAM push = device->inputPushStream();
    if (!push)
        return 1;
    const int channels = device->inputChannels();
    if (channels > 0) {
        auto *samples = static_cast<float *>(buffer);
        // Whole frames only: 3840 bytes in stereo are 480.
        const size_t frames = length / (DWORD(channels) * 4);
        // Channels beyond the eighth have no gain of their own and stay muted.
        for (size_t f = 0; f < frames; ++f) {
            for (int k = 0; k < channels; ++k)
                samples[f * size_t(channels) + size_t(k)] *= device->inputChannelGain(k);
        }
    }
    // A failed push loses this block only; nothing is logged on this thread.
    BASS_StreamPutData(push, buffer, length);
    return 1;
}

} // namespace dj::audio
