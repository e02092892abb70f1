/*
 * Reduces a track to fixed columns of peaks and band colours while its audio arrives. addFrames()
 * mixes each block to mono and sends it down two paths with their own frame counters: whole groups
 * go to the band spectrum, every frame goes to the peaks. A column's bytes are written once its
 * counter reaches the column's end, and columns not reached stay zero.
 */
#include "audio/analysis/waveform_overview.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Negative values keep their two's complement bits: -2 is stored as fe ff.
void putLittleEndian16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char((value >> 8) & 0xff);
}

// The fraction is cut off, so 0.5 gives 127 and only a full 1.0 reaches 255.
int levelByte(float level)
{
    return int(std::clamp(level, 0.0f, 1.0f) * 255.0f);
}

} // namespace

// The added 1 keeps the column length above zero for an empty track and the reported length within
// 1024 columns: 1,024,000 frames give 1001 per column.
WaveformOverview::WaveformOverview(int64_t totalFrames, int sampleRate, int channels)
    : m_bytes(kBytes, '\0'), m_framesPerColumn(std::max<int64_t>(totalFrames, 0) / kColumns + 1),
      m_channels(std::max(channels, 1)), m_bandLevels(sampleRate), m_nextPeakColumnAt(m_framesPerColumn)
{
}

void WaveformOverview::addFrames(const float *interleaved, int frames)
{
    if (frames <= 0)
        return;
    if (m_mono.size() < size_t(frames))
        m_mono.resize(size_t(frames));
    const float scale = 1.0f / float(m_channels);
    for (int f = 0; f < frames; ++f) {
        const float *frame = interleaved + size_t(f) * size_t(m_channels);
        float sum = 0.0f;
        for (int c = 0; c < m_channels; ++c)
            sum += frame[c];
        m_mono[size_t(f)] = sum * scale;
    }
    for (int group = 0; group + kGroupFrames <= frames; group += kGroupFrames)
        addBandGroup(m_mono.data() + group);
    addPeaks(m_mono.data(), frames);
}

// A group counts for the column that was open before it. With 2500 frames per column, the groups
// ending at 1024, 2048 and 3072 are averaged into column 0. With 400, one group completes columns
// 0 and 1, which get the same bytes.
void WaveformOverview::addBandGroup(const float *mono)
{
    float levels[3];
    m_bandLevels.measure(mono, levels);
    for (int band = 0; band < 3; ++band)
        m_bandSums[band] += levels[band];
    ++m_groups;
    m_bandFrames += kGroupFrames;
    const int64_t column = m_bandFrames / m_framesPerColumn;
    if (column > m_bandColumn) {
        writeBandColumns(m_bandColumn, column);
        std::fill(std::begin(m_bandSums), std::end(m_bandSums), 0.0f);
        m_groups = 0;
        m_bandColumn = column;
    }
}

void WaveformOverview::addPeaks(const float *mono, int frames)
{
    // Stretches up to the end of the current column: the column (frames
    // counted / F) grows at every multiple of F.
    for (int f = 0; f < frames;) {
        const int n = int(std::min<int64_t>(frames - f, m_nextPeakColumnAt - m_peakFrames));
        float lower = m_lower;
        float upper = m_upper;
        for (int i = f; i < f + n; ++i) {
            lower = std::min(lower, mono[i]);
            upper = std::max(upper, mono[i]);
        }
        m_lower = lower;
        m_upper = upper;
        m_peakFrames += n;
        f += n;
        if (m_peakFrames == m_nextPeakColumnAt) {
            writePeakColumn(m_peakColumn++);
            m_nextPeakColumnAt += m_framesPerColumn;
            // The next column starts from the last sample of this one, so the ranges of
            // neighbouring columns touch.
            m_lower = m_upper = mono[f - 1];
        }
    }
}

void WaveformOverview::writePeakColumn(int64_t column)
{
    // A stream longer than its reported length runs past the last column; the rest is dropped.
    if (column >= kColumns)
        return;
    const int at = int(column) * 4;
    putLittleEndian16(m_bytes, at, amplitudeCode(m_upper));
    putLittleEndian16(m_bytes, at + 2, amplitudeCode(m_lower));
}

// addBandGroup() counts its group before calling this, so the division by m_groups never meets
// zero.
void WaveformOverview::writeBandColumns(int64_t from, int64_t to)
{
    int levels[3];
    for (int band = 0; band < 3; ++band)
        levels[band] = levelByte(m_bandSums[band] / float(m_groups));
    // A column without any level shows as a full low band.
    const bool silent = m_bandSums[0] == 0.0f && m_bandSums[1] == 0.0f && m_bandSums[2] == 0.0f;
    const char bytes[4] = {char(silent ? 255 : levels[0]), char(silent ? 0 : levels[1]), char(silent ? 0 : levels[2]),
                           char(silent ? 255 : std::max({levels[0], levels[1], levels[2]}))};
    for (int64_t column = from; column < std::min<int64_t>(to, kColumns); ++column) {
        for (int i = 0; i < 4; ++i)
            m_bytes[kBandOffset + int(column) * 4 + i] = bytes[i];
    }
}

} // namespace dj::audio
