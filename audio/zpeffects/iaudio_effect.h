#pragma once

#include "audio/zpeffects/deck_effect_config.h"
#include "platform/audio/bass.h"

#include <QDomElement>
#include <QMetaType>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <array>
#include <atomic>

namespace dj {
class IBeatProgressSource;
}

namespace dj::audio {

// Which filter parameter's value text shows under an effect knob: the filter's
// index in the chain and the parameter's index in the filter; (-1, -1) = none.
struct EffectText
{
    int filterIndex = -1;
    int paramIndex = -1;

    bool isSet() const { return filterIndex >= 0 && paramIndex >= 0; }
    bool operator==(const EffectText &other) const
    {
        return filterIndex == other.filterIndex && paramIndex == other.paramIndex;
    }
};

// The six knobs of an effect: a target each and the range a deck shows.
// Written by control threads; read by them and by the effect's DSP.
class EffectParams
{
public:
    static constexpr int kCount = 6;
    // What the range getters give for an index outside 0..5.
    static constexpr float kOutsideRange = 100000.0f;

    EffectParams(double min, double max, double defaultValue);

    static bool isIndex(int index) { return index >= 0 && index < kCount; }
    double target(int index) const;
    // Ignored for an index outside 0..5.
    void setTarget(int index, double value);
    float min(int index) const;
    float max(int index) const;
    float defaultValue(int index) const;
    // row 0 sets the minimum, 1 the maximum, 2 the default; other rows and indexes are ignored.
    void setRange(int row, int index, double value);
    void resetRanges();
    // Targets and ranges of `other`.
    void copyFrom(const EffectParams &other);

private:
    struct Param
    {
        std::atomic<double> target{0.0};
        std::atomic<double> min{0.0};
        std::atomic<double> max{0.0};
        std::atomic<double> defaultValue{0.0};
    };
    const double m_resetMin;
    const double m_resetMax;
    const double m_resetDefault;
    std::array<Param, kCount> m_params;
};

// An effect a deck or an output installs as DSPs on a channel, switches on and
// off, and drives with six knobs. Effects come as templates (loaded from the
// effect configuration, edited by the settings page, processing nothing) and
// copies made with Clone that follow their template's edits.
class IAudioEffect : public QObject
{
    Q_OBJECT

public:
    // The BASS DSP priorities used at priority level 0 and 1, and the range
    // the knobs reset to.
    IAudioEffect(int priorityValue0, int priorityValue1, double paramMin, double paramMax);
    ~IAudioEffect() override;

    // A new copy following this template; the caller owns it.
    virtual IAudioEffect *Clone() = 0;
    // Installs the effect's DSP on `channel`; 0 only removes it.
    virtual void SetChannel(HCHANNEL channel) = 0;
    virtual bool SetEnabled(bool enabled) = 0;
    virtual int GetParamCount() { return EffectParams::kCount; }
    // "Param " and the knob's number.
    virtual QString GetParamName(int index);
    // The knob's range; 100000 (and a default of 0) outside 0..5.
    virtual float GetParamMin(int index) { return m_params.min(index); }
    virtual float GetParamMax(int index) { return m_params.max(index); }
    virtual float GetParamDefault(int index) { return m_params.defaultValue(index); }
    // The value text shown under knob `index`; empty when it has none.
    virtual QString GetParamText(int index) = 0;
    virtual void SetParam(int index, float value) = 0;
    // row 0 sets the minimum, 1 the maximum, 2 the default of knob `index` (0..5).
    virtual void SetParamRange(int row, int index, float value) { m_params.setRange(row, index, value); }
    virtual void ResetParamRanges() { m_params.resetRanges(); }
    // Takes the configured output sample rate again; true when every filter took it.
    virtual bool SampleRateChanged(int rate) = 0;
    // A new element in the parent's document (the caller appends it).
    virtual QDomElement SaveXml(QDomNode &parent) = 0;
    // `createsPanes` marks a template: its filters' settings panes are built when
    // the settings page first asks for them, and the copies' filters join them.
    virtual void LoadXml(QDomElement &element, bool createsPanes) = 0;
    virtual void SetBeatSource(IBeatProgressSource *source) = 0;

    QString getName() const;
    // Also takes the profiling slot of the name.
    void setName(const QString &name);
    void setPriorityValue(int level, int value);
    int priorityValue(int level) const;
    // 0 or 1.
    int priorityLevel() const { return m_priorityLevel.load(std::memory_order_relaxed); }
    // The DSP priority in use: the value of the current level.
    int priority() const { return priorityValue(priorityLevel()); }
    // A copy carries its template's id.
    int getUniqueId() const { return m_uniqueId; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    bool createsPanes() const { return m_createsPanes; }
    // The target of knob `index` (0 outside 0..5).
    float getParamValue(int index) const { return float(m_params.target(index)); }
    IBeatProgressSource *beatSource() const { return m_beatSource.load(std::memory_order_acquire); }

    // The deck bindings of a double effect. The lock guards them; the settings
    // page holds it while it edits a template's bindings.
    QRecursiveMutex &configLock() const { return m_configLock; }
    DeckEffectConfigList getDeckEffectConfigs() const;
    void setDeckEffectConfigs(const DeckEffectConfigList &configs);

    // Registers the types the notify signals carry across threads.
    static void registerMetaTypes();

signals:
    // Emitted on a template after its deck bindings changed.
    void configChanged(IAudioEffect *source);

protected:
    EffectParams &params() { return m_params; }
    const EffectParams &params() const { return m_params; }
    void setPriorityLevelValue(int level) { m_priorityLevel.store(level, std::memory_order_relaxed); }
    // A copy's start: its template's id, priority level, name and knobs.
    void copyTemplate(const IAudioEffect &source);
    void setCreatesPanes(bool createsPanes) { m_createsPanes = createsPanes; }
    void setEnabledFlag(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    void setBeatSourceValue(IBeatProgressSource *source) { m_beatSource.store(source, std::memory_order_release); }
    // The effect's own profiling slot (-1 before it has a name).
    int profileSlot() const { return m_profileSlot.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<int>, 2> m_priorityValues;
    std::atomic<int> m_priorityLevel{0};
    int m_uniqueId;
    std::atomic<int> m_profileSlot{-1};
    QString m_name;
    bool m_createsPanes = false;
    std::atomic<bool> m_enabled{false};
    std::atomic<IBeatProgressSource *> m_beatSource{nullptr};
    DeckEffectConfigList m_deckEffectConfigs;
    mutable QRecursiveMutex m_configLock;
    EffectParams m_params;
};

} // namespace dj::audio

Q_DECLARE_METATYPE(dj::audio::EffectText)
