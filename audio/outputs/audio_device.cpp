/*
 * Keeps the identity, open state and streams of one sound endpoint and hides which of three driver
 * families serves it. init() records the identity and rate, then hands over to the opener of the
 * family; close() undoes this in the family's own order and sets the index to -1, which makes the
 * calls that need a device do nothing. The identity is an immutable snapshot swapped as a whole,
 * and the handles and gains are atomics, because audio callbacks read this state while other
 * threads change it.
 */
#include "audio/outputs/audio_device.h"

#include "audio/outputs/audio_device_internal.h"
#include "platform/audio/bassmix.h"

#include <QDebug>

namespace dj::audio {

namespace {

const QString kSource = QStringLiteral(__FILE__);

// The process load meter is driven by one device's callbacks at a time.
std::atomic<AudioDevice *> s_loadMeterOwner{nullptr};

} // namespace

AudioDevice::AudioDevice() : m_identity(std::make_shared<const Identity>())
{
    // The array has no initializer in the class, so the gains are set here; inputs start muted
    // until setInputChannelGain() raises them.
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
    if (type == DeviceFamilyBass) {
        const int found = findOutputDevice(name, identifier);
        if (found >= 0)
            refreshIdentifier(found);
    }
    lookUpCapabilities();
    connectNotifier();
}

AudioDevice::~AudioDevice()
{
    close();
}

std::shared_ptr<const AudioDevice::Identity> AudioDevice::identity() const
{
    return std::atomic_load(&m_identity);
}

void AudioDevice::updateIdentity(const std::function<void(Identity &)> &change)
{
    // Changes a copy and publishes it in one store, so a reader sees either the old identity or
    // the new one, never a mixture. Two updates must not overlap: the later store would replace
    // the earlier one entirely.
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

void AudioDevice::connectNotifier()
{
    if (AudioDeviceNotifier *notifier = AudioDeviceNotifier::instance())
        connect(notifier, &AudioDeviceNotifier::deviceStateChanged, this, &AudioDevice::receiveDeviceStateChanged,
                Qt::QueuedConnection);
}

void AudioDevice::claimLoadMeter()
{
    AudioDevice *none = nullptr;
    // A failed exchange writes the current owner into none, so the second test recognizes a device
    // that already holds the meter. If another device holds it, this one plays on without
    // measuring its load.
    if (s_loadMeterOwner.compare_exchange_strong(none, this) || none == this)
        m_ownsLoadMeter.store(true);
}

void AudioDevice::releaseLoadMeter()
{
    m_ownsLoadMeter.store(false);
    // The exchange needs a variable it may overwrite. It clears the owner only if that is this
    // device, so closing another device leaves the meter with its holder.
    AudioDevice *self = this;
    s_loadMeterOwner.compare_exchange_strong(self, nullptr);
}

bool AudioDevice::init(int sampleRate, const QString &name, const QString &identifier, int type, bool isInput,
                       bool alreadyOpen)
{
    // Identity and rate are set before opening because the openers receive neither as arguments,
    // and an output callback gives nothing while the rate is 0. They stay changed when opening
    // fails.
    updateIdentity([&](Identity &id) {
        id.name = name;
        id.identifier = identifier;
        id.type = type;
        id.isInput = isInput;
    });
    m_sampleRate.store(sampleRate);
    m_callbackLoad.store(-1.0f);

    bool result = false;
    if (type == DeviceFamilyAsio)
        result = initAsio(alreadyOpen, isInput);
    else if (type == DeviceFamilyWasapi)
        result = isInput ? initWasapiInput(alreadyOpen) : initWasapiOutput(alreadyOpen);
    else
        result = isInput ? initBassInput(alreadyOpen) : initBassOutput(alreadyOpen);
    if (result) {
        qDebug() << "Device" << (alreadyOpen ? "already" : "") << "initialized" << name;
        if (!isInput)
            claimLoadMeter();
    }
    return result;
}

void AudioDevice::freeStream(std::atomic<HSTREAM> &stream)
{
    // The handle is swapped for 0 before the stream is freed, so it cannot be freed twice and a
    // callback starting later finds none. A callback that has already read it is not held back;
    // the endpoint must be stopped first.
    const HSTREAM handle = stream.exchange(0);
    if (handle)
        BASS_StreamFree(handle);
}

void AudioDevice::freeDeviceMixer()
{
    freeStream(m_deviceMixer);
}

void AudioDevice::freeInputStreams()
{
    for (auto &gain : m_inputChannelGains)
        gain.store(0.0f);
    // No input callback runs any more: the next input starts from its gains.
    for (kernels::GainFollower &applied : m_appliedInputGains)
        applied.reset();
    // The splits read from the push stream, so they go before it.
    for (HSTREAM split : qAsConst(m_inputSplits))
        BASS_StreamFree(split);
    m_inputSplits.clear();
    freeStream(m_inputPushStream);
}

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
            logAsio(function, kSource, __LINE__);
        // The driver stops before the device mixer is freed, since its callback pulls from that
        // mixer. A failing step is logged and the rest still run.
        if (!BASS_ASIO_Stop())
            logAsio(function, kSource, __LINE__);
        if (!BASS_ASIO_ChannelReset(FALSE, -1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN))
            logAsio(function, kSource, __LINE__);
        if (!BASS_ASIO_Free())
            logAsio(function, kSource, __LINE__);
        freeDeviceMixer();
    } else if (family == DeviceFamilyWasapi) {
        // The endpoint stops first, so that no callback reaches a freed stream.
        if (!BASS_WASAPI_SetDevice(DWORD(index)))
            logWasapi(QStringLiteral("dj::audio::AudioDevice::close"), kSource, __LINE__);
        else if (!BASS_WASAPI_Free())
            logWasapi(QStringLiteral("dj::audio::AudioDevice::close"), kSource, __LINE__);
        freeInputStreams();
        freeDeviceMixer();
    } else if (isInput()) {
        if (BASS_RecordSetDevice(DWORD(index)))
            BASS_RecordFree();
    } else if (BASS_SetDevice(DWORD(index))) {
        // Both streams are freed by hand because device 0 never reaches BASS_Free(), which would
        // otherwise take them along.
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

void AudioDevice::plugIntoAudioDeviceMixer(HSTREAM channel)
{
    const HSTREAM mixer = deviceMixer();
    if (!mixer)
        return;
    if (!BASS_Mixer_StreamAddChannel(mixer, channel, BASS_SAMPLE_SOFTWARE))
        logBassError(QStringLiteral("dj::audio::AudioDevice::plugIntoAudioDeviceMixer"), kSource, __LINE__);
}

HSTREAM AudioDevice::inputSplitStream(int firstChannel) const
{
    return m_inputSplits.value(firstChannel, 0);
}

void AudioDevice::setInputChannelGain(int channel, float gain)
{
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // rejected too.
    if (channel < 0 || channel >= maxInputGains || !(gain >= 0.0f && gain <= 1.0f))
        return;
    m_inputChannelGains[size_t(channel)].store(gain, std::memory_order_relaxed);
}

float AudioDevice::inputChannelGain(int channel) const
{
    if (channel < 0 || channel >= maxInputGains)
        return 0.0f;
    return m_inputChannelGains[size_t(channel)].load(std::memory_order_relaxed);
}

void AudioDevice::setInputSplitsPaused(bool pause, HSTREAM lockChannel)
{
    // Resuming holds lockChannel, so that channel cannot be processed while only some of the
    // splits are running again. Pausing takes no lock. The third argument of the flags call is the
    // mask that limits the change to the pause flag.
    if (!pause)
        BASS_ChannelLock(lockChannel, TRUE);
    for (HSTREAM split : qAsConst(m_inputSplits))
        BASS_Mixer_ChannelFlags(split, pause ? BASS_MIXER_CHAN_PAUSE : 0, BASS_MIXER_CHAN_PAUSE);
    if (!pause)
        BASS_ChannelLock(lockChannel, FALSE);
}

bool AudioDevice::restartWasapiInput()
{
    // Acts on the calling thread's current WASAPI device, so makeCurrent() has to come first.
    // Input stops before the reset so that no new block arrives while the splits drop what they
    // had buffered.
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
    const QString function = QStringLiteral("dj::audio::AudioDevice::receiveDeviceStateChanged");
    // Only the endpoint is freed here. The index and the streams stay until close(), which still
    // finds an index other than -1 and frees them.
    if (!BASS_WASAPI_SetDevice(device))
        logWasapi(function, kSource, __LINE__);
    else if (!BASS_WASAPI_Free())
        logWasapi(function, kSource, __LINE__);
}

} // namespace dj::audio
