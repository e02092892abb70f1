#pragma once

// The scrolling waveform's texture buffer, as the reader writes it and the
// renderers draw it: 262,144 columns in 512 rows of 512, first the amplitude
// texture (per column two little-endian 16-bit codes, maximum then minimum,
// silence at 32767), then the band texture (low, mid and high level and their
// largest, one byte each; largest 0 = column not computed yet).

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace dj::view {

namespace waveform {
constexpr int kTextureSide = 512;
constexpr int kColumns = kTextureSide * kTextureSide;
constexpr int kTexelBytes = 4;
constexpr int kRowBytes = kTextureSide * kTexelBytes;
constexpr int kHalfBytes = kColumns * kTexelBytes;
constexpr int kBufferBytes = 2 * kHalfBytes;
constexpr int kBandOffset = kHalfBytes;

inline int amplitudeMaximum(const uint8_t *buffer, int column)
{
    const uint8_t *texel = buffer + kTexelBytes * column;
    return texel[0] | (texel[1] << 8);
}
inline int amplitudeMinimum(const uint8_t *buffer, int column)
{
    const uint8_t *texel = buffer + kTexelBytes * column;
    return texel[2] | (texel[3] << 8);
}
// Byte b (0 low, 1 mid, 2 high, 3 largest) of a column's band texel.
inline int bandLevel(const uint8_t *buffer, int column, int b)
{
    return buffer[kBandOffset + kTexelBytes * column + b];
}
} // namespace waveform

// A whole texture buffer of zeros. It comes from the system's zeroed pages, so
// nothing is written (nor resident) until it is used: building a window's
// waveform views costs no time for their buffers.
struct FreeTextureBuffer
{
    void operator()(uint8_t *bytes) const { std::free(bytes); }
};
using TextureBuffer = std::unique_ptr<uint8_t[], FreeTextureBuffer>;
TextureBuffer newTextureBuffer();

// Rows of a texture half, first..last; empty while first > last.
struct TextureRows
{
    int first = waveform::kTextureSide;
    int last = -1;

    bool empty() const { return first > last; }
    void add(int row);
    void add(const TextureRows &rows);
    static TextureRows all() { return {0, waveform::kTextureSide - 1}; }
};

// A reader's own copy of the textures, and the rows changed in it since they
// were last handed to the renderers.
struct WaveformWork
{
    TextureBuffer buffer = newTextureBuffer();
    TextureRows amplitudeRows;
    TextureRows bandRows;
};

// Copies the given rows of both halves of a texture buffer into another.
void copyTextureRows(const uint8_t *from, uint8_t *to, const TextureRows &amplitudeRows, const TextureRows &bandRows);

// The texture buffer handed from the reader's thread to the renderer's: the
// reader publishes the rows it changed together with the window they belong
// to, and the renderer takes what changed since its last take, both under one
// lock held only for the copy, so a renderer never sees half a window.
class WaveformTextureStore
{
public:
    WaveformTextureStore();

    // What a take sees: the whole published buffer, the rows of each half
    // changed since the previous take and the window the buffer describes
    // (track fractions; start -1 before the first publication).
    struct Changes
    {
        const uint8_t *buffer;
        TextureRows amplitudeRows;
        TextureRows bandRows;
        double start;
        double end;
    };

    // Reader side: copies the given rows of both halves of work.
    void publish(const uint8_t *work, const TextureRows &amplitudeRows, const TextureRows &bandRows, double start,
                 double end);
    // Renderer side: calls copy with the changes, under the lock; false, and
    // no call, when nothing was published since the last take.
    bool take(const std::function<void(const Changes &)> &copy);
    // Renderer side: the next take sees every row as changed, for a renderer
    // that starts with empty textures after another took the earlier changes.
    void markAllChanged();
    // Whether the reader published a window of a track (a dropped track's
    // empty one included) since the store was made.
    bool hasWindow() const;

private:
    mutable std::mutex m_mutex;
    TextureBuffer m_buffer;
    TextureRows m_amplitudeRows;
    TextureRows m_bandRows;
    double m_start = -1.0;
    double m_end = -1.0;
    bool m_published = false;
};

} // namespace dj::view
