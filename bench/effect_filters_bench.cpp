// Each effect filter alone, made by the factory and loaded with a typical
// setting from its effect-file element (the modulation on where the filter has
// one, following a 128 BPM beat where its rate is synced), on 256-frame stereo
// blocks at 44.1 kHz. Reported as a real-time factor (rt_factor: seconds of
// audio per second of processing).

#include "audio/zpeffects/beat_progress_source.h"
#include "audio/zpeffects/zpfilterbase.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using dj::audio::ZPFilterBase;

// Goes to the factory as the filter's sample rate and also sets the test tones and the seconds per
// block, so the three stay in step.
constexpr int kRate = 44100;
constexpr int kBlock = 256;

// A beat source standing at 128 BPM.
class SteadyBeat : public dj::IBeatProgressSource
{
public:
    // The phases stand still however many blocks are processed, so the tempo is the only beat
    // information that is not zero. At 128 BPM a beat lasts 60 / 128 = 0.469 s, about 20,672
    // frames or 81 blocks.
    double beatPhase() override { return 0.0; }
    double barPhase() override { return 0.0; }
    double currentBPM() override { return 128.0; }
    // Ignores the new tempo, so currentBPM() stays at 128 even if a filter tries to set it.
    int setBPM(double) override { return 0; }
    bool isRunning() override { return true; }
    int deckIndex() override { return 0; }
};

// A stereo block of two sines at a moderate level, and the copy each
// iteration processes in place.
struct StereoBlock
{
    // The source is planar, not interleaved: the left channel is in samples 0 to 255, the right in
    // 256 to 511. A block holds about 2.55 periods of the 440 Hz tone, so the repeated signal
    // starts again at phase zero with each block.
    StereoBlock() : source(size_t(kBlock) * 2), left(kBlock), right(kBlock)
    {
        for (int i = 0; i < kBlock; ++i) {
            source[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
            source[size_t(kBlock + i)] = float(0.4 * std::sin(2.0 * M_PI * 660.0 * i / kRate));
        }
    }
    // Restores the input before each run. Process() writes over the planes, so without the copy a
    // filter with gain would be fed its own output and the level would drift from one iteration to
    // the next. The two copies are part of the timed work.
    float **refreshed()
    {
        std::memcpy(left.data(), source.data(), sizeof(float) * kBlock);
        std::memcpy(right.data(), source.data() + kBlock, sizeof(float) * kBlock);
        return planes;
    }

    std::vector<float> source, left, right;
    // Must stay declared after left and right, because members are initialised in declaration
    // order and this reads their data pointers. Resizing either vector, or copying the struct,
    // would leave these pointers aimed at the wrong buffers.
    float *planes[2] = {left.data(), right.data()};
};

// The id chooses the filter in the factory and the xml supplies its settings; each capture below
// passes one such pair. The id and the element must belong together, as nothing here compares
// them.
void BM_EffectFilterStereo256(benchmark::State &state, int id, const char *xml)
{
    // A new filter is made for each call of this function, but its internal state carries on from
    // one iteration to the next, as it would across the blocks of a running stream.
    std::unique_ptr<ZPFilterBase> filter(ZPFilterBase::CreateFilterInstance(id, float(kRate), 2));
    QDomDocument document;
    // Covers both an id for which the factory returns nothing and a setting that is not
    // well-formed XML. Either one skips the benchmark before the filter is used.
    if (!filter || !document.setContent(QByteArray(xml))) {
        state.SkipWithError("no filter");
        return;
    }
    QDomElement element = document.documentElement();
    filter->LoadXml(element);
    SteadyBeat beat;
    // The filter is given a pointer to the local object, so beat has to exist for the whole
    // measuring loop. Filters without a synced rate get it too, which keeps one path for the whole
    // list.
    filter->setBeatSource(&beat);
    StereoBlock block;
    for (auto _ : state) {
        float **planes = block.refreshed();
        // Input and output are the same planes, so a filter listed here must cope with being run
        // in place.
        filter->Process(planes, planes, kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    // One block is 256 / 44100 s, about 0.0058 s of audio. The library scales it by the iterations
    // over the elapsed time, so 2 µs per block would read as about 2900.
    state.counters["rt_factor"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The second argument only names the run, as in BM_EffectFilterStereo256/BitCrush. The number
// after it selects the filter, so the captures can be reordered freely but not renumbered.
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, BitCrush, 0,
                  R"(<filter enabled="1"><param1 value="8"/><param2 value="4"/><param3 value="-6"/>
                     <param4 value="0"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, Agc, 12,
                  R"(<filter enabled="1"><param1 value="6"/><param2 value="-42"/><param3 value="-12"/>
                     <param4 value="5000"/><param5 value="35000"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, WahWah, 13,
                  R"(<filter enabled="1" lfo-type="0" phase="1" noise-addition="1"><param1 value="0.13"/>
                     <param2 value="0.5"/><param3 value="1"/><param4 value="0.7"/><param5 value="0.8"/>
                     <param6 value="0.2"/><param7 value="0.3"/><param8 value="0.5"/><param9 value="1"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, GaterSynced, 15,
                  R"(<filter enabled="1"><param1 value="3"/><param2 value="3"/><param3 value="3"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, RmsCompressor, 18,
                  R"(<filter enabled="1" mode="0" channel-link="0"><param1 value="-20"/><param2 value="4"/>
                     <param3 value="0.005"/><param4 value="0.1"/><param5 value="6"/><param6 value="0"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ResonanceLowPassSynced, 6,
                  R"(<filter enabled="1" lfo-type="0" phase="0" noise-addition="1"><param1 value="4000"/>
                     <param2 value="7"/><param3 value="1000"/><param4 value="2"/><param5 value="2"/></filter>)");
// Differs from the low-pass run above in its LFO type and phase as well as in its parameter
// values, so the gap between the two figures is not due to the filter type alone.
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ResonanceHighPassSynced, 7,
                  R"(<filter enabled="1" lfo-type="2" phase="1" noise-addition="1"><param1 value="2000"/>
                     <param2 value="9"/><param3 value="400"/><param4 value="2"/><param5 value="3"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, DelaySynced, 2,
                  R"(<filter enabled="1" lfo-type="0" phase="0" noise-addition="1"><param1 value="0"/>
                     <param2 value="0.5"/><param3 value="4"/><param4 value="0.5"/><param5 value="1"/>
                     <param6 value="0.5"/><param7 value="0.3"/><param8 value="0.2"/><param9 value="0.5"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ChorusFlangerSynced, 1,
                  R"(<filter enabled="1" lfo-type="0" phase="1" noise-addition="1"><param1 value="0.003"/>
                     <param2 value="4"/><param3 value="0.01"/><param4 value="0.3"/><param5 value="0.7"/>
                     <param6 value="0.7"/><param7 value="0.2"/><param8 value="0.1"/><param9 value="0.5"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, PhaserSynced, 5,
                  R"(<filter enabled="1" lfo-type="0" phase="1" noise-addition="1" number-of-stages="6">
                     <param1 value="0.7"/><param2 value="4"/><param3 value="0.5"/><param4 value="0.7"/>
                     <param5 value="0.7"/><param6 value="0.2"/><param7 value="0.3"/><param8 value="0.8"/>
                     <param9 value="6"/></filter>)");
// This element names its parameters paramFC, paramQ and paramGain where the other captures number
// them.
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ParamEqPeak, 4,
                  R"(<filter enabled="1" eq-type="9" noise-addition="1"><paramFC value="1000"/>
                     <paramQ value="1"/><paramGain value="6"/></filter>)");
// Shares its mode and first five parameters with the RmsCompressor run, but links the channels and
// sets param6 to 0.005 instead of 0. Keep that in mind when comparing the two.
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, DynamicsCompressor, 3,
                  R"(<filter enabled="1" mode="0" channel-link="1"><param1 value="-20"/><param2 value="4"/>
                     <param3 value="0.005"/><param4 value="0.1"/><param5 value="6"/><param6 value="0.005"/>
                     </filter>)");

// The plate reverb of each type, at the "Reverb Hall" setting with some wetness.
constexpr const char kReverbSetting[] =
    R"(<filter enabled="1"><param1 value="0.5"/><param2 value="0.03"/><param3 value="3"/><param4 value="6000"/>
       <param6 value="3.5"/><hold value="1"/></filter>)";
// Ids 8 to 11 share one setting, so the four figures differ by the reverb type alone. Changing the
// shared string moves them together.
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ReverbHighQuality, 8, kReverbSetting);
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ReverbQuality, 9, kReverbSetting);
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ReverbFast, 10, kReverbSetting);
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, ReverbFastest, 11, kReverbSetting);
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, LoopRollRolling, 14,
                  R"(<filter enabled="1" crossfader-type="1"><param1 value="1"/><param2 value="10"/>
                     <param3 value="0.5"/></filter>)");
BENCHMARK_CAPTURE(BM_EffectFilterStereo256, Noise, 16,
                  R"(<filter enabled="1"><param1 value="3"/><param2 value="0.5"/><param3 value="0.4"/></filter>)");

} // namespace
