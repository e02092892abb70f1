#pragma once

// What both effect units share: the creation and destruction of a unit behind
// its interface, the range check of a setter and the checks and copy of
// planar channel arrays.

#include "platform/fxpack/fx_status.h"

#include <cmath>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace dj::fxpack {

// A setter's accepted closed range.
struct Range
{
    float low;
    float high;

    // Finite and inside the range, edges included.
    bool accepts(float value) const { return std::isfinite(value) && value >= low && value <= high; }
};

// True when the array and every one of its channel pointers are set.
inline bool channelsPresent(float *const *planes, int channels)
{
    if (!planes)
        return false;
    for (int c = 0; c < channels; ++c) {
        if (!planes[c])
            return false;
    }
    return true;
}

// A block a unit can process: frames > 0 and every channel of both arrays set.
inline bool blockPresent(float *const *in, float *const *out, int channels, int frames)
{
    return frames > 0 && channelsPresent(in, channels) && channelsPresent(out, channels);
}

// While it lives, this thread's float arithmetic flushes denormal results and
// operands to zero, so a decaying feedback loop never crawls through them.
class ScopedDenormalFlush
{
public:
#if defined(__SSE__)
    ScopedDenormalFlush() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kFlushBits); }
    ~ScopedDenormalFlush() { _mm_setcsr(m_saved); }

private:
    static constexpr unsigned kFlushBits = 0x8040; // flush to zero, denormals are zero
    unsigned m_saved;
#endif
};

// Copies every channel unless the call runs in place.
void copyPlanes(float *const *in, float *const *out, int channels, int frames);

// Creates a Unit(sampleRate, channels, extra...) behind its interface; a unit
// allocates all its buffers in its constructor, so a failed allocation is
// reported here.
template<typename Unit, typename Interface, typename... Extra>
int createUnit(Interface **unit, float sampleRate, int channels, Extra... extra)
{
    if (!unit)
        return kFxInvalidArgument;
    *unit = nullptr;
    if (channels <= 0 || !(std::isfinite(sampleRate) && sampleRate > 0.0f))
        return kFxInvalidArgument;
    try {
        *unit = new Unit(sampleRate, channels, extra...);
    } catch (const std::bad_alloc &) {
        return kFxMemError;
    }
    return kFxNoError;
}

template<typename Interface>
int destroyUnit(Interface **unit)
{
    if (!unit || !*unit)
        return kFxInvalidArgument;
    delete *unit;
    *unit = nullptr;
    return kFxNoError;
}

} // namespace dj::fxpack
