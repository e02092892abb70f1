/*
 * Takes part in an Ableton Link session and publishes its tempo and phases for each audio block. A
 * tempo change is left in m_requestedTempo; processBlock() picks it up on the audio thread,
 * applies it to the session and stores the results.
 */
#include "audio/link_session.h"

#include <chrono>

namespace dj {

LinkSession::LinkSession(double bpm) : m_link(bpm), m_blockTempo(bpm) {}

void LinkSession::setCallbacks(std::function<void(double)> tempoChanged,
                               std::function<void(std::uint64_t)> peersChanged)
{
    m_link.setTempoCallback(std::move(tempoChanged));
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
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requestedTempo = bpm;
}

void LinkSession::processBlock(int frames)
{
    // The count does not include this block yet, so hostTime belongs to the block's first frame.
    const std::chrono::microseconds hostTime = m_hostTimeFilter.sampleTimeToHostTime(m_renderedFrames);
    m_renderedFrames += frames;

    // The audio thread never waits: a busy lock leaves the request for the next block.
    double requestedTempo = 0.0;
    if (m_requestMutex.try_lock()) {
        // 0 means no request, so taking one clears it; of several made between two blocks the last
        // wins.
        requestedTempo = m_requestedTempo;
        m_requestedTempo = 0.0;
        m_requestMutex.unlock();
    }

    ableton::Link::SessionState state = m_link.captureAudioSessionState();
    if (requestedTempo > 0.0)
        state.setTempo(requestedTempo, hostTime);
    m_blockTempo.store(state.tempo(), std::memory_order_relaxed);
    // With quantum 1 the phase runs from 0 up to 1 within a beat; the bar phase counts beats,
    // below barQuantum.
    m_blockBeatPhase.store(state.phaseAtTime(hostTime, 1.0), std::memory_order_relaxed);
    m_blockBarPhase.store(state.phaseAtTime(hostTime, barQuantum), std::memory_order_relaxed);
    m_link.commitAudioSessionState(state);
}

} // namespace dj
