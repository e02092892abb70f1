// Sixteen sampler cells playing on four decks: four slots per deck, each a
// two-second loop of clicks following its deck's tempo (3 % up), mixed into
// the deck's mixer; the benchmark pulls the four deck mixers in blocks of 256
// frames and advances each deck's step clock as the deck's beat clock does.
// The loops follow the tempo by speed, or with key lock through a
// time-stretcher each. "rt_factor" is seconds of output per second of
// processing, "core_pct" the share of one core the sixteen cells take in
// real time (goal: at most 10).

#include "audio/deck/deck_chain.h"
#include "audio/sampler/bass_sample3.h"
#include "bench_application.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/support/audio_fixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace dj::audio;

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kDecks = 4;
constexpr double kDeckBpm = 120.0 * 1.03;

// What the slots read of their deck: its tempo, fixed here.
class SteadyDeck : public dj::IBeatProgressSource
{
public:
    double beatPhase() override { return clock.beatPhase(); }
    double barPhase() override { return 0.0; }
    double currentBPM() override { return kDeckBpm; }
    int setBPM(double) override { return 0; }
    bool isRunning() override { return false; }
    int deckIndex() override { return 0; }

    SamplerStepClock clock;
};

struct BenchDeck
{
    SteadyDeck deck;
    HSTREAM mixer = 0;
    std::vector<std::unique_ptr<BassSample3>> samplers;
};

void runSixteenCells(benchmark::State &state, bool keyLock)
{
    QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    const QString path = home.path() + QStringLiteral("/loop.wav");
    if (!dj::test::writeWav(path, dj::test::makeClicks(120.0, 0.0, 2.0, kRate, 2, 880.0))) {
        state.SkipWithError("no sample file");
        return;
    }
    std::array<BenchDeck, kDecks> decks;
    int loaded = 0;
    for (int d = 0; d < kDecks; ++d) {
        BenchDeck &deck = decks[size_t(d)];
        deck.mixer = BASS_Mixer_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        for (int number = 1; number <= 4; ++number) {
            auto slot = std::make_unique<BassSample3>(number, d + 1, &deck.deck, &deck.deck.clock);
            QObject::connect(slot.get(), &BassSample3::sample_property_changed,
                             [&loaded](dj::AUDIOEnum code, int, QVariant) { loaded += code == dj::AUDIO_TRACK_OPENED; });
            slot->setTempoFollow(keyLock);
            slot->attachToDeckMixer(deck.mixer, kRate);
            slot->plugToMixer();
            slot->open(path, 0, true);
            deck.samplers.push_back(std::move(slot));
        }
    }
    const auto stretchersIn = [&decks] {
        for (const BenchDeck &deck : decks)
            for (const auto &slot : deck.samplers)
                if (!slot->hasStretcher())
                    return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keyLock ? 60 : 20);
    while ((loaded < kDecks * 4 || (keyLock && !stretchersIn())) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (loaded < kDecks * 4 || (keyLock && !stretchersIn())) {
        state.SkipWithError("the samples or their stretchers did not come");
        return;
    }

    std::vector<float> block(size_t(kBlock) * 2);
    SamplerStepClock::Block clockBlock;
    clockBlock.bytes = kBlock * kBytesPerStereoFrame;
    clockBlock.samplerDeck = true;
    clockBlock.slotPlays = true;
    clockBlock.bpm = kDeckBpm;
    clockBlock.sampleRate = kRate;
    qint64 frames = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (BenchDeck &deck : decks) {
            BASS_ChannelGetData(deck.mixer, block.data(), DWORD(block.size() * sizeof(float)));
            deck.deck.clock.advance(clockBlock);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += kBlock;
        benchmark::DoNotOptimize(block.data());
    }
    const double audioSeconds = double(frames) / kRate;
    const double factor = seconds > 0.0 ? audioSeconds / seconds : 0.0;
    state.counters["rt_factor"] = factor;
    state.counters["core_pct"] = factor > 0.0 ? 100.0 / factor : 0.0;
    for (BenchDeck &deck : decks) {
        deck.samplers.clear();
        BASS_StreamFree(deck.mixer);
    }
}

void BM_SamplerSixteenCellsOnFourDecks(benchmark::State &state)
{
    runSixteenCells(state, false);
}

void BM_SamplerSixteenCellsOnFourDecksKeyLock(benchmark::State &state)
{
    runSixteenCells(state, true);
}

BENCHMARK(BM_SamplerSixteenCellsOnFourDecks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SamplerSixteenCellsOnFourDecksKeyLock)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
