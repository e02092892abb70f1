#pragma once

#include "audio/zpeffects/beat_progress_source.h"

#include <atomic>

namespace dj::test {

// A beat source whose tempo and beat phase the test sets; filters read it from
// whichever thread processes them, so both are atomic.
class FakeBeatSource : public IBeatProgressSource
{
public:
    explicit FakeBeatSource(double bpm = 120.0) : m_bpm(bpm) {}

    void setTempo(double bpm) { m_bpm.store(bpm, std::memory_order_relaxed); }
    void setPhase(double phase) { m_phase.store(phase, std::memory_order_relaxed); }

    double beatPhase() override { return m_phase.load(std::memory_order_relaxed); }
    double barPhase() override { return 0.0; }
    double currentBPM() override { return m_bpm.load(std::memory_order_relaxed); }
    int setBPM(double bpm) override
    {
        setTempo(bpm);
        return 1;
    }
    bool isRunning() override { return true; }
    int deckIndex() override { return 0; }

private:
    std::atomic<double> m_bpm;
    std::atomic<double> m_phase{0.0};
};

} // namespace dj::test
