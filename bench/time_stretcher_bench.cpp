// The time-stretcher adapter's cost per audio block at a key-lock ratio
// (tempo 1.03, pitch 1) as a real-time factor ("rt_factor": seconds of output
// per second of processing). Run it with rubber_band_bench.cpp's cases (a bare
// Rubber Band driven the same way: fed in the adapter's steps, everything
// retrieved), so that the adapter's overhead is the difference. The four-deck
// case also reports "core_fraction": the share of one core four key-locked
// decks take.

#include "stretch_decks.h"

#include "platform/stretch/time_stretcher.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using dj::bench::measureDecks;
using dj::platform::TimeStretcher;

// One deck through the adapter: steps until a block of output is there.
class AdapterDeck
{
public:
    explicit AdapterDeck(TimeStretcher::Quality quality)
        : m_stretcher(TimeStretcher::create(2, dj::bench::kStretchRate, quality)),
          m_out(m_stretcher->maxOutputFrames())
    {
        m_stretcher->setFactors(1.0 / dj::bench::kKeyLockTempo, 1.0);
    }

    void render(int block)
    {
        while (m_held < block) {
            const int frames = m_stretcher->framesNeeded();
            m_stretcher->feed(m_source.next(frames), frames);
            while (m_stretcher->pendingSteps() > 0)
                m_stretcher->step();
            m_held += m_stretcher->fetch(m_out.planes, m_stretcher->maxOutputFrames());
        }
        m_held -= block;
    }

private:
    std::unique_ptr<TimeStretcher> m_stretcher;
    dj::bench::StretchSource m_source;
    dj::bench::StretchOutput m_out;
    long m_held = 0;
};

void BM_AdapterKeyLockBlock(benchmark::State &state)
{
    const auto quality = TimeStretcher::Quality(state.range(0));
    auto decks = dj::bench::makeDecks<AdapterDeck>(1, [&] { return std::make_unique<AdapterDeck>(quality); });
    measureDecks(state, decks, int(state.range(1)));
}

BENCHMARK(BM_AdapterKeyLockBlock)->Apply(dj::bench::keyLockBlockArgs);

void BM_AdapterFourKeyLockDecksFaster256(benchmark::State &state)
{
    auto decks = dj::bench::makeDecks<AdapterDeck>(
        4, [] { return std::make_unique<AdapterDeck>(TimeStretcher::Quality::Faster); });
    measureDecks(state, decks, 256);
}
BENCHMARK(BM_AdapterFourKeyLockDecksFaster256);

} // namespace
