/*
 * Turns zero-terminated UTF-16 text into UTF-8 and float samples into the width the caller names,
 * in plain loops that keep no state between calls.
 */
#include "platform/audio/engine/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dj::audiolayer {

std::string utf16ToUtf8(const char16_t *text)
{
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t cp = text[i];
        // At the last unit text[i + 1] is the terminator, which fails the range test, so a
        // trailing high surrogate reads no further. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

void fromFloat(const float *in, size_t samples, int sampleBytes, void *out)
{
    auto *o = static_cast<uint8_t *>(out);
    if (sampleBytes == 4) {
        std::memcpy(o, in, samples * sizeof(float));
    } else if (sampleBytes == 2) {
        for (size_t i = 0; i < samples; ++i) {
            // Full scale 1.0 scales to 32768, one more than int16_t holds, so the clamp must come
            // before the narrowing.
            const auto v = uint16_t(int16_t(std::lrint(std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f))));
            o[2 * i] = uint8_t(v & 0xFF);
            o[2 * i + 1] = uint8_t(v >> 8);
        }
    } else {
        // Any other width lands here; silence becomes 128, and 1.0 scales to 256 and is clipped to
        // 255.
        for (size_t i = 0; i < samples; ++i)
            o[i] = uint8_t(std::lrint(std::clamp(in[i] * 128.0f + 128.0f, 0.0f, 255.0f)));
    }
}

} // namespace dj::audiolayer
