/*
 * Runs one CReverb unit as a filter in the chain and exposes its twelve parameters through a table
 * of setter and getter pairs. The same table serves single parameter access and the transfer of
 * values to a new unit when the sample rate changes. The filter lock guards the unit against
 * threads that process, edit or replace it. The unit hooks use m_unit without locking, whereas
 * holdState, the preset and hold slots, and PrepareToRun take the lock themselves and must not be
 * called with it held.
 */
#include "audio/zpeffects/zpfilter_reverb.h"

#include "platform/runtime_assert.h"

#include <QComboBox>
#include <QDomDocument>

#include <algorithm>

namespace dj::audio {

namespace {

// The full ranges; the value column is informational.
constexpr FilterParamRow kRows[ZPFilterReverb::kParamCount] = {
    {0, 0.0f, 0.5f, 1.0f, false, false},         {1, 0.0f, 0.15f, 0.3f, false, false},
    {2, -18.0f, 0.0f, 18.0f, false, false},      {3, 100.0f, 2000.0f, 20000.0f, false, false},
    {4, 0.0005f, 0.5f, 0.9995f, false, false},   {5, 1e-10f, 50.0f, 100.0f, false, false},
    {6, -1.0f, 0.0f, 1.0f, false, false},        {7, -12.0f, 0.0f, 12.0f, false, false},
    {8, -12.0f, 0.0f, 12.0f, false, false},      {9, 0.0f, 0.5f, 1.0f, false, false},
    {10, 0.0f, 0.5f, 1.0f, false, false},        {11, 0.0f, 0.5f, 1.0f, false, false},
};

// Entries follow the order of kRows and kOperations; all three are indexed by the same parameter
// number.
constexpr FilterParamInfo kInfo[ZPFilterReverb::kParamCount] = {
    {0, UnitPercent, "ZPFilterReverb_Wetness", "wetness in percent (0...1)"},
    {1, UnitSeconds, "ZPFilterReverb_PreDelay", "a delay inserted before the reverberation tail (0...0.3)"},
    {2, UnitDecibel, "ZPFilterReverb_BassBoost", "amplify or damp low frequencies in the reverberation (-18...18)"},
    {3, UnitDecibel, "ZPFilterReverb_HighCut",
     "set the cutoff frequency of a low pass applied to the reverberation (100...20000)"},
    {4, UnitPercent, "ZPFilterReverb_LPAmount", "control the amount of low pass filtering in percent (0.0005...0.9995)"},
    {5, UnitSeconds, "ZPFilterReverb_ReverbTime", "reverberation time in seconds (1e-10...100)"},
    {6, UnitNumber, "ZPFilterReverb_ERLRBalance",
     "the amount of ER/LR gain relative to the current ERGain/LRGain-Settings (-1...1)"},
    {7, UnitDecibel, "ZPFilterReverb_ERGain",
     "the amount of the early reflections in db. Early reflections will color the reverberation tail (-12...12)"},
    {8, UnitDecibel, "ZPFilterReverb_LRGain", "the amount of the late reverberation tail in db (-12...12)"},
    {9, UnitPercent, "ZPFilterReverb_Liveness", "the liveness of the reverberation tail (0...1)"},
    {10, UnitPercent, "ZPFilterReverb_Diffusion", "diffusion of the reverberation tail (0...1)"},
    {11, UnitPercent, "ZPFilterReverb_BuildUpSteepness", "build up steepness of the reverberation tail (0...1)"},
};

// Each row's unit operations.
struct RowOperations
{
    // The setter returns a unit status, which unitSetParam passes on unchanged.
    int (*set)(CReverb *, float);
    float (*get)(CReverb *);
};
// Position in this table is the parameter index: index 5 sets and reads the reverb time. A row
// added or moved here must be moved in kRows and kInfo too.
constexpr RowOperations kOperations[ZPFilterReverb::kParamCount] = {
    {reverbSetWetness, reverbGetWetness},
    {reverbSetPreDelay, reverbGetPreDelay},
    {reverbSetBassBoost, reverbGetBassBoost},
    {reverbSetHighCut, reverbGetHighCut},
    {reverbSetLPAmount, reverbGetLPAmount},
    {reverbSetReverbTime, reverbGetReverbTime},
    {reverbSetERLRBalance, reverbGetERLRBalance},
    {reverbSetERGain, reverbGetERGain},
    {reverbSetLRGain, reverbGetLRGain},
    {reverbSetLiveness, reverbGetLiveness},
    {reverbSetDiffusion, reverbGetDiffusion},
    {reverbSetBuildUpSteepness, reverbGetBuildUpSteepness},
};

const QString kHold = QStringLiteral("hold");
const QString kValue = QStringLiteral("value");

} // namespace

// The type is clamped before the unit is created, so the type id stays within 8..11: a type of 5
// becomes 3 and gives id 11.
ZPFilterReverb::ZPFilterReverb(float rate, int channels, int reverbType)
    : ZPPaneFilter(Processing::Unit)
    , m_reverbType(std::clamp(reverbType, 0, 3))
{
    setFormat(rate, channels);
    setLastResult(reverbCreate(&m_unit, int(rate), channels, m_reverbType));
    initParams(kRows, kInfo, kParamCount);
    // Preset 0 supplies the unit's start values, as the value column of kRows does not.
    reverbLoadPreset(m_unit, 0);
}

// The delegated constructor builds a separate unit of the same rate, channels and type; the
// source's settings are then laid over preset 0.
ZPFilterReverb::ZPFilterReverb(ZPFilterReverb &source)
    : ZPFilterReverb(source.sampleRate(), source.channels(), source.m_reverbType)
{
    copyFrom(source);
    SetUnitEnabled(source.QueryUnit());
    loadSettingsOf(source);
    sharePaneOf(source);
}

ZPFilterReverb::~ZPFilterReverb()
{
    // The lock keeps the unit from being destroyed while another thread is inside a locked call on
    // it.
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(reverbDestroy(&m_unit));
}

int ZPFilterReverb::Process(float **in, float **out, int frames)
{
    // The unit is looked at under the lock only: a new rate swaps it from another thread.
    if (!inlineBypassed())
        return ZPFilterBase::Process(in, out, frames);
    // While bypassed, neither the unit nor the lock is touched, and the next filter gets the same
    // buffers.
    if (nextFilter())
        setLastResult(nextFilter()->Process(in, out, frames));
    return lastResult();
}

QString ZPFilterReverb::GetName() const
{
    return filterNames().value(GetTypeId());
}

// The replacement is built and filled before the old unit is destroyed, all under one lock, so
// locked processing never meets a half-prepared unit. If creation fails, the old unit and the old
// format stay in use, and the status is left in the last result.
bool ZPFilterReverb::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    CReverb *unit = nullptr;
    setLastResult(reverbCreate(&unit, rate, channels(), m_reverbType));
    if (lastResult() != kReverbNoError)
        return true;
    setFormat(float(rate), channels());
    // Each value is read from the old unit and set on the new one, so this must run before the old
    // unit is destroyed.
    for (const RowOperations &row : kOperations)
        row.set(unit, row.get(m_unit));
    setLastResult(reverbDestroy(&m_unit));
    m_unit = unit;
    return true;
}

void ZPFilterReverb::PrepareToRun()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    reverbCommit(m_unit);
}

int ZPFilterReverb::holdState() const
{
    // std::mutex is not recursive, so a caller that already holds the lock must not come here.
    const std::lock_guard<std::mutex> locker(m_lock);
    return reverbGetHold(m_unit);
}

void ZPFilterReverb::receiveHoldChanged(int state)
{
    if (state == -1)
        return;
    const std::lock_guard<std::mutex> locker(m_lock);
    reverbSetHold(m_unit, state);
}

void ZPFilterReverb::receiveLoadPreset(int preset)
{
    if (preset < 0 || preset >= kReverbPresetCount)
        return;
    {
        // The scope ends the lock before the pane is refreshed, because fillOwnControls calls
        // holdState, which locks again.
        const std::lock_guard<std::mutex> locker(m_lock);
        reverbLoadPreset(m_unit, preset);
    }
    updateSettingsPane();
}

int ZPFilterReverb::unitProcess(float **in, float **out, int frames)
{
    return reverbProcess(m_unit, in, out, frames);
}

float ZPFilterReverb::unitGetParam(int index) const
{
    // An index outside 0..11 trips the assertion and reads as 0 instead of running past the table.
    if (!QUAVEX_ASSERT(index >= 0 && index < kParamCount))
        return 0.0f;
    return kOperations[index].get(m_unit);
}

int ZPFilterReverb::unitSetParam(int index, float value)
{
    // An index such as 12 is answered with kReverbOutOfRange and leaves the unit alone.
    if (!QUAVEX_ASSERT(index >= 0 && index < kParamCount))
        return kReverbOutOfRange;
    return kOperations[index].set(m_unit, value);
}

int ZPFilterReverb::unitReset()
{
    // The reset gives no status here, so the last stored one is returned.
    reverbReset(m_unit);
    return lastResult();
}

void ZPFilterReverb::clearChainState()
{
    reverbReset(m_unit);
}

void ZPFilterReverb::saveOwnChildren(QDomElement &element)
{
    QDomElement hold = element.ownerDocument().createElement(kHold);
    // holdState takes the lock itself, so none is taken here.
    hold.setAttribute(kValue, holdState());
    element.appendChild(hold);
}

void ZPFilterReverb::loadOwnChildren(const QDomElement &element)
{
    int hold = 0;
    // If no value can be read, the unit keeps its current hold state.
    if (readIntAttribute(element.firstChildElement(kHold), kValue, &hold)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        reverbSetHold(m_unit, hold);
    }
}

void ZPFilterReverb::fillOwnControls(Ui_reverb_settings_pane &form)
{
    // The box index is the hold state itself. holdState has released the lock before the index is
    // set, which matters because a change can call receiveHoldChanged at once, and that locks too.
    form._holdComboBox->setCurrentIndex(holdState());
}

void ZPFilterReverb::connectOwnControls(const Ui_reverb_settings_pane &form)
{
    // The box index is used as the preset number; -1 from an emptied box is dropped by the slot's
    // range check.
    connect(form._loadPresetComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(receiveLoadPreset(int)));
    connect(form._holdComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(receiveHoldChanged(int)));
}

} // namespace dj::audio
