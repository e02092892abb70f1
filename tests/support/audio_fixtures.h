#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

namespace dj::test {

// Interleaved float samples with their format; what the fixture makers return.
struct AudioBuffer
{
    int sampleRate = 44100;
    int channels = 2;
    QVector<float> samples;

    int frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

enum class WavFormat { Pcm16, Pcm24, Float32 };

// A sine tone at the given frequency and peak amplitude on every channel.
AudioBuffer makeSine(double frequency, double seconds, int sampleRate = 44100, int channels = 2,
                     float amplitude = 0.5f);

// Short clicks (10 ms decaying bursts) on every beat of the given tempo,
// the first at firstBeatSeconds: a fixture with a known tempo and first beat.
// With toneHz each click is a decaying tone of that frequency rather than a
// burst at the highest frequency, so that it keeps its shape through resampling.
AudioBuffer makeClicks(double bpm, double firstBeatSeconds, double seconds, int sampleRate = 44100,
                       int channels = 2, double toneHz = 0.0);

// The frequency of a tone from the rising zero crossings of the first channel
// of interleaved frames, from frame `skip` on; 0 with too few crossings to tell.
double toneFrequency(const std::vector<float> &samples, int chans, int rate, int skip);
// The largest magnitude of any channel from frame `skip` on.
float peakAfter(const std::vector<float> &samples, int chans, int skip);

// Writes a RIFF/WAVE file; returns false when the file cannot be written.
bool writeWav(const QString &path, const AudioBuffer &buffer, WavFormat format = WavFormat::Pcm16);

// The header fields of a RIFF/WAVE file and what follows its data chunk's header.
struct WavContent
{
    bool valid = false; // a format chunk, then a data chunk
    uint32_t riffSize = 0;
    int format = 0;
    int chans = 0;
    int rate = 0;
    int bits = 0;
    uint32_t factFrames = 0;
    uint32_t dataSize = 0; // as the data chunk declares it
    int dataOffset = 0;    // where the samples start in the file
    QByteArray data;       // everything after the data chunk's header
};

// Reads the chunks up to the data chunk; not valid when they do not read.
WavContent parseWav(const QByteArray &bytes);

} // namespace dj::test
