// Properties per second through the engine's property cache and its flush,
// with four decks reporting a tick's worth of state several times over.

#include "audio/engine/bass_control_cache.h"
#include "audio/recording/bass_record_stream.h"
#include "common/engine_types.h"

#include <benchmark/benchmark.h>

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

} // namespace
