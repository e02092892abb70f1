// The audio graph the program builds, timed on one core: four decks, each a
// stream procedure (or a decoding stream) feeding a deck mixer with six DSPs,
// each deck mixer split to three output mixers, pulled in 512-frame blocks.
// Reported as a real-time factor (seconds of output produced per second of
// wall time).

#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kDecks = 4;
constexpr int kOutputs = 3;
constexpr int kDspsPerDeck = 6;
constexpr DWORD kFloatDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// A sine by phasor rotation: cheap, so that the graph itself is what is timed.
struct Oscillator
{
    double re = 0.5, im = 0.0;
    double stepRe = 1.0, stepIm = 0.0;

    void setFrequency(double hz, double rate)
    {
        stepRe = std::cos(2.0 * M_PI * hz / rate);
        stepIm = std::sin(2.0 * M_PI * hz / rate);
    }

    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<Oscillator *>(user);
        auto *out = static_cast<float *>(buffer);
        const DWORD frames = length / (2 * sizeof(float));
        double re = self->re, im = self->im;
        for (DWORD f = 0; f < frames; ++f) {
            out[2 * f] = float(im);
            out[2 * f + 1] = float(im);
            const double next = re * self->stepRe - im * self->stepIm;
            im = re * self->stepIm + im * self->stepRe;
            re = next;
        }
        const double norm = 0.5 / std::hypot(re, im); // keeps the amplitude from drifting
        self->re = re * norm;
        self->im = im * norm;
        return frames * 2 * sizeof(float);
    }
};

// The deck chain's stages are the program's; here each is a plain gain, so
// that what is timed is the graph: pulls, DSP dispatch, mixing and splitting.
struct Gain
{
    float gain = 0.99f;

    static void proc(HDSP, DWORD, void *buffer, DWORD length, void *user)
    {
        const float gain = static_cast<Gain *>(user)->gain;
        auto *data = static_cast<float *>(buffer);
        for (DWORD i = 0; i < length / sizeof(float); ++i)
            data[i] *= gain;
    }
};

// A 16-bit stereo WAV of a sine, written once for the decoding decks.
std::string sineWav()
{
    char name[] = "/tmp/quavex_graph_bench_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return std::string();
    close(fd);
    const uint32_t frames = kRate * 60;
    const uint32_t dataBytes = frames * 4;
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (uint32_t f = 0; f < frames; ++f)
        samples[2 * f] = samples[2 * f + 1] = int16_t(12000 * std::sin(2.0 * M_PI * 440.0 * f / kRate));
    auto put32 = [](std::FILE *file, uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [](std::FILE *file, uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::FILE *file = std::fopen(name, "wb");
    std::fwrite("RIFF", 1, 4, file);
    put32(file, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(file, 16);
    put16(file, 1);
    put16(file, 2);
    put32(file, kRate);
    put32(file, kRate * 4);
    put16(file, 4);
    put16(file, 16);
    std::fwrite("data", 1, 4, file);
    put32(file, dataBytes);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
    return name;
}

// Builds the graph with the given deck sources and pulls it block by block.
void runProgramGraph(benchmark::State &state, bool decoding)
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    const std::string wav = decoding ? sineWav() : std::string();
    std::vector<Oscillator> oscillators(kDecks);
    std::vector<Gain> dsps(kDecks * kDspsPerDeck + kOutputs);
    std::vector<HSTREAM> sources;
    std::vector<HSTREAM> handles;
    HSTREAM outputs[kOutputs];
    for (int o = 0; o < kOutputs; ++o) {
        outputs[o] = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
        BASS_ChannelSetDSP(outputs[o], &Gain::proc, &dsps[kDecks * kDspsPerDeck + o], -10002);
    }
    for (int d = 0; d < kDecks; ++d) {
        oscillators[d].setFrequency(220.0 * (d + 1), kRate);
        const HSTREAM source = decoding
                                   ? BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, kFloatDecode)
                                   : BASS_StreamCreate(kRate, 2, kFloatDecode, &Oscillator::proc, &oscillators[d]);
        if (!source) {
            state.SkipWithError("cannot open the deck source");
            break;
        }
        const HSTREAM deck = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
        BASS_Mixer_StreamAddChannel(deck, source, 0);
        for (int i = 0; i < kDspsPerDeck; ++i)
            BASS_ChannelSetDSP(deck, &Gain::proc, &dsps[d * kDspsPerDeck + i], 1000 - 100 * i);
        sources.push_back(source);
        handles.push_back(source);
        handles.push_back(deck);
        const float matrix[2][2] = {{1, 0}, {0, 1}};
        for (int o = 0; o < kOutputs; ++o) {
            const HSTREAM split = BASS_Split_StreamCreate(deck, BASS_STREAM_DECODE, nullptr);
            BASS_Mixer_StreamAddChannel(outputs[o], split, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_NORAMPIN);
            BASS_Mixer_ChannelSetMatrix(split, matrix);
            handles.push_back(split);
        }
    }

    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (HSTREAM output : outputs)
            BASS_ChannelGetData(output, out.data(), DWORD(out.size() * sizeof(float)));
        benchmark::DoNotOptimize(out.data());
        for (HSTREAM source : sources) {
            if (BASS_ChannelIsActive(source) == BASS_ACTIVE_STOPPED)
                BASS_Mixer_ChannelSetPosition(source, 0, BASS_POS_BYTE); // the file loops
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["rt_factor"] = benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);

    for (HSTREAM output : outputs)
        BASS_StreamFree(output);
    for (HSTREAM h : handles)
        BASS_StreamFree(h);
    if (decoding)
        std::remove(wav.c_str());
}

void BM_ProgramGraph(benchmark::State &state)
{
    runProgramGraph(state, false);
}
BENCHMARK(BM_ProgramGraph);

// The same with each deck decoding a 16-bit WAV file.
void BM_ProgramGraphDecoding(benchmark::State &state)
{
    runProgramGraph(state, true);
}
BENCHMARK(BM_ProgramGraphDecoding);

// One 48 kHz source resampled into a 44.1 kHz stereo mixer.
void BM_ResampledSource(benchmark::State &state)
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    Oscillator oscillator;
    oscillator.setFrequency(1000.0, 48000);
    const HSTREAM source = BASS_StreamCreate(48000, 2, kFloatDecode, &Oscillator::proc, &oscillator);
    const HSTREAM mixer = BASS_Mixer_StreamCreate(kRate, 2, kFloatDecode | BASS_MIXER_NONSTOP);
    BASS_Mixer_StreamAddChannel(mixer, source, 0);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        BASS_ChannelGetData(mixer, out.data(), DWORD(out.size() * sizeof(float)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["rt_factor"] = benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    BASS_StreamFree(mixer);
    BASS_StreamFree(source);
}
BENCHMARK(BM_ResampledSource);

} // namespace
