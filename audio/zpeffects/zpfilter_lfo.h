#pragma once

#include "audio/zpeffects/zpfilterbase.h"
#include "platform/fxpack/lfo_unit.h"

#include <limits>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QWidget;

namespace dj::audio {

struct PaneParamRow;

// What a unit swapped in for a new rate takes of the old one: parameters
// 0..paramCount - 1, noise addition, LFO type and phase (not the bypass).
void copyLfoUnitSettings(const CLfoUnitIf &from, CLfoUnitIf &to, int paramCount);

// The LFO settings of a filter's unit (waveform, phase step, noise addition),
// each read or set under the filter's lock, and their attributes "lfo-type",
// "phase" and "noise-addition". Without a unit they read 0 and set nothing.
class LfoUnitSettingsOf
{
public:
    LfoUnitSettingsOf(std::mutex &lock, CLfoUnitIf *const &unit) : m_lock(lock), m_unit(unit) {}

    int lfoType() const;
    int phaseStep() const;
    bool noiseAddition() const;
    // The unit's status, or -1 when nothing was set (no unit; a type or step
    // of -1, a combo box without a current item).
    int setLfoType(int type) const;
    int setPhaseStep(int step) const;
    int setNoiseAddition(bool on) const;

    void save(QDomElement &element) const;
    // Each attribute that reads as an integer is set; `status` gets each unit status.
    template <typename Status>
    void load(const QDomElement &element, Status status) const
    {
        int value = 0;
        if (ZPFilterBase::readIntAttribute(element, QStringLiteral("lfo-type"), &value))
            report(setLfoType(value), status);
        if (ZPFilterBase::readIntAttribute(element, QStringLiteral("phase"), &value))
            report(setPhaseStep(value), status);
        if (ZPFilterBase::readIntAttribute(element, QStringLiteral("noise-addition"), &value))
            report(setNoiseAddition(value != 0), status);
    }
    template <typename Status>
    static void report(int result, Status status)
    {
        if (result >= 0)
            status(result);
    }

private:
    std::mutex &m_lock;
    CLfoUnitIf *const &m_unit;
};

// What the modulated filters share (Resonance, Delay, ChorusFlanger, Phaser):
// a unit with an LFO, the attributes "lfo-type", "phase" and "noise-addition",
// one row whose value can follow the tempo in beat divisions, the swap of the
// unit on a sample-rate change and the slots of their panes' common controls.
//
// The concrete filter creates its unit in its constructors (createUnit) and
// destroys it in its destructor (destroyUnit): each unit kind has its own
// create and destroy functions.
class ZPFilterLfo : public ZPUnitFilter<CLfoUnitIf>
{
    Q_OBJECT

public:
    void SaveXml(QDomElement &element) override;
    void LoadXml(QDomElement &element) override;
    // Swaps in a unit for the new rate with the old one's parameters, noise
    // addition, LFO type and phase (and afterUnitSwap's extras); the bypass is
    // not carried over. True when the rate is unchanged.
    bool SampleRateChanged(int rate) override;
    // Commits the unit's buffers, and those of every unit a rate change swaps in later.
    void PrepareToRun() override;

    // The row that can follow the tempo, and whether it does now.
    int tempoRow() const { return m_tempoRow; }
    bool followsTempo() const { return paramRow(m_tempoRow).beatDivision; }
    int lfoType() const;
    int phaseStep() const;
    bool noiseAddition() const;

    // Applies one row of the pane: the row's limits and curve, then the value,
    // which a tempo-following row takes as a division index (truncated, held
    // within the divisions) and turns into syncedUnitValue at the current tempo.
    // A refused value is logged.
    void changeParam(int index, float newValue, float newMin, float newMax, int changedMask,
                     const QVector<QPointF> &curve);

public slots:
    void receiveEnableFilter(bool enabled);
    void receiveResetFilter(bool enabled);
    void receiveLfoTypeChanged(int newValue);
    void receivePhaseBetweenChanged(int newValue);
    void receiveNosieAdditionChanged(bool enable);
    // The tempo row follows the tempo (true) or takes a free value; the pane's
    // sliders are reloaded. The unit keeps its last tempo-derived value.
    void receiveUseBPM(bool enabled);

protected:
    explicit ZPFilterLfo(int tempoRow);

    // The concrete unit's create and destroy functions; the status of each.
    virtual int createUnit(float rate, CLfoUnitIf **unit) = 0;
    virtual int destroyUnit(CLfoUnitIf **unit) = 0;
    // The unit parameters a rate change copies (0..count - 1).
    virtual int unitParamCount() const { return paramCount(); }
    // After the unit swap, with the lock held: what else the new unit takes of the old.
    virtual void afterUnitSwap(CLfoUnitIf *oldUnit, CLfoUnitIf *newUnit) {}
    // Unit attributes beyond the LFO's three ("number-of-stages"), written
    // after "noise-addition" and read in the same place.
    virtual void saveUnitAttributes(QDomElement &element) {}
    virtual void loadUnitAttributes(const QDomElement &element) {}
    // The unit value of a synced row for one division period: the LFO rate 1 / period by default.
    virtual float syncedUnitValue(float period) const { return 1.0f / period; }
    // Reloads the pane's slider rows (the pane's own filter only); nothing without a pane.
    virtual void updateParamSliders() {}

    // The controls every modulated filter's pane has beside its rows.
    struct LfoControls
    {
        QComboBox *lfoType;
        QComboBox *phaseDifference;
        QCheckBox *noiseAddition;
        QGroupBox *enabled;
        QPushButton *reset;
        QCheckBox *useBpm;
    };
    template <typename Form>
    static LfoControls lfoControlsOf(const Form &form)
    {
        return {form._lfoTypeComboBox,       form._phaseDifferenceComboBox, form._enableNosieAdditionCheckBox,
                form._filterEnabledGroupBox, form._resetFilterPushButton,   form._useBpmCheckBox};
    }
    // A new pane's fill, before it is connected: the reset button hidden, the
    // rest showing the unit (bypass, LFO type, phase step, noise addition) and
    // whether the tempo row follows the tempo.
    void showLfoControls(const LfoControls &controls);
    // Connects them to this filter's slots.
    void connectLfoControls(const LfoControls &controls);
    // Loads the pane's slider rows quietly: a tempo-following row in whole steps
    // over the divisions, the others over their factory range.
    void fillParamSliders(QWidget *pane, const PaneParamRow *rows);

    // The tempo step at the start of a block, with the lock held: while the
    // tempo row follows the tempo, the unit's rate is set when the division's
    // period changed. Only an accepted rate is remembered, so a refused one is
    // tried again on the next block.
    void applyTempoStep();
    // The unit's rate was set by other means (a preset, a free value): the next
    // block applies the tempo again. With the lock held.
    void forgetSyncedPeriod() { m_syncValue = std::numeric_limits<float>::quiet_NaN(); }
    // The tempo step, then the unit.
    int unitProcess(float **in, float **out, int frames) override;

    // The period (seconds) last applied by the tempo step; 90 at the start.
    float m_syncValue = 90.0f;

    // The unit's LFO settings under the lock.
    const LfoUnitSettingsOf m_lfoSettings{m_lock, m_unit};

private:
    const int m_tempoRow;
    // Set by PrepareToRun, with the lock held.
    bool m_prepared = false;
};

} // namespace dj::audio
