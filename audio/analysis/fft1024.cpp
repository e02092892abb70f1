#include "audio/analysis/fft1024.h"

#include "platform/runtime_assert.h"

#include <atomic>
#include <cmath>
#include <cstring>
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

// a becomes a + b and b becomes (a - b) times the conjugate of (c, s).
void butterfly(float *a, float *b, float c, float s)
{
    const float dRe = a[0] - b[0];
    const float dIm = a[1] - b[1];
    a[0] += b[0];
    a[1] += b[1];
    b[0] = dRe * c + dIm * s;
    b[1] = dIm * c - dRe * s;
}

// Two complex points, (re, im, re, im); the compiler lays the arithmetic into
// vector instructions where the target has them.
using TwoPoints = float __attribute__((vector_size(4 * sizeof(float))));
using Lanes = int __attribute__((vector_size(4 * sizeof(int))));

TwoPoints loadTwo(const float *points)
{
    TwoPoints v;
    std::memcpy(&v, points, sizeof v);
    return v;
}

// The butterflies of two neighbouring pairs of points at once, with the same
// operations on each value as butterfly(): the products are formed alike and
// adding a negated product is subtracting it.
void butterflies(float *a, float *b, const float *twiddles)
{
    const TwoPoints x = loadTwo(a);
    const TwoPoints y = loadTwo(b);
    const TwoPoints w = loadTwo(twiddles); // (c, s) of each pair
    const TwoPoints d = x - y;
    const TwoPoints sum = x + y;
    const TwoPoints cosines = __builtin_shuffle(w, Lanes{0, 0, 2, 2});
    const TwoPoints sines = __builtin_shuffle(w, Lanes{1, 1, 3, 3});
    const TwoPoints swapped = __builtin_shuffle(d, Lanes{1, 0, 3, 2}); // (im, re) of each
    const TwoPoints rotated = d * cosines + swapped * sines * TwoPoints{1.0f, -1.0f, 1.0f, -1.0f};
    std::memcpy(a, &sum, sizeof sum);
    std::memcpy(b, &rotated, sizeof rotated);
}

bool isTransformSize(int n)
{
    return n >= 2 && n <= kFftPoints && (n & (n - 1)) == 0;
}

// Reversing fewer bits: the ten-bit reversal shifted down by the bits count lacks.
int reversalShift(int count)
{
    int shift = 0;
    while ((kFftPoints >> shift) > count)
        ++shift;
    return shift;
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
    // Every block of each size in turn: the same butterflies as halving
    // recursively, two at a time while the blocks hold pairs of them.
    for (int h = n / 2; h >= 2; h /= 2) {
        const float *twiddles = g_twiddles + 2 * h;
        for (int block = 0; block < n; block += 2 * h) {
            float *a = data + 2 * block;
            float *b = a + 2 * h;
            for (int k = 0; k < h; k += 2)
                butterflies(a + 2 * k, b + 2 * k, twiddles + 2 * k);
        }
    }
    for (int block = 0; block < n; block += 2)
        butterfly(data + 2 * block, data + 2 * block + 2, g_twiddles[2], g_twiddles[3]);
}

int fftReversedIndex(int index, int count)
{
    if (!QUAVEX_ASSERT(isTransformSize(count) && index >= 0 && index < count))
        return 0;
    requireTables();
    return g_reversed[index] >> reversalShift(count);
}

void fftBitReverse(int count, float *data)
{
    if (!QUAVEX_ASSERT(isTransformSize(count)))
        return;
    requireTables();
    const int shift = reversalShift(count);
    for (int i = 0; i < count; ++i) {
        const int j = g_reversed[i] >> shift;
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
}

} // namespace dj::audio
