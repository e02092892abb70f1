// The output side of the audio graph, timed on one core: four deck sources,
// each split into three output mixers (two masters and the headphones) with
// their volume ramp, level meter and master limiter, all plugged into one
// device mixer and pulled through the device's drift-compensating pull in
// 512-frame blocks. Reported as a real-time factor (seconds of output per
// second of wall time).

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/outputs/splitter_manager.h"
#include "bench_application.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace dj::audio;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kDecks = 4;
const QString kNoSound = QStringLiteral("No sound");

// A sine by phasor rotation, standing in for a deck's mix.
struct Oscillator
{
    double re = 0.5, im = 0.0;
    double stepRe = 1.0, stepIm = 0.0;

    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<Oscillator *>(user);
        auto *out = static_cast<float *>(buffer);
        const DWORD frames = length / (2 * sizeof(float));
        double re = self->re, im = self->im;
        for (DWORD f = 0; f < frames; ++f) {
            out[2 * f] = out[2 * f + 1] = float(im);
            const double next = re * self->stepRe - im * self->stepIm;
            im = re * self->stepIm + im * self->stepRe;
            re = next;
        }
        const double norm = 0.5 / std::hypot(re, im);
        self->re = re * norm;
        self->im = im * norm;
        return frames * 2 * sizeof(float);
    }
};

void runOutputSide(benchmark::State &state, bool resampling)
{
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);

    const QString limiterFile = home.filePath(QStringLiteral("master-limiter.xml"));
    QFile file(limiterFile);
    if (file.open(QIODevice::WriteOnly))
        file.write("<effects><effect name=\"PostFiltering\"/></effects>");
    file.close();

    QSharedPointer<AudioDevice> device(new AudioDevice(kNoSound, kNoSound, QString(), DeviceFamilyBass, -1, false));
    std::atomic<float> volume{0.8f};
    std::vector<std::unique_ptr<AudioMixer>> mixers;
    std::vector<AudioMixer *> outputs;
    for (int type : {ElementMaster, ElementHeadphones, ElementMaster}) {
        AudioElement element;
        element.type = type;
        element.device = device;
        mixers.push_back(std::make_unique<AudioMixer>(element));
        if (!mixers.back()->init(kRate, 0, &volume, true)) {
            state.SkipWithError("cannot open the no-sound device");
            qInstallMessageHandler(previous);
            return;
        }
        mixers.back()->loadLimiter(limiterFile);
        outputs.push_back(mixers.back().get());
    }
    // The test pulls from here on, not the device's clock.
    BASS_ChannelPause(device->outputStream());
    BASS_ChannelLock(device->deviceMixer(), TRUE);
    BASS_ChannelLock(device->deviceMixer(), FALSE);

    std::vector<Oscillator> oscillators(kDecks);
    std::vector<HSTREAM> sources;
    std::vector<std::unique_ptr<SplitterManager>> decks;
    for (int d = 0; d < kDecks; ++d) {
        oscillators[size_t(d)].stepRe = std::cos(2.0 * M_PI * 220.0 * (d + 1) / kRate);
        oscillators[size_t(d)].stepIm = std::sin(2.0 * M_PI * 220.0 * (d + 1) / kRate);
        sources.push_back(BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, &Oscillator::proc,
                                            &oscillators[size_t(d)]));
        decks.push_back(std::make_unique<SplitterManager>());
        decks.back()->CreateSplitters(sources.back(), sources.back(), outputs, d + 2);
        decks.back()->SetVolumeSplitters(1.0f, false);
        decks.back()->PlaySplitters();
    }

    std::vector<float> out(size_t(kBlock) * 2);
    if (resampling) {
        // Another reader running ahead of one deck puts the pull into its
        // resampling mode, which it keeps.
        const HSTREAM ahead = BASS_Split_StreamCreate(sources[0], BASS_STREAM_DECODE, nullptr);
        std::vector<float> skip(size_t(kBlock) * 4);
        BASS_ChannelGetData(ahead, skip.data(), DWORD(skip.size() * sizeof(float)));
        device->pullDeviceMixer(out.data(), DWORD(out.size() * sizeof(float)));
        BASS_StreamFree(ahead);
        if (!device->isResampling())
            state.SkipWithError("the pull did not switch to resampling");
    }

    for (auto _ : state) {
        device->pullDeviceMixer(out.data(), DWORD(out.size() * sizeof(float)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["rt_factor"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);

    decks.clear();
    mixers.clear();
    for (HSTREAM source : sources)
        BASS_StreamFree(source);
    qInstallMessageHandler(previous);
}

void BM_OutputSide(benchmark::State &state)
{
    runOutputSide(state, false);
}
BENCHMARK(BM_OutputSide);

// The same with the pull interpolating every frame (drift compensation on).
void BM_OutputSideResampling(benchmark::State &state)
{
    runOutputSide(state, true);
}
BENCHMARK(BM_OutputSideResampling);

} // namespace
