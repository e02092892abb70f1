#include "audio/analysis/fft1024.h"

#include "platform/runtime_assert.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace dj::audio {

namespace {

constexpr int kBits = 10;
// Pi as the twiddle values are made with: 3.14159250, the float just below the nearest (3.14159274).
constexpr float kPi = 3.1415925f;

// (cos, sin) of pi k / a at index a + k for every power of two a below 1024 and k < a.
float g_twiddles[2 * kFftPoints];
// Each index with its ten bits reversed.
int g_reversed[kFftPoints];
std::once_flag g_tablesOnce;
std::atomic<bool> g_tablesReady{false};

void fillTables()
{
    for (int a = 1; a < kFftPoints; a *= 2) {
        for (int k = 0; k < a; ++k) {
            const float angle = kPi * float(k) / float(a);
            g_twiddles[2 * (a + k)] = std::cos(angle);
            g_twiddles[2 * (a + k) + 1] = std::sin(angle);
        }
    }
    for (int i = 0; i < kFftPoints; ++i) {
        int reversed = 0;
        for (int bit = 0; bit < kBits; ++bit)
            reversed |= ((i >> bit) & 1) << (kBits - 1 - bit);
        g_reversed[i] = reversed;
    }
    g_tablesReady.store(true, std::memory_order_release);
}

bool isTransformSize(int n)
{
    return n >= 2 && n <= kFftPoints && (n & (n - 1)) == 0;
}

// Callers fill the tables before their first transform; one that did not gets them filled late.
void requireTables()
{
    if (!QUAVEX_ASSERT(g_tablesReady.load(std::memory_order_acquire)))
        fftInitTables();
}

} // namespace

void fftInitTables()
{
    std::call_once(g_tablesOnce, fillTables);
}

void fftForward(int n, float *data)
{
    if (!QUAVEX_ASSERT(isTransformSize(n)))
        return;
    requireTables();
    // Every block of each size in turn: the same butterflies as halving recursively.
    for (int h = n / 2; h >= 1; h /= 2) {
        for (int k = 0; k < h; ++k) {
            const float c = g_twiddles[2 * (h + k)];
            const float s = g_twiddles[2 * (h + k) + 1];
            for (int block = 0; block < n; block += 2 * h) {
                float *a = data + 2 * (block + k);
                float *b = data + 2 * (block + k + h);
                const float dRe = a[0] - b[0];
                const float dIm = a[1] - b[1];
                a[0] += b[0];
                a[1] += b[1];
                b[0] = dRe * c + dIm * s;
                b[1] = dIm * c - dRe * s;
            }
        }
    }
}

void fftBitReverse(int count, float *data)
{
    if (!QUAVEX_ASSERT(isTransformSize(count)))
        return;
    requireTables();
    // Reversing fewer bits: the ten-bit reversal shifted down by the bits count lacks.
    int shift = 0;
    while ((kFftPoints >> shift) > count)
        ++shift;
    for (int i = 0; i < count; ++i) {
        const int j = g_reversed[i] >> shift;
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
}

} // namespace dj::audio
