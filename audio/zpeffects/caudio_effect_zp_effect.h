#pragma once

#include "audio/zpeffects/iaudio_effect.h"

#include <QPointer>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class QWidget;

namespace dj::audio {

class ZPFilterBase;

// An effect made of a chain of filters, run as one DSP on its channel. The six
// knobs (positions 0..1000) reach the filters through their parameter
// mappings, optionally smoothed; switching on and off fades between the dry
// and the processed signal.
//
// Threads: the DSP runs on the thread that pulls the channel and only tries
// the chain lock for a bounded while (a block that cannot have it passes dry).
// Control threads change the filter list in the effect's own thread; the chain
// head and the filters' next links change only under the chain lock. Targets,
// flags, steps, factors and the level are atomics.
class CAudioEffectZPEffect : public IAudioEffect
{
    Q_OBJECT

public:
    // Knob positions the filters map onto their ranges.
    static constexpr double kParamMax = 1000.0;
    // The factor used when the stored one is 0 or less, above kParamMax or not finite.
    static constexpr double kDefaultSmoothFactor = 0.01;
    static constexpr int kDefaultTransitionMs = 1000;

    // The effect has no QObject parent.
    CAudioEffectZPEffect(int priorityValue0, int priorityValue1);
    ~CAudioEffectZPEffect() override;

    IAudioEffect *Clone() override;
    void SetChannel(HCHANNEL channel) override;
    bool SetEnabled(bool enabled) override;
    QString GetParamText(int index) override;
    void SetParam(int index, float value) override { params().setTarget(index, value); }
    bool SampleRateChanged(int rate) override;
    QDomElement SaveXml(QDomNode &parent) override;
    void LoadXml(QDomElement &element, bool createsPanes) override;
    void SetBeatSource(IBeatProgressSource *source) override;

    // A copy of the filter list, in chain order.
    QVector<ZPFilterBase *> getFilters() const { return m_filters; }
    // What the filters were last given for knob `index` (0 outside 0..5).
    double currentParamValue(int index) const;
    bool isAllwayEnabled() const { return m_allwayEnabled.load(std::memory_order_relaxed); }
    bool isHidden() const { return m_hidden.load(std::memory_order_relaxed); }
    int getOnTransitionTime() const { return m_onTime.load(std::memory_order_relaxed); }
    int getOffTransitionTime() const { return m_offTime.load(std::memory_order_relaxed); }
    float getSmoothFactor() const { return float(m_storedSmoothFactor.load(std::memory_order_relaxed)); }
    bool isSmoothingEnabled() const { return m_smoothingEnabled.load(std::memory_order_relaxed); }
    bool isCopy() const { return m_isCopy; }
    EffectText effectText(int index) const;

    // The wet share of the output, 0..1; moved by the DSP.
    float level() const { return m_level.load(std::memory_order_relaxed); }
    // Level change per sample of the on and off ramps.
    float onStep() const { return m_onStep.load(std::memory_order_relaxed); }
    float offStep() const { return m_offStep.load(std::memory_order_relaxed); }
    double sampleRate() const { return m_rate.load(std::memory_order_relaxed); }
    HCHANNEL channel() const { return m_channel; }
    // The effect's DSP on its channel: held only while the effect is on
    // (always, or switched on) or its off ramp still sounds; 0 otherwise.
    HDSP dsp() const
    {
        const std::lock_guard<std::mutex> locker(m_dspLock);
        return m_dsp;
    }
    // On a channel wider than the chain, the chain runs on the channels from
    // `first` on (an output whose signal sits on channels 3 and 4); 0 at construction.
    void setFirstChannel(int first) { m_firstChannel.store(first, std::memory_order_relaxed); }
    // Floats the scratch buffer holds (0 before it is allocated).
    int scratchSize() const { return m_scratchSize; }
    // Blocks the DSP ran on with its chain lock held.
    long long processedBlocks() const { return m_processedBlocks.load(std::memory_order_relaxed); }

    // The DSP (BASS's DSPPROC form, user = the effect); public so that tests
    // can run it on a buffer.
    static void dspProc(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

public slots:
    // Appends a filter (the effect owns it); false when it is already in the
    // chain. A copy appends a duplicate of the filter it is given.
    bool addFilter(ZPFilterBase *fiter);
    // Deletes the filter at `index`; false for -1.
    bool removeFilter(int index);
    bool swapFilters(int from, int to);
    void setAllwayEnabled(bool enabled);
    void setHidden(bool enabled);
    void setPriorityLevel(int priorityLevel);
    void setOnTransitionTime(int ms);
    void setOffTransitionTime(int ms);
    void setSmoothingEnabled(bool enabled);
    void setSmoothFactor(float factor);
    void setCurrentEffectText(int nParam, const EffectText &newTextEfect);
    // A copy's end of notifyAddFilter: builds its own filter of that type from
    // the template filter's XML. `pane` is the template filter's settings pane,
    // which the copy's filter will share once the panes exist.
    void addFilterFromTemplate(int typeId, const QString &filterXml, QPointer<QWidget> pane);

signals:
    // A template's edits, which its copies follow. A filter travels as its type
    // id and its XML, never as a pointer: copies may live in other threads.
    void notifyAddFilter(int typeId, const QString &filterXml, QPointer<QWidget> pane);
    void notifyRemoveFilter(int index);
    void notifySwapFilters(int from, int to);
    void notifySetAllwayEnabled(bool enabled);
    void notifySetHidden(bool enabled);
    void notifySetPriority(int _priorityLevel);
    void notifySetOnTransitionTime(int priority);
    void notifySetOffTransitionTime(int priority);
    void notifySetSmoothingEnabled(bool enabled);
    void notifySetSmoothFactor(float factor);
    void notifyTextParamChanged(int nParam, EffectText newTextEfect);

private:
    // The copy made by Clone.
    explicit CAudioEffectZPEffect(const CAudioEffectZPEffect &source);

    struct Current
    {
        std::atomic<double> value{0.0};
    };

    void readOutputRate();
    // Takes a filter into the chain: a template tells its copies first.
    void adoptFilter(ZPFilterBase *filter);
    // Appends a filter the effect now owns and links it behind the last one.
    void appendFilter(ZPFilterBase *filter);
    // Sets every next link from the list order and the chain head, under the chain lock.
    void relinkChain();
    // Both with m_dspLock held.
    void installDsp();
    void removeDsp();
    // On, or its off ramp not yet at 0.
    bool sounds() const;
    // Control thread: installs the DSP of an effect that sounds, and lets go of
    // a switched-off one once its off ramp is done.
    void updateDsp();
    // The DSP's buffer, made by a control thread once the effect sounds.
    void allocateScratch();
    bool tryLockChain();

    // The DSP's work on one block of interleaved samples, chain lock held.
    void processBlock(float *samples, int sampleCount, bool active);
    double blockSeconds(int sampleCount) const;
    // Brings the knobs that moved to the filters: one factor per call while
    // smoothing; true when some knob stepped.
    bool applyParams(ZPFilterBase *head, bool smoothing, double factor);
    bool paramsMoving(double factor) const;
    // The chain's channels against the channel's interleaved frames.
    struct Layout
    {
        int chainChannels;
        int stride; // samples per frame of the channel
        int first;  // the channel the chain's first channel runs on
    };
    // Mixes the processed frames into the interleaved chunk by the level;
    // true when the off ramp has ended.
    bool mixChunk(float *chunk, int frames, const Layout &layout, bool active);

    bool m_isCopy = false;
    std::atomic<bool> m_allwayEnabled{true};
    std::atomic<bool> m_hidden{false};
    std::atomic<float> m_level{0.0f};
    std::atomic<bool> m_smoothingEnabled{true};
    std::atomic<double> m_storedSmoothFactor{0.0};
    std::atomic<double> m_usedSmoothFactor{kDefaultSmoothFactor};
    std::atomic<double> m_rate{44100.0};
    std::atomic<float> m_onStep{0.0f};
    std::atomic<float> m_offStep{0.0f};
    std::atomic<int> m_onTime{kDefaultTransitionMs};
    std::atomic<int> m_offTime{kDefaultTransitionMs};
    // The DSP and its channel change on the engine thread and, through a
    // template's settings, on the GUI thread.
    mutable std::mutex m_dspLock;
    HDSP m_dsp = 0;
    HCHANNEL m_channel = 0;
    std::atomic<int> m_streamChannels{0}; // of the installed channel; 0 = as the chain
    std::atomic<int> m_firstChannel{0};
    std::array<Current, EffectParams::kCount> m_current;
    QVector<ZPFilterBase *> m_filters;
    ZPFilterBase *m_chainHead = nullptr; // under the chain lock
    std::unique_ptr<float[]> m_scratch;
    int m_scratchSize = 0;
    std::mutex m_chainLock;
    std::array<EffectText, EffectParams::kCount> m_texts;
    std::atomic<long long> m_processedBlocks{0};
    // The DSP's own: how long its input and output have been silence.
    double m_quietSeconds = 0.0;
};

} // namespace dj::audio
