#pragma once

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/zpfilter_lfo.h"
#include "platform/fxpack/delay.h"

#include <atomic>
#include <memory>
#include <vector>

struct Ui_delay_settings_pane;

namespace dj::audio {

// The delay (type id 2, "Delay"): a feedback delay with LFO modulation of its
// time, a low pass and cross feedback in the loop and dry, wet and wetness
// mixing. Its delay time (parameter 3) normally follows the tempo in the
// delay's own divisions of a bar; when the synced time changes, the output
// fades to the dry input, the unit's time switches at the top of the fade and
// the output fades back.
class ZPFilterDelay : public ZPFilterLfo
{
    Q_OBJECT

public:
    static constexpr int kParamCount = 9;
    static constexpr int kDelayRow = 2;
    // The longest delay the unit holds, in seconds.
    static constexpr float kMaxDelay = 8.0f;
    static const FilterParamRow kParamRows[kParamCount];
    static const FilterParamInfo kParamInfo[kParamCount];

    ZPFilterDelay(float rate, int channels);
    // A copy that follows the source's settings and shares its pane.
    explicit ZPFilterDelay(ZPFilterDelay &source);
    ~ZPFilterDelay() override;

    QString GetName() const override { return QStringLiteral("Delay"); }
    int GetTypeId() const override { return 2; }
    bool SampleRateChanged(int rate) override;
    QWidget *CreateSettingsPane(QWidget *parent) override;

    int beatDivisionCount() const override;
    QString beatDivisionLabel(int division) const override;
    float beatDivisionBars(int division) const override;

    // The fade length of a synced time change, in frames.
    int transitionLength() const;
    // The fade's place: 0 idle, up to the transition length at the switch.
    int transitionPosition() const;
    // The synced delay time (seconds) the unit last took: 90 until the first
    // switch, not a number once "Use BPM" was switched (the next synced block applies it again).
    float appliedSyncedTime() const;

    // Shared by all delays: the fade duration in milliseconds (config.xml
    // effects "delay-transition-duration-in-ms", read by every factory
    // construction) and the longest synced time in seconds.
    static int transitionDuration() { return s_transitionDuration.load(std::memory_order_relaxed); }
    static float maxSyncedTime() { return s_maxSyncedTime.load(std::memory_order_relaxed); }

    // Wires the shared pane's controls to this filter's slots.
    void connectPane();

public slots:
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
    void receiveParam1MappingChanged(int newValue);
    void receiveParam2MappingChanged(int newValue);
    void receiveParam3MappingChanged(int newValue);
    void receiveParam4MappingChanged(int newValue);
    void receiveParam5MappingChanged(int newValue);
    void receiveParam6MappingChanged(int newValue);
    void receiveParam7MappingChanged(int newValue);
    void receiveParam8MappingChanged(int newValue);
    void receiveParam9MappingChanged(int newValue);

protected:
    int createUnit(float rate, CLfoUnitIf **unit) override;
    int destroyUnit(CLfoUnitIf **unit) override;
    float syncedUnitValue(float period) const override { return period; }
    void updateParamSliders() override;
    // Free time: the unit alone. Synced time: the fade cycle around a change.
    int unitProcess(float **in, float **out, int frames) override;
    void clearChainState() override;

private:
    // The fade length for the shared duration at `rate`; a negative duration counts as 0.
    static int transitionFrames(float rate);
    // The synced time the current tempo and division ask for, within what the unit takes.
    float syncedTarget() const;
    // One stretch of a block that fits the dry copies.
    int processChunk(float **in, float **out, int offset, int frames, float target);
    // Mixes frame i of the output with the dry copy at the fade's place m (0 wet .. 1 dry).
    void mixFrame(float **out, int offset, int i, float m);
    // Both constructors' tail: the fade and the dry copies for this rate.
    void initTransition();
    void allocateDryCopies(float rate);
    void changeParamAndShow(int index, float newValue, float newMin, float newMax, int changedMask,
                            const QVector<QPointF> &points);
    // What row N's value label shows: the value, or the division in synced mode.
    QString valueText(int index);

    static std::atomic<int> s_transitionDuration;
    static std::atomic<float> s_maxSyncedTime;

    FilterPane<Ui_delay_settings_pane> m_pane;
    // Guarded by the lock: the fade and the dry copies of channels 0 and 1.
    int m_transitionPosition = 0;
    int m_transitionLength = 0;
    std::unique_ptr<float[]> m_dry[2];
    int m_dryCapacity = 0;
    // The unit's channel arrays moved on to a chunk of the block; sized at construction.
    std::vector<float *> m_inChunk;
    std::vector<float *> m_outChunk;
};

} // namespace dj::audio
