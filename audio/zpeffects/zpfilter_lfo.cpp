/*
 * Holds what the LFO filters have in common: settings, XML, pane wiring, the unit swap at a new
 * sample rate and the tempo sync of one row. A pane edit of a synced row is turned from a division
 * into a unit value by changeParam, while applyTempoStep follows the tempo block by block and
 * writes to the unit only when the period differs from m_syncValue. Derived filters supply the
 * unit through createUnit and destroyUnit and the conversion through syncedUnitValue.
 */
#include "audio/zpeffects/zpfilter_lfo.h"

#include "audio/zpeffects/filter_pane.h"
#include "audio/zpeffects/float_triple_slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace dj::audio {

// Takes no lock, so the caller must hold it. Noise addition, LFO type and phase have their own
// setters, apart from the numbered parameters.
void copyLfoUnitSettings(const CLfoUnitIf &from, CLfoUnitIf &to, int paramCount)
{
    for (int i = 0; i < paramCount; ++i)
        to.setParam(i, from.getParam(i));
    to.setNoiseAddition(from.getNoiseAddition());
    to.setLfoType(from.getLfoType());
    to.setPhase(from.getPhase());
}

ZPFilterLfo::ZPFilterLfo(int tempoRow) : m_tempoRow(tempoRow) {}

// Locks for itself, as do the other accessors of this class, so it must not be called with m_lock
// held. Without a unit it reads as 0.
int LfoUnitSettingsOf::lfoType() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->getLfoType() : 0;
}

int LfoUnitSettingsOf::phaseStep() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->getPhase() : 0;
}

bool LfoUnitSettingsOf::noiseAddition() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit && m_unit->getNoiseAddition();
}

int LfoUnitSettingsOf::setLfoType(int type) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    // -1 is both the index a combo box gives with nothing selected and the result when the unit
    // was not called.
    return type == -1 || !m_unit ? -1 : m_unit->setLfoType(type);
}

int LfoUnitSettingsOf::setPhaseStep(int step) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return step == -1 || !m_unit ? -1 : m_unit->setPhase(step);
}

int LfoUnitSettingsOf::setNoiseAddition(bool on) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->setNoiseAddition(on) : -1;
}

void LfoUnitSettingsOf::save(QDomElement &element) const
{
    element.setAttribute(QStringLiteral("lfo-type"), lfoType());
    element.setAttribute(QStringLiteral("phase"), phaseStep());
    element.setAttribute(QStringLiteral("noise-addition"), noiseAddition() ? 1 : 0);
}

int ZPFilterLfo::lfoType() const
{
    return m_lfoSettings.lfoType();
}

int ZPFilterLfo::phaseStep() const
{
    return m_lfoSettings.phaseStep();
}

bool ZPFilterLfo::noiseAddition() const
{
    return m_lfoSettings.noiseAddition();
}

void ZPFilterLfo::SaveXml(QDomElement &element)
{
    saveEnabled(element);
    m_lfoSettings.save(element);
    saveUnitAttributes(element);
    saveUseBpm(element, m_tempoRow);
    for (int i = 0; i < paramCount(); ++i)
        saveParamElement(element, QStringLiteral("param%1").arg(i + 1), i);
}

void ZPFilterLfo::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    m_lfoSettings.load(element, [this](int status) { setLastResult(status); });
    loadUnitAttributes(element);
    // Read before the parameters, so it is settled whether the tempo row counts in divisions or in
    // free values when its value comes in.
    loadUseBpm(element, m_tempoRow);
    for (int i = 0; i < paramCount(); ++i)
        loadParamElement(element, QStringLiteral("param%1").arg(i + 1), i, defaultRow(i).min);
}

bool ZPFilterLfo::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    CLfoUnitIf *unit = nullptr;
    setLastResult(createUnit(float(rate), &unit));
    setFormat(float(rate), channels());
    // PrepareToRun does its work only once, so a unit made after it has to be committed here,
    // before it goes into use.
    if (unit && m_prepared)
        unit->commitMemory();
    if (unit && m_unit) {
        // m_syncValue is not reset here, so the copy has to bring the tempo row's value along:
        // with an unchanged period applyTempoStep would not write it. afterUnitSwap runs while
        // both units still exist.
        copyLfoUnitSettings(*m_unit, *unit, unitParamCount());
        afterUnitSwap(m_unit, unit);
    }
    if (m_unit)
        setLastResult(destroyUnit(&m_unit));
    m_unit = unit;
    return true;
}

void ZPFilterLfo::PrepareToRun()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    // Once is enough (later units are committed as they are swapped in), and
    // a filter switched on again while it runs keeps its lock only briefly.
    if (m_prepared)
        return;
    // Set even without a unit, so that one created later by SampleRateChanged is still committed.
    m_prepared = true;
    if (m_unit)
        m_unit->commitMemory();
}

void ZPFilterLfo::changeParam(int index, float newValue, float newMin, float newMax, int,
                              const QVector<QPointF> &curve)
{
    if (index < 0 || index >= paramCount())
        return;
    const bool synced = paramRow(index).beatDivision;
    if (synced) {
        // The cast drops the fraction and the clamp holds the result to the list: with 10
        // divisions, 3.7 gives 3 and 12 gives 9.
        const int division = std::clamp(int(newValue), 0, beatDivisionCount() - 1);
        setBeatDivisionIndex(division);
        newValue = syncedUnitValue(syncedPeriod(currentBpm(), beatDivisionBars(division)));
    }
    // The row keeps its limits and curve; a synced row's value stays its division.
    changeParamFromPane(index, newValue, newMin, newMax, curve, false);
    const int status = lastResult();
    if (status != 0)
        qDebug() << "could not change parameter " << __FILE__
                 << QStringLiteral("%1::changeParam").arg(QLatin1String(metaObject()->className())) << __LINE__
                 << status;
}

void ZPFilterLfo::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterLfo::receiveResetFilter(bool)
{
    ResetUnit();
}

void ZPFilterLfo::receiveLfoTypeChanged(int newValue)
{
    LfoUnitSettingsOf::report(m_lfoSettings.setLfoType(newValue), [this](int status) { setLastResult(status); });
}

void ZPFilterLfo::receivePhaseBetweenChanged(int newValue)
{
    LfoUnitSettingsOf::report(m_lfoSettings.setPhaseStep(newValue), [this](int status) { setLastResult(status); });
}

void ZPFilterLfo::receiveNosieAdditionChanged(bool enable)
{
    LfoUnitSettingsOf::report(m_lfoSettings.setNoiseAddition(enable), [this](int status) { setLastResult(status); });
}

void ZPFilterLfo::receiveUseBPM(bool enabled)
{
    setBeatDivisionMode(m_tempoRow, enabled);
    {
        // Forgetting the period makes the next synced block write it again. Say 0.5 was applied,
        // then the row was freed and set to 0.3: back in sync the period would still equal 0.5 and
        // the unit would stay at 0.3.
        const std::lock_guard<std::mutex> locker(m_lock);
        forgetSyncedPeriod();
    }
    updateParamSliders();
}

void ZPFilterLfo::showLfoControls(const LfoControls &controls)
{
    // Nothing here blocks signals, so this belongs before connectLfoControls, or the values set
    // could come back as edits.
    controls.reset->hide();
    controls.enabled->setChecked(!QueryUnit());
    controls.lfoType->setCurrentIndex(lfoType());
    controls.phaseDifference->setCurrentIndex(phaseStep());
    controls.noiseAddition->setChecked(noiseAddition());
    // A filter read with "use-bpm" 0 shows its tempo row free.
    controls.useBpm->setChecked(followsTempo());
}

void ZPFilterLfo::connectLfoControls(const LfoControls &controls)
{
    connect(controls.lfoType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZPFilterLfo::receiveLfoTypeChanged);
    connect(controls.phaseDifference, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZPFilterLfo::receivePhaseBetweenChanged);
    connect(controls.noiseAddition, &QCheckBox::toggled, this, &ZPFilterLfo::receiveNosieAdditionChanged);
    connect(controls.enabled, &QGroupBox::toggled, this, &ZPFilterLfo::receiveEnableFilter);
    connect(controls.reset, &QPushButton::clicked, this, &ZPFilterLfo::receiveResetFilter);
    // Unlike toggled, clicked is not emitted by setChecked, so showing the state does not set off
    // receiveUseBPM.
    connect(controls.useBpm, &QCheckBox::clicked, this, &ZPFilterLfo::receiveUseBPM);
}

void ZPFilterLfo::fillParamSliders(QWidget *pane, const PaneParamRow *rows)
{
    const PaneFillGuard quiet(pane);
    for (int i = 0; i < paramCount(); ++i) {
        FloatTripleSlider *slider = rows[i].slider;
        const FilterParamRow row = paramRow(i);
        if (row.beatDivision) {
            // The row's own division limits, held within the divisions, so a pane edit keeps the knob's range.
            const float last = float(beatDivisionCount() - 1);
            // The value is the division index, not GetParam, because the slider counts in
            // divisions here.
            slider->setValues(0.0f, last, std::clamp(row.min, 0.0f, last), std::clamp(row.max, 0.0f, last),
                              float(beatDivisionIndex()), curve(i));
            slider->setIntegerSteps(true);
        } else {
            slider->setValues(defaultRow(i).min, defaultRow(i).max, row.min, row.max, GetParam(i), curve(i));
            // Has to be switched off again, as the same slider may have shown divisions before the
            // row was freed.
            slider->setIntegerSteps(false);
        }
        slider->setLimitCursorsEnabled(true);
    }
}

// Expects m_lock to be held, as receiveUseBPM holds it to forget the synced period.
void ZPFilterLfo::applyTempoStep()
{
    if (!lockedRow(m_tempoRow).beatDivision)
        return;
    const float period = syncedPeriod(currentBpm(), beatDivisionBars(beatDivisionIndex()));
    // NaN never equals anything, so a NaN on either side counts as a change.
    if (period == m_syncValue)
        return;
    // The period is remembered only once the unit took it, so a refused write is tried again at
    // the next block.
    if (m_unit->setParam(m_tempoRow, syncedUnitValue(period)) == 0)
        m_syncValue = period;
}

int ZPFilterLfo::unitProcess(float **in, float **out, int frames)
{
    // Comes before the processing, so the block already runs at the new period. An override has to
    // follow the tempo itself or call this one.
    applyTempoStep();
    return m_unit->process(in, out, frames);
}

} // namespace dj::audio
