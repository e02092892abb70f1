/*
 * Runs a phaser unit on top of the shared LFO filter, adding one row for the number of stages. The
 * unit takes that count through its own setter, so reading, slider edits, effect moves and the
 * unit swap each treat the stage row apart from the LFO parameters. Pane edits enter through
 * numbered slots, meet in changeRow, and end with the value label being refreshed from the
 * filter's state. Copies share the template's pane but have a unit of their own. Calls on the unit
 * are guarded by m_lock, taken either in the method or by its caller.
 */
#include "audio/zpeffects/zpfilter_phaser.h"

#include "audio/zpeffects/float_triple_slider.h"

#include <QLabel>

namespace dj::audio {

// Row 1 is the one shown as a beat division and row 8 the one limited to whole numbers. Row 2, the
// feedback amount, ends at 0.9999, just below the gain of 1 at which a feedback loop stops dying
// away.
const FilterParamRow ZPFilterPhaser::kParamRows[kParamCount] = {
    {0, 0.0f, 0.0f, 1.0f, false, false},    {1, 0.0f, 0.0f, 20.0f, false, true},
    {2, 0.0f, 0.0f, 0.9999f, false, false}, {3, 0.0f, 0.0f, 1.0f, false, false},
    {4, 0.0f, 0.0f, 1.0f, false, false},    {5, 0.0f, 0.0f, 0.9999f, false, false},
    {6, 0.0f, 0.0f, 1.0f, false, false},    {7, 0.0f, 0.0f, 1.0f, false, false},
    {8, 1.0f, 0.0f, 10.0f, true, false},
};

const FilterParamInfo ZPFilterPhaser::kParamInfo[kParamCount] = {
    {0, UnitPercent, "kPhParamLfoDepthRel", "modulation range (0...1)"},
    {1, UnitBeats, "kPhParamLfoFreqInHz", "modulation frequency (0...20)"},
    {2, UnitPercent, "kPhParamFeedbackRel", "amount of feedback (0...0.9999)"},
    {3, UnitPercent, "kPhParamFeedForwardRel", "amount of feedforward (modulation output) (0...1)"},
    {4, UnitPercent, "kPhParamBlendRel", "amount of blend (modulation input) (0...1)"},
    {5, UnitPercent, "kPhParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {6, UnitPercent, "kPhParamStereoFadeRel", "crosschannel amount of processed samples (0...1)"},
    {7, UnitPercent, "kPhParamWetnessRel", "amount of effect between (0...1)"},
    {8, UnitNumber, "NUMBER_OF_STAGES_PARAM_ID", "number of phaser stages (between 1...10)"},
};

ZPFilterPhaser::ZPFilterPhaser(float rate, int channels) : ZPFilterLfo(kRateRow)
{
    // createUnit passes channels() to the new unit, so the format has to be set first.
    setFormat(rate, channels);
    setLastResult(createUnit(rate, &m_unit));
    // Creation can leave the pointer null; the filter then exists without a unit, and later
    // methods test for that.
    if (m_unit)
        m_unit->setLfoType(CLfoUnitIf::kLfoSine);
    initParams(kParamRows, kParamInfo, kParamCount);
}

ZPFilterPhaser::ZPFilterPhaser(ZPFilterPhaser &source) : ZPFilterPhaser(source.sampleRate(), source.channels())
{
    copyFrom(source);
    // connectPane does nothing while there is no pane, so a copy can be made before the template
    // has built one.
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
    loadSettingsOf(source);
}

ZPFilterPhaser::~ZPFilterPhaser()
{
    {
        // The inner block ends the lock before the pane is released, so widget teardown does not
        // run while m_lock is held.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(destroyUnit(&m_unit));
    }
    // The pane belongs to the template; a copy going away must leave it standing for the others.
    if (!isCopy())
        m_pane.release();
}

int ZPFilterPhaser::createUnit(float rate, CLfoUnitIf **unit)
{
    // A CPhaserIf ** does not convert to a CLfoUnitIf **, so the unit is created through a local
    // pointer and then converted to the base type.
    CPhaserIf *phaser = nullptr;
    const int status = createPhaserUnit(&phaser, rate, channels());
    *unit = phaser;
    return status;
}

int ZPFilterPhaser::destroyUnit(CLfoUnitIf **unit)
{
    // The downcast holds because createUnit makes nothing but phasers. The pointer is written back
    // afterwards so that the caller sees what the destroy call left in it.
    auto *phaser = static_cast<CPhaserIf *>(*unit);
    const int status = destroyPhaserUnit(&phaser);
    *unit = phaser;
    return status;
}

// Carries the stage count to the new unit, which would otherwise start with its own. Both pointers
// are used unchecked, so neither may be null.
void ZPFilterPhaser::afterUnitSwap(CLfoUnitIf *oldUnit, CLfoUnitIf *newUnit)
{
    static_cast<CPhaserIf *>(newUnit)->setNumberOfStages(static_cast<CPhaserIf *>(oldUnit)->getNumberOfStages());
    // The fresh unit starts right at the copied settings instead of gliding there from its own.
    newUnit->reset();
}

// Takes m_lock, so code that already holds it must ask the unit directly, as ApplyEffectParam
// does.
int ZPFilterPhaser::stageCount() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? phaserUnit()->getNumberOfStages() : 0;
}

// The range is not checked here; the unit's answer is kept as the last result. Without a unit the
// call changes nothing.
void ZPFilterPhaser::setStageCount(int stages)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(phaserUnit()->setNumberOfStages(stages));
}

float ZPFilterPhaser::unitGetParam(int index) const
{
    // Reads the unit without locking. Going through stageCount() would deadlock for a caller that
    // already holds m_lock.
    if (index == kStageRow)
        return m_unit ? float(phaserUnit()->getNumberOfStages()) : 0.0f;
    return ZPFilterLfo::unitGetParam(index);
}

// Must be called without m_lock held, since stageCount() takes it.
void ZPFilterPhaser::saveUnitAttributes(QDomElement &element)
{
    element.setAttribute(QStringLiteral("number-of-stages"), stageCount());
}

void ZPFilterPhaser::loadUnitAttributes(const QDomElement &element)
{
    int stages = 0;
    // If the attribute cannot be read, the unit keeps the stage count it has.
    if (readIntAttribute(element, QStringLiteral("number-of-stages"), &stages))
        setStageCount(stages);
}

int ZPFilterPhaser::ApplyEffectParam(int index, int position)
{
    if (index != kStageRow)
        return ZPFilterLfo::ApplyEffectParam(index, position);
    // The caller holds the lock: the unit is called directly.
    const FilterParamRow &row = lockedRow(index);
    const int stages = int(mapPosition(position, row.min, row.max, row.integer, lockedCurve(index)));
    // Neighbouring positions often map to the same whole count; returning early spares the unit a
    // repeated set. The 0 returned here also covers a missing unit.
    if (!m_unit || stages == phaserUnit()->getNumberOfStages())
        return 0;
    setLastResult(phaserUnit()->setNumberOfStages(stages));
    // Reports the count the unit really holds, read back after the set, as a position on a 0..1000
    // scale: 5 stages in a 0..10 row give 500. Equal limits would divide by zero and yield 0
    // instead.
    return row.max == row.min
        ? 0
        : int((float(phaserUnit()->getNumberOfStages()) - row.min) / (row.max - row.min) * 1000.0f);
}

QWidget *ZPFilterPhaser::CreateSettingsPane(QWidget *parent)
{
    // Later calls get the existing widget back, and a copy gets the template's.
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    QWidget *widget = m_pane.build(parent);
    Ui_phaser_settings_pane *form = m_pane.form();
    showLfoControls(lfoControlsOf(*form));
    updateParamSliders();
    for (int i = 0; i < kParamCount; ++i) {
        // Row 2 shows the unit's rate in Hz until its slider first moves.
        form->params[i].valueLabel->setText(i == kStageRow ? QString::number(stageCount()) : paneValueText(GetParam(i)));
    }
    showParamMappings(*this, form->params, kParamCount);
    // Connected after the rows are filled, so that values set during the fill do not return
    // through the slots as user edits.
    connectPane();
    m_pane.connectCopies();
    return widget;
}

// Serves the template after its build as well as each copy through the callback handed to
// shareFrom; every filter connects the same controls to its own slots.
void ZPFilterPhaser::connectPane()
{
    if (!m_pane.exists())
        return;
    Ui_phaser_settings_pane *form = m_pane.form();
    connectParamRows(form->params, kParamCount, this);
    connectLfoControls(lfoControlsOf(*form));
}

void ZPFilterPhaser::updateParamSliders()
{
    if (!m_pane.reachable())
        return;
    fillParamSliders(m_pane.widget(), m_pane.form()->params);
    // Stage counts are whole numbers.
    m_pane.form()->params[kStageRow].slider->setIntegerSteps(true);
}

// Needs a reachable pane, which changeRow checks first. The text comes from the filter's current
// state, not the slider's request, so a value the unit did not accept is not displayed.
void ZPFilterPhaser::showValue(int index)
{
    QLabel *label = m_pane.form()->params[index].valueLabel;
    if (index == kStageRow)
        label->setText(QString::number(stageCount()));
    else if (paramRow(index).beatDivision)
        label->setText(beatDivisionLabel(beatDivisionIndex()));
    else
        label->setText(paneValueText(GetParam(index)));
}

void ZPFilterPhaser::changeRow(int index, float newValue, float newMin, float newMax, int changedMask,
                               const QVector<QPointF> &curve)
{
    if (index == kStageRow) {
        // The row takes its limits and curve (SetParam refuses the count), the unit its stage count.
        changeParamFromPane(index, newValue, newMin, newMax, curve, false);
        // The fraction is dropped, so 4.9 becomes 4 stages. setStageCount locks for itself, so
        // m_lock must be free here.
        setStageCount(int(newValue));
    } else {
        changeParam(index, newValue, newMin, newMax, changedMask, curve);
    }
    // The edit above applies either way; just the label depends on the pane being reachable.
    if (m_pane.reachable())
        showValue(index);
}

// Slot numbers count from 1 and row indices from 0, so each slot passes its number less one.
void ZPFilterPhaser::receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(0, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(1, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(2, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(3, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(4, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam6Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(5, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam7Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(6, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterPhaser::receiveParam8Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(7, newValue, newMin, newMax, changedMask, intermediatePoints);
}

// Row 8 is the stage count, so changeRow sends this edit to setStageCount instead of the LFO
// parameter path.
void ZPFilterPhaser::receiveParam9Changed(float newValue, float newMin, float newMax, int changedMask,
                                          QVector<QPointF> intermediatePoints)
{
    changeRow(8, newValue, newMin, newMax, changedMask, intermediatePoints);
}

// Unlike the value slots, the mapping slots pass their own number, 1 to 9, not the row index;
// mixing the two would shift a mapping to the neighbouring row.
void ZPFilterPhaser::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterPhaser::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterPhaser::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterPhaser::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void ZPFilterPhaser::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

void ZPFilterPhaser::receiveParam6MappingChanged(int newValue)
{
    setParamMapping(newValue, 6);
}

void ZPFilterPhaser::receiveParam7MappingChanged(int newValue)
{
    setParamMapping(newValue, 7);
}

void ZPFilterPhaser::receiveParam8MappingChanged(int newValue)
{
    setParamMapping(newValue, 8);
}

void ZPFilterPhaser::receiveParam9MappingChanged(int newValue)
{
    setParamMapping(newValue, 9);
}

} // namespace dj::audio
