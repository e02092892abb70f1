// A deck's effect path through the effects' own DSP, as a real-time factor
// ("rt_factor": seconds of audio per second of processing) on 256-frame
// stereo blocks at 44.1 kHz: an equaliser band (eq.xml), the filter knob's
// "FILTER", two effects of the built-in list ("PeakFilter" and "GATE-COMP"'s
// compressor) and the output's master limiter (master-limiter.xml).
#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "bench/bench_application.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace dj::audio;

constexpr int kRate = 44100;
constexpr int kBlock = 256;

// Searches the tag's elements in document order, so with a repeated name the first one wins. No
// match gives a null element, which load() turns into a null pointer.
QDomElement firstElement(const QDomDocument &document, const QString &tag, const QString &name)
{
    QDomNodeList nodes = document.elementsByTagName(tag);
    for (int index = 0; index < nodes.size(); ++index) {
        QDomElement element = nodes.at(index).toElement();
        if (element.attribute(QStringLiteral("name")) == name)
            return element;
    }
    return {};
}

// A file that cannot be opened gives an empty document instead of an error. The failure then shows
// up later, when load() finds no element in it.
QDomDocument builtIn(const QString &file)
{
    QDomDocument document;
    QFile source(QStringLiteral(":/config/") + file);
    if (source.open(QIODevice::ReadOnly))
        document.setContent(&source);
    return document;
}

// The effects of the path, owned, and the chain halves whose DSP runs, in order.
struct EffectPath
{
    // Keeps the effects alive while stages holds plain pointers to them or to their halves.
    // Growing this vector moves only the unique_ptrs, so the pointers load() has handed out stay
    // valid.
    std::vector<std::unique_ptr<IAudioEffect>> owned;
    std::vector<CAudioEffectZPEffect *> stages;

    // The tag picks the element and Effect picks the class, and nothing here checks that the two
    // agree: a "double-effect" element has to be loaded as CAudioDoubleEffect.
    template <typename Effect>
    Effect *load(const QDomDocument &document, const QString &tag, const QString &name, int priority)
    {
        QDomElement element = firstElement(document, tag, name);
        if (element.isNull())
            return nullptr;
        auto effect = std::make_unique<Effect>(priority, priority);
        effect->LoadXml(element, false);
        // Taken before the move, which leaves effect empty.
        Effect *raw = effect.get();
        owned.push_back(std::move(effect));
        return raw;
    }

    // Stages both halves, left before right, whatever the knob's sign, so a double effect added
    // this way costs two dspProc calls per block.
    void addDouble(CAudioDoubleEffect *effect, float knob)
    {
        effect->SetEnabled(true);
        effect->SetParam(0, knob);
        for (CAudioEffectZPEffect *half : {effect->leftEffect(), effect->rightEffect()})
            addStage(half);
    }

    void addStage(CAudioEffectZPEffect *effect)
    {
        effect->SetChannel(0); // allocates the scratch buffer, installs nothing
        stages.push_back(effect);
    }
};

void BM_EffectChain_EqFilterTwoEffectsLimiter(benchmark::State &state)
{
    // Saved so that both ways out, the missing effect and the normal end, can put it back.
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    // Static because the benchmark library may call this function several times while it settles
    // the iteration count; the folder then lasts as long as the process.
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);

    EffectPath path;
    const QDomDocument eq = builtIn(QStringLiteral("eq.xml"));
    const QDomDocument fx = builtIn(QStringLiteral("fx.xml"));
    const QDomDocument limiterFile = builtIn(QStringLiteral("master-limiter.xml"));
    auto *band = path.load<CAudioDoubleEffect>(eq, QStringLiteral("double-effect"), QStringLiteral("MidEQ"), 1000);
    auto *filter = path.load<CAudioDoubleEffect>(fx, QStringLiteral("double-effect"), QStringLiteral("FILTER"),
                                                 EffectConfig::kPriorityLevel0);
    auto *peak = path.load<CAudioEffectZPEffect>(fx, QStringLiteral("effect"), QStringLiteral("PeakFilter"),
                                                 EffectConfig::kPriorityLevel0);
    auto *gateComp = path.load<CAudioDoubleEffect>(fx, QStringLiteral("double-effect"), QStringLiteral("GATE-COMP"),
                                                   EffectConfig::kPriorityLevel0);
    auto *limiter = path.load<CAudioEffectZPEffect>(limiterFile, QStringLiteral("effect"),
                                                    QStringLiteral("PostFiltering"), -10002);
    // Has to come before the calls below, which use the pointers without a further check.
    if (!band || !filter || !peak || !gateComp || !limiter) {
        qInstallMessageHandler(previous);
        state.SkipWithError("a built-in effect is missing");
        return;
    }
    // The order of the add calls is the order of processing. Two halves each for the band and the
    // filter, then one stage each for peak, compressor and limiter make seven dspProc calls per
    // block.
    path.addDouble(band, 0.5f);    // boost
    path.addDouble(filter, -0.4f); // low pass
    peak->SetEnabled(true);
    peak->SetParam(0, 600.0f);
    path.addStage(peak);
    gateComp->SetEnabled(true);
    gateComp->SetParam(0, 0.7f); // the compressor half
    path.addStage(gateComp->rightEffect());
    path.addStage(limiter);

    std::vector<float> block(size_t(kBlock) * 2);
    double phase = 0.0;
    for (auto _ : state) {
        // The stages work in place, so the block is filled afresh or they would process their own
        // output again. This fill is inside the timed loop and counts towards the figure.
        for (int frame = 0; frame < kBlock; ++frame) {
            const float sample = float(0.9 * std::sin(phase));
            block[size_t(frame) * 2] = sample;
            block[size_t(frame) * 2 + 1] = sample;
            // The phase runs on across blocks. A 220 Hz period is about 200.5 frames, so a block
            // holds about 1.28 periods, and restarting at zero would put a step into the signal at
            // each block boundary.
            phase += 2.0 * M_PI * 220.0 / kRate;
        }
        for (CAudioEffectZPEffect *stage : path.stages)
            CAudioEffectZPEffect::dspProc(0, 0, block.data(), DWORD(block.size() * sizeof(float)), stage);
        benchmark::DoNotOptimize(block.data());
    }
    // The library multiplies this by the iterations and divides by the time: at 10 µs per block
    // the factor would be about 580.
    state.counters["rt_factor"] = benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    qInstallMessageHandler(previous);
}

BENCHMARK(BM_EffectChain_EqFilterTwoEffectsLimiter);

} // namespace
