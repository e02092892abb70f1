#pragma once

// What the key-lock benchmarks share: the looped source, and the measuring
// loop that turns a deck's render(block) calls into a real-time factor. A deck
// type is any class with render(int frames), which makes that many output
// frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace dj::bench {

constexpr int kStretchRate = 44100;
// Key lock: tempo 1.03, pitch 1.
constexpr double kKeyLockTempo = 1.03;

// Ten seconds of stereo noise with a tone over it, looped.
class StretchSource
{
public:
    static constexpr int kFrames = 10 * kStretchRate;

    StretchSource() : m_left(kFrames), m_right(kFrames)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        for (int i = 0; i < kFrames; ++i) {
            const float tone = 0.3f * float(std::sin(i * 2.0 * M_PI * 220.0 / kStretchRate));
            m_left[i] = tone + noise(random);
            m_right[i] = tone + noise(random);
        }
    }

    // The next frames (up to the loop's end) as planes.
    const float *const *next(int frames)
    {
        if (m_at + frames > kFrames)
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

struct StretchOutput
{
    explicit StretchOutput(int frames) : left(size_t(frames)), right(size_t(frames)) {}
    std::vector<float> left, right;
    float *planes[2] = {left.data(), right.data()};
};

// Renders block frames on every deck per iteration, after a warm-up past
// the start-up delay. Reports "rt_factor" (seconds of audio per second of
// processing, all decks together) and, for more than one deck,
// "core_fraction" (the share of one core the decks take in real time).
template<typename Deck>
void measureDecks(benchmark::State &state, std::vector<std::unique_ptr<Deck>> &decks, int block)
{
    for (int i = 0; i < 200; ++i)
        for (auto &deck : decks)
            deck->render(block);
    for (auto _ : state)
        for (auto &deck : decks)
            deck->render(block);
    const double seconds = double(block) / kStretchRate;
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    if (decks.size() > 1)
        state.counters["core_fraction"] =
            benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// n decks of a kind, made by make().
template<typename Deck, typename Make>
std::vector<std::unique_ptr<Deck>> makeDecks(int n, Make make)
{
    std::vector<std::unique_ptr<Deck>> decks;
    for (int d = 0; d < n; ++d)
        decks.push_back(make());
    return decks;
}

// The one-deck cases: quality (finer: 0 for R2, 1 for R3) by frames per block.
inline void keyLockBlockArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"finer", "frames"});
    for (const int quality : {0, 1})
        for (const int frames : {128, 256, 512})
            b->Args({quality, frames});
}

} // namespace dj::bench
