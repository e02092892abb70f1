// The sound of a sampler slot, block by block on a beat grid the test moves:
// quantized starts, stops and replacements land on the grid, the sample
// follows the deck's tempo, one-shots end, and the audio path allocates
// nothing.

#include "audio/sampler/sampler_playback.h"

#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;

// A sample of `beats` beats at bpm with a full-scale click on each beat listed.
std::unique_ptr<SampleAudio> clickSample(double bpm, double beats, std::vector<int> clickBeats, int rate = kRate)
{
    auto audio = std::make_unique<SampleAudio>();
    audio->sampleRate = rate;
    const auto beatFrames = qint64(std::lround(rate * 60.0 / bpm));
    audio->frames.assign(size_t(std::llround(beats * double(beatFrames))) * 2, 0);
    for (const int beat : clickBeats) {
        for (int f = 0; f < 32; ++f) {
            const size_t at = size_t(beat * beatFrames + f) * 2;
            audio->frames[at] = audio->frames[at + 1] = 30000;
        }
    }
    audio->beats = beats;
    return audio;
}

// Renders the slot block by block while a deck grid runs at bpm from
// sixteenth `start`, and keeps the left channel.
class GridRun
{
public:
    explicit GridRun(SamplerPlayback &slot, double bpm, double start = 0.0) : m_slot(slot), m_bpm(bpm), m_at(start) {}

    double framesPerSixteenth() const { return kRate * 60.0 / m_bpm / 4.0; }
    double framesPerBeat() const { return kRate * 60.0 / m_bpm; }

    void run(int frames)
    {
        std::vector<float> block(size_t(kBlock) * 2);
        for (int done = 0; done < frames; done += kBlock) {
            SamplerGrid grid{m_at, framesPerSixteenth(), m_bpm};
            m_slot.render(block.data(), kBlock, kRate, grid);
            for (int f = 0; f < kBlock; ++f)
                left.push_back(block[size_t(f) * 2]);
            m_at += kBlock / framesPerSixteenth();
        }
    }

    // The deck's grid moves by sixteenths at once (a realignment).
    void jump(double sixteenths) { m_at += sixteenths; }

    // Grid sixteenths where the output frame lies (before any jump).
    double sixteenthAt(size_t frame) const { return m_start + double(frame) / framesPerSixteenth(); }

    // Frames where a click begins.
    std::vector<size_t> onsets() const
    {
        std::vector<size_t> found;
        for (size_t f = 0; f < left.size(); ++f) {
            if (std::fabs(left[f]) > 0.3f && (found.empty() || f - found.back() > 1000))
                found.push_back(f);
        }
        return found;
    }

    std::vector<float> left;

private:
    SamplerPlayback &m_slot;
    double m_bpm;
    double m_at;
    const double m_start = m_at;
};

TEST(SamplerPlayback, AQuantizedStartLandsOnTheNextBoundaryAndFollowsTheDeckTempo)
{
    // A four-beat loop made at 100 BPM, clicking on each beat, on a 132 BPM deck.
    const struct
    {
        const char *name;
        double quantizeBeats;
        double startSixteenth;
        double firstBoundary; // sixteenths
    } cases[] = {
        {"a bar, from inside the first beat", 4.0, 1.3, 16.0},
        {"a bar, from just before the line", 4.0, 15.99, 16.0},
        {"a beat", 1.0, 5.5, 8.0},
        {"half a beat", 0.5, 0.25, 2.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SamplerPlayback slot;
        slot.setLooping(true);
        slot.setQuantizationBeats(c.quantizeBeats);
        slot.offer(clickSample(100.0, 4.0, {0, 1, 2, 3}));
        slot.play();
        GridRun run(slot, 132.0, c.startSixteenth);
        run.run(kRate * 5);
        const std::vector<size_t> onsets = run.onsets();
        ASSERT_GE(onsets.size(), 5u);
        const double toleranceFrames = kRate * 0.001;
        for (size_t i = 0; i < onsets.size(); ++i) {
            // Beat i after the boundary, at the deck's tempo.
            const double expected = (c.firstBoundary - c.startSixteenth) * run.framesPerSixteenth()
                                    + double(i) * run.framesPerBeat();
            EXPECT_NEAR(double(onsets[i]), expected, toleranceFrames) << "click " << i;
        }
        EXPECT_TRUE(slot.isPlaying());
    }
}

TEST(SamplerPlayback, WithoutATempoOrQuantizationTheSampleStartsAtOnceAtItsOwnSpeed)
{
    for (const bool quantize : {true, false}) {
        SCOPED_TRACE(quantize ? "no tempo" : "no quantization");
        SamplerPlayback slot;
        slot.setQuantization(quantize);
        slot.offer(clickSample(120.0, 2.0, {0, 1}));
        slot.play();
        GridRun run(slot, quantize ? 0.0 : 90.0, 3.0);
        if (quantize) {
            // A deck without a tempo gives no grid and no tempo to follow.
            std::vector<float> block(size_t(kBlock) * 2);
            std::vector<size_t> onsets;
            for (int b = 0; b < 100; ++b) {
                slot.render(block.data(), kBlock, kRate, SamplerGrid{});
                for (int f = 0; f < kBlock; ++f)
                    if (std::fabs(block[size_t(f) * 2]) > 0.3f && (onsets.empty() || b * kBlock + f - int(onsets.back()) > 1000))
                        onsets.push_back(size_t(b * kBlock + f));
            }
            ASSERT_EQ(onsets.size(), 2u);
            EXPECT_EQ(onsets[0], 0u);
            EXPECT_NEAR(double(onsets[1]), kRate / 2.0, 1.0);
        } else {
            run.run(kRate);
            // The unquantized start fades in: the first click is soft, the second at 90 BPM.
            const std::vector<size_t> onsets = run.onsets();
            ASSERT_FALSE(onsets.empty());
            EXPECT_NEAR(double(onsets.back()), run.framesPerBeat(), 1.0);
        }
    }
}

TEST(SamplerPlayback, StopsRestartsAndNewSamplesWaitForTheBoundary)
{
    const double bpm = 120.0;
    const double sixteenth = kRate * 60.0 / bpm / 4.0;
    const struct
    {
        const char *name;
        std::function<void(SamplerPlayback &)> act;
        bool playingAfter;
        double lastSoundBeforeBoundary; // the sound goes quiet here, in frames before the next bar
    } cases[] = {
        {"a quantized stop plays the loop to the bar line, fading out", [](SamplerPlayback &s) { s.stop(); }, false,
         0.0},
        {"a new sample takes over at the bar line",
         [](SamplerPlayback &s) { s.offer(clickSample(120.0, 4.0, {2})); }, true, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SamplerPlayback slot;
        slot.setLooping(true);
        // A steady tone, so that the fade and the take-over show.
        auto tone = std::make_unique<SampleAudio>();
        tone->frames.assign(size_t(kRate) * 2 * 2, 16000);
        tone->beats = 4.0;
        slot.offer(std::move(tone));
        slot.play();
        GridRun run(slot, bpm, -0.001);
        run.run(int(sixteenth * 6));
        c.act(slot);
        run.run(int(sixteenth * 16));
        const auto boundary = size_t(std::lround((16.0 + 0.001) * sixteenth));
        // Full level until the fade, less than full over its last frames, silence after.
        EXPECT_NEAR(run.left[boundary - SamplerPlayback::kFadeFrames - 10], 16000.0f / 32768.0f, 1e-3);
        EXPECT_LT(std::fabs(run.left[boundary - 10]), 0.01f);
        EXPECT_EQ(std::fabs(run.left[boundary + 5]) > 0.0f, false) << "the tone is gone after the bar line";
        EXPECT_EQ(slot.isPlaying(), c.playingAfter);
        slot.reclaim();
    }
}

TEST(SamplerPlayback, AOneShotEndsAndTellsSoAndALoopGoesOn)
{
    for (const bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "loop" : "one-shot");
        SamplerPlayback slot;
        slot.setLooping(looping);
        slot.offer(clickSample(120.0, 1.0, {0}));
        slot.play();
        GridRun run(slot, 120.0, -0.01);
        // Just under four beats.
        run.run(kRate * 2 - 1000);
        EXPECT_EQ(run.onsets().size(), looping ? 4u : 1u);
        EXPECT_EQ(slot.takeEnded(), !looping);
        EXPECT_EQ(slot.isPlaying(), looping);
        EXPECT_EQ(slot.isActive(), looping);
    }
}

TEST(SamplerPlayback, ADisabledDeckSilencesItsSlots)
{
    SamplerPlayback slot;
    slot.setLooping(true);
    slot.offer(clickSample(120.0, 1.0, {0}));
    slot.setEnabled(false);
    slot.play();
    GridRun run(slot, 120.0, -0.01);
    run.run(kRate);
    EXPECT_TRUE(run.onsets().empty());
}

// A looping sample of a steady level: its fades show in every frame.
std::unique_ptr<SampleAudio> toneSample(double beats)
{
    auto tone = std::make_unique<SampleAudio>();
    tone->frames.assign(size_t(kRate) * 2 * 2, 16000);
    tone->beats = beats;
    return tone;
}

TEST(SamplerPlayback, PlayedAgainInsideItsSampleASlotGoesOnFromThereFadingIn)
{
    constexpr float kLevel = 16000.0f / 32768.0f;
    const struct
    {
        const char *name;
        bool quantize;
        std::function<void(SamplerPlayback &, GridRun &)> pause;
    } cases[] = {
        {"played again during its stop's fade-out", false,
         [](SamplerPlayback &s, GridRun &r) {
             s.stop();
             r.run(kBlock * 2);
             s.play();
         }},
        // Held where it was while off, then put on the grid's beat, which ran on meanwhile.
        {"its deck's samplers back on", true,
         [](SamplerPlayback &s, GridRun &r) {
             s.setEnabled(false);
             r.run(kBlock * 20);
             s.setEnabled(true);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SamplerPlayback slot;
        slot.setLooping(true);
        slot.setQuantization(c.quantize);
        slot.offer(toneSample(4.0));
        slot.play();
        GridRun run(slot, 120.0, -0.001);
        run.run(kBlock * 20);
        const double before = slot.positionSeconds();
        const size_t from = run.left.size();
        c.pause(slot, run);
        run.run(kBlock * 20);
        // Never faster than the fades' step: no jump in level on the way.
        float largestStep = 0.0f;
        for (size_t f = from; f + 1 < run.left.size(); ++f)
            largestStep = std::max(largestStep, std::fabs(run.left[f + 1] - run.left[f]));
        EXPECT_LE(largestStep, kLevel / SamplerPlayback::kFadeFrames * 1.01f);
        EXPECT_NEAR(run.left.back(), kLevel, 1e-4) << "back at full level";
        // From where it was, not from the start, in step with the grid.
        EXPECT_NEAR(slot.positionSeconds(), before + double(run.left.size() - from) / kRate, 0.001);
        EXPECT_TRUE(slot.isPlaying());
    }
}

TEST(SamplerPlayback, AResumedStreamFadesInWhereItWas)
{
    SamplerPlayback slot;
    slot.setLooping(true);
    slot.offer(toneSample(4.0));
    slot.play();
    GridRun run(slot, 120.0, -0.001);
    run.run(kBlock * 20);
    const double before = slot.positionSeconds();
    slot.resume();
    const size_t from = run.left.size();
    run.run(kBlock * 8);
    EXPECT_LT(run.left[from], 0.001f);
    EXPECT_GT(run.left[from + SamplerPlayback::kFadeFrames / 2], 0.2f);
    EXPECT_NEAR(slot.positionSeconds(), before + kBlock * 8.0 / kRate, 0.001);
}

TEST(SamplerPlayback, AGridMovedUnderAPlayingLoopGivesItTheGridsBeatAgain)
{
    // A one-beat loop clicking on its beat; the deck's grid jumps by 0.3 beat.
    SamplerPlayback slot;
    slot.setLooping(true);
    slot.setQuantizationBeats(1.0);
    slot.offer(clickSample(120.0, 1.0, {0}));
    slot.play();
    GridRun run(slot, 120.0, -0.001);
    run.run(kRate);
    const double jump = 1.2;
    run.jump(jump);
    slot.resync();
    const size_t from = run.left.size();
    run.run(kRate * 2);
    size_t clicks = 0;
    for (const size_t onset : run.onsets()) {
        if (onset <= from + kBlock)
            continue;
        const double sixteenth = run.sixteenthAt(onset) + jump;
        const double offBeat = std::remainder(sixteenth, 4.0) * run.framesPerSixteenth();
        EXPECT_NEAR(offBeat, 0.0, kRate * 0.001) << "click at frame " << onset;
        ++clicks;
    }
    EXPECT_GE(clicks, 3u);
}

TEST(SamplerPlayback, ASampleWithoutTempoCountsWholeBeatsOfTheDeck)
{
    const struct
    {
        double seconds;
        double bpm;
        double beats;
    } cases[] = {
        {2.5 * 0.5, 120.0, 2.0}, // an exact half goes down
        {2.6 * 0.5, 120.0, 3.0},
        {0.3 * 0.5, 120.0, 1.0 / 3.0},
        {4.0 * 0.5, 120.0, 4.0},
        {1.0, 0.0, 0.0},
        {0.0, 120.0, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(beatsAtTempo(c.seconds, c.bpm), c.beats, 1e-12) << c.seconds << " s at " << c.bpm;
}

// A stopped slot writes nothing (its mixer knows the block is silence), and
// what it plays is the same to the frame as the render that fills every
// block: a quantized start in the middle of a block, a one-shot running out,
// a stop on the grid.
TEST(SamplerPlayback, AStoppedSlotLeavesItsBlockUnwrittenAndSoundsAsBefore)
{
    SamplerPlayback filled, left;
    for (SamplerPlayback *slot : {&filled, &left}) {
        slot->setQuantizationBeats(1.0);
        slot->offer(clickSample(120.0, 1.0, {0}));
    }
    const double framesPerSixteenth = kRate * 60.0 / 128.0 / 4.0;
    // The grid starts off the block boundaries, so the start falls mid-block.
    double at = 0.37;
    std::vector<float> expected(size_t(kBlock) * 2), block(size_t(kBlock) * 2);
    int unwritten = 0;
    int unwrittenWhileActive = 0;
    for (int b = 0; b < 400; ++b) {
        for (SamplerPlayback *slot : {&filled, &left}) {
            if (b == 10)
                slot->play();
            if (b == 200) {
                slot->setLooping(true);
                slot->play();
            }
            if (b == 300)
                slot->stop();
        }
        const SamplerGrid grid{at, framesPerSixteenth, 128.0};
        filled.render(expected.data(), kBlock, kRate, grid);
        std::fill(block.begin(), block.end(), std::nanf(""));
        if (!left.renderSound(block.data(), kBlock, kRate, grid)) {
            ASSERT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return std::isnan(v); }))
                << "block " << b;
            std::fill(block.begin(), block.end(), 0.0f);
            ++unwritten;
            unwrittenWhileActive += left.isActive() ? 1 : 0;
        }
        ASSERT_EQ(block, expected) << "block " << b;
        at += kBlock / framesPerSixteenth;
    }
    // Before the start, after the one-shot and after the loop's stop.
    EXPECT_GT(unwritten, 100);
    EXPECT_EQ(unwrittenWhileActive, 0);
    EXPECT_FALSE(left.isActive());
}

TEST(SamplerPlayback, TheRenderAllocatesAndFreesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    SamplerPlayback slot;
    slot.setLooping(true);
    slot.offer(clickSample(100.0, 2.0, {0, 1}));
    slot.play();
    GridRun warmUp(slot, 128.0);
    warmUp.run(kBlock * 4);
    std::vector<float> block(size_t(kBlock) * 2);
    double at = 100.0;
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        for (int b = 0; b < 400; ++b) {
            // A restart, a stop, a start and a replaced sample on the way.
            if (b == 100)
                slot.playNow();
            if (b == 200)
                slot.stop();
            if (b == 300)
                slot.play();
            slot.render(block.data(), kBlock, kRate, SamplerGrid{at, kRate * 60.0 / 128.0 / 4.0, 128.0});
            at += kBlock / (kRate * 60.0 / 128.0 / 4.0);
        }
    }
    EXPECT_EQ(count.total(), 0);
    EXPECT_EQ(count.frees(), 0);
}

TEST(SamplerPlayback, OnlyTheEngineFreesASampleTheAudioThreadLetGo)
{
    SamplerPlayback slot;
    auto first = clickSample(120.0, 1.0, {0});
    const qint64 bytes = first->heldBytes();
    slot.offer(std::move(first));
    std::vector<float> block(size_t(kBlock) * 2);
    slot.render(block.data(), kBlock, kRate, SamplerGrid{});
    EXPECT_EQ(slot.reclaim(), 0) << "the first sample is in use";
    slot.offer(clickSample(120.0, 1.0, {0}));
    EXPECT_EQ(slot.heldBytes(), 2 * bytes);
    slot.render(block.data(), kBlock, kRate, SamplerGrid{});
    EXPECT_EQ(slot.reclaim(), bytes);
    EXPECT_EQ(slot.heldBytes(), bytes);
}

} // namespace
} // namespace dj::audio
