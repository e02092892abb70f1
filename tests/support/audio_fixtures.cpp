/*
 * Generates tones and clicks with known properties, measures the frequency and peak of samples,
 * and writes and parses WAV files. Samples are interleaved throughout, so frame f of channel c is
 * at f * channels + c. The writer builds its header after converting the samples, because the
 * sizes in it depend on the data.
 */
#include "tests/support/audio_fixtures.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace dj::test {

AudioBuffer makeSine(double frequency, double seconds, int sampleRate, int channels, float amplitude)
{
    AudioBuffer out{sampleRate, channels, {}};
    const int frames = int(std::lround(seconds * sampleRate));
    out.samples.resize(frames * channels);
    for (int f = 0; f < frames; ++f) {
        const float v = amplitude * float(std::sin(2.0 * M_PI * frequency * f / sampleRate));
        std::fill_n(out.samples.begin() + f * channels, channels, v);
    }
    return out;
}

// Divides the whole periods between the first and last rising crossing by the time between them.
// 101 crossings that span 10000 frames at 44100 Hz are 100 periods, so 441 Hz. More than 100
// crossings are required, which keeps the error from whole-frame positions small.
double toneFrequency(const std::vector<float> &samples, int chans, int rate, int skip)
{
    const size_t frames = samples.size() / size_t(chans);
    long first = -1;
    long last = -1;
    int crossings = 0;
    for (size_t i = size_t(skip) + 1; i < frames; ++i) {
        // Testing below zero and then zero or above counts a crossing once, even when a sample is
        // exactly 0.
        if (samples[(i - 1) * size_t(chans)] < 0.0f && samples[i * size_t(chans)] >= 0.0f) {
            if (first < 0)
                first = long(i);
            last = long(i);
            ++crossings;
        }
    }
    return crossings > 100 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

float peakAfter(const std::vector<float> &samples, int chans, int skip)
{
    float peak = 0.0f;
    // A skip beyond the end leaves the peak at 0.
    for (size_t i = size_t(skip) * size_t(chans); i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// bpm must be positive for the loop to advance, and firstBeatSeconds must not be negative, because
// the start frame indexes the buffer. At 120 bpm the beats are 0.5 s apart.
AudioBuffer makeClicks(double bpm, double firstBeatSeconds, double seconds, int sampleRate, int channels,
                       double toneHz)
{
    AudioBuffer out{sampleRate, channels, {}};
    const int frames = int(std::lround(seconds * sampleRate));
    out.samples.fill(0.0f, frames * channels);
    const int clickFrames = sampleRate / 100;
    const double beat = 60.0 / bpm;
    for (double t = firstBeatSeconds; t < seconds; t += beat) {
        const int start = int(std::lround(t * sampleRate));
        // A click that reaches the end of the buffer is cut short there.
        for (int i = 0; i < clickFrames && start + i < frames; ++i) {
            // Without a tone the sign flips on each frame, which is half the sample rate. The
            // envelope falls from 0.9 to about 0.002 over the click.
            const double wave = toneHz > 0.0 ? std::sin(2.0 * M_PI * toneHz * i / sampleRate) : (i % 2 ? -1.0 : 1.0);
            const float v = 0.9f * float(std::exp(-6.0 * i / clickFrames) * wave);
            std::fill_n(out.samples.begin() + (start + i) * channels, channels, v);
        }
    }
    return out;
}

namespace {
// The type argument sets how many bytes are written, so callers name the field's width explicitly.
template<typename T>
void put(QByteArray &bytes, T value)
{
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    bytes.append(raw, int(sizeof(T)));
}
} // namespace

bool writeWav(const QString &path, const AudioBuffer &buffer, WavFormat format)
{
    const int bytesPerSample = format == WavFormat::Pcm16 ? 2 : format == WavFormat::Pcm24 ? 3 : 4;
    QByteArray data;
    data.reserve(buffer.samples.size() * bytesPerSample);
    for (float s : buffer.samples) {
        // Only the integer formats use the clamped value, to stay in range; floats are written as
        // given, even beyond 1.
        const float c = std::clamp(s, -1.0f, 1.0f);
        if (format == WavFormat::Pcm16) {
            put<qint16>(data, qint16(std::lround(c * 32767.0f)));
        } else if (format == WavFormat::Pcm24) {
            const qint32 v = qint32(std::lround(c * 8388607.0f));
            data.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
        } else {
            put<float>(data, s);
        }
    }
    QByteArray head;
    head.append("RIFF");
    // The size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make 36.
    put<quint32>(head, quint32(36 + data.size()));
    head.append("WAVEfmt ");
    put<quint32>(head, 16);
    // In WAV files 3 marks float samples and 1 integer PCM.
    put<quint16>(head, format == WavFormat::Float32 ? 3 : 1);
    put<quint16>(head, quint16(buffer.channels));
    put<quint32>(head, quint32(buffer.sampleRate));
    put<quint32>(head, quint32(buffer.sampleRate * buffer.channels * bytesPerSample));
    put<quint16>(head, quint16(buffer.channels * bytesPerSample));
    put<quint16>(head, quint16(bytesPerSample * 8));
    head.append("data");
    put<quint32>(head, quint32(data.size()));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(head) == head.size() && file.write(data) == data.size();
}

WavContent parseWav(const QByteArray &bytes)
{
    WavContent wav;
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return wav;
    const auto le32 = [&](qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto le16 = [&](qint64 at) { return int(qFromLittleEndian<quint16>(bytes.constData() + at)); };
    wav.riffSize = le32(4);
    // Chunks of an odd size are padded to an even one.
    for (qint64 at = 12; at + 8 <= bytes.size(); at += 8 + qint64(le32(at + 4)) + (le32(at + 4) & 1)) {
        const QByteArray id = bytes.mid(int(at), 4);
        if (id == "data") {
            wav.dataSize = le32(at + 4);
            wav.dataOffset = int(at + 8);
            wav.data = bytes.mid(wav.dataOffset);
            // A data chunk met before any format chunk leaves the result invalid, though its size
            // and offset are filled in.
            wav.valid = wav.format != 0;
            return wav;
        }
        // The 24 bytes are the 8-byte chunk header and the 16 bytes of basic fields read here.
        if (id == "fmt " && at + 24 <= bytes.size()) {
            wav.format = le16(at + 8);
            wav.chans = le16(at + 10);
            wav.rate = int(le32(at + 12));
            wav.bits = le16(at + 22);
        } else if (id == "fact" && at + 12 <= bytes.size()) {
            wav.factFrames = le32(at + 8);
        }
    }
    return wav;
}

} // namespace dj::test
