/*
 * Runs audio blocks through a bit-crush unit and keeps four parameters in step with a settings
 * pane. Signals from the pane's controls arrive at the receive slots, go through changeRow or
 * SetParam to the parameters, and the value labels are then read back with GetParam. A filter and
 * its copies share one pane but each has its own unit. Replacing or destroying the unit happens
 * under m_lock.
 */
#include "audio/zpeffects/zpfilter_bitcrush.h"

#include "audio/zpeffects/float_triple_slider.h"
#include "platform/runtime_assert.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace dj::audio {

namespace {

// These are the full ranges. The pane uses them as the outer limits of each slider, while paramRow
// supplies the narrower range in force at the moment. The first flag is set for the rows that take
// whole numbers.
constexpr FilterParamRow kRows[ZPFilterBitCrush::kParamCount] = {
    {0, 1.0f, 8.0f, 16.0f, true, false},
    {1, 1.0f, 5.0f, 10.0f, true, false},
    {2, -96.0f, 48.0f, 0.0f, false, false},
    {3, 0.0f, 1.0f, 1.0f, true, false},
};

constexpr FilterParamInfo kInfo[ZPFilterBitCrush::kParamCount] = {
    {0, UnitBits, "kBitCrushOutputBits", "is the (integer) number of output bits (1...16)"},
    {1, UnitNumber, "kBitCrushDownsampleFactor", "is the (integer) factor for downsampling (0...10)"},
    {2, UnitDecibel, "kBitCrushClippingThreshold", "this is the maximum allowed sample value (in dB) (-96...0)"},
    {3, UnitOnOff, "kBitCrushWrapAround", "Enable overflow of values above clipping threshold(0...1)"},
};

constexpr int kWrapAroundIndex = 3;

} // namespace

ZPFilterBitCrush::ZPFilterBitCrush(float rate, int channels)
{
    setFormat(rate, channels);
    // A failed creation can leave m_unit null, which is why the destructor and SampleRateChanged
    // test it before use.
    setLastResult(createBitCrushUnit(&m_unit, rate, channels));
    initParams(kRows, kInfo, kParamCount);
}

// Delegates first, so the copy has a unit of its own with the source's format before it takes over
// the settings. The callback lets it connect its own slots to the shared controls.
ZPFilterBitCrush::ZPFilterBitCrush(ZPFilterBitCrush &source) : ZPFilterBitCrush(source.sampleRate(), source.channels())
{
    copyFrom(source);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
    loadSettingsOf(source);
}

ZPFilterBitCrush::~ZPFilterBitCrush()
{
    {
        // The lock covers only the unit and is let go before the pane is released.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            setLastResult(destroyBitCrushUnit(&m_unit));
    }
    // Copies borrow the source's pane, so only a filter that is no copy may release it.
    if (!isCopy())
        m_pane.release();
}

QWidget *ZPFilterBitCrush::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    m_pane.build(parent);
    Ui_bitcrush_settings_pane &form = *m_pane.form();
    form._resetFilterPushButton->hide();
    form._filterEnabledGroupBox->setChecked(!QueryUnit());
    for (int i = 0; i < Ui_bitcrush_settings_pane::kRowCount; ++i) {
        const FilterParamRow row = paramRow(i);
        // Each slider gets two ranges: the fixed one of kRows and the current one of paramRow,
        // with the value and curve inside it.
        form.params[i].slider->setValues(kRows[i].min, kRows[i].max, row.min, row.max, GetParam(i), curve(i));
        form.params[i].valueLabel->setText(paneValueText(GetParam(i)));
    }
    form._overflowCheckBox->setChecked(GetParam(kWrapAroundIndex) != 0.0f);
    showParamMappings(*this, form.params, Ui_bitcrush_settings_pane::kRowCount);
    // Connected after the controls are filled, so the initial values do not come back through this
    // filter's slots as user edits.
    connectPane();
    m_pane.connectCopies();
    return m_pane.widget();
}

void ZPFilterBitCrush::connectPane()
{
    const Ui_bitcrush_settings_pane &form = *m_pane.form();
    connectParamRows(form.params, Ui_bitcrush_settings_pane::kRowCount, this);
    connect(form._overflowCheckBox, SIGNAL(toggled(bool)), this, SLOT(receiveParam4Changed(bool)));
    connect(form._filterEnabledGroupBox, SIGNAL(toggled(bool)), this, SLOT(receiveEnableFilter(bool)));
    connect(form._resetFilterPushButton, SIGNAL(clicked(bool)), this, SLOT(receiveResetFilter(bool)));
}

int ZPFilterBitCrush::ApplyEffectParam(int index, int position)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < kParamCount))
        return 0;
    return applyPosition(index, position, false);
}

// Builds the new unit completely before giving up the old one. An unchanged rate returns early and
// keeps the unit with its internal state.
bool ZPFilterBitCrush::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    CBitCrushIf *unit = nullptr;
    setLastResult(createBitCrushUnit(&unit, float(rate), channels()));
    // Without a unit for the new rate the filter keeps working at the old one.
    if (!unit)
        return false;
    // Stored only once the new unit exists, so the recorded rate stays that of the unit in use.
    setFormat(float(rate), channels());
    if (m_unit) {
        // The values come straight from the old unit, so this has to run before it is destroyed.
        for (int i = 0; i < kParamCount; ++i)
            unit->setParam(i, m_unit->getParam(i));
        setLastResult(destroyBitCrushUnit(&m_unit));
    }
    m_unit = unit;
    return true;
}

void ZPFilterBitCrush::receiveEnableFilter(bool enabled)
{
    enableFromPane(enabled);
}

void ZPFilterBitCrush::receiveResetFilter(bool)
{
    ResetUnit();
}

void ZPFilterBitCrush::changeRow(int index, float value, float min, float max, const QVector<QPointF> &points)
{
    changeParamFromPane(index, value, min, max, points, false);
    // The label shows the value read back after the change, not the one the slider sent. Without a
    // reachable pane the parameter still changes.
    if (m_pane.reachable())
        m_pane.form()->params[index].valueLabel->setText(paneValueText(GetParam(index)));
}

void ZPFilterBitCrush::receiveParam1Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(0, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterBitCrush::receiveParam2Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(1, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterBitCrush::receiveParam3Changed(float newValue, float newMin, float newMax, int,
                                            QVector<QPointF> intermediatePoints)
{
    changeRow(2, newValue, newMin, newMax, intermediatePoints);
}

void ZPFilterBitCrush::receiveParam4Changed(bool newValue)
{
    // Passes on real changes only: with the parameter at 1, a toggle to true does nothing, and a
    // toggle to false sets 0.
    if (newValue != (GetParam(kWrapAroundIndex) != 0.0f))
        SetParam(kWrapAroundIndex, newValue ? 1.0f : 0.0f);
}

// The mapping slots hand on the row number counted from 1, unlike changeRow and SetParam, which
// count from 0.
void ZPFilterBitCrush::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterBitCrush::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterBitCrush::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterBitCrush::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

int ZPFilterBitCrush::unitProcess(float **in, float **out, int frames)
{
    return m_unit->process(in, out, frames);
}

} // namespace dj::audio
