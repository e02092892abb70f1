// Rubber Band's own cost for the work the key-lock benchmarks do, measured
// in the same run as them: the stretcher adapter's (time_stretcher_bench.cpp)
// and the deck renderer's (scratcher_bench.cpp) overheads are their
// real-time factors ("rt_factor") over these. The same cases: one deck at
// 128, 256 and 512 frames per block with R2 (finer:0) and R3 (finer:1), and
// four R2 decks at 256 frames with "core_fraction".

#include "stretch_decks.h"

#include "platform/stretch/time_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using dj::platform::TimeStretcher;

// Rubber Band alone at the key-lock ratio, fed in the adapter's steps with
// the adapter's options, everything retrieved.
class BareRubberBandDeck
{
public:
    explicit BareRubberBandDeck(TimeStretcher::Quality quality)
        : m_stretcher(dj::bench::kStretchRate, 2, TimeStretcher::rubberBandOptions(quality)), m_out(kCapacity)
    {
        m_stretcher.setMaxProcessSize(4096);
        m_stretcher.setTimeRatio(1.0 / dj::bench::kKeyLockTempo);
    }

    void render(int block)
    {
        while (m_held < block) {
            constexpr int kStep = 256;
            m_stretcher.process(m_source.next(kStep), size_t(kStep), false);
            for (int available; (available = m_stretcher.available()) > 0;)
                m_held += long(m_stretcher.retrieve(m_out.planes, size_t(std::min(available, kCapacity))));
        }
        m_held -= block;
    }

private:
    static constexpr int kCapacity = 65536;
    RubberBand::RubberBandStretcher m_stretcher;
    dj::bench::StretchSource m_source;
    dj::bench::StretchOutput m_out;
    long m_held = 0;
};

void BM_BareRubberBandBlock(benchmark::State &state)
{
    const auto quality = TimeStretcher::Quality(state.range(0));
    auto decks =
        dj::bench::makeDecks<BareRubberBandDeck>(1, [&] { return std::make_unique<BareRubberBandDeck>(quality); });
    dj::bench::measureDecks(state, decks, int(state.range(1)));
}
BENCHMARK(BM_BareRubberBandBlock)->Apply(dj::bench::keyLockBlockArgs);

void BM_BareRubberBandFourDecksFaster256(benchmark::State &state)
{
    auto decks = dj::bench::makeDecks<BareRubberBandDeck>(
        4, [] { return std::make_unique<BareRubberBandDeck>(TimeStretcher::Quality::Faster); });
    dj::bench::measureDecks(state, decks, 256);
}
BENCHMARK(BM_BareRubberBandFourDecksFaster256);

} // namespace
