// The deck's side of the engine's sync: the pitch range the engine gives all
// decks, and the jump the master output's block makes to line a deck's beat
// up with the master's.

#include "audio/deck/bass_stream.h"

#include "audio/deck/scratcher.h"
#include "audio/engine/tempo_clock.h"
#include "audio/sampler/bass_sample3.h"

namespace dj::audio {

void BassStream::setPitchRange(double percent)
{
    ControlParameter &pitch = m_parameters[size_t(DeckParameter::Pitch)];
    pitch.minimum = -percent;
    pitch.maximum = percent;
    // A track plays the clamped tempo at once; without one the opening applies it.
    if (hasStream())
        setPitchPercent(pitch.current, false);
    else
        setParameter(DeckParameter::Pitch, pitch.current);
}

void BassStream::jumpFromAudioThread(double seconds)
{
    // The same relative jump a synchronised start makes: atomics only.
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (renderer && m_scratcherProxy.isTrackLoaded())
        renderer->jumpBy(seconds * m_scratcherProxy.sampleRate(), true, false);
}

quint32 BassStream::jumpCount() const
{
    const Scratcher *renderer = m_scratcherProxy.renderer();
    return renderer ? renderer->jumpCount() : 0;
}

bool BassStream::quantizeSamplersToMaster()
{
    if (m_deckMode.load(std::memory_order_relaxed) != 1)
        return true;
    if (m_samplerStepClock.step() <= 0)
        return false;
    if (!m_sync.load(std::memory_order_relaxed) || !m_clock)
        return true;
    if (m_samplerStepClock.realignToMaster(m_clock->audioBeatPhase(), m_outputSampleRate, currentBPM())) {
        for (const std::unique_ptr<BassSample3> &slot : m_samplers)
            slot->retimeWithBeat(true);
    }
    return true;
}

} // namespace dj::audio
