/*
 * Passes planar audio through unchanged, one channel at a time, tolerating partial overlap within
 * a channel's buffers.
 */
#include "platform/fxpack/unit_support.h"

#include <cstring>

namespace dj::fxpack {

void copyPlanes(float *const *in, float *const *out, int channels, int frames)
{
    for (int c = 0; c < channels; ++c) {
        if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * size_t(frames));
    }
}

} // namespace dj::fxpack
