#pragma once

namespace dj::audio {

// The points of the largest transform.
constexpr int kFftPoints = 1024;

// Fills the process-wide twiddle and bit-reversal tables of the transform.
// Safe to call from several threads and more than once: the tables are filled
// by the first call, and every call returns once they are complete.
void fftInitTables();

// The forward complex transform of n points (a power of two, 2..1024) in place,
// radix 2 with decimation in frequency: data holds n interleaved (re, im)
// single-precision pairs and afterwards holds sum over j of x[j] e^(-2 pi i jk / n),
// not normalised, for each k in bit-reversed order (over the bits of n).
// Allocates nothing.
void fftForward(int n, float *data);

// Where fftForward of count points (a power of two, 2..1024) leaves point
// `index` of the spectrum: index with its bits reversed.
int fftReversedIndex(int index, int count);

// Reorders count (re, im) pairs (a power of two, 2..1024) from bit-reversed
// into natural order, undoing the order fftForward of the same size leaves.
// Allocates nothing.
void fftBitReverse(int count, float *data);

} // namespace dj::audio
