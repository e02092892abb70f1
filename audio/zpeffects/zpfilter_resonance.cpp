/*
 * Runs one resonance filter unit, low or high pass by a flag fixed at construction, and ties its
 * five parameters to a settings pane. Parameter i is entry i of kParamRows, of kParamInfo and of
 * the form's params, so the three must keep one order. A slider change enters at a numbered slot,
 * goes through changeRow into changeParam, and ends in the row's value label, read back from the
 * filter. A copy has a unit of its own but shares the source's pane.
 */
#include "audio/zpeffects/zpfilter_resonance.h"

#include "audio/zpeffects/float_triple_slider.h"
#include "platform/fxpack/resonance_filter.h"

#include <QLabel>

#include <algorithm>

namespace dj::audio {

// The columns are index, minimum, value and maximum, then two flags, the last of which marks the
// beat-division row. The depth in row 0 ends at 19980, 20 below the cutoff's maximum of 20000.
const FilterParamRow ZPFilterResonance::kParamRows[kParamCount] = {
    {0, 20.0f, 2000.0f, 19980.0f, false, false}, {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 20.0f, 2000.0f, 20000.0f, false, false}, {3, 0.0f, 2.0f, 4.0f, false, false},
    {4, 0.0f, 0.0f, 3.0f, true, false},
};

const FilterParamInfo ZPFilterResonance::kParamInfo[kParamCount] = {
    {0, UnitHertz, "kRFilterParamLfoDepthInHz",
     "implicit setting: modulation between the CutOff and the DepthInHz value  (20...19.98kHz)"},
    {1, UnitBeats, "kRFilterParamLfoFreqInHz", "modulation frequency (0...20Hz)"},
    {2, UnitHertz, "kRFilterParamFrequencyInHz", "Cut-off frequency (20...20kHz)"},
    {3, UnitNumber, "kRFilterParamResonance", "filter resonance at cutoff (0..4)"},
    {4, UnitNumber, "kRFilterParamFilterOrder", "filter order (0..3)"},
};

// Each order adds 6 dB, so order 2 reads 18dB.
const char *const ZPFilterResonance::FilterOrderLabels[4] = {"6dB", "12dB", "18dB", "24dB"};

namespace {

// Must stay the index of the row flagged for beat divisions in kParamRows.
constexpr int kRateRow = 1;

} // namespace

ZPFilterResonance::ZPFilterResonance(float rate, int channels, int highPass)
    : ZPFilterLfo(kRateRow)
    , m_highPass(highPass)
{
    // The format is set first because createUnit takes the channel count from channels(), not from
    // an argument.
    setFormat(rate, channels);
    setLastResult(createUnit(rate, &m_unit));
    // initUnit dereferences m_unit, so it is skipped when creation left no unit; the status then
    // remains in the last result.
    if (m_unit)
        initUnit();
    initParams(kParamRows, kParamInfo, kParamCount);
}

ZPFilterResonance::ZPFilterResonance(ZPFilterResonance &source)
    : ZPFilterResonance(source.sampleRate(), source.channels(), source.m_highPass)
{
    // The delegated constructor has already built this copy's own unit, so only the settings and
    // the pane are left to take over. The callback lets this copy's slots be wired to the shared
    // form.
    copyFrom(source);
    loadSettingsOf(source);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
}

ZPFilterResonance::~ZPFilterResonance()
{
    {
        // The unit is destroyed here because the base destructor could no longer reach this
        // class's destroyUnit. The inner scope drops the lock before the pane is released.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(destroyUnit(&m_unit));
    }
    // A copy only borrows the source's pane and must not release it.
    if (!isCopy())
        m_pane.release();
}

QString ZPFilterResonance::GetName() const
{
    switch (m_highPass) {
    case 0:
        return QStringLiteral("Resonance Low Pass");
    case 1:
        return QStringLiteral("Resonance High Pass");
    default:
        return QString();
    }
}

// The clamp keeps the index inside the four-entry table: -1 gives 6dB and 7 gives 24dB.
QString ZPFilterResonance::orderLabel(int order)
{
    return QString::fromLatin1(FilterOrderLabels[std::clamp(order, 0, 3)]);
}

int ZPFilterResonance::createUnit(float rate, CLfoUnitIf **unit)
{
    // The factory needs a pointer of the derived type, so the unit passes through a local and is
    // stored whatever the status.
    CResonanceFilterIf *created = nullptr;
    const int status = createResonanceFilterUnit(&created, rate, channels(), m_highPass);
    *unit = created;
    return status;
}

int ZPFilterResonance::destroyUnit(CLfoUnitIf **unit)
{
    // The cast relies on the unit having come from createUnit. The pointer is written back so that
    // the caller sees what the destroy call left in it.
    auto *resonance = static_cast<CResonanceFilterIf *>(*unit);
    const int status = destroyResonanceFilterUnit(&resonance);
    *unit = resonance;
    return status;
}

// These start values are not the value column of kParamRows: the cutoff starts at 1000 Hz, not
// 2000. Order 0 is the 6dB slope.
void ZPFilterResonance::initUnit()
{
    m_unit->setLfoType(CLfoUnitIf::kLfoNone);
    m_unit->setPhase(1);
    m_unit->setParam(CResonanceFilterIf::kRFilterParamLfoDepthInHz, 5000.0f);
    m_unit->setParam(CResonanceFilterIf::kRFilterParamLfoFreqInHz, 0.2f);
    m_unit->setParam(CResonanceFilterIf::kRFilterParamFrequencyInHz, 1000.0f);
    m_unit->setParam(CResonanceFilterIf::kRFilterParamResonance, 3.0f);
    m_unit->setParam(CResonanceFilterIf::kRFilterParamFilterOrder, 0.0f);
    m_unit->setNoiseAddition(true);
    m_unit->setBypass(false);
}

QWidget *ZPFilterResonance::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    QWidget *widget = m_pane.build(parent);
    Ui_resonancelp_settings_pane *form = m_pane.form();
    showLfoControls(lfoControlsOf(*form));
    // This acts only on a reachable pane, so it has to follow build.
    updateParamSliders();
    // The rate row shows Hz until its slider first moves, whatever "Use BPM" says.
    for (int i = 0; i < kOrderIndex; ++i)
        form->params[i].valueLabel->setText(paneValueText(GetParam(i)));
    // The parameter is a float and the cast drops its fraction, so 2.7 becomes order 2, shown as
    // 18dB.
    form->params[kOrderIndex].valueLabel->setText(orderLabel(int(GetParam(kOrderIndex))));
    showParamMappings(*this, form->params, kParamCount);
    // Connecting after the controls are filled keeps the initial values from coming back through
    // the slots as edits.
    connectPane();
    m_pane.connectCopies();
    return widget;
}

void ZPFilterResonance::connectPane()
{
    Ui_resonancelp_settings_pane *form = m_pane.form();
    connectParamRows(form->params, kParamCount, this);
    connectLfoControls(lfoControlsOf(*form));
}

void ZPFilterResonance::updateParamSliders()
{
    if (m_pane.reachable())
        fillParamSliders(m_pane.widget(), m_pane.form()->params);
}

QString ZPFilterResonance::valueLabelText(int index)
{
    if (index == kOrderIndex)
        return orderLabel(int(GetParam(index)));
    // While the row is in beat divisions the label names the division instead of printing the
    // number.
    if (paramRow(index).beatDivision)
        return beatDivisionLabel(beatDivisionIndex());
    return paneValueText(GetParam(index));
}

void ZPFilterResonance::changeRow(int index, float newValue, float newMin, float newMax, int changedMask,
                                  const QVector<QPointF> &points)
{
    // The change comes first, since the label reads the parameter back through GetParam and does
    // not print newValue.
    changeParam(index, newValue, newMin, newMax, changedMask, points);
    if (m_pane.reachable())
        m_pane.form()->params[index].valueLabel->setText(valueLabelText(index));
}

// Value slots count from 1 and changeRow from 0, so slot 1 edits row 0.
void ZPFilterResonance::receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                                             QVector<QPointF> intermediatePoints)
{
    changeRow(0, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterResonance::receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                                             QVector<QPointF> intermediatePoints)
{
    changeRow(1, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterResonance::receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                                             QVector<QPointF> intermediatePoints)
{
    changeRow(2, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterResonance::receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                                             QVector<QPointF> intermediatePoints)
{
    changeRow(3, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterResonance::receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                                             QVector<QPointF> intermediatePoints)
{
    changeRow(4, newValue, newMin, newMax, changedMask, intermediatePoints);
}

// Unlike changeRow, setParamMapping takes the parameter number counted from 1.
void ZPFilterResonance::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterResonance::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterResonance::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterResonance::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void ZPFilterResonance::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

} // namespace dj::audio
