#pragma once

#include <cstddef>

namespace dj::audio {

// Optimal 6-point, 5th-order polynomial interpolation for 2x oversampled audio
// (Olli Niemitalo's design). The taps y0..y5 are taps[0], taps[stride], ...,
// taps[5 * stride] (stride 2 reads one channel of interleaved stereo); x is the
// fraction from y2 (x = 0) towards y3 (x = 1), the range the polynomial is
// designed for. The interpolator smooths: it does not pass through the taps,
// but it reproduces a constant and a straight line. Allocation-free, for the
// audio threads.
inline float interpolate6(const float *taps, float x, std::ptrdiff_t stride = 1)
{
    const double y0 = taps[0], y1 = taps[stride], y2 = taps[2 * stride];
    const double y3 = taps[3 * stride], y4 = taps[4 * stride], y5 = taps[5 * stride];
    const float z = float(double(x) - 0.5);
    const double even1 = y2 + y3, odd1 = y3 - y2;
    const double even2 = y1 + y4, odd2 = y4 - y1;
    const double even3 = y0 + y5, odd3 = y5 - y0;
    const float c0 = float(even1 * 0.4268598340937938 + even2 * 0.0723812351117003
                           + even3 * 0.00075893079450573);
    const float c1 = float(odd1 * 0.3583177234889326 + odd2 * 0.20451644554758297
                           + odd3 * 0.00562658797241955);
    const float c2 = float(even1 * -0.21700917722129243 + even2 * 0.20051376594086157
                           + even3 * 0.01649541128040211);
    const float c3 = float(odd1 * -0.2511271534374099 + odd2 * 0.04223025992200458
                           + odd3 * 0.02488727472995134);
    const float c4 = float(even1 * 0.04166946673533273 + even2 * -0.06250420114356986
                           + even3 * 0.02083473440841799);
    const float c5 = float(odd1 * 0.08349799235675044 + odd2 * -0.04174912841630993
                           + odd3 * 0.00834987866042734);
    return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

} // namespace dj::audio
