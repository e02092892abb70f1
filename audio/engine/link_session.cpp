/*
 * Carries tempo requests into an Ableton Link session and brings its tempo and phases back out. A
 * request waits in one atomic slot until processBlock empties it, applies it to the audio-side
 * session state and publishes the results in atomics. The application-side getters capture a fresh
 * session state on each call instead.
 */
#include "audio/engine/link_session.h"

#include <algorithm>
#include <chrono>

namespace dj {

double LinkSession::clampTempo(double bpm)
{
    return std::clamp(bpm, kMinTempo, kMaxTempo);
}

LinkSession::LinkSession(double bpm) : m_link(bpm), m_blockTempo(bpm) {}

void LinkSession::setCallbacks(std::function<void(double)> tempoChanged,
                               std::function<void(std::uint64_t)> peersChanged)
{
    // A peer's tempo may overshoot the bound a little on its way over the network.
    m_link.setTempoCallback(
        [tempoChanged = std::move(tempoChanged)](double bpm) { tempoChanged(clampTempo(bpm)); });
    m_link.setNumPeersCallback([peersChanged = std::move(peersChanged)](std::size_t peers) {
        peersChanged(static_cast<std::uint64_t>(peers));
    });
}

double LinkSession::tempo() const
{
    return m_link.captureAppSessionState().tempo();
}

double LinkSession::phaseNow(double quantum) const
{
    return m_link.captureAppSessionState().phaseAtTime(m_link.clock().micros(), quantum);
}

void LinkSession::requestTempo(double bpm)
{
    // A newer request overwrites one still waiting. A tempo of 5 is stored as 20, while 0, a
    // negative or NaN clears the slot.
    m_requestedTempo.store(bpm > 0.0 ? clampTempo(bpm) : kNoRequest, std::memory_order_relaxed);
}

void LinkSession::processBlock(int frames)
{
    // Mapped before the frames are added, so the time belongs to the block's start: with blocks of
    // 512, the first maps frame 0 and the second frame 512.
    const std::chrono::microseconds hostTime = m_hostTimeFilter.sampleTimeToHostTime(m_renderedFrames);
    m_renderedFrames += frames;

    // Taken and cleared in one step: a request made meanwhile waits for the next block.
    const double requestedTempo = m_requestedTempo.exchange(kNoRequest, std::memory_order_relaxed);

    ableton::Link::SessionState state = m_link.captureAudioSessionState();
    if (requestedTempo > 0.0)
        state.setTempo(requestedTempo, hostTime);
    // Read after setTempo, so the published values already include this block's request.
    m_blockTempo.store(state.tempo(), std::memory_order_relaxed);
    m_blockBeatPhase.store(state.phaseAtTime(hostTime, 1.0), std::memory_order_relaxed);
    m_blockBarPhase.store(state.phaseAtTime(hostTime, barQuantum), std::memory_order_relaxed);
    m_link.commitAudioSessionState(state);
}

} // namespace dj
