#pragma once

#include <QByteArray>

#include <array>
#include <complex>
#include <cstdint>

namespace dj::audio {

// Builds the 8,192-byte waveform overview of a track while its audio is fed
// block by block: 1024 peak columns (upper and lower bound of the mono mix,
// two little-endian 16-bit values each) and 1024 colour columns (low, mid and
// high band level and the largest of the three, one byte each). Column c
// covers frames c × F to (c + 1) × F − 1 with F = totalFrames / 1024 + 1.
class WaveformOverview
{
public:
    static constexpr int kColumns = 1024;
    static constexpr int kBytes = 8192;

    WaveformOverview(int64_t totalFrames, int sampleRate, int channels);

    // Interleaved float frames, in order; a block may have any length.
    void addFrames(const float *interleaved, int frames);
    const QByteArray &bytes() const { return m_bytes; }

private:
    void addBandGroup(const float *interleaved);
    void writePeakColumn(int column);
    void writeBandColumns(int from, int to);

    QByteArray m_bytes;
    int64_t m_framesPerColumn;
    int m_sampleRate;
    int m_channels;
    std::array<std::complex<float>, 1024> m_spectrum{};
    float m_bandSums[3] = {0.0f, 0.0f, 0.0f};
    int m_groups = 0;
    int64_t m_bandFrames = 0;
    int m_bandColumn = 0;
    float m_lower = 0.0f;
    float m_upper = 0.0f;
    int64_t m_peakFrames = 0;
    int m_peakColumn = 0;
};

} // namespace dj::audio
