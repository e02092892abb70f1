/*
 * Loops the signal in beats through a CLoopRollIf unit and keeps that unit sized for the current
 * whole BPM. Creation and re-sizing both read m_tempo, so the tempo has to be in place before a
 * unit is made. TempoChanged and SampleRateChanged re-size or replace the unit under m_lock and
 * carry its parameters and fade curve over. The bypass works as an arming switch: clearChainState
 * sets it, and the next unitProcess lifts it with a delay that ends on the next beat.
 */
#include "audio/zpeffects/zpfilter_looproll.h"

#include "audio/zpeffects/beat_progress_source.h"
#include "platform/runtime_assert.h"

#include <QComboBox>

#include <algorithm>

namespace dj::audio {

namespace {

constexpr FilterParamRow kRows[ZPFilterLoopRoll::kParamCount] = {
    {0, 1.0f, 4.0f, 8.0f, true, false},
    {1, 0.0f, 0.0f, 1000.0f, true, false},
    {2, 0.0f, 0.5f, 1.0f, false, false},
};

constexpr FilterParamInfo kInfo[ZPFilterLoopRoll::kParamCount] = {
    {0, UnitBeats, "kLRLoopLengthInBeats", "loop length as multiple of one beat (1...8)"},
    {1, UnitMilliseconds, "kLRCrossfadeLengthInMS", "crossfade length in milliseconds at loop endpoint (0...1000)"},
    {2, UnitPercent, "kLRDryWetRatio", "mixing ratio between looped and non looped stream, 1 = wet, 0 = dry"},
};

// These sizes are handed to the unit's init and match the top of the first two rows above, 8 beats
// and 1000 ms. Raising a row's range means raising the size with it.
constexpr int kMaxBeats = 8;
constexpr float kMaxCrossfadeMs = 1000.0f;
constexpr float kDefaultTempo = 120.0f;
constexpr int kFadeCurveCount = 3;
const QString kCrossfaderType = QStringLiteral("crossfader-type");

// The whole BPM the unit is sized for; a tempo below 1 BPM counts as 1.
int wholeBpm(float tempo)
{
    // The fraction is cut off, not rounded: 127.9 gives 127, and 0.4 gives 0, which is lifted to
    // 1.
    return std::max(int(tempo), 1);
}

} // namespace

ZPFilterLoopRoll::ZPFilterLoopRoll(float rate, int channels) : ZPPaneFilter(Processing::Unit)
{
    // The format comes first because createUnit reads channels().
    setFormat(rate, channels);
    m_unit = createUnit(rate);
    if (m_unit) {
        m_unit->setParameter(CLoopRollIf::kLRCrossfadeLengthInMS, 0.0f);
        m_unit->setFadeType(CLoopRollIf::kFadeSquareRoot);
        m_unit->reset();
    }
    initParams(kRows, kInfo, kParamCount);
}

ZPFilterLoopRoll::ZPFilterLoopRoll(ZPFilterLoopRoll &source) : ZPPaneFilter(Processing::Unit)
{
    setFormat(source.sampleRate(), source.channels());
    // Taken before createUnit, which sizes the new unit from m_tempo.
    m_tempo = source.m_tempo;
    m_unit = createUnit(sampleRate());
    initParams(kRows, kInfo, kParamCount);
    copyFrom(source);
    loadSettingsOf(source);
    sharePaneOf(source);
}

ZPFilterLoopRoll::~ZPFilterLoopRoll()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        setLastResult(CLoopRollIf::destroy(&m_unit));
}

CLoopRollIf *ZPFilterLoopRoll::createUnit(float rate)
{
    CLoopRollIf *unit = nullptr;
    setLastResult(CLoopRollIf::create(&unit, rate, channels()));
    // A unit that was created but could not be sized is given up at once. The recorded status
    // becomes kFxMemError, replacing the one from create.
    if (unit && unit->init(wholeBpm(m_tempo), kMaxBeats, kMaxCrossfadeMs) != kFxNoError) {
        setLastResult(kFxMemError);
        CLoopRollIf::destroy(&unit);
    }
    return unit;
}

void ZPFilterLoopRoll::initKeepingSettings(CLoopRollIf *unit, const CLoopRollIf &settings)
{
    // The settings are read out before init because TempoChanged passes the same object as `unit`
    // and as `settings`. Reading them afterwards would depend on what init leaves in place.
    float values[kParamCount];
    for (int i = 0; i < kParamCount; ++i)
        values[i] = settings.getParameter(i);
    const int fade = settings.getFadeType();
    unit->init(wholeBpm(m_tempo), kMaxBeats, kMaxCrossfadeMs);
    for (int i = 0; i < kParamCount; ++i)
        unit->setParameter(i, values[i]);
    unit->setFadeType(fade);
    unit->reset();
}

int ZPFilterLoopRoll::ApplyEffectParam(int index, int position)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < kParamCount))
        return 0;
    return applyPosition(index, position, false);
}

bool ZPFilterLoopRoll::SampleRateChanged(int rate)
{
    if (float(rate) == sampleRate())
        return true;
    const std::lock_guard<std::mutex> locker(m_lock);
    // The new unit is built while the old one is still in place, so when creation fails the filter
    // keeps its old unit and its old rate.
    CLoopRollIf *unit = createUnit(float(rate));
    if (!unit)
        return true;
    setFormat(float(rate), channels());
    if (m_unit) {
        // The old unit is the source of the parameters and the fade curve, so it is destroyed only
        // after this copy.
        initKeepingSettings(unit, *m_unit);
        setLastResult(CLoopRollIf::destroy(&m_unit));
    }
    m_unit = unit;
    return true;
}

void ZPFilterLoopRoll::TempoChanged()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (!m_unit)
        return;
    IBeatProgressSource *source = beatSource();
    const float bpm = source ? float(source->currentBPM()) : kDefaultTempo;
    // Without a beat source, or when it reports a tempo that is not above zero, the roll falls
    // back to 120 BPM. This also keeps the division by m_tempo in unitProcess away from zero.
    const float tempo = bpm > 0.0f ? bpm : kDefaultTempo;
    // A roll always repeats beats of the deck's tempo: a unit still running
    // (a new filter's, never bypassed) is sized anew too when that differs.
    const bool resize = m_unit->getBypass() || wholeBpm(tempo) != wholeBpm(m_tempo);
    // The exact tempo is stored even when no re-sizing follows. Going from 120.2 to 120.9 BPM
    // leaves a running unit alone, as both count as 120, but the next beat delay is computed from
    // 120.9.
    m_tempo = tempo;
    if (!resize)
        return;
    initKeepingSettings(m_unit, *m_unit);
    // The effect prepared its filters before this: memory the new tempo added is mapped here.
    m_unit->commit();
    setLastResult(m_unit->process(nullptr, nullptr, 0));
}

void ZPFilterLoopRoll::PrepareToRun()
{
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        m_unit->commit();
}

int ZPFilterLoopRoll::fadeType() const
{
    return m_unit ? m_unit->getFadeType() : 0;
}

void ZPFilterLoopRoll::receiveFadeTypeChanged(int index)
{
    // A combo box sends -1 when it has no current item, which is dropped here along with indexes
    // past the last curve.
    if (index < 0 || index >= kFadeCurveCount)
        return;
    const std::lock_guard<std::mutex> locker(m_lock);
    if (m_unit)
        m_unit->setFadeType(index);
}

int ZPFilterLoopRoll::unitProcess(float **in, float **out, int frames)
{
    if (m_unit->getBypass()) {
        // Re-armed to start on the next beat: the frames left of this beat.
        IBeatProgressSource *source = beatSource();
        const double phase = source ? source->beatPhase() : 0.0;
        // Beat length in frames times the part of the beat still to come, cut to a whole frame. At
        // 120 BPM, 44100 Hz and phase 0.25 this is 22050 x 0.75 = 16537.5, so 16537 frames.
        // Without a source the phase counts as 0 and the delay is one full beat.
        const int delay = int(60.0f / m_tempo * sampleRate() * (1.0 - phase));
        m_unit->setBypass(false, delay);
    }
    return m_unit->process(in, out, frames);
}

float ZPFilterLoopRoll::unitGetParam(int index) const
{
    return m_unit ? m_unit->getParameter(index) : 0.0f;
}

int ZPFilterLoopRoll::unitSetParam(int index, float value)
{
    // A missing unit is reported as kFxInvalidArgument by the setters and the reset, while the
    // getters answer 0 or false.
    return m_unit ? m_unit->setParameter(index, value) : kFxInvalidArgument;
}

int ZPFilterLoopRoll::unitSetBypass(bool bypassed)
{
    return m_unit ? m_unit->setBypass(bypassed, 0) : kFxInvalidArgument;
}

bool ZPFilterLoopRoll::unitGetBypass() const
{
    return m_unit && m_unit->getBypass();
}

int ZPFilterLoopRoll::unitReset()
{
    return m_unit ? m_unit->reset() : kFxInvalidArgument;
}

void ZPFilterLoopRoll::clearChainState()
{
    // Setting the bypass is what makes the next unitProcess arm the roll again for the following
    // beat.
    if (m_unit)
        m_unit->setBypass(true, 0);
}

void ZPFilterLoopRoll::saveOwnAttributes(QDomElement &element)
{
    element.setAttribute(kCrossfaderType, fadeType());
}

void ZPFilterLoopRoll::loadOwnAttributes(const QDomElement &element)
{
    int type = 0;
    if (readIntAttribute(element, kCrossfaderType, &type)) {
        const std::lock_guard<std::mutex> locker(m_lock);
        if (m_unit)
            m_unit->setFadeType(type);
    }
}

void ZPFilterLoopRoll::fillOwnControls(Ui_looproll_settings_panel &form)
{
    const int type = fadeType();
    // For a type outside 0..2 the combo box keeps the item it already shows.
    if (type >= 0 && type < kFadeCurveCount)
        form._fadeTypeComboBox->setCurrentIndex(type);
}

void ZPFilterLoopRoll::connectOwnControls(const Ui_looproll_settings_panel &form)
{
    connect(form._fadeTypeComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(receiveFadeTypeChanged(int)));
}

} // namespace dj::audio
