// The time-stretcher's cost per audio block at a key-lock ratio (tempo 1.03,
// pitch 1) as a real-time factor ("rt_factor": seconds of output per second
// of processing), for the adapter and, in the same run, for a bare Rubber Band
// driven the same way (fed in the adapter's steps, everything retrieved), so
// that the adapter's overhead is the difference. The four-deck case also
// reports "core_fraction": the share of one core four key-locked decks take.

#include "platform/stretch/time_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using dj::platform::TimeStretcher;
using RubberBand::RubberBandStretcher;

constexpr int kRate = 44100;
constexpr double kStretch = 1.0 / 1.03;
constexpr int kSourceFrames = 10 * kRate;

// Ten seconds of stereo noise with a tone over it, looped.
class Source
{
public:
    Source() : m_left(kSourceFrames), m_right(kSourceFrames)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        for (int i = 0; i < kSourceFrames; ++i) {
            const float tone = 0.3f * float(std::sin(i * 2.0 * M_PI * 220.0 / kRate));
            m_left[i] = tone + noise(random);
            m_right[i] = tone + noise(random);
        }
    }

    // The next frames (up to the loop's end) as planes.
    const float *const *next(int &frames)
    {
        if (m_at + frames > kSourceFrames)
            m_at = 0;
        m_planes[0] = m_left.data() + m_at;
        m_planes[1] = m_right.data() + m_at;
        m_at += frames;
        return m_planes;
    }

private:
    std::vector<float> m_left, m_right;
    const float *m_planes[2] = {};
    int m_at = 0;
};

struct Output
{
    explicit Output(int frames) : left(size_t(frames)), right(size_t(frames)) {}
    std::vector<float> left, right;
    float *planes[2] = {left.data(), right.data()};
};

// One deck through the adapter: steps until a block of output is there.
struct AdapterDeck
{
    explicit AdapterDeck(TimeStretcher::Quality quality)
        : stretcher(TimeStretcher::create(2, kRate, quality)), out(stretcher->maxOutputFrames())
    {
        stretcher->setFactors(kStretch, 1.0);
    }

    void render(int block)
    {
        while (held < block) {
            int frames = stretcher->framesNeeded();
            const float *const *input = source.next(frames);
            stretcher->feed(input, frames);
            while (stretcher->pendingSteps() > 0)
                stretcher->step();
            held += stretcher->fetch(out.planes, stretcher->maxOutputFrames());
        }
        held -= block;
    }

    std::unique_ptr<TimeStretcher> stretcher;
    Source source;
    Output out;
    long held = 0;
};

// Rubber Band alone, fed in the adapter's steps with the same options.
struct BareDeck
{
    explicit BareDeck(TimeStretcher::Quality quality)
        : stretcher(kRate, 2, TimeStretcher::rubberBandOptions(quality)),
          out(65536)
    {
        stretcher.setMaxProcessSize(4096);
        stretcher.setTimeRatio(kStretch);
    }

    void render(int block)
    {
        while (held < block) {
            int frames = 256;
            stretcher.process(source.next(frames), size_t(frames), false);
            for (int available; (available = stretcher.available()) > 0;)
                held += long(stretcher.retrieve(out.planes, size_t(std::min(available, 65536))));
        }
        held -= block;
    }

    RubberBandStretcher stretcher;
    Source source;
    Output out;
    long held = 0;
};

template<typename Deck>
void BM_KeyLockBlock(benchmark::State &state)
{
    const auto quality = TimeStretcher::Quality(state.range(0));
    const int block = int(state.range(1));
    Deck deck(quality);
    for (int i = 0; i < 200; ++i) // past the start-up delay
        deck.render(block);
    for (auto _ : state)
        deck.render(block);
    state.counters["rt_factor"] =
        benchmark::Counter(double(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void blockArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"finer", "frames"});
    for (const int quality : {0, 1})
        for (const int frames : {128, 256, 512})
            b->Args({quality, frames});
}

BENCHMARK_TEMPLATE(BM_KeyLockBlock, AdapterDeck)->Apply(blockArgs);
BENCHMARK_TEMPLATE(BM_KeyLockBlock, BareDeck)->Apply(blockArgs);

void BM_FourKeyLockDecksFaster256(benchmark::State &state)
{
    constexpr int kBlock = 256;
    std::vector<std::unique_ptr<AdapterDeck>> decks;
    for (int d = 0; d < 4; ++d)
        decks.push_back(std::make_unique<AdapterDeck>(TimeStretcher::Quality::Faster));
    for (int i = 0; i < 200; ++i)
        for (auto &deck : decks)
            deck->render(kBlock);
    for (auto _ : state)
        for (auto &deck : decks)
            deck->render(kBlock);
    const double seconds = double(kBlock) / kRate;
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["core_fraction"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FourKeyLockDecksFaster256);

} // namespace
