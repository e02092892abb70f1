#pragma once

#include "audio/analysis/band_levels.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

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
    static constexpr int kBandOffset = 4096;
    // Frames of one spectrum; the colours use only whole groups of a block.
    static constexpr int kGroupFrames = BandLevels::kFrames;

    WaveformOverview(int64_t totalFrames, int sampleRate, int channels);

    // Interleaved float frames, in order. The colours take the whole groups of
    // 1024 frames from the start of the block; a shorter rest is not used.
    void addFrames(const float *interleaved, int frames);
    const QByteArray &bytes() const { return m_bytes; }

private:
    void addBandGroup(const float *mono);
    void addPeaks(const float *mono, int frames);
    void writePeakColumn(int64_t column);
    void writeBandColumns(int64_t from, int64_t to);

    QByteArray m_bytes;
    const int64_t m_framesPerColumn;
    const int m_channels;
    BandLevels m_bandLevels;
    std::vector<float> m_mono;
    float m_bandSums[3] = {0.0f, 0.0f, 0.0f};
    int m_groups = 0;
    int64_t m_bandFrames = 0;
    int64_t m_bandColumn = 0;
    float m_lower = 0.0f;
    float m_upper = 0.0f;
    int64_t m_peakFrames = 0;
    int64_t m_peakColumn = 0;
    int64_t m_nextPeakColumnAt; // frames counted when the current column ends
};

} // namespace dj::audio
