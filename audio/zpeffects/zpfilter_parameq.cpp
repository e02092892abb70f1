/*
 * Runs a parametric equalizer unit and shows its settings and frequency response in a pane that
 * copies share with their template. The section type decides which of frequency, Q and gain count,
 * and that choice governs saving, loading and the enabled sliders alike. Changes from the pane, a
 * file or a new sample rate go to the unit first, and the response curve is then sampled from it
 * again. m_lock guards direct access to the unit and is not recursive, so code that redraws the
 * curve has to let go of it first.
 */
#include "audio/zpeffects/zpfilter_parameq.h"

#include "audio/zpeffects/equalizer_graph_widget.h"
#include "audio/zpeffects/float_triple_slider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace dj::audio {

namespace {

// The lowest and highest value of each row also bound the pane's slider, and the lowest is handed
// to loadParamElement when a file is read.
constexpr FilterParamRow kRows[ZPFilterPramEQ::kParamCount] = {
    {0, 20.0f, 1000.0f, 20000.0f, false, false},
    {1, 0.1f, 12.0f, 24.0f, false, false},
    {2, -96.0f, 0.0f, 24.0f, false, false},
};
constexpr FilterParamInfo kInfo[ZPFilterPramEQ::kParamCount] = {
    {0, UnitHertz, "kEqParamFrequency", "Frequency in Hz, CutOff or Mid (20...20kHz)"},
    {1, UnitNumber, "kEqParamQ", "Q (0.1...24))"},
    {2, UnitDecibel, "kEqParamGain", "amplification in dB (-96...24)"},
};
// Element names in the saved XML, in parameter order; renaming one would keep existing files from
// loading that parameter.
const char *const kTags[ZPFilterPramEQ::kParamCount] = {"paramFC", "paramQ", "paramGain"};

// Which parameters each section kind uses: frequency, Q, gain.
constexpr bool kEqTypeUse[13][ZPFilterPramEQ::kParamCount] = {
    {true, false, false}, {true, true, false},  {true, false, false}, {true, true, false}, {true, true, false},
    {true, false, true},  {true, true, true},   {true, false, true},  {true, true, true},  {true, true, true},
    {true, true, false},  {true, false, false}, {true, true, false},
};

} // namespace

ZPFilterPramEQ::ZPFilterPramEQ(float rate, int channels)
{
    setFormat(rate, channels);
    setLastResult(createParametricEqUnit(&m_unit, rate, channels));
    initParams(kRows, kInfo, kParamCount);
}

// The copy builds a unit of its own and shares only the pane. connectPane runs for it when the
// shared pane exists, so the pane's controls reach the copy's slots as well.
ZPFilterPramEQ::ZPFilterPramEQ(ZPFilterPramEQ &source) : ZPFilterPramEQ(source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
}

ZPFilterPramEQ::~ZPFilterPramEQ()
{
    {
        // The unit is destroyed under the lock, and the inner scope ends before the pane is
        // released.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            destroyParametricEqUnit(&m_unit);
    }
    if (!isCopy())
        m_pane.release();
}

bool ZPFilterPramEQ::typeUses(int eqType, int index)
{
    // Both indexes are checked before the table is read, so a type from a file may be any integer;
    // an unknown one uses no parameter. Type 5, for example, uses frequency and gain but not Q.
    return eqType >= 0 && eqType < 13 && index >= 0 && index < kParamCount && kEqTypeUse[eqType][index];
}

int ZPFilterPramEQ::eqType() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    // Without a unit the filter reports the EqLowPass2 type, so saving and the pane still have a
    // type to work with.
    return m_unit ? m_unit->getEqType() : EqLowPass2;
}

bool ZPFilterPramEQ::noiseAddition() const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit && m_unit->getNoiseAddition();
}

void ZPFilterPramEQ::SaveXml(QDomElement &element)
{
    // The type is read once, so the attribute and the choice of parameter elements below agree
    // even if the type changes meanwhile.
    const int type = eqType();
    saveEnabled(element);
    element.setAttribute(QStringLiteral("eq-type"), type);
    element.setAttribute(QStringLiteral("noise-addition"), noiseAddition() ? 1 : 0);
    for (int i = 0; i < kParamCount; ++i) {
        // Frequency is used by every type in the table and so is written for each of them, while
        // gain is written for types 5 to 9 only.
        if (typeUses(type, i))
            saveParamElement(element, QLatin1String(kTags[i]), i);
    }
}

void ZPFilterPramEQ::LoadXml(QDomElement &element)
{
    loadEnabled(element);
    int noise = 0;
    if (readIntAttribute(element, QStringLiteral("noise-addition"), &noise)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setNoiseAddition(noise != 0));
    }
    int type = 0;
    // The parameters depend on the type, so without a readable "eq-type" none of them is loaded.
    // The type is set first, and the same table that chose the elements on saving picks them here.
    if (readIntAttribute(element, QStringLiteral("eq-type"), &type)) {
        {
            const std::lock_guard<std::mutex> locker(m_lock);
            if (m_unit)
                setLastResult(m_unit->setEqType(type));
        }
        for (int i = 0; i < kParamCount; ++i) {
            if (typeUses(type, i))
                loadParamElement(element, QLatin1String(kTags[i]), i, kRows[i].min);
        }
    }
    updateResponseGraph();
}

bool ZPFilterPramEQ::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    {
        // The lock is held from building the new unit to storing it, so others that take it see
        // either the old unit or the finished one. The scope must close before
        // updateResponseGraph, because magnitudeDb locks the same std::mutex.
        const std::lock_guard<std::mutex> locker(m_lock);
        CParametricEqIf *unit = nullptr;
        setLastResult(createParametricEqUnit(&unit, float(rate), channels()));
        setFormat(float(rate), channels());
        // Type, noise addition and parameter values are read from the old unit, so this has to
        // come before it is destroyed.
        if (unit && m_unit) {
            unit->setEqType(m_unit->getEqType());
            unit->setNoiseAddition(m_unit->getNoiseAddition());
            for (int i = 0; i < kParamCount; ++i)
                unit->setParam(i, m_unit->getParam(i));
        }
        if (m_unit)
            setLastResult(destroyParametricEqUnit(&m_unit));
        m_unit = unit;
    }
    // The graph spans up to the new Nyquist frequency.
    updateResponseGraph();
    return true;
}

QWidget *ZPFilterPramEQ::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    QWidget *widget = m_pane.build(parent);
    Ui_parameq_settings_pane *form = m_pane.form();
    // The controls are filled before connectPane, so showing the current settings does not call
    // this filter's slots. The copies are connected after that, and the curve is drawn last, once
    // the form is complete.
    form->_resetFilterPushButton->hide();
    form->_filterEnabledGroupBox->setChecked(!QueryUnit());
    form->_eqTypeComboBox->setCurrentIndex(eqType());
    form->_enableNosieAdditionCheckBox->setChecked(noiseAddition());
    updateParamSliders();
    connectPane();
    m_pane.connectCopies();
    updateResponseGraph();
    return widget;
}

void ZPFilterPramEQ::connectPane()
{
    Ui_parameq_settings_pane *form = m_pane.form();
    connectParamRows(form->params, kParamCount, this);
    connect(form->_eqTypeComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(receiveEQTypeChanged(int)));
    connect(form->_enableNosieAdditionCheckBox, SIGNAL(toggled(bool)), this,
            SLOT(receiveNosieAdditionChanged(bool)));
    connect(form->_filterEnabledGroupBox, SIGNAL(toggled(bool)), this, SLOT(receiveEnableFilter(bool)));
    connect(form->_resetFilterPushButton, SIGNAL(clicked(bool)), this, SLOT(receiveResetFilter(bool)));
}

void ZPFilterPramEQ::updateParamSliders()
{
    // Needs a built pane: the form is used without a check, so callers either have just built it
    // or have asked ownsReachablePane.
    Ui_parameq_settings_pane *form = m_pane.form();
    const PaneFillGuard guard(m_pane.widget());
    const int type = eqType();
    for (int i = 0; i < kParamCount; ++i) {
        const PaneParamRow &row = form->params[i];
        // Frequency stays enabled even for a type the table does not know, for which typeUses
        // answers false.
        const bool used = i == 0 || typeUses(type, i);
        row.slider->setEnabled(used);
        if (!used) {
            row.valueLabel->setText(tr("N/A"));
            continue;
        }
        // The slider's cursors live on its range, the value cursor between the
        // limits: a file's limits or value outside them show at the nearest end.
        const FilterParamRow limits = paramRow(i);
        // The clamping below affects only the slider. Frequency limits of 5 and 30000 show as 20
        // and 20000, and a value of 25000 puts the cursor at 20000, while the label is still made
        // from 25000.
        const float value = GetParam(i);
        const float low = qBound(kRows[i].min, limits.min, kRows[i].max);
        const float high = qBound(kRows[i].min, limits.max, kRows[i].max);
        // qMin and qMax give qBound an ordered pair even when the lower limit lies above the upper
        // one.
        row.slider->setValues(kRows[i].min, kRows[i].max, low, high,
                              qBound(qMin(low, high), value, qMax(low, high)), curve(i));
        row.valueLabel->setText(paneValueText(value));
    }
    showParamMappings(*this, form->params, kParamCount);
}

void ZPFilterPramEQ::updateResponseGraph()
{
    // Only the template draws, and only while its pane can be reached; a copy sharing the pane
    // returns here.
    if (!ownsReachablePane())
        return;
    QPainterPath path;
    const double nyquist = double(sampleRate()) * 0.5;
    // Samples the response every 10 Hz from 1 Hz up to, but not including, the Nyquist frequency.
    // At 44100 Hz that runs from 1 to 22041, which is 2205 points. Each magnitudeDb call takes
    // m_lock for itself, so a caller must not hold it.
    for (int frequency = 1; frequency < nyquist; frequency += 10) {
        const float db = magnitudeDb(float(frequency));
        // A magnitude of minus infinity cannot be drawn. Without a unit every point is skipped,
        // and the graph receives an empty path.
        if (!std::isfinite(db))
            continue;
        // The first point starts the path, wherever it lies.
        if (path.elementCount() == 0)
            path.moveTo(frequency, -db);
        else
            path.lineTo(frequency, -db);
    }
    // Gains went into the path negated because y grows downwards in Qt's coordinates, which puts a
    // boost above the zero line. The frequency parameter goes along with the curve.
    m_pane.form()->_graphWidget->setCurve(path, GetParam(0));
}

bool ZPFilterPramEQ::ownsReachablePane() const
{
    return !isCopy() && m_pane.reachable();
}

float ZPFilterPramEQ::magnitudeDb(float frequency) const
{
    const std::lock_guard<std::mutex> locker(m_lock);
    return m_unit ? m_unit->getMagnitudeDb(frequency) : -std::numeric_limits<float>::infinity();
}

// The index is not needed: the whole curve is sampled again whichever parameter changed.
void ZPFilterPramEQ::paramChanged(int)
{
    updateResponseGraph();
}

void ZPFilterPramEQ::changeParamFromSlider(int index, float value, float min, float max,
                                           const QVector<QPointF> &points)
{
    changeParamFromPane(index, value, min, max, points, false);
    // The value is read back through GetParam, so the label shows what the filter now holds, not
    // what the slider sent. Copies receive the same slider signal but leave the label to the
    // template.
    if (ownsReachablePane())
        m_pane.form()->params[index].valueLabel->setText(paneValueText(GetParam(index)));
}

void ZPFilterPramEQ::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterPramEQ::receiveResetFilter(bool)
{
    ResetUnit();
}

// Slot numbers start at 1 and parameter indexes at 0, so this slot drives parameter 0. The unnamed
// change mask is not used.
void ZPFilterPramEQ::receiveParam1Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromSlider(0, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterPramEQ::receiveParam2Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromSlider(1, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterPramEQ::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                          QVector<QPointF> intermediatePoints)
{
    changeParamFromSlider(2, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterPramEQ::receiveParam1MappingChanged(int newValue)
{
    // The parameter is passed by its slot number, counted from 1, unlike the index used for value
    // changes.
    setParamMapping(newValue, 1);
}

void ZPFilterPramEQ::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterPramEQ::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterPramEQ::receiveEQTypeChanged(int newValue)
{
    // A combo box without a current item sends -1, which is no section type.
    if (newValue == -1)
        return;
    {
        // The lock covers only the call to the unit: the slider and graph updates below take it
        // again through eqType and magnitudeDb, and would block on it here.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(m_unit->setEqType(newValue));
    }
    // A new type can change which parameters count, so the sliders are enabled or greyed out anew
    // and unused ones show "N/A".
    if (ownsReachablePane())
        updateParamSliders();
    updateResponseGraph();
}

void ZPFilterPramEQ::receiveNosieAdditionChanged(bool enable)
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(m_unit->setNoiseAddition(enable));
}

int ZPFilterPramEQ::unitProcess(float **in, float **out, int frames)
{
    return m_unit->process(in, out, frames);
}

} // namespace dj::audio
