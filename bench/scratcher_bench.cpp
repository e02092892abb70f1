// The deck renderer's cost per deck and audio block, as a real-time factor
// ("rt_factor": seconds of output per second of processing), at 128, 256 and
// 512 frames per block: key lock (tempo 1.03, pitch 1) with R2 and with R3,
// plain play at unity, and a scratch whose target moves every 15 ms as the
// deck sets it. Four key-locked R2 decks at 256 frames also report
// "core_fraction", the share of one core they take (the goal is at most 0.25).
// The renderer plays a pink-noise track from the decoding ring, in a loop that
// stays inside the ring's decoded window. Run it with rubber_band_bench.cpp's
// cases: Rubber Band's own cost for the same work, so that the renderer's
// overhead is a ratio.

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/bass_stream.h"
#include "audio/deck/render_state.h"
#include "audio/deck/scratcher.h"
#include "bench_audio_files.h"
#include "platform/audio/bass.h"
#include "stretch_decks.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using dj::audio::BassCircularBuffer;
using dj::audio::LoopBounds;
using dj::audio::LoopRegion;
using dj::audio::RenderState;
using dj::audio::Scratcher;
using Quality = dj::platform::TimeStretcher::Quality;

constexpr int kRate = dj::bench::kBenchFileRate;
static_assert(kRate == dj::bench::kStretchRate, "the track and the bare stretcher run at one rate");
constexpr int kFrameBytes = 8;

enum Mode { KeyLockFaster, KeyLockFiner, Unity, Scratch };
const char *const kModeNames[] = {"key_lock_r2", "key_lock_r3", "unity", "scratch"};

// The renderer's clock: seconds of audio rendered so far.
double g_clock = 0.0;
double renderClock()
{
    return g_clock;
}

// One deck: a ring on the track, a render pipeline, and the deck's part of
// driving it (the ratios, the loop and, while scratching, a target that
// swings back and forth, updated every 15 ms).
class ScratcherDeck
{
public:
    static constexpr double kLoopStart = 0.5, kLoopEnd = 2.5; // seconds, inside the first window
    static constexpr double kScratchCentre = 1.5, kScratchSwing = 0.3, kScratchPeriod = 1.0;
    static constexpr double kUpdateSeconds = 0.015;
    static constexpr int kMaxBlock = 512;

    explicit ScratcherDeck(Mode mode) : m_mode(mode) {}

    // False when the track cannot be opened and decoded.
    bool open()
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        const QByteArray path = dj::bench::benchAudioFile(0);
        if (path.isEmpty() || !m_ring.open(QString::fromUtf8(path), false) || !waitDecoded())
            return false;
        m_scratcher.resetForTrack();
        m_scratcher.setSampleRate(kRate);
        if (!m_scratcher.initStretcher(2, kRate, m_mode == KeyLockFiner ? Quality::Finer : Quality::Faster))
            return false;
        m_loop.update([](LoopBounds &b) {
            b.active = true;
            b.kind = Scratcher::kPlainLoop;
            b.start = qint64(kLoopStart * kRate);
            b.end = qint64(kLoopEnd * kRate);
        });
        m_scratcher.setLoop(&m_loop);
        const bool keyLock = m_mode == KeyLockFaster || m_mode == KeyLockFiner;
        m_scratcher.setRatios(1.0, keyLock ? dj::bench::kKeyLockTempo : 1.0, 1.0);
        m_scratcher.seekTo(kScratchCentre * kRate, true);
        m_scratcher.setRunTarget(1.0);
        if (m_mode == Scratch) {
            for (int i = 0; i < 8; ++i)
                render(kMaxBlock);
            m_scratcher.beginScratch();
            m_scratchStart = g_clock;
            m_nextUpdate = g_clock;
        }
        return true;
    }

    ~ScratcherDeck() { m_scratcher.setLoop(nullptr); }

    void render(int block)
    {
        if (m_mode == Scratch && g_clock >= m_nextUpdate) {
            const double t = g_clock - m_scratchStart;
            m_scratcher.setScratchTarget(kScratchCentre + kScratchSwing * std::sin(2.0 * M_PI * t / kScratchPeriod));
            m_scratcher.updateScratchSpeed();
            m_nextUpdate += kUpdateSeconds;
        }
        for (int filled = 0, calls = 0; filled < block && calls < 64; ++calls) {
            const qint64 bytes = m_scratcher.process(m_ring, m_out + 2 * filled, uint32_t(block - filled) * kFrameBytes);
            if (bytes <= 0)
                break;
            filled += int(bytes / kFrameBytes);
        }
        benchmark::DoNotOptimize(m_out);
        g_clock += double(block) / kRate;
    }

private:
    bool waitDecoded() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_ring.framesBufferedAhead() < qint64(kLoopEnd * kRate)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    const Mode m_mode;
    BassCircularBuffer m_ring;
    RenderState m_state;
    Scratcher m_scratcher{m_state, &renderClock};
    LoopRegion m_loop;
    float m_out[2 * kMaxBlock] = {};
    double m_scratchStart = 0.0;
    double m_nextUpdate = 0.0;
};

// n decks in a mode, opened; empty (and the benchmark skipped) when one fails.
std::vector<std::unique_ptr<ScratcherDeck>> openDecks(benchmark::State &state, int n, Mode mode)
{
    auto decks = dj::bench::makeDecks<ScratcherDeck>(n, [mode] { return std::make_unique<ScratcherDeck>(mode); });
    for (auto &deck : decks) {
        if (!deck->open()) {
            state.SkipWithError("no track or no stretcher");
            return {};
        }
    }
    return decks;
}

void BM_ScratcherBlock(benchmark::State &state)
{
    const auto mode = Mode(state.range(0));
    state.SetLabel(kModeNames[mode]);
    auto decks = openDecks(state, 1, mode);
    if (!decks.empty())
        dj::bench::measureDecks(state, decks, int(state.range(1)));
}
BENCHMARK(BM_ScratcherBlock)->ArgNames({"mode", "frames"})->ArgsProduct({{KeyLockFaster, KeyLockFiner, Unity, Scratch},
                                                                          {128, 256, 512}});

void BM_ScratcherFourKeyLockDecksFaster256(benchmark::State &state)
{
    auto decks = openDecks(state, 4, KeyLockFaster);
    if (!decks.empty())
        dj::bench::measureDecks(state, decks, 256);
}
BENCHMARK(BM_ScratcherFourKeyLockDecksFaster256);

} // namespace
