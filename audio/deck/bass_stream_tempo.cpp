// The deck's tempo, pitch bend, pitch reset and key. The tempo changes the
// renderers' playback rate without key lock (the pitch follows) and their
// time-stretch with key lock; the key is a pitch factor of 2^(k/12).

#include "audio/deck/bass_stream.h"

#include "audio/engine/engine_helpers.h"
#include "audio/deck/scratcher.h"
#include "common/app_settings.h"
#include "platform/runtime_assert.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// At ten ticks a second the quick step removes 5 percentage points per second and the gentle one
// 0.2.
constexpr int kPitchResetIntervalMs = 100;
// The pitch reset's step per tick, in percent: the quick one asked for, and
// the glide after a mix (2 % in 10 s, no step a listener hears).
constexpr double kPitchResetStep = 0.5;
constexpr double kGentlePitchResetStep = 0.02;
// The renderers' rate ratio stays within this (a negative ratio plays backwards).
constexpr double kRateRatioLimit = 2.0;
// Percent bounds a bend keeps the tempo in.
constexpr double kBendLimitPercent = 100.0;

} // namespace

double BassStream::rateRatio() const
{
    const Scratcher *renderer = m_scratcherProxy.renderer();
    return renderer ? renderer->rate() : 1.0;
}

double BassStream::stretchRatio() const
{
    const Scratcher *renderer = m_scratcherProxy.renderer();
    return renderer ? renderer->tempo() : 1.0;
}

int BassStream::getStreamSampleRate() const
{
    return m_scratcherProxy.sampleRate();
}

// The common entry for tempo changes: it clamps the request, passes it to the sampler slots, and
// then to the stretch or the rate depending on key lock. A percentage that is not finite changes
// nothing.
int BassStream::setPitchPercent(double percent, bool resetSync)
{
    if (!std::isfinite(percent))
        return 0;
    // During a hold a request is only remembered, and setTempoHold applies it on release. Zero
    // passes through, because the hold itself uses it to bring the deck to its original tempo.
    if (m_tempoHold && percent != 0.0) {
        m_pendingPercent = percent;
        return 1;
    }
    // The zero sent by the hold must not overwrite the percentage waiting for its release.
    if (!m_tempoHold)
        m_pendingPercent = percent;
    // The pitch range (the pitch parameter's bounds) limits every request.
    const ControlParameter &pitch = parameter(DeckParameter::Pitch);
    percent = std::clamp(percent, pitch.minimum, pitch.maximum);
    if (m_deckMode == 1) {
        // Stored before the slots are retimed, since retimeSamplerSlots reads the factor back. A
        // pitch of -50 % gives 0.5.
        m_samplerTempoFactor.store(percent / 100.0 + 1.0, std::memory_order_relaxed);
        retimeSamplerSlots();
        updateBeatInfo();
    }
    // A tempo set on purpose releases the sync lock; callers that only carry a tempo over pass
    // false and keep it.
    if (resetSync)
        m_syncLock.store(SyncLock{});
    const int result = m_keyLock ? setTempo(float(percent)) : setPercentSamplerate(float(percent));
    // Stored even when the call above returned 0, as it does without a track, so the chosen pitch
    // is not lost.
    setParameter(DeckParameter::Pitch, percent);
    if (result) {
        updateEffectiveLength();
        updateBeatInfo();
    }
    report(AUDIO_PITCH, 0);
    return result;
}

void BassStream::setSamplerSlotTempo(int slot, SamplerSlotTempo *tempo)
{
    if (!QUAVEX_ASSERT(slot >= 1 && slot <= int(m_samplerSlotTempo.size())))
        return;
    // Slots count from 1. A null pointer is allowed here, as retimeSamplerSlots skips it.
    m_samplerSlotTempo[size_t(slot - 1)] = tempo;
}

void BassStream::retimeSamplerSlots()
{
    const double factor = m_samplerTempoFactor.load(std::memory_order_relaxed);
    for (SamplerSlotTempo *slot : m_samplerSlotTempo) {
        if (!slot)
            continue;
        slot->setTempoFollow(m_keyLock);
        slot->setPitchFactor(factor);
        slot->setKeyFactor(double(m_pitchFactor));
        // The resync comes after the three settings, so that the slot has the new factors by then.
        slot->resyncToDeckTempo();
    }
}

void BassStream::setTempoHold(bool on)
{
    if (on == m_tempoHold)
        return;
    if (on) {
        // The current pitch is saved before the flag is set, and the flag is set before the pitch
        // goes to zero. In another order the zero would replace the saved value.
        m_pendingPercent = pitchPercent();
        m_tempoHold = true;
        setPitchPercent(0.0, false);
        return;
    }
    // Cleared first, otherwise setPitchPercent would merely remember the percentage again.
    m_tempoHold = false;
    setPitchPercent(m_pendingPercent, false);
}

// Turns a percentage into a stretch factor. Without key lock that is 1 + t / 100; with it, the
// part the playback rate already supplies is left out. Without a track the values are still
// stored, but the result is 0.
int BassStream::setTempo(float newValue)
{
    const ControlParameter &range = parameter(DeckParameter::TempoChange);
    const double t = std::isfinite(newValue) ? std::clamp(double(newValue), range.minimum, range.maximum) : 0.0;
    double stretch = 1.0 + t / 100.0;
    if (m_keyLock) {
        // The stretch is 1 at the percent the rate already gives and reaches
        // the rate's counterpart at either end of the range.
        const double r = rateRatio();
        // The rate's own share in percent: a ratio of 1.1 is 10, and only the distance d from
        // there is left to the stretch.
        const double p = (r - 1.0) * 100.0;
        const double d = t - p;
        stretch = 1.0;
        if (r != 0.0 && d > 0.0 && range.maximum > p) {
            // With a rate of 1.1 and a range up to 50 %, e is 1.5 / 1.1, about 1.364. At t = 50
            // the stretch is all of e, and rate times stretch gives 1.5. The test above also keeps
            // the divisor from being zero.
            const double e = std::fabs((1.0 + range.maximum / 100.0) / r);
            stretch = 1.0 + (e - 1.0) * d / (range.maximum - p);
        } else if (r != 0.0 && d < 0.0 && p > range.minimum) {
            // The same line towards the slow end. With a rate of 1 and a minimum of -50 %, e is
            // 0.5, and t = -10 gives 1 + 0.5 * -10 / 50 = 0.9.
            const double e = std::fabs((1.0 + range.minimum / 100.0) / r);
            stretch = 1.0 + (1.0 - e) * d / (p - range.minimum);
        }
    }
    // A stretch of 0 would stand the track still: the stretch range bounds it.
    const ControlParameter &stretchRange = parameter(DeckParameter::SpeedRatio);
    m_scratcherProxy.setStretchFactor(std::clamp(stretch, stretchRange.minimum, stretchRange.maximum));
    m_lastTempo = t;
    setParameter(DeckParameter::TempoChange, t);
    return hasStream() ? 1 : 0;
}

int BassStream::setSamplerate(int newValue)
{
    const int rate = getStreamSampleRate();
    if (!hasStream() || rate <= 0)
        return 0;
    // The argument is in Hz and the renderers take a ratio: 48510 on a 44100 Hz track gives 1.1.
    m_scratcherProxy.setRateFactor(std::clamp(double(newValue) / rate, -kRateRatioLimit, kRateRatioLimit));
    updateAudioMirrors();
    return 1;
}

int BassStream::setPercentSamplerate(float newValue)
{
    const ControlParameter &range = parameter(DeckParameter::SampleRateChange);
    // Refused, not clamped, outside the rate range.
    if (!hasStream() || !(newValue >= range.minimum && newValue <= range.maximum))
        return 0;
    // The cast cuts to whole Hz: at 44100 Hz, +5 % gives 46305, and +0.01 % gives 44104 instead of
    // 44104.41.
    const int result = setSamplerate(int(getStreamSampleRate() * (double(newValue) + 100.0) / 100.0));
    if (result) {
        m_lastRatePercent = newValue;
        setParameter(DeckParameter::SampleRateChange, newValue);
    }
    return result;
}

void BassStream::resetSamplerate()
{
    // The track's own rate divided by itself gives a ratio of 1.
    setSamplerate(getStreamSampleRate());
}

void BassStream::resetTempo()
{
    setTempo(0.0f);
}

float BassStream::getTempoPercent()
{
    // With key lock the rate and the stretch both carry tempo, so they are multiplied: 1.0 and 1.1
    // give 10 %.
    if (m_keyLock)
        return float(rateRatio() * stretchRatio() * 100.0 - 100.0);
    const int rate = getStreamSampleRate();
    if (!hasStream() || rate <= 0)
        return -100.0f;
    // The rate counts in whole Hz.
    return float(double(int(rate * rateRatio())) / rate * 100.0 - 100.0);
}

double BassStream::tempoFactorMirror()
{
    return hasStream() ? getPitchBendOriginalStrech() : 1.0;
}

// Pitch bend ------------------------------------------------------------------

int BassStream::setPitchBend(double newValue, int timeMS)
{
    // The bend is a fraction, so 0.02 means 2 %. A time above zero asks for a timed nudge, and no
    // time for a held bend that lasts until a call with 0 releases it.
    if (!isPlaying() || !std::isfinite(newValue))
        return 1;
    const double percent = pitchPercent();
    m_bend.requested = newValue;
    // Tells the next tick of onTimer_pitch_bend to apply the bend instead of ending it, so a
    // repeated request prolongs a running nudge.
    m_bend.armed = true;
    if (m_pitchBendTimer->isActive()) {
        // A nudge runs: a new one only changes its bend.
        m_bend.bend = std::clamp(newValue, (-kBendLimitPercent - percent) / 100.0, (kBendLimitPercent - percent) / 100.0);
        if (!m_keyLock)
            setPercentSamplerate(float(percent + 100.0 * m_bend.bend));
        return 0;
    }
    if (timeMS > 0) {
        // Kept as the stretch to return to. The nudge's bend is added to this value, not to the
        // current stretch, so ticks do not pile up.
        m_bend.savedStretch = stretchRatio();
        m_bend.bend = newValue;
        m_pitchBendTimer->start(timeMS);
        return 1;
    }
    const ControlParameter &range = parameter(DeckParameter::SpeedRatio);
    if (newValue != 0.0) {
        // Only the first of several held bends saves the stretch; a later one would save a value
        // that is already bent.
        if (m_bend.held == 0.0)
            m_bend.preBendStretch = stretchRatio();
        // Held bends add up, and pitch and bend together stay within the limit. At a pitch of 95
        // %, a bend of 0.1 would make 105, is cut to 100, and leaves 0.05 held.
        m_bend.held = (std::clamp((m_bend.held + newValue) * 100.0 + percent, -kBendLimitPercent, kBendLimitPercent)
                       - percent)
                      / 100.0;
        m_scratcherProxy.setStretchFactor(std::clamp(stretchRatio() + newValue, range.minimum, range.maximum));
        if (!m_keyLock)
            setPercentSamplerate(float(m_bend.held * 100.0 + percent));
        return 1;
    }
    if (m_bend.held != 0.0) {
        // Puts back the saved stretch rather than subtracting the bends, because clamping may have
        // swallowed part of them.
        m_scratcherProxy.setStretchFactor(m_bend.preBendStretch);
        m_bend.held = 0.0;
        if (!m_keyLock)
            setPercentSamplerate(float(percent));
    }
    return 1;
}

void BassStream::onTimer_pitch_bend()
{
    // An armed tick applies the bend and leaves the timer running. The next tick that finds no new
    // request restores the stretch and stops it.
    if (m_bend.armed) {
        const ControlParameter &range = parameter(DeckParameter::SpeedRatio);
        m_scratcherProxy.setStretchFactor(std::clamp(m_bend.savedStretch + m_bend.bend, range.minimum, range.maximum));
        m_bend.armed = false;
        return;
    }
    m_scratcherProxy.setStretchFactor(m_bend.savedStretch);
    m_pitchBendTimer->stop();
    if (!m_keyLock)
        setPercentSamplerate(float(pitchPercent()));
    m_bend.held = 0.0;
}

double BassStream::getPitchBendOriginalStrech()
{
    if (!m_scratcherProxy.renderer())
        return 1.0;
    // While a bend is active the current stretch includes it, so the one saved before the bend is
    // used: savedStretch for a nudge, preBendStretch for a held bend.
    if (m_pitchBendTimer && m_pitchBendTimer->isActive())
        return rateRatio() * m_bend.savedStretch;
    return (m_bend.held != 0.0 ? m_bend.preBendStretch : stretchRatio()) * rateRatio();
}

// Pitch reset ------------------------------------------------------------------

void BassStream::startPitchReset(PitchResetPace pace)
{
    // A reset already running keeps its pace; a second request does not change it.
    if (m_pitchResetTimer)
        return;
    m_pitchResetStep = pace == PitchResetPace::Gentle ? kGentlePitchResetStep : kPitchResetStep;
    setSongEndAlertBeats(app_settings::instance().current_cfg_mixer.get()->automix_fader_duration);
    // The sync lock is released once here, so the ticks can pass false to setPitchPercent.
    m_syncLock.store(SyncLock{});
    m_pitchResetTimer = new QTimer(this);
    connect(m_pitchResetTimer, &QTimer::timeout, this, &BassStream::onTimer_pitch_reset);
    m_pitchResetTimer->start(kPitchResetIntervalMs);
    report(AUDIO_PITCH_RESET_STARTED, 0);
}

void BassStream::onTimer_pitch_reset()
{
    // Each tick measures the tempo and moves it one step towards zero from either side. Within one
    // step it goes straight to zero, so it cannot swing around it: with the quick step, 1.2 goes
    // to 0.7, 0.2 and then 0.
    const double percent = getTempoPercent();
    if (percent > m_pitchResetStep) {
        setPitchPercent(percent - m_pitchResetStep, false);
    } else if (percent < -m_pitchResetStep) {
        setPitchPercent(percent + m_pitchResetStep, false);
    } else {
        setPitchPercent(0.0, false);
        stopPitchReset();
    }
}

void BassStream::stopPitchReset()
{
    if (!m_pitchResetTimer)
        return;
    m_pitchResetTimer->stop();
    // onTimer_pitch_reset calls this from the timer's own signal, so the timer may only be deleted
    // once control is back in the event loop.
    m_pitchResetTimer->deleteLater();
    // The null pointer marks that no reset runs and lets startPitchReset begin a new one.
    m_pitchResetTimer = nullptr;
    report(AUDIO_PITCH_RESET_STOPPED, 0);
}

// Key ------------------------------------------------------------------------

void BassStream::applyPitchFactor()
{
    // One semitone is the twelfth root of 2, raised to the key: +12 gives about 2, and a disabled
    // key shift gives exactly 1.
    m_pitchFactor = m_keyShiftEnabled
                        ? std::pow(std::pow(2.0f, 0.083333336f), float(parameter(DeckParameter::KeyShift).current))
                        : 1.0f;
    if (hasStream())
        m_scratcherProxy.setPitchFactor(m_pitchFactor);
    // The slots read m_pitchFactor, so they are retimed after it has changed.
    if (m_deckMode == 1)
        retimeSamplerSlots();
}

int BassStream::setKey(float newValue)
{
    const ControlParameter &key = parameter(DeckParameter::KeyShift);
    // A key that is not finite falls back to the current one.
    const float k = std::isfinite(newValue) ? newValue : float(key.current);
    setParameter(DeckParameter::KeyShift, std::round(std::clamp(double(k), key.minimum, key.maximum)));
    report(AUDIO_KEY, makeAudioPropVariant(key, true, false));
    // While the key shift is off, the key is stored and reported but not heard; setKeyEnabled
    // applies it later.
    if (!m_keyShiftEnabled)
        return 0;
    applyPitchFactor();
    return 1;
}

void BassStream::setKeyEnabled(int state)
{
    // A negative state toggles, zero switches off, and other values switch on.
    m_keyShiftEnabled = state < 0 ? !m_keyShiftEnabled : state != 0;
    if (m_keyShiftEnabled) {
        const ControlParameter &key = parameter(DeckParameter::KeyShift);
        setParameter(DeckParameter::KeyShift, std::round(key.current));
        report(AUDIO_KEY, makeAudioPropVariant(key, true, false));
    }
    // Also needed when switching off, as it brings the factor back to 1.
    applyPitchFactor();
    report(AUDIO_KEY_MATCH, m_keyShiftEnabled);
}

void BassStream::toggleKeyLock()
{
    // Flipped first, because setTempo chooses its formula by this flag.
    m_keyLock = !m_keyLock;
    const double percent = pitchPercent();
    // The tempo moves from the rate to the stretch or back, unchanged.
    if (m_keyLock) {
        // The rate goes back to 1 before the stretch is set. With the rate still at +8 %, setTempo
        // would find the tempo already supplied and leave the stretch at 1.
        setPercentSamplerate(0.0f);
        setTempo(float(percent));
    } else {
        setTempo(0.0f);
        setPercentSamplerate(float(percent));
    }
    if (m_deckMode == 1)
        retimeSamplerSlots();
    updateAudioMirrors();
    report(AUDIO_KEY_LOCK, m_keyLock);
}

// The reverse of applyPitchFactor, read from the renderer rather than from the key parameter.
// Without a track or a positive factor it gives 0, as the logarithm needs a value above zero.
float BassStream::keyShiftFromPitchFactor() const
{
    const Scratcher *renderer = m_scratcherProxy.renderer();
    if (!hasStream() || !renderer || !(renderer->keyFactor() > 0.0))
        return 0.0f;
    // Rounded: the factor of +5 semitones is a hair under 2^(5/12).
    return float(std::round(12.0 * std::log2(renderer->keyFactor())));
}

} // namespace dj::audio
