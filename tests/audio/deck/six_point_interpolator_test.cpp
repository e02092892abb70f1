#include "audio/deck/six_point_interpolator.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

TEST(SixPointInterpolator, MatchesKnownValues)
{
    struct Case
    {
        const char *name;
        float x;
        float s[6];
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {"constant at 0", 0.0f, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, 0.7f, 1e-6f},
        {"constant at 0.25", 0.25f, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, 0.7f, 1e-6f},
        {"constant near 1", 0.999f, {-3, -3, -3, -3, -3, -3}, -3.0f, 1e-5f},
        // The interpolator smooths: it does not pass through the samples.
        {"impulse at s2", 0.0f, {0, 0, 1, 0, 0, 0}, 0.5255892f, 1e-6f},
        {"impulse at s2, x = 1", 1.0f, {0, 0, 1, 0, 0, 0}, 0.2248346f, 1e-6f},
        {"step between s2 and s3", 0.5f, {0, 0, 1, 1, 0, 0}, 0.8537197f, 1e-6f},
        // A straight line is reproduced exactly.
        {"ramp at 0", 0.0f, {0, 1, 2, 3, 4, 5}, 2.0f, 1e-5f},
        {"ramp at 0.3", 0.3f, {0, 1, 2, 3, 4, 5}, 2.3f, 1e-5f},
        {"falling ramp at 0.75", 0.75f, {5, 4, 3, 2, 1, 0}, 2.25f, 1e-5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(interpolate6(c.s, c.x), c.expected, c.tolerance);
    }
}

// With a stride the taps are one channel of interleaved frames: each channel
// gets what its samples alone would give.
TEST(SixPointInterpolator, StrideReadsOneChannelOfInterleavedFrames)
{
    const float left[6] = {0.1f, -0.4f, 0.9f, 0.3f, -0.2f, 0.5f};
    const float right[6] = {-1.0f, 0.25f, 0.5f, -0.75f, 0.0f, 1.0f};
    float interleaved[12];
    for (int i = 0; i < 6; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    for (float x : {0.0f, 0.37f, 0.99f}) {
        EXPECT_EQ(interpolate6(interleaved, x, 2), interpolate6(left, x)) << x;
        EXPECT_EQ(interpolate6(interleaved + 1, x, 2), interpolate6(right, x)) << x;
    }
}

} // namespace
} // namespace dj::audio
