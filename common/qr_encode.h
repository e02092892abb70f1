#pragma once

// A QR Code encoder (Model 2 symbols, versions 1 to 40, error-correction
// levels L, M, Q and H) with a packed bitmap as its output. It needs no
// library and allocates nothing: its working storage is fixed-size and lives
// on the caller's stack for one call, so calls from several threads may overlap.

namespace dj::common {

// The largest symbol's bitmap: ceil(177 x 177 / 8) bytes.
constexpr int kQrBitmapBytes = 3917;

// Encodes `length` bytes of `text` (up to its terminating zero when length is
// 0 or less) at `level` (0 = L, 1 = M, 2 = Q, 3 = H) in `version` (1..40, or 0
// for the smallest that holds the text) into `output` (kQrBitmapBytes bytes):
// bit y x width + x, most significant bit first, is set for a dark module (x,
// y); rows are not aligned to bytes; there is no quiet zone. Returns the
// module width (4 x version + 17), or -1 with the output all zero when the text
// is empty, does not fit, needs a larger version than the one requested, or
// the level or version is out of range.
int qr_encode(int level, int version, const char *text, int length, unsigned char *output);

// The same with a fixed data mask (0..7) instead of the one of lowest penalty
// (-1): lets the mask choice be checked against each of the eight symbols.
int qr_encode_with_mask(int level, int version, const char *text, int length, unsigned char *output, int mask);

} // namespace dj::common
