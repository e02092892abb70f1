// Four decks playing through the whole deck chain into the master mixer, as a
// real-time factor ("rt_factor": seconds of output per second of processing):
// each deck's channel pulls its renderer, and its mixer runs the gain, the
// level meter, the cue tap, the volume, the headphones monitor mix and the
// beat clock, the input mixer with its capture, the replay of the deck's
// recording and the split streams into a master and a headphones output,
// whose device mixer the benchmark pulls in blocks of 256 frames. The decks
// play a loop of a pink-noise track with the tempo 3 % up: without key lock
// (varispeed) and with key lock (the R2 stretcher on all four), and without
// key lock with each deck's full sound controls on: three EQ bands turned, the
// filter knob's filter off-centre, one effect on in each effect unit
// ("PhoneVOX" in unit 0, "PeakFilter" in unit 1, both 70 % wet),
// the gain at +2 dB and the master output's limiter. "deck_rss_growth_mb" is
// the resident memory the four loaded, playing decks add. Run it with
// scratcher_bench.cpp's four-deck case, the renderers alone.
//
// Recording the mix while the four decks play (without key lock or sound
// controls): the process's processor time, all threads counted (the
// recorder's capture thread and its encoder among them), per second of audio
// pulled through the master, as a share of one core: first for a stretch
// without recording ("plain_core_pct"), then for as long recorded to FLAC or
// MP3 from the start to the completed file ("recording_core_pct"), and the
// difference ("added_core_pct"; recording may add at most 5 %). The audio is
// pulled as fast as the engine makes it, so the files fill ahead of real time.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/deck/bass_stream.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/zpeffects/effect_config.h"
#include "bench_application.h"
#include "bench_audio_files.h"
#include "bench_engine.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "stretch_decks.h"

#include <QCoreApplication>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace dj::audio;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kBlock = 256;
constexpr int kDecks = 4;
constexpr double kLoopStart = 1.0, kLoopEnd = 5.0; // seconds, inside the ring's decoded window
const QString kNoSound = QStringLiteral("No sound");

// The outputs on the no-sound device, whose device mixer the benchmark pulls.
class Outputs
{
public:
    bool open()
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        m_device.reset(new AudioDevice(kNoSound, kNoSound, QString(), DeviceFamilyBass, -1, false));
        for (int type : {ElementMaster, ElementHeadphones}) {
            AudioElement element;
            element.type = type;
            element.device = m_device;
            m_mixers.push_back(std::make_unique<AudioMixer>(element));
            if (!m_mixers.back()->init(kRate, 0, &m_volume, true))
                return false;
            m_outputs.push_back(m_mixers.back().get());
        }
        return true;
    }

    // From here on the benchmark pulls, not the device's clock.
    void takeOverPulls()
    {
        BASS_ChannelPause(m_device->outputStream());
        BASS_ChannelLock(m_device->deviceMixer(), TRUE);
        BASS_ChannelLock(m_device->deviceMixer(), FALSE);
    }

    void pull(std::vector<float> &block) { m_device->pullDeviceMixer(block.data(), DWORD(block.size() * 4)); }

    std::vector<AudioMixer *> *outputs() { return &m_outputs; }
    AudioMixer *master() const { return m_outputs.front(); }

private:
    QSharedPointer<AudioDevice> m_device;
    std::atomic<float> m_volume{1.0f};
    std::vector<std::unique_ptr<AudioMixer>> m_mixers;
    std::vector<AudioMixer *> m_outputs;
};

// Turns the deck's sound controls on as the benchmark's header lists them.
bool turnSoundControlsOn(BassStream &deck)
{
    const char *const effects[] = {"PhoneVOX", "PeakFilter"};
    for (int unit = 0; unit < BassStream::kEffectBanks; ++unit) {
        int index = 0;
        while (index < deck.effectCount(unit)
               && deck.effectSlot(unit, index)->info.name != QLatin1String(effects[unit]))
            ++index;
        deck.setEffectBankActive(unit, true, false);
        deck.setEffectBankWetness(unit, 0.7f);
        deck.setCurrentEffectIndex(index);
        if (!deck.setEffectEnabled(0, true, unit))
            return false;
    }
    dj::control_value knob;
    knob.kind = dj::CV_SET;
    knob.value = 10000.0;
    knob.hasValue = true;
    deck.setFilterAmount(knob);
    deck.enableFilterEffect(1);
    deck.setGain(2.0f);
    return deck.setBass(-0.4f) && deck.setMid(0.3f) && deck.setTreble(-0.2f) && deck.isFilterEffectOn();
}

// The process's resident memory now, in MiB.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Pulls block by block as one benchmark iteration each, for the real-time factor.
void pullEachIteration(benchmark::State &state, Outputs &outputs)
{
    std::vector<float> block(size_t(kBlock) * 2);
    for (auto _ : state) {
        outputs.pull(block);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["rt_factor"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

using Measure = std::function<void(benchmark::State &, Outputs &)>;

void runDecks(benchmark::State &state, bool keyLock, bool soundControls = false,
              const Measure &measure = pullEachIteration)
{
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    const QString track = QString::fromUtf8(dj::bench::benchAudioFile(0));
    Outputs outputs;
    if (track.isEmpty() || !outputs.open()) {
        state.SkipWithError("no track or no no-sound device");
        qInstallMessageHandler(previous);
        return;
    }
    const double residentBefore = residentMiB();
    QObject owner;
    // Declared before the decks, which hold copies of its effects.
    std::unique_ptr<EffectConfig> effects;
    if (soundControls)
        effects = std::make_unique<EffectConfig>();
    std::vector<std::unique_ptr<BassStream>> decks;
    for (int number = 1; number <= kDecks; ++number) {
        decks.push_back(std::make_unique<BassStream>(number, nullptr, nullptr, nullptr, &owner));
        BassStream &deck = *decks.back();
        deck.setOutputMixers(outputs.outputs());
        if (effects)
            deck.connectEffectConfig(effects.get());
        deck.openDeckMixer(kRate);
        if (effects && !turnSoundControlsOn(deck)) {
            state.SkipWithError("the sound controls do not switch on");
            qInstallMessageHandler(previous);
            return;
        }
        bool opened = false;
        deck.OpenStream(track, [&opened](bool success) { opened = success; }, false, false, true);
        if (!dj::bench::waitUntil([&opened] { return opened; })
            || !dj::bench::waitUntil([&deck] { return deck.scratcherProxy().bufferedSeconds() >= kLoopEnd; })) {
            state.SkipWithError("the track does not open");
            qInstallMessageHandler(previous);
            return;
        }
        deck.SetLoopStart(kLoopStart);
        deck.SetLoopEnd(kLoopEnd, false, false, dj::LOOP_PLAIN);
        if (keyLock)
            deck.scratcherProxy().setStretchFactor(dj::bench::kKeyLockTempo);
        else
            deck.scratcherProxy().setRateFactor(dj::bench::kKeyLockTempo);
        deck.setOutputsReady(true);
        deck.play(false);
    }
    outputs.takeOverPulls();

    std::vector<float> block(size_t(kBlock) * 2);
    for (int i = 0; i < 200; ++i)
        outputs.pull(block);
    // What four loaded, playing decks add to the process.
    state.counters["deck_rss_growth_mb"] = residentMiB() - residentBefore;
    measure(state, outputs);
    decks.clear();
    qInstallMessageHandler(previous);
}

void BM_DeckChainFourDecks256(benchmark::State &state)
{
    runDecks(state, false);
}
BENCHMARK(BM_DeckChainFourDecks256);

void BM_DeckChainFourKeyLockDecksR2_256(benchmark::State &state)
{
    runDecks(state, true);
}
BENCHMARK(BM_DeckChainFourKeyLockDecksR2_256);

void BM_DeckChainFourDecksFullSoundControls256(benchmark::State &state)
{
    runDecks(state, false, true);
}
BENCHMARK(BM_DeckChainFourDecksFullSoundControls256);

constexpr double kRecordSeconds = 4.0;

// The processor time so far of the process, all threads, and of the
// programs it started that have ended (the MP3 encoder), in seconds.
double processCpuSeconds()
{
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    return seconds;
}

// The processor seconds pulling kRecordSeconds of audio takes, before and
// after counted in.
double cpuForPulls(Outputs &outputs, const std::function<void()> &before, const std::function<void()> &after)
{
    std::vector<float> block(size_t(kBlock) * 2);
    const double start = processCpuSeconds();
    before();
    for (int done = 0; done < int(kRecordSeconds * kRate); done += kBlock)
        outputs.pull(block);
    after();
    return processCpuSeconds() - start;
}

// Each iteration pulls a stretch without recording, then one recorded to a
// file of the format (the recorder's settings' numbering: 1 MP3, 2 FLAC).
void recordWhileDecksPlay(benchmark::State &state, Outputs &outputs, int format)
{
    QTemporaryDir folder;
    dj::audio::RecordSettings settings;
    settings.directory = folder.path();
    settings.format = format;
    dj::app_settings::instance().recordSettings.set(settings);
    // MP3 is written by the encoder program the recording page stores.
    dj::settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("record-encoder"),
                                                QStringLiteral("/usr/bin/lame"));
    BassRecordStream recorder;
    recorder.setMasterMixer(outputs.master());
    double plainCpu = 0, recordingCpu = 0;
    bool started = true;
    for (auto _ : state) {
        plainCpu += cpuForPulls(outputs, [] {}, [] {});
        recordingCpu += cpuForPulls(
            outputs, [&] { started = started && recorder.startRecording(); }, [&] { recorder.stopRecording(); });
        // The capture's end is answered before the next recording may start.
        if (!started || !dj::bench::waitUntil([&] { return recorder.awaitingDecision(); }))
            break;
        recorder.decisionTaken();
    }
    recorder.detachFromMaster();
    dj::app_settings::instance().recordSettings.set(dj::audio::RecordSettings());
    if (!started || recorder.recordedFiles().isEmpty()) {
        state.SkipWithError("the recording did not start");
        return;
    }
    // Processor seconds per second of audio, in percent of one core.
    const double audioSeconds = double(state.iterations()) * kRecordSeconds;
    state.counters["plain_core_pct"] = 100.0 * plainCpu / audioSeconds;
    state.counters["recording_core_pct"] = 100.0 * recordingCpu / audioSeconds;
    state.counters["added_core_pct"] = 100.0 * (recordingCpu - plainCpu) / audioSeconds;
}

void BM_RecordingFourDecks(benchmark::State &state)
{
    const int format = int(state.range(0));
    state.SetLabel(format == 2 ? "flac" : "mp3");
    dj::registerEngineMetaTypes();
    runDecks(state, false, false,
             [format](benchmark::State &s, Outputs &outputs) { recordWhileDecksPlay(s, outputs, format); });
}
BENCHMARK(BM_RecordingFourDecks)->Arg(2)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
