/*
 * Puts a platform wah-wah unit behind the common filter interface. The constructor creates the
 * unit and publishes the parameter tables; after that the base class reaches the unit through the
 * unit hooks, which, apart from unitProcess, answer for a missing unit with zero, false or
 * kFxInvalidArgument. A change of sample rate builds a second unit, copies the settings across and
 * swaps the pointer under m_lock. LFO type, phase step and noise addition travel beside the nine
 * parameters, through m_lfoSettings, to the XML element and the pane's controls.
 */
#include "audio/zpeffects/zpfilter_wahwah.h"

#include <QCheckBox>
#include <QComboBox>

namespace dj::audio {

// A row's place is the index handed to the unit, and the base's SaveXml writes it as that place
// plus one, so reordering rows would change what saved settings mean.
const FilterParamRow ZPFilterWahWah::kParamRows[kParamCount] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},    {1, 0.0f, 0.5f, 1.0f, false, false},
    {2, 0.0f, 10.0f, 20.0f, false, false},  {3, 0.0f, 0.49995f, 0.9999f, false, false},
    {4, 0.0f, 0.5f, 1.0f, false, false},    {5, 0.0f, 0.5f, 1.0f, false, false},
    {6, 0.0f, 0.49995f, 0.9999f, false, false}, {7, 0.0f, 0.5f, 1.0f, false, false},
    {8, 0.0f, 0.5f, 1.0f, false, false},
};

// Must stay in the order of kParamRows, since GetParamText looks up both tables with one index.
const FilterParamInfo ZPFilterWahWah::kParamInfo[kParamCount] = {
    {0, UnitPercent, "kWahParamMidFreq", "mid frequency (0...1)"},
    {1, UnitPercent, "kWahParamLfoDepthRel", "modulation range (0...1)"},
    {2, UnitHertz, "kWahParamLfoFreqInHz", "modulation frequency (0...20)"},
    {3, UnitPercent, "kWahParamFeedbackRel", "amount of feedback (0...0.9999)"},
    {4, UnitPercent, "kWahParamFeedForwardRel", "amount of feedforward (modulation output) (0...1)"},
    {5, UnitPercent, "kWahParamBlendRel", "amount of blend (modulation input) (0...1)"},
    {6, UnitPercent, "kWahParamLpInFeedbackRel", "low pass amount in feedback path (0...0.9999)"},
    {7, UnitPercent, "kWahParamStereoFadeRel", "crosschannel amount of processed samples (0...1)"},
    {8, UnitPercent, "kWahParamWetnessRel", "amount of effect between (0...1)"},
};

ZPFilterWahWah::ZPFilterWahWah(float rate, int channels)
    : ZPPaneFilter(Processing::Unit)
{
    setFormat(rate, channels);
    // The create call fills in a CWahWahIf pointer, while m_unit is of the base type CLfoUnitIf,
    // so a local takes the result first.
    CWahWahIf *unit = nullptr;
    setLastResult(createWahWahUnit(&unit, rate, channels));
    m_unit = unit;
    if (m_unit)
        initUnit();
    // Fills and publishes the rows but writes nothing to the unit.
    initParams(kParamRows, kParamInfo, kParamCount);
}

ZPFilterWahWah::ZPFilterWahWah(ZPFilterWahWah &source)
    : ZPFilterWahWah(source.sampleRate(), source.channels())
{
    // Ranges, curves and sync flags come first, because loading the settings reads the row's sync
    // flag to decide where a value goes.
    copyFrom(source);
    sharePaneOf(source);
    loadSettingsOf(source);
}

ZPFilterWahWah::~ZPFilterWahWah()
{
    // Waits until a thread still working with the unit has let go of it.
    const std::lock_guard<std::mutex> locker(m_lock);
    destroyUnit();
}

// The caller holds m_lock. The downcast holds because m_unit is assigned from createWahWahUnit
// alone.
void ZPFilterWahWah::destroyUnit()
{
    auto *unit = static_cast<CWahWahIf *>(m_unit);
    if (unit)
        setLastResult(destroyWahWahUnit(&unit));
    m_unit = nullptr;
}

void ZPFilterWahWah::initUnit()
{
    m_unit->setLfoType(CLfoUnitIf::kLfoSine);
    m_unit->setPhase(1);
}

bool ZPFilterWahWah::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    // Held for the whole swap, so no other holder of the lock sees a half-replaced unit or the new
    // format with the old unit.
    const std::lock_guard<std::mutex> locker(m_lock);
    CWahWahIf *unit = nullptr;
    setLastResult(createWahWahUnit(&unit, float(rate), channels()));
    setFormat(float(rate), channels());
    // Both units must be alive here, so the copy comes before destroyUnit.
    if (unit && m_unit)
        copyLfoUnitSettings(*m_unit, *unit, kParamCount);
    destroyUnit();
    m_unit = unit;
    return true;
}

// Needs no null check: Process tests hasUnit under the same lock before calling.
int ZPFilterWahWah::unitProcess(float **in, float **out, int frames)
{
    return m_unit->process(in, out, frames);
}

float ZPFilterWahWah::unitGetParam(int index) const
{
    return m_unit ? m_unit->getParam(index) : 0.0f;
}

int ZPFilterWahWah::unitSetParam(int index, float value)
{
    return m_unit ? m_unit->setParam(index, value) : kFxInvalidArgument;
}

int ZPFilterWahWah::unitSetBypass(bool bypassed)
{
    return m_unit ? m_unit->setBypass(bypassed) : kFxInvalidArgument;
}

bool ZPFilterWahWah::unitGetBypass() const
{
    return m_unit && m_unit->getBypass();
}

int ZPFilterWahWah::unitReset()
{
    return m_unit ? m_unit->reset() : kFxInvalidArgument;
}

void ZPFilterWahWah::saveOwnAttributes(QDomElement &element)
{
    m_lfoSettings.save(element);
}

void ZPFilterWahWah::loadOwnAttributes(const QDomElement &element)
{
    m_lfoSettings.load(element, [this](int status) { setLastResult(status); });
}

void ZPFilterWahWah::fillOwnControls(Ui_wahwah_settings_panel &form)
{
    // Box indices are used directly as the setting's values, so the order of the entries in the
    // form matters. Changing an index emits a signal, which would write the value back if the
    // controls were already connected.
    form._lfoTypeComboBox->setCurrentIndex(lfoType());
    form._phaseDifferenceComboBox->setCurrentIndex(phaseStep());
    form._enableNosieAdditionCheckBox->setChecked(noiseAddition());
    for (const PaneParamRow &row : form.params) {
        row.slider->setIntegerSteps(false);
        row.slider->setLimitCursorsEnabled(true);
    }
}

void ZPFilterWahWah::connectOwnControls(const Ui_wahwah_settings_panel &form)
{
    // These signal and slot names are matched as text at run time; renaming a slot still compiles
    // but leaves its control unconnected.
    connect(form._lfoTypeComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(receiveLfoTypeChanged(int)));
    connect(form._phaseDifferenceComboBox, SIGNAL(currentIndexChanged(int)), this,
            SLOT(receivePhaseBetweenChanged(int)));
    connect(form._enableNosieAdditionCheckBox, SIGNAL(toggled(bool)), this, SLOT(receiveNosieAdditionChanged(bool)));
}

void ZPFilterWahWah::receiveLfoTypeChanged(int newValue)
{
    // The setter's status goes through report with a callback to setLastResult, as in the two
    // slots below.
    LfoUnitSettingsOf::report(m_lfoSettings.setLfoType(newValue), [this](int status) { setLastResult(status); });
}

void ZPFilterWahWah::receivePhaseBetweenChanged(int newValue)
{
    LfoUnitSettingsOf::report(m_lfoSettings.setPhaseStep(newValue), [this](int status) { setLastResult(status); });
}

void ZPFilterWahWah::receiveNosieAdditionChanged(bool enable)
{
    LfoUnitSettingsOf::report(m_lfoSettings.setNoiseAddition(enable), [this](int status) { setLastResult(status); });
}

} // namespace dj::audio
