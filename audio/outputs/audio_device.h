#pragma once

#include "audio/outputs/audio_device_notifier.h"
#include "audio/outputs/drift_compensated_pull.h"
#include "platform/audio/bass.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

struct BASS_WASAPI_DEVICEINFO;

namespace dj::audio {

// Driver families of a sound device, stored as "device-type".
enum AudioDeviceFamily : int {
    DeviceFamilyBass = 0,   // the core family's output and recording devices
    DeviceFamilyAsio = 1,   // the ASIO-like family
    DeviceFamilyWasapi = 2, // the WASAPI-like family
};

// How often the core family refreshes what its devices play, in ms; the
// no-sound device renders a block each period. While the engine is idle it
// renders in longer blocks (kIdleUpdatePeriodMs), which no one hears.
constexpr int kUpdatePeriodMs = 5;
constexpr int kIdleUpdatePeriodMs = 100;

// One sound endpoint of one driver family, as an output or as an input.
// Shared (QSharedPointer) between the device lists, the routing elements and
// the output mixers. Opening, closing and the queries run on the engine or the
// GUI thread; the callbacks run on the family's audio threads and touch only
// the atomics, the pull and the applied input gains.
//
// Its sources, by concern: audio_device.cpp (identity, opening and closing,
// the routing into the device mixer, input splits), _capabilities (channel
// counts and latency, read once per endpoint), _lookup (finding a device by
// name), _open (opening per family), _settings (rates, latency, volume),
// _presence (presence and the system default), _callbacks (the real-time
// side; the pull itself is DriftCompensatedPull).
class AudioDevice : public QObject
{
    Q_OBJECT

public:
    AudioDevice();
    AudioDevice(const QString &displayName, const QString &name, const QString &identifier, int type, int index,
                bool isInput);
    ~AudioDevice() override;

    // Identity (stored with a routing element as "device-name", "device-id",
    // "device-type" and "input").
    QString displayName() const;
    QString name() const;
    QString identifier() const;
    int type() const;
    bool isInput() const;
    void setIsInput(bool input);

    // The family's device index while open or selected, -1 when closed.
    int index() const { return m_index.load(std::memory_order_acquire); }
    int inputChannels() const { return m_inputChannels.load(std::memory_order_relaxed); }
    int outputChannels() const { return m_outputChannels.load(std::memory_order_relaxed); }
    // ASIO 10, core outputs sample frames, WASAPI 0; milliseconds after SetLatency.
    int latency() const { return m_latency.load(std::memory_order_relaxed); }
    int getLatency() const { return latency(); }
    // The rate the endpoint was opened at.
    int sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }

    // Output callbacks served since construction or the last close.
    int callbackCount() const { return m_callbackCount.load(std::memory_order_relaxed); }
    // Load of the last output callback as a fraction of the block's duration;
    // -1 after init until measured (only the device that holds the process
    // load meter measures it).
    float callbackLoad() const { return m_callbackLoad.load(std::memory_order_relaxed); }
    // Output callbacks that produced less than the endpoint asked for.
    int underrunCount() const { return m_underrunCount.load(std::memory_order_relaxed); }

    HSTREAM deviceMixer() const { return m_deviceMixer.load(std::memory_order_acquire); }
    HSTREAM inputPushStream() const { return m_inputPushStream.load(std::memory_order_acquire); }
    HSTREAM outputStream() const { return m_outputStream.load(std::memory_order_acquire); }

    // Opens the endpoint; for an output creates the device mixer and starts
    // the endpoint pulling it. alreadyOpen: taken as opened by an earlier user.
    bool init(int sampleRate, const QString &name, const QString &identifier, int type, bool isInput,
              bool alreadyOpen);
    // Frees the endpoint and every stream of the object; any number of times.
    void close();

    int getDeviceSampleRate();
    bool isSampleRateSupported(int rate);
    bool SetSamplingRate(int rate);
    bool SetLatency();
    // 0 to 1; 0 when closed, -1 on failure.
    float getDeviceVolume();
    bool setDeviceVolume(float volume);
    bool isDevicePresent();
    bool isSystemDefault();
    // An open output on the core family's device 0, which runs on its own
    // clock without a card: what is routed there is not heard.
    bool isNoSoundDevice() const { return type() == DeviceFamilyBass && !isInput() && index() == 0; }
    void useDefaultOutput();
    void useDefaultInput();
    // Selects the endpoint as its family's current device for the calling thread.
    void makeCurrent();
    void plugIntoAudioDeviceMixer(HSTREAM channel);

    HSTREAM inputSplitStream(int firstChannel) const;
    // Ignored unless 0 <= channel < maxInputGains and 0 <= gain <= 1.
    void setInputChannelGain(int channel, float gain);
    float inputChannelGain(int channel) const;
    void setInputSplitsPaused(bool pause, HSTREAM lockChannel);
    bool restartWasapiInput();

    // Drift compensation state, for the monitor and tests.
    double pullRatio() const { return m_pull.ratio(); }
    bool isResampling() const { return m_pull.isResampling(); }

    // Pulls one block of the device mixer into `out` (float, interleaved,
    // outputChannels wide), compensating drift against the split streams that
    // feed it. Real time: the three output callbacks are its callers.
    DWORD pullDeviceMixer(float *out, DWORD length);

    // A device name as the family reports it: the ASIO-like family's in
    // Latin-1, the others' in UTF-8 under the core's Unicode option, else in
    // Latin-1. The device lists and every lookup read names this one way.
    static QString deviceNameText(const char *text, int family);
    // Forgets the channel counts and latencies learned so far (the list of
    // known devices); released by the program after its event loop.
    static void releaseKnownDevices();
    static int findAsioDevice(const QString &name);
    // Never the no-sound device 0, unless the name is that device's own name.
    static int findOutputDevice(const QString &name, const QString &identifier);
    static int findRecordDevice(const QString &name, const QString &identifier);
    static int findWasapiInput(const QString &name);
    static int findWasapiOutput(const QString &name);
    // The system interface path of a wave device; the audio layer has none.
    static QString waveInterfacePath(const QString &name, bool input);
    // 0 failed, 1 opened now, 2 was already open.
    static int InitOutputDevice(int index, bool withoutLatency);
    static int InitASIODevice(int index);
    static int openRecordDevice(int index);
    static int InitWASAPIDevice(int index);
    static int firstAsioDevice();

    static constexpr int maxInputGains = 8;
    // Longer blocks are pulled from the device mixer in parts of this many frames.
    static constexpr int pullChunkFrames = DriftCompensatedPull::chunkFrames;

    // Whether a connected USB device of the maker carries the driver `name`:
    // the vendor id of the first entry of `makerIds` ("VVVV:PPPP;...") is looked
    // for under `usbRoot`, then the device's product and interface texts are
    // compared with the name.
    static bool isMakerUsbDevicePresent(const QString &name, const QString &makerIds,
                                        const QString &usbRoot = QStringLiteral("/sys/bus/usb/devices"));

    // The output callbacks of the three families.
    static DWORD asioOutputProc(BOOL input, DWORD channel, void *buffer, DWORD length, void *user);
    static DWORD wasapiOutputProc(void *buffer, DWORD length, void *user);
    static DWORD outputStreamProc(HSTREAM handle, void *buffer, DWORD length, void *user);

public slots:
    void receiveDeviceStateChanged(DeviceType_enum devType, DWORD device, DeviceState_enum state);
    DWORD SystemAudioStreamProc(HSTREAM handle, void *buffer, DWORD length, void *user);

private:
    struct Identity
    {
        QString displayName;
        QString name;
        QString identifier;
        int type = DeviceFamilyBass;
        bool isInput = false;
    };

    std::shared_ptr<const Identity> identity() const;
    void updateIdentity(const std::function<void(Identity &)> &change);
    void useDefaultDevice(bool input);
    void connectNotifier();
    void lookUpCapabilities();
    void refreshIdentifier(int index);
    void readChannelCounts(int index);
    void claimLoadMeter();
    void releaseLoadMeter();
    void queryCapabilities();
    bool initAsio(bool alreadyOpen, bool isInput);
    // Looks the endpoint up by name, takes its number and reads its mix format.
    bool selectWasapiEndpoint(bool input, BASS_WASAPI_DEVICEINFO *info);
    bool initWasapiOutput(bool alreadyOpen);
    bool initWasapiInput(bool alreadyOpen);
    bool initBassInput(bool alreadyOpen);
    bool initBassOutput(bool alreadyOpen);
    void freeDeviceMixer();
    // Mutes the input channels and frees the input's push stream and splits.
    void freeInputStreams();
    void freeStream(std::atomic<HSTREAM> &stream);

    DWORD serveOutputCallback(float *buffer, DWORD length);
    // Real time: the input channel gains on a block of the WASAPI-like input.
    void applyInputGains(float *block, int frames, int channels);

    friend DWORD WasapiInProc(void *buffer, DWORD length, void *user);

    std::shared_ptr<const Identity> m_identity; // std::atomic_load / atomic_store

    std::atomic<int> m_index{-1};
    std::atomic<int> m_callbackCount{0};
    std::atomic<int> m_underrunCount{0};
    std::atomic<int> m_inputChannels{0};
    std::atomic<int> m_outputChannels{0};
    std::atomic<int> m_latency{0};
    std::atomic<int> m_sampleRate{0};
    std::array<std::atomic<float>, maxInputGains> m_inputChannelGains;
    std::atomic<HSTREAM> m_deviceMixer{0};
    std::atomic<HSTREAM> m_inputPushStream{0};
    std::atomic<HSTREAM> m_outputStream{0};
    QHash<int, HSTREAM> m_inputSplits;
    std::atomic<float> m_callbackLoad{-1.0f};
    // This device times its callbacks with the process load meter.
    std::atomic<bool> m_ownsLoadMeter{false};

    DriftCompensatedPull m_pull;
    // The input gains as the input callback applies them.
    std::array<kernels::GainFollower, maxInputGains> m_appliedInputGains;
};

// Receives the blocks of an open WASAPI-like input, applies the channel gains
// and pushes them into the device's input push stream.
DWORD WasapiInProc(void *buffer, DWORD length, void *user);

} // namespace dj::audio
