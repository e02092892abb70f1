#pragma once

#include "audio/zpeffects/zpfilterbase.h"

#include <atomic>

class QLabel;

namespace dj::audio {

// What the later filters (reverb, AGC, dynamics, wah-wah, loop roll, gater,
// noise) share beyond the base: the pane's slots for up to twelve parameters,
// the filter element's layout with room for a filter's own attributes and
// children, and the two ways of processing.
//
// A filter with a processing unit runs it under the filter lock (the base's
// Process). A filter with inline DSP runs it without the lock: its parameters
// and bypass flag are single atomic words that SetParam and SetUnitEnabled
// write under the lock, and while bypassed its DSP still runs (envelopes,
// histories and generators move on) without writing the block.
class ZPFilterSlots : public ZPFilterBase
{
    Q_OBJECT

public:
    static constexpr int kMaxSlotParams = 12;

    int Process(float **in, float **out, int frames) override;
    // "enabled", the filter's own attributes, "param1" ... and its own children.
    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;

public slots:
    void receiveEnableFilter(bool enabled);
    void receiveResetFilter(bool enabled);
    void receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam6Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam7Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam8Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam9Changed(float newValue, float newMin, float newMax, int changedMask,
                              QVector<QPointF> intermediatePoints);
    void receiveParam10Changed(float newValue, float newMin, float newMax, int changedMask,
                               QVector<QPointF> intermediatePoints);
    void receiveParam11Changed(float newValue, float newMin, float newMax, int changedMask,
                               QVector<QPointF> intermediatePoints);
    void receiveParam12Changed(float newValue, float newMin, float newMax, int changedMask,
                               QVector<QPointF> intermediatePoints);
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);
    void receiveParam5MappingChanged(int newValue);
    void receiveParam6MappingChanged(int newValue);
    void receiveParam7MappingChanged(int newValue);
    void receiveParam8MappingChanged(int newValue);
    void receiveParam9MappingChanged(int newValue);
    void receiveParam10MappingChanged(int newValue);
    void receiveParam11MappingChanged(int newValue);
    void receiveParam12MappingChanged(int newValue);

protected:
    enum class Processing { Unit, Inline };
    explicit ZPFilterSlots(Processing processing) : m_processing(processing) {}

    // The parameter index slot number `slot` (1..12) serves; -1 for a slot
    // that serves none (the slot then does nothing).
    virtual int paramOfSlot(int slot) const;
    // The pane's value label of parameter `index` when this thread may write
    // it, else null (no pane, a copy on another thread).
    virtual QLabel *reachableValueLabel(int index) const;
    // Whether a pane value slot also records the value in the row's value column.
    virtual bool storesPaneValue() const { return false; }
    // The filter's own attributes and children of its element.
    virtual void saveOwnAttributes(QDomElement &) {}
    virtual void loadOwnAttributes(const QDomElement &) {}
    virtual void saveOwnChildren(QDomElement &) {}
    virtual void loadOwnChildren(const QDomElement &) {}

    // Inline processing: the block in place; `write` false runs the state on
    // and leaves the block as it is. Audio thread, no lock held.
    virtual void inlineProcess(float **, int, bool) {}
    // The inline filters' bypass flag, read by inlineProcess's caller.
    bool inlineBypassed() const { return m_bypassed.load(std::memory_order_relaxed); }
    void setInlineBypassed(bool bypassed) { m_bypassed.store(bypassed, std::memory_order_relaxed); }
    // Inline filters' unit hooks: always present, bypass over the flag.
    bool hasUnit() const override { return true; }
    int unitProcess(float **, float **, int) override { return 0; }
    int unitSetBypass(bool bypassed) override;
    bool unitGetBypass() const override { return inlineBypassed(); }

private:
    void paramFromSlot(int slot, float value, float min, float max, const QVector<QPointF> &points);
    void mappingFromSlot(int slot, int effectParam);

    const Processing m_processing;
    std::atomic<bool> m_bypassed{false};
};

// A parameter word that the GUI and control threads write and the audio
// thread reads per block.
class AtomicParam
{
public:
    explicit AtomicParam(float value = 0.0f) : m_value(value) {}
    float load() const { return m_value.load(std::memory_order_relaxed); }
    void store(float value) { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<float> m_value;
};

} // namespace dj::audio
