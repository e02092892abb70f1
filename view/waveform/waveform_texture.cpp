/*
 * Holds the waveform's texture bytes and passes changed rows from the decoding thread to the
 * drawing one. Each publication copies its rows into the shared buffer and widens the pending row
 * ranges; a take hands those ranges out and empties them. One mutex guards the buffer, the ranges
 * and the window together.
 */
#include "view/waveform/waveform_texture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dj::view {

TextureBuffer newTextureBuffer()
{
    auto *bytes = static_cast<uint8_t *>(std::calloc(size_t(waveform::kBufferBytes), 1));
    if (!bytes)
        throw std::bad_alloc();
    return TextureBuffer(bytes);
}

void TextureRows::add(int row)
{
    first = std::min(first, row);
    last = std::max(last, row);
}

void TextureRows::add(const TextureRows &rows)
{
    // Without this test an empty range, 512..-1, would widen the other to -1..512, past both ends
    // of the texture.
    if (rows.empty())
        return;
    add(rows.first);
    add(rows.last);
}

void copyTextureRows(const uint8_t *from, uint8_t *to, const TextureRows &amplitudeRows, const TextureRows &bandRows)
{
    const auto copyRows = [&](const TextureRows &rows, int offset) {
        if (rows.empty())
            return;
        const size_t at = size_t(offset + rows.first * waveform::kRowBytes);
        std::memcpy(to + at, from + at, size_t(rows.last - rows.first + 1) * waveform::kRowBytes);
    };
    copyRows(amplitudeRows, 0);
    copyRows(bandRows, waveform::kBandOffset);
}

WaveformTextureStore::WaveformTextureStore() : m_buffer(newTextureBuffer())
{
}

void WaveformTextureStore::publish(const uint8_t *work, const TextureRows &amplitudeRows, const TextureRows &bandRows,
                                   double start, double end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    copyTextureRows(work, m_buffer.get(), amplitudeRows, bandRows);
    m_amplitudeRows.add(amplitudeRows);
    m_bandRows.add(bandRows);
    m_start = start;
    m_end = end;
    m_published = true;
}

bool WaveformTextureStore::take(const std::function<void(const Changes &)> &copy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_published)
        return false;
    // copy runs with the mutex held, so it must not call back into this store. The ranges are
    // cleared only afterwards, so an exception from copy loses no changes.
    copy({m_buffer.get(), m_amplitudeRows, m_bandRows, m_start, m_end});
    m_amplitudeRows = {};
    m_bandRows = {};
    m_published = false;
    return true;
}

void WaveformTextureStore::markAllChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_amplitudeRows = TextureRows::all();
    m_bandRows = TextureRows::all();
    m_published = true;
}

bool WaveformTextureStore::hasWindow() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Before the first publication both are -1, which fails both tests.
    return m_end > m_start && m_start >= 0.0;
}

} // namespace dj::view
