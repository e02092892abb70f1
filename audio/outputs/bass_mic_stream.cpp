/*
 * Captures one input of the routing and feeds it as stereo into the engine's mixers. open builds
 * the chain, startDevice gets the device going, start and stop only switch the sound on and off,
 * and close takes the chain down. For ASIO and plain recording, a device callback pushes blocks
 * into m_pushStream, from which m_inputMixer pulls; a WASAPI input comes as a split stream of the
 * device object instead. m_inputMixer then goes either to the splitters of m_outputs or into
 * m_deckMixer. open has to come before startDevice, because the callbacks use the push stream and
 * buffer it prepares.
 */
#include "audio/outputs/bass_mic_stream.h"

#include "audio/outputs/audio_device.h"
#include "audio/engine/engine_helpers.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QDebug>

#include <algorithm>
#include <array>

namespace dj::audio {

namespace {
const QString kSourceFile = QStringLiteral("audio/bassmicstream");
constexpr DWORD kInputMixerFlags = BASS_STREAM_DECODE | BASS_MIXER_NONSTOP | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
constexpr DWORD kPushFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
// BASSmix accepts a matrix only for a source that was added with the MATRIX flag.
constexpr DWORD kMatrixChannel = BASS_MIXER_CHAN_MATRIX | BASS_SAMPLE_SOFTWARE;
// Float samples, paused until start, 10 ms period.
constexpr DWORD kRecordFlags = (10u << 16) | BASS_SAMPLE_FLOAT | BASS_RECORD_PAUSE;

std::atomic<int> s_instanceCount{0};

// One input channel into the two mixer channels: rows left, right, one column
// per channel of the source; `column` is the source channel the input uses.
void setMonoMatrix(HSTREAM source, int monoType, int column)
{
    constexpr int kMaxColumns = 8;
    BASS_CHANNELINFO info{};
    // The count is kept within 1 to 8 because the matrix below has room for eight columns per row;
    // a source that cannot be queried counts as one channel.
    const int columns = BASS_ChannelGetInfo(source, &info) ? std::clamp(int(info.chans), 1, kMaxColumns) : 1;
    const int used = std::clamp(column, 0, columns - 1);
    float left = 1.0f;
    float right = 0.0f;
    if (monoType == MonoRight) {
        left = 0.0f;
        right = 1.0f;
    } else if (monoType == MonoMix) {
        left = 0.5f;
        right = 0.5f;
    }
    std::array<float, 2 * kMaxColumns> matrix{};
    // The left row comes first, then the right one. With 2 source channels and column 1, left is
    // index 1 and right is index 3.
    matrix[size_t(used)] = left;
    matrix[size_t(columns + used)] = right;
    BASS_Mixer_ChannelSetMatrix(source, matrix.data());
}

void logAsio(const QString &function, int line)
{
    logBassAsioError(function, kSourceFile, line, BASS_ASIO_ErrorGetCode());
}
} // namespace

BassMicStream::BassMicStream(const AudioElement &element, QObject *parent) : QObject(parent), m_element(element)
{
    ++s_instanceCount;
}

BassMicStream::~BassMicStream()
{
    // The recording callback holds a pointer to this object, so capture must end before the
    // members go away.
    close();
    qDebug() << "dj::audio::BassMicStream::~BassMicStream" << --s_instanceCount << "instances left running";
}

int BassMicStream::instanceCount()
{
    return s_instanceCount.load();
}

// Works from the device inwards: the callbacks are stopped first, then the splitters go, then the
// streams. Freeing the push stream earlier would leave a running callback writing to a dead
// handle. Handles are zeroed on the way, so closing twice is harmless.
void BassMicStream::close()
{
    AudioDevice *device = m_element.device.data();
    if (device && device->type() == DeviceFamilyAsio && device->index() >= 0) {
        device->makeCurrent();
        // The driver is stopped before its channels are reset, since channels cannot be disabled
        // or unjoined while it runs.
        if (BASS_ASIO_IsStarted())
            BASS_ASIO_Stop();
        // The channels feed the push stream freed below: a later start of the
        // driver must not find them enabled.
        const int first = std::max(m_element.channel, 0);
        for (int channel = first; channel < first + (m_element.mono ? 1 : 2); ++channel)
            BASS_ASIO_ChannelReset(TRUE, channel, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN);
    }
    // The endpoint hands its blocks to the device object that opened it: it
    // is freed, so that the next open starts it for the object it names then.
    if (device && device->type() == DeviceFamilyWasapi)
        device->close();
    // Stopping a recording channel also frees it in BASS, so the handle is dropped right after.
    if (m_recordChannel)
        BASS_ChannelStop(m_recordChannel);
    m_recordChannel = 0;
    RemoveSplitters();
    for (HSTREAM *stream : {&m_pushStream, &m_inputMixer}) {
        if (*stream)
            BASS_StreamFree(*stream);
        *stream = 0;
    }
    m_unmuted = false;
}

// A source that cannot be added is only logged; open carries on, and the input mixer then lacks
// that source.
void BassMicStream::addToInputMixer(HSTREAM source, int column)
{
    const DWORD flags = m_element.mono ? kMatrixChannel : BASS_SAMPLE_SOFTWARE;
    if (!BASS_Mixer_StreamAddChannel(m_inputMixer, source, flags)) {
        logBassError(QStringLiteral("dj::audio::BassMicStream::open"), kSourceFile, __LINE__);
        return;
    }
    // The matrix can be set only after the source has been added to the mixer.
    if (m_element.mono)
        setMonoMatrix(source, m_element.monoType, column);
}

// Opens the device and builds the stream chain without starting capture. It returns false if the
// device, a stream or the link to the deck mixer fails; a device that cannot be initialised is
// also reported through mic_error.
bool BassMicStream::open(int sampleRate)
{
    m_sampleRate = sampleRate;
    AudioDevice *device = m_element.device.data();
    if (!device)
        return false;
    if (device->type() != DeviceFamilyWasapi)
        close();
    qDebug() << "dj::audio::BassMicStream::open" << sampleRate << " Hz";
    if (!device->init(sampleRate, device->name(), device->identifier(), device->type(), true, false)) {
        const QString text = tr("Cannot init device: %1").arg(device->name());
        emit mic_error(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{0, text, 10, 0}));
        qDebug() << text;
        return false;
    }
    // Selects the no-sound device, on which the decoding streams below are created.
    BASS_SetDevice(0);
    if (device->type() == DeviceFamilyWasapi) {
        m_inputMixer = BASS_Mixer_StreamCreate(DWORD(sampleRate), 2, kInputMixerFlags);
        if (!m_inputMixer)
            return false;
        // Input streams come in channel pairs; a mono input takes its channel of the pair.
        const int pair = m_element.channel - (m_element.channel % 2);
        // A mono input on channel 3 asks for the pair at 2 and uses its column 1. A stereo input
        // asks for its own channel, and the column is then ignored.
        if (const HSTREAM source = device->inputSplitStream(m_element.mono ? pair : m_element.channel))
            addToInputMixer(source, m_element.channel - pair);
        else
            logBassError(QStringLiteral("dj::audio::BassMicStream::open"), kSourceFile, __LINE__);
    } else {
        // The input arrives at the rate the device side is started with.
        m_pushStream = BASS_StreamCreate(DWORD(sampleRate), m_element.mono ? 1 : 2, kPushFlags, STREAMPROC_PUSH, nullptr);
        if (!m_pushStream)
            return false;
        BASS_INFO info{};
        BASS_GetInfo(&info);
        BASS_SetConfig(BASS_CONFIG_BUFFER, BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD) + info.minbuf);
        m_inputMixer = BASS_Mixer_StreamCreate(DWORD(sampleRate), 2, kInputMixerFlags);
        if (!m_inputMixer)
            return false;
        addToInputMixer(m_pushStream, 0);
        // Atomic because the recording thread reads it in RecordingCallback. A negative count
        // becomes 0, which makes the callback skip its blocks.
        m_recordChannels.store(std::max(device->inputChannels(), 0));
        // Allocated here so that the callback need not allocate on the recording thread. It holds
        // at least one second of stereo: 48000 Hz gives 96000 floats, and rates below 44100 still
        // get 88200.
        m_conversion.assign(size_t(std::max(sampleRate, 44100)) * 2, 0.0f);
    }
    // Outputs take precedence: when they are set, the input goes through splitters and the deck
    // mixer is not used.
    if (m_outputs) {
        CreateSplitters(m_inputMixer, m_inputMixer, *m_outputs, 0);
        PlaySplitters();
        return true;
    }
    if (m_deckMixer && !BASS_Mixer_StreamAddChannel(m_deckMixer, m_inputMixer, BASS_SAMPLE_SOFTWARE)) {
        logBassError(QStringLiteral("dj::audio::BassMicStream::open"), kSourceFile, __LINE__);
        return false;
    }
    return true;
}

bool BassMicStream::startDevice()
{
    AudioDevice *device = m_element.device.data();
    if (!device)
        return false;
    if (device->type() == DeviceFamilyAsio)
        return start_asio();
    if (device->type() == DeviceFamilyWasapi) {
        // The current WASAPI device is remembered and put back, so that work on another endpoint
        // is not redirected by this call.
        const DWORD previous = BASS_WASAPI_GetDevice();
        device->makeCurrent();
        const bool restarted = device->restartWasapiInput();
        BASS_WASAPI_SetDevice(previous);
        return restarted;
    }
    return start_default();
}

// The first call creates the recording channel, which begins paused; a true result means that it
// exists, not that it is running. Later calls find the channel and go on to start(), which sets it
// playing.
bool BassMicStream::start_default()
{
    if (m_recordChannel)
        return start();
    AudioDevice *device = m_element.device.data();
    if (!device)
        return false;
    device->makeCurrent();
    qDebug() << "dj::audio::BassMicStream::start_default" << m_sampleRate << " Hz";
    m_recordChannel = BASS_RecordStart(DWORD(m_sampleRate), DWORD(std::max(device->inputChannels(), 1)), kRecordFlags,
                                       &BassMicStream::RecordingCallback, this);
    reportRunning(recordingPlays());
    return m_recordChannel != 0;
}

// Sets up the input channels and starts the driver. Problems with enabling, joining, format or
// rate are logged and passed over; only a failed BASS_ASIO_Start returns false.
bool BassMicStream::start_asio()
{
    const QString function = QStringLiteral("dj::audio::BassMicStream::start_asio");
    m_element.device->makeCurrent();
    // Channels can be enabled and joined only while the driver is stopped.
    if (BASS_ASIO_IsStarted())
        BASS_ASIO_Stop();
    const DWORD channel = DWORD(std::max(m_element.channel, 0));
    // The stream handle itself travels in the user pointer, not an address; InputAsioProc turns it
    // back into a handle. It is therefore valid only as long as the push stream, which is why
    // close resets these channels.
    void *pushStream = reinterpret_cast<void *>(quintptr(m_pushStream));
    if (!BASS_ASIO_ChannelEnable(TRUE, channel, &BassMicStream::InputAsioProc, pushStream))
        logAsio(function, __LINE__);
    // The second channel is joined to the first, so one callback delivers both sides interleaved,
    // as the stereo push stream expects.
    if (!m_element.mono && !BASS_ASIO_ChannelJoin(TRUE, channel + 1, int(channel)))
        logAsio(function, __LINE__);
    if (!BASS_ASIO_ChannelSetFormat(TRUE, channel, BASS_ASIO_FORMAT_FLOAT))
        logAsio(function, __LINE__);
    if (!BASS_ASIO_ChannelSetRate(TRUE, channel, m_sampleRate))
        logAsio(function, __LINE__);
    if (!BASS_ASIO_SetRate(m_sampleRate))
        logAsio(function, __LINE__);
    if (!BASS_ASIO_Start(0, 1)) {
        logAsio(function, __LINE__);
        return false;
    }
    m_unmuted = true;
    // One latency of silence ahead, so the first block finds audio waiting.
    const DWORD latency = std::max(BASS_ASIO_GetLatency(FALSE), BASS_ASIO_GetLatency(TRUE));
    qDebug() << "ASIO Mic latency in samples" << latency;
    // For a latency of 256 samples, stereo needs 256 * 8 = 2048 bytes of silence and mono 1024.
    const size_t frameBytes = (m_element.mono ? 1 : 2) * sizeof(float);
    const std::vector<char> silence(size_t(latency) * frameBytes, 0);
    if (!silence.empty())
        BASS_StreamPutData(m_pushStream, silence.data(), DWORD(silence.size()));
    return true;
}

// For ASIO and WASAPI the device runs on and only the channel volume changes; a plain recording is
// resumed instead. stop() mirrors this.
bool BassMicStream::start()
{
    const AudioDevice *device = m_element.device.data();
    if (device && (device->type() == DeviceFamilyAsio || device->type() == DeviceFamilyWasapi))
        return muteDeviceChannels(true);
    return switchRecording(true);
}

bool BassMicStream::stop()
{
    const AudioDevice *device = m_element.device.data();
    if (device && (device->type() == DeviceFamilyAsio || device->type() == DeviceFamilyWasapi))
        return muteDeviceChannels(false);
    return switchRecording(false);
}

// A recording channel is asked for its real state. The other families have none, so the flag kept
// by start_asio and muteDeviceChannels answers.
bool BassMicStream::isRunning() const
{
    return m_recordChannel ? recordingPlays() : m_unmuted;
}

bool BassMicStream::recordingPlays() const
{
    return m_recordChannel && BASS_ChannelIsActive(m_recordChannel) == BASS_ACTIVE_PLAYING;
}

// Needs a device: it is dereferenced unchecked, which start() and stop() have tested beforehand.
bool BassMicStream::muteDeviceChannels(bool on)
{
    AudioDevice *device = m_element.device.data();
    const int first = std::max(m_element.channel, 0);
    const int count = m_element.mono ? 1 : 2;
    const float volume = on ? 1.0f : 0.0f;
    bool result = true;
    if (device->type() == DeviceFamilyAsio) {
        device->makeCurrent();
        // The call stands before "&& result" so that the second channel is still set when the
        // first one fails.
        for (int channel = first; channel < first + count; ++channel)
            result = BASS_ASIO_ChannelSetVolume(TRUE, channel, volume) && result;
    } else {
        // The endpoint keeps running; its channels are muted through their gains.
        for (int channel = first; channel < first + count; ++channel)
            device->setInputChannelGain(channel, volume);
    }
    m_unmuted = on;
    reportRunning(on);
    return result;
}

// Does nothing and returns true if the recording is already in the wanted state.
bool BassMicStream::switchRecording(bool on)
{
    if (recordingPlays() == on || (!on && !m_recordChannel))
        return true;
    const bool result = on ? BASS_ChannelPlay(m_recordChannel, TRUE) : BASS_ChannelPause(m_recordChannel);
    // Reports the state BASS gives after the switch, so a failed start is announced as not
    // running.
    reportRunning(recordingPlays());
    return result;
}

void BassMicStream::reportRunning(bool running)
{
    emit mic_property_changed(AUDIO_MIC_ACTIVE, 0, running);
}

DWORD BassMicStream::InputAsioProc(BOOL input, DWORD, void *buffer, DWORD length, void *user)
{
    // An input callback only consumes data; its return value has a meaning for output channels
    // alone.
    if (input)
        BASS_StreamPutData(HSTREAM(quintptr(user)), buffer, length);
    return 0;
}

// Runs on the recording thread. It picks the element's channels out of the interleaved block and
// pushes them on. Returning TRUE keeps the recording going, FALSE ends it.
BOOL BassMicStream::RecordingCallback(HSTREAM, const void *buffer, DWORD length, void *user)
{
    auto *self = static_cast<BassMicStream *>(user);
    const int channels = self->m_recordChannels.load(std::memory_order_relaxed);
    const int first = self->m_element.channel;
    const bool mono = self->m_element.mono;
    const int needed = first + (mono ? 1 : 2);
    // Channels the device does not have make the block be skipped, yet recording goes on: stereo
    // from channel 1 needs 3 channels and finds no place on a device with 2.
    if (channels <= 0 || first < 0 || needed > channels)
        return TRUE;
    const int outChannels = mono ? 1 : 2;
    const auto *in = static_cast<const float *>(buffer);
    float *out = self->m_conversion.data();
    // Bytes become whole frames: 3528 bytes from 2 channels are 441. The second bound keeps an
    // oversized block within the buffer and drops the rest.
    const size_t frames = std::min(size_t(length) / (size_t(channels) * sizeof(float)),
                                   self->m_conversion.size() / size_t(outChannels));
    // Names the source channel for each output channel; a mono output has just one, taken from the
    // first entry.
    const int map[] = {first, first + 1};
    kernels::convertChannels(out, outChannels, in, channels, int(frames), map);
    const DWORD pushed = BASS_StreamPutData(self->m_pushStream, out, DWORD(frames * size_t(outChannels) * sizeof(float)));
    // A refused stereo block ends the recording; a mono one is only lost.
    return mono || pushed != DWORD(-1);
}

} // namespace dj::audio
