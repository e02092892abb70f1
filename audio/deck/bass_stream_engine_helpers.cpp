// Deck operations the engine's actions call: reverse play, the cue preview,
// the loop point moves of the jog and the loop tempo.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/engine/engine_helpers.h"

#include <cmath>

namespace dj::audio {

// These helpers pass a request on to the scratcher proxy or its ring buffer, or keep a small piece
// of deck state, and several announce the result through report(). The scratch position and the
// loop tempo are worked out from the loop's bounds in seconds. Reversing without a loaded track
// returns 0 and reports nothing.
int BassStream::setReverse(bool on)
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 0;
    m_scratcherProxy.setReverse(on ? 1 : 0);
    report(AUDIO_REVERSE, on ? 1 : 0);
    return 1;
}

bool BassStream::isReverse() const
{
    return m_scratcherProxy.isTrackLoaded() && m_scratcherProxy.isReverse();
}

void BassStream::setCuePreview(bool on)
{
    if (BassCircularBuffer *ring = m_scratcherProxy.ring())
        ring->requestRampState(on);
}

double BassStream::getScratchPosition()
{
    const double position = getPlayPosition();
    if (!isLooping())
        return position;
    const double start = GetLoopStartInSeconds();
    const double end = GetLoopEndInSeconds();
    if (start < 0.0 || end <= start || position < end)
        return position;
    // Folds a position past the loop end back inside: with a loop from 10 s to 14 s, 23 s gives 10
    // + fmod(13, 4) = 11 s.
    return start + std::fmod(position - start, end - start);
}

void BassStream::sendLoopTempo(bool on)
{
    double tempo = -1.0;
    if (on) {
        tempo = getBPM();
        const double loopSeconds = GetLoopLengthSeconds();
        // A zero length would divide by zero, so the deck's own BPM stays. A 0.5 s loop counts as
        // 120 BPM before folding, and a result within 0.1 of the deck's BPM is not substituted.
        // When off, -1 is sent.
        if (loopSeconds != 0.0) {
            const double loopTempo = foldBpmIntoRange(60.0 / loopSeconds);
            if (std::fabs(tempo - loopTempo) > 0.1)
                tempo = loopTempo;
        }
    }
    report(AUDIO_LOOP_TEMPO, tempo);
    m_loopTempoShown = on;
}

void BassStream::setLoopInMove(bool on)
{
    m_loopInMove = on;
    report(AUDIO_LOOP_IN_MOVE, on);
}

void BassStream::setLoopOutMove(bool on)
{
    m_loopOutMove = on;
    report(AUDIO_LOOP_OUT_MOVE, on);
}

bool BassStream::advanceJogAccumulator(double delta)
{
    const double sum = m_jogAccumulator + delta;
    if (sum >= 0.0 && sum <= common::controlScaleMaximum) {
        m_jogAccumulator = sum;
        return false;
    }
    // The overshoot is dropped: the sum restarts from the opposite end, and true tells the caller
    // that it wrapped.
    m_jogAccumulator = sum < 0.0 ? common::controlScaleMaximum : 0.0;
    return true;
}

} // namespace dj::audio
