// What a deck's jump costs the time-stretcher by itself: a reset, then the
// steps until a block of output is there again (the start pad, the first
// windows and the start trim), at the key-lock ratio. Faster runs at a key of
// 1, Finer as the better-sounding choice. Reported as "items_per_second"
// (jumps per second); read it next to time_stretcher_bench.cpp's plain
// blocks: a jump that costs n plain blocks shows a rate n times lower.

#include "stretch_decks.h"

#include "platform/stretch/time_stretcher.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using dj::platform::TimeStretcher;

constexpr int kBlock = 256;

void BM_StretcherJumpThenBlock256(benchmark::State &state)
{
    const auto quality = TimeStretcher::Quality(state.range(0));
    const std::unique_ptr<TimeStretcher> stretcher = TimeStretcher::create(2, dj::bench::kStretchRate, quality);
    stretcher->setFactors(1.0 / dj::bench::kKeyLockTempo, 1.0);
    dj::bench::StretchSource source;
    dj::bench::StretchOutput out(stretcher->maxOutputFrames());
    for (auto _ : state) {
        stretcher->reset();
        for (long held = 0; held < kBlock;) {
            const int frames = stretcher->framesNeeded();
            stretcher->feed(source.next(frames), frames);
            while (stretcher->pendingSteps() > 0)
                stretcher->step();
            held += stretcher->fetch(out.planes, stretcher->maxOutputFrames());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StretcherJumpThenBlock256)
    ->ArgName("finer")
    ->Arg(int(TimeStretcher::Quality::Faster))
    ->Arg(int(TimeStretcher::Quality::Finer))
    ->Unit(benchmark::kMicrosecond);

} // namespace
