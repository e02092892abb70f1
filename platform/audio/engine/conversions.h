#pragma once

// Conversions shared by the family sources: texts at the API boundary and the
// sample formats GetData and the encoders hand out.

#include <cstddef>
#include <string>

namespace dj::audiolayer {

// A UTF-16 text as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const char16_t *text);

// Float samples as 4-byte float, 16-bit signed or unsigned 8-bit samples
// (little-endian, clipped).
void fromFloat(const float *in, size_t samples, int sampleBytes, void *out);

} // namespace dj::audiolayer
