#pragma once

#include "audio/zpeffects/beat_progress_source.h"

#include <atomic>

namespace dj::test {

// A beat source whose tempo the test sets; filters read it from whichever
// thread processes them, so the tempo is atomic.
class FakeBeatSource : public IBeatProgressSource
{
public:
    explicit FakeBeatSource(double bpm = 120.0) : m_bpm(bpm) {}

    void setTempo(double bpm) { m_bpm.store(bpm, std::memory_order_relaxed); }

    double beatPhase() override { return 0.0; }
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
};

} // namespace dj::test
