#pragma once

// The tempo clock's Ableton Link session and the small audio engine that
// applies tempo requests to it from the audio thread. Private to the clock:
// only tempo_clock.cpp includes this, so Link and asio stay out of the rest
// of the build.

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <atomic>
#include <cstdint>
#include <functional>

namespace dj {

class LinkSession
{
public:
    // Link's session tempi lie within these bounds; every tempo that comes
    // from or goes to the session is held to them.
    static constexpr double kMinTempo = 20.0;
    static constexpr double kMaxTempo = 999.0;
    static double clampTempo(double bpm);

    explicit LinkSession(double bpm);

    // Both run on a Link-managed thread.
    void setCallbacks(std::function<void(double bpm)> tempoChanged,
                      std::function<void(std::uint64_t peers)> peersChanged);

    bool isEnabled() const { return m_link.isEnabled(); }
    void enable(bool enable) { m_link.enable(enable); }
    std::uint64_t numPeers() const { return m_link.numPeers(); }

    // Application side (not the audio thread): the session now.
    double tempo() const;
    double phaseNow(double quantum) const;

    // Stored for the next audio block, held to the session's bounds; 0 or
    // less asks nothing.
    void requestTempo(double bpm);

    // Audio thread, once per block: applies a pending tempo request at the
    // block's host time and publishes the session's tempo and phases there.
    void processBlock(int frames);
    double blockTempo() const { return m_blockTempo.load(std::memory_order_relaxed); }
    double blockBeatPhase() const { return m_blockBeatPhase.load(std::memory_order_relaxed); }
    double blockBarPhase() const { return m_blockBarPhase.load(std::memory_order_relaxed); }

private:
    static constexpr double barQuantum = 4.0;

    ableton::Link m_link;
    // Audio thread only. Fed with the frames rendered so far, which only grow,
    // so the filter's line maps audio time to host time.
    ableton::link::HostTimeFilter<ableton::Link::Clock> m_hostTimeFilter;
    double m_renderedFrames = 0.0;

    // The latest tempo asked for, taken whole by the next block's exchange;
    // kNoRequest (or any value not above 0) asks nothing.
    static constexpr double kNoRequest = 0.0;
    std::atomic<double> m_requestedTempo{kNoRequest};
    static_assert(std::atomic<double>::is_always_lock_free, "read by the audio thread");

    std::atomic<double> m_blockTempo;
    std::atomic<double> m_blockBeatPhase{0.0};
    std::atomic<double> m_blockBarPhase{0.0};
};

} // namespace dj
