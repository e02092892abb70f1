#pragma once

// Audio files for the benchmarks: a minute of stereo pink noise at 44.1 kHz
// in each format the decoders read, made by ffmpeg on first use.

#include <QByteArray>
#include <QStringList>

namespace dj::bench {

constexpr int kBenchFileSeconds = 60;
constexpr int kBenchFileRate = 44100;

struct BenchFormat
{
    const char *name;
    const char *suffix;
    QStringList codec;
};

extern const BenchFormat kBenchFormats[6];

// The format's file (index into kBenchFormats); empty when ffmpeg failed.
QByteArray benchAudioFile(int format);

} // namespace dj::bench
