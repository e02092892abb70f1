#pragma once

#include "audio/outputs/audio_element.h"
#include "common/engine_types.h"
#include "audio/outputs/level_meter.h"
#include "platform/audio/bass.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <vector>

namespace dj::audio {

class CAudioEffectZPEffect;

// The output mixer of one routing element: a decoding float mixer with the
// device's channel count (at most 8), plugged into its device's device mixer.
// Master and deck outputs carry the master volume ramp and a level meter;
// every output carries the master limiter. Created, initialised and destroyed
// on the engine thread (or the GUI thread for a test mixer); the ramp, the
// meter and the limiter run on the device's audio thread.
class AudioMixer : public QObject
{
    Q_OBJECT

public:
    explicit AudioMixer(QObject *parent = nullptr);
    explicit AudioMixer(const AudioElement &element, QObject *parent = nullptr);
    ~AudioMixer() override;

    // Opens the element's device and builds the mixer. sharedStream 0: a mixer
    // of its own; otherwise the stream of an existing mixer on the same device
    // and channels is adopted. volumeTarget: the engine's master volume, read
    // by the ramp on the audio thread. silent: no user message on failure.
    bool init(int sampleRate, HSTREAM sharedStream, const std::atomic<float> *volumeTarget, bool silent);
    // Detaches the meter, removes the ramp and the limiter, closes the device
    // and frees the stream: what destruction does, keeping the object.
    void release();

    // Percent of real time spent producing the mixer's data; 0 on failure.
    float getCpuLoad() const;
    void getPeakLevels(float *left, float *right) const;

    // The mixer's channel count for a device's channel count (at most 8, even).
    static int channelCountFor(int deviceChannels);
    static int instanceCount();

    HSTREAM stream() const { return m_stream; }
    // The stream is another mixer's, adopted by init.
    bool isSharedStream() const { return m_sharedStream; }
    // channelCount() rows (output channels) by 2 columns (left, right input),
    // row-major; null before init.
    const float *channelMatrix() const { return m_channelMatrix.empty() ? nullptr : m_channelMatrix.data(); }
    int channelCount() const { return m_channelCount; }
    const AudioElement &element() const { return m_element; }
    bool hasLevelMeter() const { return m_hasLevelMeter; }
    int sampleRate() const { return m_sampleRate; }
    LevelMeter &levelMeter() { return m_levelMeter; }
    HDSP volumeDsp() const { return m_volumeDsp; }
    float currentVolume() const { return m_ramp.current.load(std::memory_order_relaxed); }
    CAudioEffectZPEffect *limiter() const { return m_limiter; }

    // The master limiter's file: the built-in one, or the user's copy in the
    // data folder in load-configuration-from-file mode.
    static QString masterLimiterPath();
    // Loads the "PostFiltering" effect of a limiter file onto the stream;
    // false (no limiter) when the file is missing, unreadable or has none.
    bool loadLimiter(const QString &path);

    // The ramp of the master volume over one block: 100 values (not frames)
    // from the gain reached towards the target, the rest at the target.
    struct VolumeRamp
    {
        const std::atomic<float> *target = nullptr;
        std::atomic<float> current{1.0f};

        void process(float *samples, int count);
    };

signals:
    void mixer_property_changed(dj::DJErrorEnum property, int channel, QVariant value);

private:
    static void volumeRampDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void stallSyncProc(HSYNC handle, DWORD channel, DWORD data, void *user);
    void removeVolumeRamp();
    void buildChannelMatrix();
    void reportInitFailure();

    HSTREAM m_stream = 0;
    bool m_sharedStream = false;
    std::vector<float> m_channelMatrix;
    int m_channelCount = 0;
    LevelMeter m_levelMeter;
    bool m_hasLevelMeter = false;
    VolumeRamp m_ramp;
    AudioElement m_element;
    int m_sampleRate = 0;
    HDSP m_volumeDsp = 0;
    CAudioEffectZPEffect *m_limiter = nullptr;
    // The device's name for the stall sync of the stream; replaced only
    // while the stream (and so its sync) is gone.
    QByteArray m_stallName;
};

} // namespace dj::audio
