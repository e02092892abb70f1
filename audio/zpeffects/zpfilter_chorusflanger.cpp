/*
 * Adapts a chorus/flanger unit to the LFO filter base and ties its nine parameters to a settings
 * pane. The base reaches the unit through createUnit and destroyUnit, which convert between the
 * general and the specific unit type. Pane edits go through paneParamChanged, which changes the
 * parameter and then refreshes its label. Loading a preset goes the other way: the unit changes
 * first and the whole pane is filled again from it. Copies have their own unit but share the
 * source's pane.
 */
#include "audio/zpeffects/zpfilter_chorusflanger.h"

#include "platform/fxpack/chorus_flanger.h"

#include <QComboBox>
#include <QLabel>

namespace dj::audio {

namespace {

// Counted from 0, as in the tables below; the slots that serve this row carry the number 2.
constexpr int kTempoRow = 1;

// The last flag marks the row that can work in beat divisions, and it is set only for kTempoRow.
// Feedback and low pass end at 0.9999 because a feedback gain of a full 1 would never die away.
constexpr FilterParamRow kRows[ZPFilterChorusFlanger::kParamCount] = {
    {0, 0.0f, 0.05f, 0.1f, false, false},      {1, 0.0f, 10.0f, 20.0f, false, true},
    {2, 0.0f, 0.075f, 0.15f, false, false},    {3, 0.0f, 0.0f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},       {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.05f, 1.0f, false, false},
    {8, 0.0f, 0.05f, 1.0f, false, false},
};

constexpr FilterParamInfo kInfo[ZPFilterChorusFlanger::kParamCount] = {
    {0, UnitSeconds, "kChFlParamLfoDepthInS", "modulation range peak to peak that is added to delay (0...0.1)"},
    {1, UnitBeats, "kChFlParamLfoFreqInHz", "modulation frequency (0...20)"},
    {2, UnitSeconds, "kChFlParamDelayInS", "delay (0...0.150)"},
    {3, UnitPercent, "kChFlParamFeedbackRel", "amount of feedback between (0...0.9999)"},
    {4, UnitPercent, "kChFlParamFeedForwardRel", "amount of feedforward (modulation output) (0...1)"},
    {5, UnitPercent, "kChFlParamBlendRel", "amount of blend (modulation input) (0...1)"},
    {6, UnitPercent, "kChFlParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {7, UnitPercent, "kChFlParamStereoFadeRel", "amount of cross feedback between channels (0...1)"},
    {8, UnitPercent, "kChFlParamWetnessRel", "amount of effect between (0...1)"},
};

} // namespace

ZPFilterChorusFlanger::ZPFilterChorusFlanger(float rate, int channels) : ZPFilterLfo(kTempoRow)
{
    // Has to come before createUnit, which takes the channel count from channels() and not from an
    // argument.
    setFormat(rate, channels);
    setLastResult(createUnit(rate, &m_unit));
    // A new unit starts from preset 0; if creation failed there is nothing to load it into.
    if (m_unit)
        static_cast<CChorusFlangerIf *>(m_unit)->setPreset(0);
    initParams(kRows, kInfo, kParamCount);
}

// The delegated constructor leaves the copy on preset 0, and loadSettingsOf then brings in the
// source's settings.
ZPFilterChorusFlanger::ZPFilterChorusFlanger(ZPFilterChorusFlanger &source)
    : ZPFilterChorusFlanger(source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
    m_pane.shareFrom(source.m_pane, [this] { connectPane(); });
}

ZPFilterChorusFlanger::~ZPFilterChorusFlanger()
{
    // A copy leaves the pane alone because it belongs to the filter the copy was made from.
    if (!isCopy())
        m_pane.release();
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        destroyUnit(&m_unit);
}

// The creation function wants a pointer to the specific type, and C++ does not convert a pointer
// to a derived pointer into a pointer to a base pointer. The local variable bridges that, and it
// starts as null so a failure that writes nothing still yields null.
int ZPFilterChorusFlanger::createUnit(float rate, CLfoUnitIf **unit)
{
    CChorusFlangerIf *created = nullptr;
    const int status = createChorusFlangerUnit(&created, rate, channels());
    *unit = created;
    return status;
}

int ZPFilterChorusFlanger::destroyUnit(CLfoUnitIf **unit)
{
    // Every unit of this filter is a chorus/flanger unit (createUnit).
    auto *own = static_cast<CChorusFlangerIf *>(*unit);
    // The call works on the local pointer, so its result is written back to the caller's one;
    // otherwise the caller would go on holding the old address.
    const int status = destroyChorusFlangerUnit(&own);
    *unit = own;
    return status;
}

QWidget *ZPFilterChorusFlanger::CreateSettingsPane(QWidget *parent)
{
    if (!m_pane.needsBuild(isCopy()))
        return m_pane.widget();
    m_pane.build(parent);
    // Filling comes before connectPane, so this filter's slots are not yet listening when the
    // first values are set.
    updateParamSliders();
    connectPane();
    m_pane.connectCopies();
    return m_pane.widget();
}

void ZPFilterChorusFlanger::connectPane()
{
    const Ui_chorusflanger_settings_pane *form = m_pane.form();
    // The overload is picked by hand because some Qt versions also have a currentIndexChanged
    // signal that carries text.
    connect(form->_loadPresetComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ZPFilterChorusFlanger::receiveLoadPreset);
    connectParamRows(form->params, kParamCount, this);
    connectLfoControls(lfoControlsOf(*form));
}

// Brings the whole pane up to date with the current parameters. It runs when the pane is built and
// again after a preset load, and it does nothing while no pane is reachable.
void ZPFilterChorusFlanger::updateParamSliders()
{
    if (!m_pane.reachable())
        return;
    const Ui_chorusflanger_settings_pane *form = m_pane.form();
    // Lives until the method returns and so covers the whole refill, which after a preset load
    // happens on controls that are already connected.
    const PaneFillGuard quiet(m_pane.widget());
    showLfoControls(lfoControlsOf(*form));
    fillParamSliders(m_pane.widget(), form->params);
    for (int i = 0; i < kParamCount; ++i)
        form->params[i].valueLabel->setText(paneValueText(GetParam(i)));
    showParamMappings(*this, form->params, kParamCount);
}

void ZPFilterChorusFlanger::paneParamChanged(int index, float newValue, float newMin, float newMax, int changedMask,
                                             const QVector<QPointF> &curve)
{
    // Goes first because the label text below is made from the state this call leaves behind.
    changeParam(index, newValue, newMin, newMax, changedMask, curve);
    if (!m_pane.reachable())
        return;
    // A row working in beat divisions is labelled with the name of its division, the others with
    // their numeric value.
    const QString text =
        paramRow(index).beatDivision ? beatDivisionLabel(beatDivisionIndex()) : paneValueText(GetParam(index));
    m_pane.form()->params[index].valueLabel->setText(text);
}

void ZPFilterChorusFlanger::receiveLoadPreset(int newValue)
{
    // Also catches -1, which a combo box reports when nothing is selected.
    if (newValue < 0 || newValue >= CChorusFlangerIf::kNumPresets)
        return;
    {
        // Guards the unit and the synced period together, so no holder of the lock sees the new
        // preset with the old period. The scope ends before the pane is refilled, since a
        // std::mutex must not be locked twice by one thread.
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            static_cast<CChorusFlangerIf *>(m_unit)->setPreset(newValue);
        // The preset's rate replaced the tempo's: the next block applies the tempo again.
        forgetSyncedPeriod();
    }
    // A preset can change several rows at once, so the whole pane is read again and not just one
    // label.
    updateParamSliders();
}

// This and the following value slots differ only in the row they pass on: slot N serves index N -
// 1, so slot 9 ends at index 8.
void ZPFilterChorusFlanger::receiveParam1Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(0, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam2Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(1, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam3Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(2, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam4Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(3, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam5Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(4, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam6Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(5, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam7Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(6, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam8Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(7, newValue, newMin, newMax, changedMask, intermediatePoints);
}

void ZPFilterChorusFlanger::receiveParam9Changed(float newValue, float newMin, float newMax, int changedMask,
                                                 QVector<QPointF> intermediatePoints)
{
    paneParamChanged(8, newValue, newMin, newMax, changedMask, intermediatePoints);
}

// The mapping slots pass their own number, counted from 1, without subtracting one as the value
// slots do.
void ZPFilterChorusFlanger::receiveParam1MappingChanged(int newValue)
{
    setParamMapping(newValue, 1);
}

void ZPFilterChorusFlanger::receiveParam2MappingChanged(int newValue)
{
    setParamMapping(newValue, 2);
}

void ZPFilterChorusFlanger::receiveParam3MappingChanged(int newValue)
{
    setParamMapping(newValue, 3);
}

void ZPFilterChorusFlanger::receiveParam4MappingChanged(int newValue)
{
    setParamMapping(newValue, 4);
}

void ZPFilterChorusFlanger::receiveParam5MappingChanged(int newValue)
{
    setParamMapping(newValue, 5);
}

void ZPFilterChorusFlanger::receiveParam6MappingChanged(int newValue)
{
    setParamMapping(newValue, 6);
}

void ZPFilterChorusFlanger::receiveParam7MappingChanged(int newValue)
{
    setParamMapping(newValue, 7);
}

void ZPFilterChorusFlanger::receiveParam8MappingChanged(int newValue)
{
    setParamMapping(newValue, 8);
}

void ZPFilterChorusFlanger::receiveParam9MappingChanged(int newValue)
{
    setParamMapping(newValue, 9);
}

} // namespace dj::audio
