// The plate reverb's output compared with a stored rendering: each type with
// its lines at their longest and shortest, its taps modulated, a pre-delay
// that glides, blocks of odd lengths and a held tail that keeps taking input,
// long enough for the tank's halves to feed each other. The tank is processed
// in chunks, over ring wraps and in runs of one modulated length: a sample
// taken from the wrong place anywhere in it shows here, while the tail's decay
// time hardly moves.
//
// The reference is tests/platform/fxpack/data/reverb_reference.f32: every
// kKeepEvery-th stereo frame of the scenes below one after another, as raw
// little-endian 32-bit floats, left and right interleaved. After an intended
// change of the sound, renew it and commit the new file:
//
//   QUAVEX_RENEW_GOLDEN=1 build/tests/platform/fxpack/quavex_tests_fxpack --gtest_filter='ReverbReference.*'

#include "platform/fxpack/reverb.h"
#include "tests/support/golden_reference_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

struct Scene
{
    int rate;
    int type;
    int preset;
    float liveness;
    float steepness;
    int hold;
    int frames;
    int keepEvery;
};

// Types 0 to 2 at 44.1 kHz, once with a held tail that keeps taking input up
// to the tank's limiter; type 3 at 8 kHz, where its shortest all-passes are
// shorter than a chunk.
constexpr Scene kScenes[] = {
    {44100, 0, 0, 1.0f, 1.0f, _HOLD_OFF, 24000, 16},
    {44100, 1, 3, 0.7f, 0.2f, _HOLD_OFF, 24000, 16},
    {44100, 2, 2, 0.5f, 0.6f, _HOLD_OFF, 24000, 16},
    {44100, 0, 1, 0.6f, 0.5f, _HOLD_ACCUMULATE, 24000, 16},
    {8000, 3, 0, 1.0f, 0.0f, _HOLD_OFF, 8000, 4},
};

// The block lengths, in turn: whole chunks, more than one, and odd ones.
constexpr int kBlocks[] = {256, 100, 1, 7, 300, 512, 64};

// A repeatable noise in -0.5..0.5, the same on every machine.
class Noise
{
public:
    float next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return float(int32_t(m_state >> 8) - (1 << 23)) / float(1 << 24);
    }

private:
    uint32_t m_state = 2024u;
};

// A burst of noise, silence, an impulse on the left; the pre-delay lengthens
// after the burst, so it glides while the tail builds. A held tail takes the
// noise throughout.
void render(const Scene &scene, std::vector<float> &kept)
{
    CReverb *unit = nullptr;
    ASSERT_EQ(reverbCreate(&unit, scene.rate, 2, scene.type), kReverbNoError);
    reverbLoadPreset(unit, scene.preset);
    reverbSetWetness(unit, 0.8f);
    reverbSetLiveness(unit, scene.liveness);
    reverbSetBuildUpSteepness(unit, scene.steepness);
    reverbSetHold(unit, scene.hold);
    Noise noise;
    const int burst = scene.rate / 10;
    std::vector<float> left(512), right(512);
    float *planes[2] = {left.data(), right.data()};
    int done = 0;
    for (int b = 0; done < scene.frames; ++b) {
        const int count = std::min(kBlocks[b % std::size(kBlocks)], scene.frames - done);
        for (int i = 0; i < count; ++i) {
            const int frame = done + i;
            const bool noisy = frame < burst || scene.hold == _HOLD_ACCUMULATE;
            left[size_t(i)] = noisy ? noise.next() : frame == 3 * burst ? 1.0f : 0.0f;
            right[size_t(i)] = noisy ? noise.next() : 0.0f;
        }
        if (done <= burst && done + count > burst)
            reverbSetPreDelay(unit, 0.12f);
        ASSERT_EQ(reverbProcess(unit, planes, planes, count), kReverbNoError);
        for (int i = 0; i < count; ++i) {
            if ((done + i) % scene.keepEvery == 0) {
                kept.push_back(left[size_t(i)]);
                kept.push_back(right[size_t(i)]);
            }
        }
        done += count;
    }
    reverbDestroy(&unit);
}

TEST(ReverbReference, EveryTypeSoundsAsTheStoredRendering)
{
    std::vector<float> kept;
    for (const Scene &scene : kScenes) {
        render(scene, kept);
        if (testing::Test::HasFatalFailure())
            return;
    }
    dj::audio::test::GoldenReference(QStringLiteral("reverb_reference.f32")).check(kept);
}

} // namespace
