/*
 * Builds and tears down the BASS decoding mixer that carries one routing element's sound to its
 * device. init opens the device, creates a stream or adopts a shared one, attaches ramp, meter and
 * limiter to a stream of its own, and then computes the matrix that places left and right on the
 * device channels. The audio thread enters through volumeRampDSP and shares only atomics with the
 * thread that sets the volume. m_sharedStream decides who frees the stream: an adopted one is
 * merely forgotten. init may be called again on the same object, and release undoes its work.
 */
#include "audio/outputs/audio_mixer.h"

#include "audio/outputs/audio_device.h"
#include "audio/engine/engine_helpers.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "common/xml_document.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

#include <cmath>

namespace dj::audio {

namespace {

const QString kSource = QStringLiteral(__FILE__);
// DECODE means the mixer plays nothing itself and its data is pulled by the device side. NONSTOP
// keeps it delivering data when no source is plugged in. FLOAT is required by volumeRampDSP, which
// reads the buffer as floats.
constexpr DWORD kMixerFlags = BASS_STREAM_DECODE | BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
// BASS runs DSPs from high to low priority, so the ramp at -10001 comes before the meter at
// -10002, and the meter shows the level after the master volume.
constexpr int kRampPriority = -10001;
constexpr int kMeterPriority = -10002;
constexpr int kLimiterPriority = -10002;
constexpr int kRampValues = 100;

std::atomic<int> s_instanceCount{0};

bool hasRampAndMeter(int type)
{
    return type == ElementMaster || (type >= ElementDeck1 && type <= ElementDeck4);
}

} // namespace

AudioMixer::AudioMixer(QObject *parent) : AudioMixer(AudioElement(), parent)
{
}

AudioMixer::AudioMixer(const AudioElement &element, QObject *parent) : QObject(parent), m_element(element)
{
    const int count = ++s_instanceCount;
    qDebug() << "dj::audio::AudioMixer::AudioMixer" << count << "mixer instances";
}

AudioMixer::~AudioMixer()
{
    release();
    const int count = --s_instanceCount;
    qDebug() << "dj::audio::AudioMixer::~AudioMixer" << count << "mixer instances left running";
}

int AudioMixer::instanceCount()
{
    return s_instanceCount.load();
}

// Odd counts lose their last channel so that the outputs form pairs: 3 gives 2, 5 gives 4, 7 gives
// 6, and anything above 8 gives 8. A count of 1 stays 1.
int AudioMixer::channelCountFor(int deviceChannels)
{
    if (deviceChannels > 8)
        return 8;
    if (deviceChannels == 3 || deviceChannels == 5 || deviceChannels == 7)
        return deviceChannels - 1;
    return deviceChannels;
}

// Everything attached to the stream comes off while the handle is still valid, and the stream is
// freed last. All handles are zeroed, so a second call, such as the destructor's after an explicit
// release, frees nothing twice.
void AudioMixer::release()
{
    m_channelMatrix.clear();
    m_levelMeter.detach();
    removeVolumeRamp();
    delete m_limiter;
    m_limiter = nullptr;
    if (m_element.device)
        m_element.device->close();
    if (m_stream && !m_sharedStream)
        BASS_StreamFree(m_stream);
    m_stream = 0;
    m_sharedStream = false;
}

// Has to run before m_stream is cleared, because the DSP can only be removed through its stream.
void AudioMixer::removeVolumeRamp()
{
    if (m_volumeDsp && m_stream)
        BASS_ChannelRemoveDSP(m_stream, m_volumeDsp);
    m_volumeDsp = 0;
}

void AudioMixer::reportInitFailure()
{
    const QString text = tr("Cannot init device: %1").arg(m_element.device ? m_element.device->name() : QString());
    emit mixer_property_changed(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{0, text, 10, 0}));
    qDebug() << text;
}

bool AudioMixer::init(int sampleRate, HSTREAM sharedStream, const std::atomic<float> *volumeTarget, bool silent)
{
    m_sampleRate = sampleRate;
    qDebug() << "dj::audio::AudioMixer::init" << sampleRate << " Hz";
    AudioDevice *device = m_element.device.data();
    if (!device)
        return false;

    // A stream from an earlier init of this object goes first.
    m_levelMeter.detach();
    removeVolumeRamp();
    // The limiter object survives a repeated init with its loaded settings. It is set to channel 0
    // before the old stream is freed and gets the new stream further down.
    if (m_limiter)
        m_limiter->SetChannel(0);
    if (m_stream && !m_sharedStream)
        BASS_StreamFree(m_stream);
    m_stream = 0;
    m_hasLevelMeter = false;

    if (sharedStream) {
        device->init(sampleRate, device->name(), device->identifier(), device->type(), false, true);
        m_channelCount = channelCountFor(device->outputChannels());
        device->makeCurrent();
        // The stream's first mixer carries the ramp and the meter; this meter reads 0.
        m_hasLevelMeter = hasRampAndMeter(m_element.type);
        m_stream = sharedStream;
        m_sharedStream = true;
    } else {
        m_sharedStream = false;
        if (!device->init(sampleRate, device->name(), device->identifier(), device->type(), false, false)) {
            if (!silent)
                reportInitFailure();
            return false;
        }
        m_channelCount = channelCountFor(device->outputChannels());
        device->makeCurrent();
        // Decoding streams live on the no-sound device.
        BASS_SetDevice(0);
        // A negative count is raised to 0 before the cast, since -1 as a DWORD would be 4294967295
        // channels.
        m_stream = BASS_Mixer_StreamCreate(DWORD(sampleRate), DWORD(std::max(m_channelCount, 0)), kMixerFlags);
        if (!m_stream) {
            logBassError(QStringLiteral("dj::audio::AudioMixer::init"), kSource, __LINE__);
            return false;
        }
        if (hasRampAndMeter(m_element.type)) {
            if (volumeTarget) {
                m_ramp.target = volumeTarget;
                // The ramp starts at the present target, so a new stream begins at the set volume
                // instead of fading from an older gain.
                m_ramp.current.store(volumeTarget->load(std::memory_order_relaxed), std::memory_order_relaxed);
                // BASS keeps the address of m_ramp, which therefore must stay valid until the DSP
                // is removed or the stream freed.
                m_volumeDsp = BASS_ChannelSetDSP(m_stream, &AudioMixer::volumeRampDSP, &m_ramp, kRampPriority);
            }
            m_levelMeter.attach(m_stream, m_element.channel, kMeterPriority);
            m_hasLevelMeter = true;
        }
        if (m_limiter) {
            m_limiter->SampleRateChanged(sampleRate);
            m_limiter->SetChannel(m_stream);
        } else {
            // The result is not needed: when no limiter can be loaded, the output still plays,
            // just without one.
            loadLimiter(masterLimiterPath());
        }
        if (device->type() == DeviceFamilyBass || device->type() == DeviceFamilyAsio
            || device->type() == DeviceFamilyWasapi)
            device->plugIntoAudioDeviceMixer(m_stream);
    }

    // An unusable channel falls back to 0 instead of failing: channel 4 on a four-channel device
    // becomes 0. The element itself is changed, so element() reports the new value. This must come
    // before buildChannelMatrix, which uses the channel as a row index unchecked.
    if (m_element.channel >= m_channelCount || m_element.channel < 0) {
        qDebug() << "Invalid config: channel" << m_element.channel << ". Souncard" << device->name() << "has only"
                 << device->outputChannels() << "channels";
        m_element.channel = 0;
    }
    // With no channels the matrix would have no rows, and writing to row 0 would run outside it.
    if (m_channelCount < 1)
        return false;
    buildChannelMatrix();
    // An adopted stream was given its stall sync and started by the mixer that created it.
    if (m_sharedStream)
        return true;
    // The stream's syncs go with it, and none runs once its free returns:
    // the name lives as long as any sync that reads it.
    m_stallName = device->name().toUtf8();
    BASS_ChannelSetSync(m_stream, BASS_SYNC_STALL, 0, &AudioMixer::stallSyncProc, m_stallName.data());
    BASS_ChannelPlay(m_stream, FALSE);
    return true;
}

// Fills a table of m_channelCount rows by 2 columns, starting from silence on every output. For
// stereo on channel 2 of 4, left goes to row 2 (index 4) and right to row 3 (index 7).
void AudioMixer::buildChannelMatrix()
{
    const int c = m_channelCount;
    const int channel = m_element.channel;
    m_channelMatrix.assign(size_t(c) * 2, 0.0f);
    auto at = [&](int row, int column) -> float & { return m_channelMatrix[size_t(row) * 2 + size_t(column)]; };
    if (m_element.mono) {
        // Half of each side keeps the sum in range: two samples of 1.0 give 1.0, not 2.0.
        if (m_element.monoType == MonoMix) {
            at(channel, 0) = 0.5f;
            at(channel, 1) = 0.5f;
        } else if (m_element.monoType == MonoLeft) {
            at(channel, 0) = 1.0f;
        } else if (m_element.monoType == MonoRight) {
            at(channel, 1) = 1.0f;
        }
    } else if (channel < c - 1) {
        at(channel, 0) = 1.0f;
        at(channel + 1, 1) = 1.0f;
    }
}

float AudioMixer::getCpuLoad() const
{
    float value = 0.0f;
    if (!m_stream || !BASS_ChannelGetAttribute(m_stream, BASS_ATTRIB_CPU, &value))
        return 0.0f;
    return value;
}

void AudioMixer::getPeakLevels(float *left, float *right) const
{
    m_levelMeter.getPeakLevels(left, right);
}

QString AudioMixer::masterLimiterPath()
{
    return EffectConfig::configFilePath(QStringLiteral("master-limiter.xml"));
}

// Takes the first child element named "PostFiltering". The present limiter is deleted only once a
// replacement has been found, so a failed load leaves it in place.
bool AudioMixer::loadLimiter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!common::setXmlContent(document, &file, &error, &line, &column)) {
        qDebug() << "could not load the post filtering xml" << error << line << column;
        return false;
    }
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.attribute(QStringLiteral("name")) != QLatin1String("PostFiltering"))
            continue;
        delete m_limiter;
        m_limiter = new CAudioEffectZPEffect(kLimiterPriority, kLimiterPriority);
        m_limiter->LoadXml(child, false);
        // The limiter works on the channels this output's signal sits on.
        m_limiter->setFirstChannel(m_element.channel);
        // The stream is attached last, when the settings and the first channel are already in
        // place.
        m_limiter->SetChannel(m_stream);
        return true;
    }
    return false;
}

// Runs on the audio thread for each block. Going from gain 0 to 1 on a stereo stream, the 100
// values cover 50 frames. Without a target the goal is full level, 1.0.
void AudioMixer::VolumeRamp::process(float *samples, int count)
{
    const float goal = target ? target->load(std::memory_order_relaxed) : 1.0f;
    const float gain = current.load(std::memory_order_relaxed);
    // A change of 0.001 or less is applied at once. The ramp runs over values,
    // not frames: the block is taken as one channel.
    const kernels::GainRamp ramp =
        std::fabs(goal - gain) > 0.001f ? kernels::GainRamp{gain, goal, kRampValues} : kernels::GainRamp::hold(goal);
    kernels::applyGain(samples, count, 1, ramp);
    // Stores the gain at the end of this block, from which the next block starts, so that a block
    // shorter than the ramp causes no jump.
    current.store(ramp.reached(count), std::memory_order_relaxed);
}

void AudioMixer::volumeRampDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    // The length arrives in bytes: 4096 bytes are 1024 float values.
    static_cast<VolumeRamp *>(user)->process(static_cast<float *>(buffer), int(length / sizeof(float)));
}

void AudioMixer::stallSyncProc(HSYNC, DWORD, DWORD, void *user)
{
    qDebug() << static_cast<const char *>(user) << "stalled...";
}

} // namespace dj::audio
