// The deck's channel fader volume, its gain, auto gain from the track's
// loudness, and the full-volume override of the engine's single-deck layout.

#include "audio/deck/bass_stream.h"

#include "audio/engine/engine_helpers.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

constexpr float kFullVolume = 100.0f;
constexpr float kUnknownLoudness = -9999.0f;
// Auto gain brings a track's loudness to this level.
constexpr float kAutoGainTarget = -10.0f;
// Gains this close to the default (2 % of the range) snap to it.
constexpr double kGainSnapShare = 0.02;

} // namespace

void BassStream::setVolume(float level)
{
    if (m_fullVolumeOverride) {
        // Only full volume passes; anything else waits for the override's end.
        if (level != kFullVolume) {
            m_storedVolume = level;
            return;
        }
    } else {
        m_storedVolume = level;
    }
    setParameter(DeckParameter::Volume, level);
    m_volumeFactor.store(float(parameter(DeckParameter::Volume).current / 100.0), std::memory_order_relaxed);
    report(AUDIO_DECK_VOLUME, makeAudioPropVariant(parameter(DeckParameter::Volume), false, false));
}

int BassStream::setGain(float newValue)
{
    const ControlParameter &gain = parameter(DeckParameter::Gain);
    double value = std::clamp(double(newValue), gain.minimum, gain.maximum);
    const double band = (gain.maximum - gain.minimum) * kGainSnapShare;
    if (value >= gain.defaultValue - band && value <= gain.defaultValue + band)
        value = gain.defaultValue;
    setParameter(DeckParameter::Gain, value);
    applyGainFactor();
    report(AUDIO_GAIN, makeAudioPropVariant(gain, true, false));
    return 1;
}

float BassStream::getGain()
{
    return float(parameter(DeckParameter::Gain).current);
}

void BassStream::applyGainFactor()
{
    // The full-kill mute holds the stage silent; the gain knob keeps its value for later.
    const double factor = m_fullKillMute ? 0.0 : std::pow(10.0, parameter(DeckParameter::Gain).current / 20.0);
    m_gainFactor.store(float(factor), std::memory_order_relaxed);
}

void BassStream::applyAutoGain(float loudness)
{
    if (loudness != kUnknownLoudness)
        setGain(kAutoGainTarget - loudness);
}

void BassStream::setAutoGain(bool on)
{
    m_autoGain = on;
    // Without a track the loudness is the last track's (or none): nothing to aim at.
    if (on && isTrackLoaded())
        applyAutoGain(m_trackInfo.loudness);
    report(AUDIO_AUTO_GAIN, on);
}

void BassStream::setFullVolumeOverride(bool on)
{
    m_fullVolumeOverride = on;
    setVolume(on ? kFullVolume : m_storedVolume);
    setTempoHold(on);
}

} // namespace dj::audio
