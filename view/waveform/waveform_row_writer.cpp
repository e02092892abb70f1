/*
 * Reduces one block of mono samples to one row of amplitude texels and one of band texels. write
 * works out how many columns the block gives, has the spectra measured, sums them per column and
 * takes the peaks last. The levels of the latest spectrum and the block's last frame carry over
 * between calls, so blocks must come in stream order, with a restart wherever the stream jumps.
 */
#include "view/waveform/waveform_row_writer.h"

#include "view/waveform/waveform_texture.h"

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

constexpr int kGroup = audio::BandLevels::kFrames;

void putLittleEndian16(uint8_t *at, int value)
{
    at[0] = uint8_t(value & 0xff);
    at[1] = uint8_t((value >> 8) & 0xff);
}

// A column sums ceil(F) frames but divides by F, so full levels can pass 255: with F = 1.5, two
// frames at 1.0 give 340, cut to 255.
int levelByte(double sum, double framesPerColumn)
{
    return std::clamp(int(sum / framesPerColumn * 255.0), 0, 255);
}

// Steps of a column: f = 0, 1, 2, ... while f < F.
int64_t stepsPerColumn(double framesPerColumn)
{
    return int64_t(std::ceil(framesPerColumn));
}

} // namespace

WaveformRowWriter::WaveformRowWriter(int sampleRate, int largestBlockFrames)
    : m_bandLevels(sampleRate),
      // A column's steps reach up to F frames past the block's last column start.
      m_groupLevels(size_t(3 * (2 * int64_t(largestBlockFrames) / kGroup + 3)), 0.0f)
{
}

void WaveformRowWriter::restart()
{
    std::fill(std::begin(m_carriedLevels), std::end(m_carriedLevels), 0.0f);
    m_carriedFrame = 0.0f;
}

int WaveformRowWriter::write(const float *mono, int frames, double framesPerColumn, uint8_t *amplitudeRow,
                             uint8_t *bandRow)
{
    if (frames <= 0 || !(framesPerColumn > 0.0))
        return 0;
    const int columns = std::min(waveform::kTextureSide, int(std::ceil(frames / framesPerColumn)));
    // Finds the groups the last column reaches. With F = 100 and 51,200 frames there are 512
    // columns, the last step is 51,100 + 100 - 1 = 51,199, and 50 groups are needed.
    const int64_t lastStep = int64_t((columns - 1) * framesPerColumn) + stepsPerColumn(framesPerColumn) - 1;
    const int groupsNeeded = std::min(int(lastStep / kGroup) + 1, int(m_groupLevels.size() / 3));
    measureGroups(mono, frames, groupsNeeded);
    writeBands(columns, framesPerColumn, bandRow);
    writeAmplitudes(mono, frames, columns, framesPerColumn, amplitudeRow);
    return columns;
}

// Fills an entry for each needed group, measured or not, as writeBands reads them all. In a block
// of 2,048 frames group 0 is measured; group 1 ends exactly at 2,048 and so repeats the levels of
// group 0.
void WaveformRowWriter::measureGroups(const float *mono, int frames, int groupsNeeded)
{
    float *levels = m_groupLevels.data();
    for (int group = 0; group < groupsNeeded; ++group, levels += 3) {
        // Only a group that ends before the block does is measured.
        if (int64_t(group) * kGroup + kGroup < frames)
            m_bandLevels.measure(mono + int64_t(group) * kGroup, m_carriedLevels);
        std::copy(std::begin(m_carriedLevels), std::end(m_carriedLevels), levels);
    }
}

void WaveformRowWriter::writeBands(int columns, double framesPerColumn, uint8_t *bandRow) const
{
    const int64_t steps = stepsPerColumn(framesPerColumn);
    const int64_t lastGroup = int64_t(m_groupLevels.size() / 3) - 1;
    for (int j = 0; j < columns; ++j) {
        const int64_t from = int64_t(j * framesPerColumn);
        const int64_t to = from + steps; // one past the column's last step
        double sums[3] = {0.0, 0.0, 0.0};
        // Goes by runs of frames that share a group: frames 1,000 to 1,099 add 24 times the levels
        // of group 0 and 76 times those of group 1.
        for (int64_t frame = from; frame < to;) {
            const int64_t group = std::min(frame / kGroup, lastGroup);
            const int64_t end = std::min(to, (frame / kGroup + 1) * kGroup);
            const float *levels = m_groupLevels.data() + 3 * group;
            for (int b = 0; b < 3; ++b)
                sums[b] += double(levels[b]) * double(end - frame);
            frame = end;
        }
        uint8_t *texel = bandRow + waveform::kTexelBytes * j;
        const int low = levelByte(sums[0], framesPerColumn);
        const int mid = levelByte(sums[1], framesPerColumn);
        const int high = levelByte(sums[2], framesPerColumn);
        const int largest = std::max({low, mid, high});
        texel[0] = uint8_t(largest == 0 ? 255 : low);
        texel[1] = uint8_t(mid);
        texel[2] = uint8_t(high);
        texel[3] = uint8_t(largest == 0 ? 255 : largest);
    }
}

void WaveformRowWriter::writeAmplitudes(const float *mono, int frames, int columns, double framesPerColumn,
                                        uint8_t *amplitudeRow)
{
    const int64_t whole = int64_t(framesPerColumn);
    int64_t first = -1; // -1: the carried frame of the previous block
    for (int j = 0; j < columns; ++j) {
        // With F = 2.5 the columns end at frames 1, 3 and 6; each starts on the end of the one
        // before, so the peaks join up without gaps.
        const int64_t last = int64_t(j * framesPerColumn) + whole - 1;
        int maximum = 0;
        int minimum = 65535;
        for (int64_t frame = first; frame <= std::min<int64_t>(last, frames - 1); ++frame) {
            const int code = audio::amplitudeCode(frame < 0 ? m_carriedFrame : mono[frame]);
            maximum = std::max(maximum, code);
            minimum = std::min(minimum, code);
        }
        uint8_t *texel = amplitudeRow + waveform::kTexelBytes * j;
        putLittleEndian16(texel, maximum);
        putLittleEndian16(texel + 2, minimum);
        first = std::max(first, last);
    }
    // Saved only after the loop, since column 0 still needs the previous block's frame.
    m_carriedFrame = mono[frames - 1];
}

} // namespace dj::view
