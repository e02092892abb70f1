// Track analysis cost on one core: the whole analysis (tempo, key, bars,
// danceability, loudness, overview) of a two-minute drum pattern against the
// decoding of the same file alone; each measurement on its own, fed the same
// blocks without decoding; and three hours fed block by block through the
// measurements, with the growth of the peak memory. Counters: s_per_audio_min
// (seconds of work per minute of audio; the goal is at most 0.3) and rt_factor.

#include "audio/analysis/bass_detect_bpm_thread.h"
#include "audio/analysis/track_measurements.h"
#include "bench_application.h"
#include "platform/audio/bass.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <sys/resource.h>

namespace {

using dj::audio::TrackMeasurements;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kTrackSeconds = 120.0;
constexpr int kBlockFrames = TrackMeasurements::kBlockFrames;

// A drum pattern at 126 BPM (a beat of exactly 21,000 frames) over an A
// minor chord: a kick on every beat, a snare on two and four, closed hats on
// the eighths, a little noise. Thirty-two bars are made once and repeated, so
// that hours of it cost no more than copying.
class DrumPattern
{
public:
    DrumPattern() : m_loop(size_t(kLoopFrames) * kChannels)
    {
        for (int64_t n = 0; n < kLoopFrames; ++n) {
            const double t = double(n) / kRate;
            const double beat = double(n % kBeatFrames) / kRate;
            const double eighth = double(n % (kBeatFrames / 2)) / kRate;
            double v = 0.8 * std::exp(-beat * 25.0) * std::sin(2.0 * M_PI * 55.0 * beat);
            if ((n / kBeatFrames) % 2 == 1)
                v += 0.4 * std::exp(-beat * 30.0) * noise(n);
            v += 0.15 * std::exp(-eighth * 120.0) * noise(n * 7 + 3);
            for (double hz : {220.0, 261.63, 329.63})
                v += 0.06 * std::sin(2.0 * M_PI * hz * t);
            v += 0.01 * noise(n * 13 + 5);
            m_loop[size_t(2 * n)] = float(v);
            m_loop[size_t(2 * n + 1)] = float(0.9 * v);
        }
    }

    void fill(int64_t firstFrame, int frames, float *stereo) const
    {
        for (int done = 0; done < frames;) {
            const int64_t at = (firstFrame + done) % kLoopFrames;
            const int n = int(std::min<int64_t>(frames - done, kLoopFrames - at));
            std::copy_n(m_loop.begin() + at * kChannels, n * kChannels, stereo + done * kChannels);
            done += n;
        }
    }

    static const DrumPattern &instance()
    {
        static const DrumPattern pattern;
        return pattern;
    }

private:
    static constexpr int64_t kBeatFrames = 21000;
    static constexpr int64_t kLoopFrames = 32 * 4 * kBeatFrames;

    // White noise in -1..1 from a hash of the frame index.
    static double noise(int64_t n)
    {
        uint64_t x = uint64_t(n) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        return double(x >> 11) / double(1ull << 52) - 1.0;
    }

    std::vector<float> m_loop;
};

// The two-minute pattern as a float WAV, written once per run.
const QString &drumTrack()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("drums.wav"));
        const int64_t frames = int64_t(kTrackSeconds * kRate);
        std::vector<float> samples(size_t(frames) * kChannels);
        DrumPattern::instance().fill(0, int(frames), samples.data());
        const uint32_t dataBytes = uint32_t(samples.size() * sizeof(float));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        QDataStream header(&out);
        header.setByteOrder(QDataStream::LittleEndian);
        header.writeRawData("RIFF", 4);
        header << quint32(36 + dataBytes);
        header.writeRawData("WAVEfmt ", 8);
        header << quint32(16) << quint16(3) << quint16(kChannels) << quint32(kRate)
               << quint32(kRate * kChannels * 4) << quint16(kChannels * 4) << quint16(32);
        header.writeRawData("data", 4);
        header << dataBytes;
        out.write(reinterpret_cast<const char *>(samples.data()), qint64(dataBytes));
        return file;
    }();
    return path;
}

void setUp()
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    DrumPattern::instance();
}

void setAudioCounters(benchmark::State &state, double audioSeconds)
{
    const double total = audioSeconds * double(state.iterations());
    state.counters["rt_factor"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["s_per_audio_min"] =
        benchmark::Counter(total / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole analysis of the file, as a worker runs it.
void BM_AnalyzeTwoMinuteDrumTrackAllKinds(benchmark::State &state)
{
    setUp();
    dj::AnalyzeRequest request;
    request.path = drumTrack();
    request.kinds = dj::allAnalyzeKinds();
    for (auto _ : state) {
        // A fresh worker: the end of each track leaves its worker's abort flag raised.
        dj::audio::BassDetectBPMThread worker;
        worker.advancedAnalyze(request);
    }
    setAudioCounters(state, kTrackSeconds);
}
BENCHMARK(BM_AnalyzeTwoMinuteDrumTrackAllKinds)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding the same file alone, in the analysis's blocks: the part of the
// analysis that is not measuring.
void BM_DecodeTwoMinuteDrumTrack(benchmark::State &state)
{
    setUp();
    std::vector<float> block(size_t(kBlockFrames) * kChannels);
    const DWORD blockBytes = DWORD(block.size() * sizeof(float));
    const std::u16string path = drumTrack().toStdU16String();
    for (auto _ : state) {
        const HSTREAM stream = BASS_StreamCreateFile(
            FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        while (BASS_ChannelGetData(stream, block.data(), blockBytes | BASS_DATA_FLOAT) == blockBytes) {
        }
        BASS_StreamFree(stream);
    }
    setAudioCounters(state, kTrackSeconds);
}
BENCHMARK(BM_DecodeTwoMinuteDrumTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Feeds `seconds` of the pattern through measurements of `kinds` and reads
// every result, as an analysis does after its reading loop.
void measure(const QSet<int> &kinds, double seconds)
{
    const int64_t frames = int64_t(seconds * kRate);
    TrackMeasurements measurements(kinds, {kRate, kChannels, frames});
    if (!measurements.create(0.0f, 1))
        return;
    std::vector<float> block(size_t(kBlockFrames) * kChannels);
    const DrumPattern &pattern = DrumPattern::instance();
    for (int64_t at = 0; at < frames; at += kBlockFrames) {
        const int n = int(std::min<int64_t>(kBlockFrames, frames - at));
        pattern.fill(at, n, block.data());
        measurements.addBlock(block.data(), n);
    }
    benchmark::DoNotOptimize(measurements.danceability());
    benchmark::DoNotOptimize(measurements.loudness());
    benchmark::DoNotOptimize(measurements.tempoResults(QString(), false));
    benchmark::DoNotOptimize(measurements.keyResults(QString(), false));
    benchmark::DoNotOptimize(measurements.waveform());
}

// Each measurement alone on the generated blocks (kind 6: all of them), with
// the cost of generating the blocks included in every figure.
void BM_MeasureTwoMinutesByKind(benchmark::State &state)
{
    setUp();
    const int kind = int(state.range(0));
    const QSet<int> kinds = kind == 6 ? dj::allAnalyzeKinds() : QSet<int>{kind};
    static const char *const names[] = {"bpm", "key", "bars", "energy", "gain", "waveform", "all"};
    state.SetLabel(names[kind]);
    for (auto _ : state)
        measure(kinds, kTrackSeconds);
    setAudioCounters(state, kTrackSeconds);
}
BENCHMARK(BM_MeasureTwoMinutesByKind)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Three hours through every measurement: the cost stays per minute what it
// is for a short track, and memory grows only with the small per-hop features.
void BM_MeasureThreeHoursAllKinds(benchmark::State &state)
{
    setUp();
    constexpr double kSeconds = 3 * 3600.0;
    const long before = peakRssKb();
    for (auto _ : state)
        measure(dj::allAnalyzeKinds(), kSeconds);
    state.counters["rss_growth_mb"] = double(peakRssKb() - before) / 1024.0;
    setAudioCounters(state, kSeconds);
}
BENCHMARK(BM_MeasureThreeHoursAllKinds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
