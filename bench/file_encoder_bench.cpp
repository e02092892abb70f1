// Recording the master mix: the processor time the file encoders take per
// second of 44.1 kHz stereo float audio, as a share of one core (counter
// "core_pct"; recording may add at most 5 %). The encoders write in the
// reading thread here, so the thread's time is the whole cost; a recording
// pays it on the encoder's own thread instead.

#include "bench_application.h"

#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/bassenc_flac.h"
#include "platform/audio/bassenc_mp3.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChans = 2;
constexpr int kBlockFrames = 1024;
constexpr double kSecondsPerIteration = 1.0;

// Ten seconds of a tone under noise, played round and round.
struct MasterSource
{
    std::vector<float> samples;
    size_t at = 0;

    MasterSource()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        samples.resize(size_t(10 * kRate) * kChans);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.4 * std::sin(2.0 * M_PI * 220.0 * double(i / kChans) / kRate)) + noise(random);
    }

    static DWORD produce(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<MasterSource *>(user);
        auto *out = static_cast<float *>(buffer);
        for (DWORD i = 0; i < length / sizeof(float); ++i) {
            out[i] = self->samples[self->at];
            self->at = (self->at + 1) % self->samples.size();
        }
        return length;
    }
};

enum Format { Flac, Mp3Default, Mp3Highest, Wav };

HENCODE startEncoder(int format, HSTREAM stream, const std::string &path)
{
    switch (format) {
    case Flac:
        return BASS_Encode_FLAC_StartFile(stream, "", 0, path.c_str());
    case Mp3Default:
        return BASS_Encode_MP3_StartFile(stream, "", 0, path.c_str());
    case Mp3Highest:
        return BASS_Encode_MP3_StartFile(stream, "-b 320", 0, path.c_str());
    default:
        return BASS_Encode_Start(stream, path.c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
    }
}

void BM_RecordMaster(benchmark::State &state)
{
    static const char *const names[] = {"flac level 5", "mp3 128 kbit/s", "mp3 320 kbit/s", "wav float"};
    static const char *const extensions[] = {"flac", "mp3", "mp3", "wav"};
    const int format = int(state.range(0));
    state.SetLabel(names[format]);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    QTemporaryDir dir;
    MasterSource source;
    const HSTREAM stream = BASS_StreamCreate(kRate, kChans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                             &MasterSource::produce, &source);
    const std::string path =
        dir.filePath(QStringLiteral("master.") + QLatin1String(extensions[format])).toStdString();
    const HENCODE encoder = startEncoder(format, stream, path);
    if (!encoder) {
        state.SkipWithError("encoder did not start");
        BASS_StreamFree(stream);
        return;
    }
    std::vector<float> block(size_t(kBlockFrames) * kChans);
    const int blocks = int(kSecondsPerIteration * kRate / kBlockFrames);
    const double startCpu = dj::bench::threadCpuSeconds();
    for (auto _ : state) {
        for (int i = 0; i < blocks; ++i)
            BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
    }
    const double cpu = dj::bench::threadCpuSeconds() - startCpu;
    BASS_Encode_Stop(encoder);
    BASS_StreamFree(stream);
    // Processor seconds per second of audio, in percent of one core.
    const double audioSeconds = double(state.iterations()) * blocks * kBlockFrames / kRate;
    state.counters["core_pct"] = 100.0 * cpu / audioSeconds;
}
BENCHMARK(BM_RecordMaster)->DenseRange(Flac, Wav)->Unit(benchmark::kMillisecond);

} // namespace
