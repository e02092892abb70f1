// Properties per second through the engine's property cache and its flush,
// with four decks reporting a tick's worth of state several times over; and
// on the window's side, through the property router to the views that listen
// (as many as a four-deck window registers), the router keeping each state
// for views made later.

#include "audio/engine/bass_control_cache.h"
#include "audio/recording/bass_record_stream.h"
#include "common/engine_types.h"
#include "view/skin/property_router.h"

#include <benchmark/benchmark.h>

#include <QObject>

#include <memory>
#include <vector>

namespace {

using dj::AUDIOEnum;

// Codes a playing deck reports many times per tick (replaced in the cache).
constexpr AUDIOEnum kReplacedCodes[] = {
    dj::AUDIO_GAIN,          dj::AUDIO_EQ_BASS,      dj::AUDIO_EQ_MID,      dj::AUDIO_EQ_TREBLE,
    dj::AUDIO_KILL_BASS,     dj::AUDIO_KILL_MID,     dj::AUDIO_KILL_TREBLE, dj::AUDIO_KEY,
    dj::AUDIO_LOOP,          dj::AUDIO_FILTER,       dj::AUDIO_DECK_VOLUME, dj::AUDIO_EFFECT_BANK_WETNESS,
    dj::AUDIO_PLAYED_30S,    dj::AUDIO_SLIP,         dj::AUDIO_LOOP_LENGTH, dj::AUDIO_WAVEFORM_ZOOM,
};

void BM_PropertyRoadCacheAndFlush(benchmark::State &state)
{
    const int repeats = int(state.range(0));
    dj::audio::PropertyCache cache;
    dj::audio::BassRecordStream emitter; // any object with the engine's report signature
    qint64 delivered = 0;
    QObject::connect(&emitter, &dj::audio::BassRecordStream::send_audio_property_changed,
                     [&delivered](AUDIOEnum, int, QVariant) { ++delivered; });
    const QVariant value(0.5);
    const QVariant limit = QVariant::fromValue(dj::AUDIOEffectLimitInfo{0, 1, 100, 2});
    qint64 properties = 0;
    for (auto _ : state) {
        for (int repeat = 0; repeat < repeats; ++repeat) {
            for (int deck = 1; deck <= 4; ++deck) {
                for (AUDIOEnum code : kReplacedCodes)
                    cache.add(code, deck, value);
                cache.add(dj::AUDIO_EFFECT_LIMIT, 0, limit);
                properties += int(std::size(kReplacedCodes)) + 1;
            }
        }
        for (int deck = 1; deck <= 4; ++deck) {
            cache.add(dj::AUDIO_PLAY_STATE, deck, value);
            cache.add(dj::AUDIO_CUE, deck, value);
            properties += 2;
        }
        for (const dj::audio::CachedProperty &entry : cache.take())
            emit emitter.send_audio_property_changed(entry.code, entry.channel, entry.value);
    }
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(properties);
    state.counters["flushed_per_tick"] = benchmark::Counter(double(delivered) / double(state.iterations()));
}
BENCHMARK(BM_PropertyRoadCacheAndFlush)->Arg(1)->Arg(4)->Arg(16);

void BM_PropertyRouterRoute(benchmark::State &state)
{
    dj::view::PropertyRouter router;
    // Views of four decks, each listening to a handful of the codes on its
    // deck and to the play state of every deck, as the window's buttons do.
    constexpr int kViewsPerDeck = 250;
    std::vector<std::unique_ptr<QObject>> views;
    qint64 delivered = 0;
    for (int deck = 1; deck <= 4; ++deck) {
        for (int i = 0; i < kViewsPerDeck; ++i) {
            views.push_back(std::make_unique<QObject>());
            const AUDIOEnum own = kReplacedCodes[size_t(i) % std::size(kReplacedCodes)];
            router.setInterests(views.back().get(),
                                {{own, deck}, {dj::AUDIO_PLAY_STATE, dj::view::PropertyInterest::AnyChannel}},
                                [&delivered](AUDIOEnum, int, const QVariant &) { ++delivered; });
        }
    }
    const QVariant value(0.5);
    qint64 properties = 0;
    for (auto _ : state) {
        for (int deck = 1; deck <= 4; ++deck) {
            for (AUDIOEnum code : kReplacedCodes)
                router.route(code, deck, value);
            properties += int(std::size(kReplacedCodes));
        }
    }
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(properties);
}
BENCHMARK(BM_PropertyRouterRoute);

} // namespace
