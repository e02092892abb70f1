// One deck's braking ramp, timed on one core: a stop ramp read in 512-frame
// blocks from a source that copies stereo audio from memory, against the
// plain copy of the same blocks (the ramp's floor). Reported as a real-time
// factor (seconds of output per second of wall time).

#include "audio/deck/braking_ramp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace dj::audio;

constexpr int kRate = 44100;
constexpr qint64 kBlock = 512;
constexpr qint64 kSourceFrames = 1 << 16;

// A looped second and a half of a stereo tone in memory.
class MemorySource : public RampSource
{
public:
    MemorySource() : m_samples(size_t(kSourceFrames) * 2)
    {
        for (qint64 n = 0; n < kSourceFrames; ++n) {
            m_samples[size_t(n) * 2] = float(0.5 * std::sin(0.05 * double(n)));
            m_samples[size_t(n) * 2 + 1] = float(0.5 * std::cos(0.05 * double(n)));
        }
    }

    qint64 readFrames(float *dst, qint64 count) override
    {
        for (qint64 done = 0; done < count;) {
            const qint64 at = (m_position + done) % kSourceFrames;
            const qint64 run = std::min(count - done, kSourceFrames - at);
            std::memcpy(dst + done * 2, m_samples.data() + at * 2, size_t(run) * 2 * sizeof(float));
            done += run;
        }
        m_position += count;
        return count;
    }

    qint64 readPosition() const override { return m_position; }
    void setReadPosition(qint64 position) override { m_position = position; }
    int sampleRate() const override { return kRate; }

private:
    std::vector<float> m_samples;
    qint64 m_position = 0;
};

void setRate(benchmark::State &state)
{
    state.counters["rt_factor"] = benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BrakingRampStop(benchmark::State &state)
{
    MemorySource source;
    BrakingRamp ramp(source);
    setBrakingTimes(0, 8000);
    ramp.setRampState(true);
    std::vector<float> out(size_t(kBlock) * 2);
    for (auto _ : state) {
        if (!ramp.isRamping(false))
            ramp.setRampState(true);
        benchmark::DoNotOptimize(ramp.readRamped(out.data(), kBlock, false));
    }
    setBrakingTimes(0, 0);
    setRate(state);
}
BENCHMARK(BM_BrakingRampStop);

void BM_BrakingRampPlainCopy(benchmark::State &state)
{
    MemorySource source;
    std::vector<float> out(size_t(kBlock) * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.readFrames(out.data(), kBlock));
    setRate(state);
}
BENCHMARK(BM_BrakingRampPlainCopy);

} // namespace
