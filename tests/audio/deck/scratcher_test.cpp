#include "audio/deck/scratcher.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/braking_ramp.h"
#include "audio/deck/stretcher_stock.h"
#include "platform/audio/bass.h"
#include "tests/audio/deck/tempo_test_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <optional>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

// Frame f holds counterAt(f) on both channels (negated on the right), so an
// output frame tells which source frame it is.
float counterAt(qint64 frame)
{
    return float((frame % (1 << 20)) + 1) / float(1 << 21);
}

qint64 positionOf(float value)
{
    return qint64(std::lround(double(value) * (1 << 21))) - 1;
}

test::AudioBuffer counter(qint64 frames)
{
    test::AudioBuffer buffer;
    buffer.samples.resize(int(frames * 2));
    for (qint64 f = 0; f < frames; ++f) {
        buffer.samples[int(2 * f)] = counterAt(f);
        buffer.samples[int(2 * f + 1)] = -counterAt(f);
    }
    return buffer;
}

// The largest sample-to-sample change on the left channel.
float largestStep(const std::vector<float> &out, size_t from = 0)
{
    float largest = 0.0f;
    for (size_t i = from + 1; 2 * i < out.size(); ++i)
        largest = std::max(largest, std::fabs(out[2 * i] - out[2 * i - 2]));
    return largest;
}

float peak(const std::vector<float> &out, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(out[2 * i]));
    return p;
}

double frequencyOf(const std::vector<float> &out, size_t from)
{
    return test::frequencyOf(out, from, kRate);
}

// Onsets of a click track: rises above a threshold after a quiet stretch.
std::vector<qint64> onsets(const std::vector<float> &out)
{
    std::vector<qint64> found;
    qint64 quiet = 0;
    for (size_t i = 0; 2 * i < out.size(); ++i) {
        if (std::fabs(out[2 * i]) > 0.2f) {
            if (quiet > kRate / 10)
                found.push_back(qint64(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

struct BeatLog : IBeatNotify
{
    void beatArrived(qint64 beatId, double timeSeconds) override { beats.push_back({beatId, timeSeconds}); }
    std::vector<std::pair<qint64, double>> beats;
};

double g_now = 0.0;
double fakeClock()
{
    return g_now;
}

class ScratcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        g_now = 100.0;
        setBrakingTimes(0, 0);
    }
    void TearDown() override { setBrakingTimes(0, 0); }

    // Opens the track (short enough for the ring to hold it whole), waits
    // until it is decoded and readies the scratcher as the deck does.
    void open(const test::AudioBuffer &buffer)
    {
        const QString path = home.path(QStringLiteral("track.wav"));
        ASSERT_TRUE(test::writeWav(path, buffer, test::WavFormat::Float32));
        ASSERT_TRUE(ring.open(path, false)) << ring.errorText().toStdString();
        m_length = buffer.frames();
        ASSERT_LE(m_length, BassCircularBuffer::kWindowFrames);
        ASSERT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() >= m_length; }));
        scratcher.resetForTrack();
        scratcher.setSampleRate(kRate);
        ASSERT_TRUE(scratcher.initStretcher(2, kRate));
    }

    // A beat grid of the track, and the listener its beats go to.
    void listenOnGrid(double bpm, double firstBeatSeconds, BeatLog &log)
    {
        AUDIOBPMResults results;
        results.bpm = bpm;
        results.firstBeat = firstBeatSeconds;
        results.beats.resize(8);
        scratcher.setBeatInfo(results, kRate);
        scratcher.setBeatListener(&log);
    }

    void play(double from)
    {
        scratcher.seekTo(from, true);
        scratcher.setRunTarget(1.0);
    }

    // Renders frames as the deck's stream procedure does: process is asked
    // again until each block is full. The clock moves on with the audio.
    std::vector<float> render(qint64 frames)
    {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        renderInto(out.data(), frames);
        return out;
    }

    void renderInto(float *out, qint64 frames)
    {
        for (qint64 done = 0; done < frames; done += kBlock) {
            const int block = int(std::min<qint64>(kBlock, frames - done));
            fillBlock(out + 2 * done, block);
            g_now += double(block) / kRate;
        }
    }

    void fillBlock(float *out, int frames)
    {
        int filled = 0;
        for (int calls = 0; filled < frames; ++calls) {
            ASSERT_LT(calls, 64) << "the renderer stalls";
            const qint64 bytes = scratcher.process(ring, out + 2 * filled, uint32_t(frames - filled) * 8);
            ASSERT_GT(bytes, 0);
            filled += int(bytes / 8);
        }
    }

    test::TempHome home;
    BassCircularBuffer ring;
    RenderState state;
    Scratcher scratcher{state, &fakeClock};
    qint64 m_length = 0;
};

TEST_F(ScratcherTest, AtUnityTheOutputIsTheSourceSampleForSample)
{
    open(counter(200000));
    play(0);
    const std::vector<float> out = render(100000);
    // The first 100 frames fade in from silence; then every frame is the source's.
    for (qint64 i = Scratcher::kOutputCrossfadeFrames; i < 100000; ++i) {
        ASSERT_EQ(out[size_t(2 * i)], counterAt(i)) << i;
        ASSERT_EQ(out[size_t(2 * i + 1)], -counterAt(i)) << i;
    }
    EXPECT_NEAR(double(scratcher.audiblePosition()), 100000.0, kBlock);
    EXPECT_EQ(scratcher.refusedRatioCount(), 0);
}

// Decks line up by their audible frames, so each must count from the same
// point: after any block, however the FIFO split it between calls, the
// audible frame is the next one out.
TEST_F(ScratcherTest, AfterEveryBlockTheAudibleFrameIsTheNextOneOut)
{
    open(counter(200000));
    play(0);
    qint64 played = 0;
    for (const int block : {256, 37, 1000, 13, 441, 256, 4096, 1, 700, 256}) {
        SCOPED_TRACE(block);
        std::vector<float> out(size_t(block) * 2);
        fillBlock(out.data(), block);
        played += block;
        EXPECT_EQ(scratcher.audiblePosition(), played);
    }
}

TEST_F(ScratcherTest, TempoChangesTheBeatSpacingOnly)
{
    open(test::makeClicks(120, 0.1, 5.5));
    for (const double tempo : {0.9, 1.1}) {
        SCOPED_TRACE(tempo);
        scratcher.setRatios(1.0, tempo, 1.0);
        play(0);
        const std::vector<float> out = render(qint64(4.5 * kRate));
        const std::vector<qint64> found = onsets(out);
        ASSERT_GE(found.size(), 7u);
        const double spacing = double(found.back() - found.front()) / double(found.size() - 1);
        EXPECT_NEAR(spacing, kRate / 2.0 / tempo, kRate * 0.005);
        EXPECT_EQ(scratcher.refusedRatioCount(), 0);
    }
}

// The finer quality runs Rubber Band's R3 engine: key lock keeps the beat
// spacing with it as well, and it refuses a stretch of 1/9, below R3's lowest
// combined factor (1/8), which R2 takes.
TEST_F(ScratcherTest, TheQualityChoosesTheStretchEngine)
{
    using Quality = platform::TimeStretcher::Quality;
    const struct
    {
        Quality quality;
        bool takesOneNinth;
    } cases[] = {{Quality::Faster, true}, {Quality::Finer, false}};
    open(test::makeClicks(120, 0.1, 5.5));
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.quality));
        scratcher.releaseStretcher();
        ASSERT_TRUE(scratcher.initStretcher(2, kRate, c.quality));
        scratcher.setRatios(1.0, 1.1, 1.0);
        play(0);
        const std::vector<qint64> found = onsets(render(qint64(4.5 * kRate)));
        ASSERT_GE(found.size(), 7u);
        const double spacing = double(found.back() - found.front()) / double(found.size() - 1);
        EXPECT_NEAR(spacing, kRate / 2.0 / 1.1, kRate * 0.005);

        const int refusedBefore = scratcher.refusedRatioCount();
        scratcher.setRatios(1.0, 9.0, 1.0);
        play(0);
        // At a ninth of the length a call may well bring no output yet: its count is not the point here.
        float block[2 * kBlock];
        for (int call = 0; call < 20; ++call)
            scratcher.process(ring, block, sizeof block);
        EXPECT_EQ(scratcher.refusedRatioCount() == refusedBefore, c.takesOneNinth);
    }
}

TEST_F(ScratcherTest, KeyShiftMovesThePitchAndKeepsTheTempo)
{
    open(test::makeSine(440.0, 5.0));
    const double key = std::pow(2.0, 2.0 / 12.0);
    scratcher.setRatios(1.0, 1.0, key);
    play(0);
    const std::vector<float> out = render(2 * kRate);
    const double cents = 1200.0 * std::log2(frequencyOf(out, kRate) / (440.0 * key));
    EXPECT_LT(std::fabs(cents), 1.0) << cents;
    // The source moved on at the nominal speed.
    EXPECT_NEAR(double(scratcher.audiblePosition()), 2.0 * kRate, 0.01 * kRate);
}

TEST_F(ScratcherTest, ASeekCrossfadesWithoutAClickAndThenPlaysTheTarget)
{
    const test::AudioBuffer sine = test::makeSine(440.0, 5.0);
    open(sine);
    const struct
    {
        qint64 from, to;
    } seeks[] = {{30000, 100037}, {150000, 20011}, {60000, 60100}};
    for (const auto &s : seeks) {
        SCOPED_TRACE(testing::Message() << s.from << " -> " << s.to);
        play(double(s.from));
        std::vector<float> out = render(20000);
        scratcher.seekTo(double(s.to), false);
        const std::vector<float> after = render(4000);
        out.insert(out.end(), after.begin(), after.end());
        // A sine of 0.5 at 440 Hz moves at most 0.031 per sample; a hard cut jumps up to 1.
        EXPECT_LT(largestStep(out, 200), 0.045f);
        // Once the 200-frame tail is mixed in, the output is the target's audio.
        for (qint64 k = 200; k < 4000; ++k)
            ASSERT_NEAR(after[size_t(2 * k)], sine.samples[int(2 * (s.to + k))], 1e-6f) << k; // denormals flushed
    }
}

TEST_F(ScratcherTest, LoopsWrapAndOnePassLoopsChangeAfterTheirPass)
{
    open(counter(100000));
    const struct
    {
        int kind;
        qint64 end, previousEnd;
        int kindAfter; // the record once the pass wrapped
        qint64 (*expected)(qint64);
    } cases[] = {
        {Scratcher::kPlainLoop, 20000, -1, Scratcher::kPlainLoop,
         [](qint64 i) { return i < 20000 ? i : 10000 + (i - 20000) % 10000; }},
        {Scratcher::kOnePassLoop, 20000, -1, 0, [](qint64 i) { return i < 20000 ? i : i - 10000; }},
        // Kind 6: the pass under way ends at the old end (20000), then the loop ends at 15000.
        {Scratcher::kOnePassKeepingEnd, 15000, 20000, Scratcher::kPlainLoop,
         [](qint64 i) { return i < 20000 ? i : 10000 + (i - 20000) % 5000; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        LoopRegion loop;
        loop.update([&](LoopBounds &b) {
            b.active = true;
            b.kind = c.kind;
            b.start = 10000;
            b.end = c.end;
            b.previousEnd = c.previousEnd;
        });
        scratcher.setLoop(&loop);
        play(0);
        std::vector<float> out;
        for (qint64 done = kBlock; done <= 60000 + kBlock; done += kBlock) {
            const std::vector<float> block = render(kBlock);
            out.insert(out.end(), block.begin(), block.end());
            // The audible position follows the wraps (where no wrap is within reach of the stretcher's delay).
            const qint64 reach = 8 * kBlock;
            if (done > reach && c.expected(done) - c.expected(done - reach) == reach) {
                EXPECT_NEAR(double(scratcher.audiblePosition()), double(c.expected(done)), 2 * kBlock) << done;
            }
        }
        // The start is a seek too: 200 frames of the last case's tail.
        for (qint64 i = 200; i < 60000; ++i) {
            const qint64 want = c.expected(i);
            // The 200 frames after a wrap mix in the old audio's tail.
            if (i >= 200 && c.expected(i - 200) + 200 != want)
                continue;
            ASSERT_EQ(positionOf(out[size_t(2 * i)]), want) << i;
        }
        const LoopBounds after = *loop.tryRead();
        EXPECT_EQ(after.kind, c.kindAfter);
        EXPECT_EQ(state.loop.load() != nullptr, c.kindAfter != 0);
        if (c.kind == Scratcher::kOnePassKeepingEnd) {
            EXPECT_EQ(after.end, 15000);
        }
        scratcher.setLoop(nullptr);
    }
}

TEST_F(ScratcherTest, EndOfTrackFiresOncePerSeekOnTheScratchersThread)
{
    open(counter(30000));
    const int endId = scratcher.addEvent(Scratcher::kEndOfTrack, 0);
    const int alertId = scratcher.addEvent(Scratcher::kPositionAlert, 10000);
    const int removedId = scratcher.addEvent(Scratcher::kPositionAlert, 5000);
    EXPECT_TRUE(scratcher.removeEvent(removedId));
    EXPECT_FALSE(scratcher.removeEvent(4));
    std::vector<int> ids;
    QObject::connect(&scratcher, &Scratcher::syncSignal, [&](int id) {
        EXPECT_EQ(QThread::currentThread(), scratcher.thread());
        ids.push_back(id);
    });
    // The audio thread renders; the events reach the scratcher's thread.
    const auto renderOnAudioThread = [&](qint64 frames) {
        std::thread audio([&] { render(frames); });
        audio.join();
    };
    play(0);
    renderOnAudioThread(50000);
    ASSERT_TRUE(test::waitFor([&] { return ids.size() >= 2; }));
    renderOnAudioThread(10000);
    scratcher.deliverPendingNotifications();
    const auto fired = [&](int id) { return std::count(ids.begin(), ids.end(), id); };
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(fired(alertId), 1);
    EXPECT_EQ(fired(endId), 1);
    scratcher.seekTo(20000, false);
    renderOnAudioThread(20000);
    ASSERT_TRUE(test::waitFor([&] { return ids.size() >= 3; }));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(fired(endId), 2);
}

// The song-end alert moves with every pitch reset and automix setting: the
// table must take removed entries again, and an old id must not reach the new event.
TEST_F(ScratcherTest, RemovedEventsFreeTheirEntriesForGood)
{
    open(counter(30000));
    std::vector<int> ids;
    QObject::connect(&scratcher, &Scratcher::syncSignal, [&](int id) { ids.push_back(id); });
    const int endId = scratcher.addEvent(Scratcher::kEndOfTrack, 0);
    int alertId = scratcher.addEvent(Scratcher::kPositionAlert, 25000);
    for (int move = 0; move < 3 * Scratcher::kMaxEvents; ++move) {
        const int previous = alertId;
        ASSERT_TRUE(scratcher.removeEvent(previous)) << move;
        alertId = scratcher.addEvent(Scratcher::kPositionAlert, 10000 + move);
        ASSERT_GT(alertId, 0) << move;
        ASSERT_NE(alertId, previous);
        // The old id names no event any more.
        ASSERT_FALSE(scratcher.removeEvent(previous));
    }
    play(0);
    render(20000);
    scratcher.deliverPendingNotifications();
    EXPECT_EQ(ids, std::vector<int>{alertId});
    render(20000);
    scratcher.deliverPendingNotifications();
    EXPECT_EQ(ids, (std::vector<int>{alertId, endId}));
}

// A firing not yet delivered when its event is removed is dropped with it,
// also when the entry is taken again at once.
TEST_F(ScratcherTest, AnEventRemovedBeforeDeliveryIsNotReported)
{
    open(counter(30000));
    std::vector<int> ids;
    QObject::connect(&scratcher, &Scratcher::syncSignal, [&](int id) { ids.push_back(id); });
    const int alertId = scratcher.addEvent(Scratcher::kPositionAlert, 1000);
    play(0);
    render(5000);
    ASSERT_TRUE(scratcher.removeEvent(alertId));
    const int laterId = scratcher.addEvent(Scratcher::kPositionAlert, 25000);
    scratcher.deliverPendingNotifications();
    EXPECT_TRUE(ids.empty());
    render(25000);
    scratcher.deliverPendingNotifications();
    EXPECT_EQ(ids, std::vector<int>{laterId});
}

TEST_F(ScratcherTest, AnIdleDeckTicksTheBeatListenerOnItsGrid)
{
    open(counter(50000));
    BeatLog log;
    scratcher.setBeatListener(&log);
    const double start = g_now;
    render(5 * kRate);
    scratcher.deliverPendingNotifications();
    const double beat = 29400.0 / 44100.0;
    ASSERT_GE(log.beats.size(), 6u);
    ASSERT_LE(log.beats.size(), 8u);
    for (size_t k = 0; k < log.beats.size(); ++k) {
        EXPECT_EQ(log.beats[k].first, -1);
        // Each tick comes in the block that reaches the next grid point.
        const double sinceStart = log.beats[k].second - start;
        const double grid = std::round(sinceStart / beat) * beat;
        EXPECT_NEAR(sinceStart, grid, double(kBlock) / kRate + 1e-9) << k;
        if (k > 0) {
            EXPECT_NEAR(log.beats[k].second - log.beats[k - 1].second, beat, double(kBlock) / kRate + 1e-9);
        }
    }
}

// A resting deck only reports a beat now and then: its notifications need not
// wake the deck's thread every few milliseconds.
TEST_F(ScratcherTest, NotificationsComeEveryFewMillisecondsWhilePlayingOrScratchingAndSeldomAtRest)
{
    open(counter(50000));
    const QTimer *delivery = scratcher.findChild<QTimer *>();
    ASSERT_NE(delivery, nullptr);
    ASSERT_TRUE(delivery->isActive());
    EXPECT_GE(delivery->interval(), 100) << "a loaded deck at rest";
    scratcher.setRunTarget(1.0);
    EXPECT_LE(delivery->interval(), 5) << "playing";
    scratcher.setRunTarget(0.0);
    scratcher.deliverPendingNotifications();
    EXPECT_GE(delivery->interval(), 100) << "paused";
    scratcher.beginScratch();
    EXPECT_LE(delivery->interval(), 5) << "scratching";
    scratcher.endScratch();
    scratcher.deliverPendingNotifications();
    EXPECT_GE(delivery->interval(), 100) << "the scratch over";
}

// An armed start comes from an audio thread Qt never saw: it allocates
// nothing there (asking Qt for that thread would make it a thread object),
// and the next delivery brings the full pace back.
TEST_F(ScratcherTest, AStartFromTheAudioThreadAllocatesNothingAndTheNextDeliveryPacesUp)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    open(counter(50000));
    const QTimer *delivery = scratcher.findChild<QTimer *>();
    ASSERT_NE(delivery, nullptr);
    ASSERT_GE(delivery->interval(), 100);
    const test::AllocationCount count;
    std::thread audioThread([this] {
        const test::CountAllocationsHere counting;
        scratcher.setRunTargetFromAudioThread(1.0);
    });
    audioThread.join();
    EXPECT_EQ(count.total(), 0);
    EXPECT_EQ(scratcher.runTarget(), 1.0);
    scratcher.deliverPendingNotifications();
    EXPECT_LE(delivery->interval(), 5);
}

TEST_F(ScratcherTest, PlayReportsEachBeatOfTheGridOnce)
{
    open(counter(200000));
    BeatLog log;
    listenOnGrid(120.0, 0.25, log);
    EXPECT_EQ(scratcher.beatInfo().firstBeat, 0.25);
    play(0);
    std::vector<qint64> audibleAtReport;
    for (int block = 0; block < 4 * kRate / kBlock; ++block) {
        render(kBlock);
        const size_t before = log.beats.size();
        scratcher.deliverPendingNotifications();
        for (size_t k = before; k < log.beats.size(); ++k)
            audibleAtReport.push_back(scratcher.audiblePosition());
    }
    ASSERT_GE(log.beats.size(), 7u);
    for (size_t k = 0; k < log.beats.size(); ++k) {
        EXPECT_EQ(log.beats[k].first, qint64(k));
        // Reported in the block where the audible position passes the beat.
        const qint64 beatFrame = qint64(0.25 * kRate) + qint64(k) * kRate / 2;
        EXPECT_GE(audibleAtReport[k], beatFrame) << k;
        EXPECT_LT(audibleAtReport[k], beatFrame + 2 * kBlock) << k;
    }
}

TEST_F(ScratcherTest, AScratchFollowsItsTargetWithTheSpeedGain)
{
    open(test::makeSine(200.0, 5.0));
    const struct
    {
        double speed;
        float gain;
    } cases[] = {{4.0, float(std::pow(10.0, 5.0 / 20.0))}, {1.0, 1.0f}, {0.25, 0.5f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        play(0);
        render(8192);
        scratcher.beginScratch();
        render(kBlock); // the scratch starts on the audible position
        double target = scratcher.scratchPositionSeconds();
        std::vector<float> out;
        for (int block = 0; block < kRate / kBlock; ++block) {
            target += c.speed * kBlock / kRate;
            scratcher.setScratchTarget(target);
            const double before = scratcher.renderPosition();
            const std::vector<float> b = render(kBlock);
            if (block >= kRate / kBlock / 2) {
                // Past the averaging length, the render position moves at the target's speed.
                EXPECT_NEAR(scratcher.renderPosition() - before, c.speed * kBlock, 0.02 * c.speed * kBlock);
                out.insert(out.end(), b.begin(), b.end());
            }
        }
        EXPECT_NEAR(peak(out, 0, out.size() / 2), 0.5f * c.gain, 0.02f * c.gain);
        EXPECT_NEAR(scratcher.updateScratchSpeed(), c.speed, 0.02 * c.speed);
        g_now += 0.015;
        scratcher.setScratchTarget(target + 0.015 * c.speed);
        scratcher.updateScratchSpeed();
        // The target moved at the speed in the 15 ms since the last update.
        EXPECT_NEAR(scratcher.scratchSpeed(), c.speed * kRate, 0.05 * c.speed * kRate);
        scratcher.endScratch();
        // Play goes on from the scratch position.
        const double scratchedTo = scratcher.scratchPositionSeconds() * kRate;
        render(4096);
        EXPECT_NEAR(double(scratcher.audiblePosition()), scratchedTo + 4096, 2 * kBlock);
    }
}

TEST_F(ScratcherTest, TheScratchTuningSetsHowFastTheFollowerCatchesUp)
{
    open(counter(200000));
    // How far the render position goes in the first blocks after the target
    // jumps half a second ahead, with the given tuning.
    const auto followed = [&](double speed, int smoothness) {
        scratchSpeed.store(speed);
        scratchSmoothness.store(smoothness);
        play(0);
        render(8192);
        scratcher.beginScratch();
        render(kBlock);
        const double start = scratcher.renderPosition();
        scratcher.setScratchTarget(scratcher.scratchPositionSeconds() + 0.5);
        render(4 * kBlock);
        const double moved = scratcher.renderPosition() - start;
        scratcher.endScratch();
        return moved;
    };
    const double usual = followed(16.0, Scratcher::kFollowerLength);
    EXPECT_GT(usual, 0.0);
    EXPECT_LT(usual, 0.5 * kRate);
    EXPECT_GT(followed(32.0, Scratcher::kFollowerLength), 1.5 * usual);
    EXPECT_GT(followed(16.0, 200), 1.3 * usual);
    // Out of range, the averaging length is held to its ring.
    EXPECT_GT(followed(16.0, 0), 0.0);
    EXPECT_GT(followed(16.0, 1 << 30), 0.0);
    scratchSpeed.store(16.0);
    scratchSmoothness.store(Scratcher::kFollowerLength);
}

TEST_F(ScratcherTest, APauseWithoutBrakingFadesTheBlockAndRestartsAtTheAudibleFrame)
{
    open(counter(200000));
    play(0);
    render(30000);
    scratcher.setRunTarget(0.0);
    const std::vector<float> stopped = render(4 * kBlock);
    const qint64 audible = scratcher.audiblePosition();
    // The stop block fades to nothing: the frames it holds are the source's, scaled down linearly.
    EXPECT_LT(std::fabs(stopped[2 * (kBlock - 1)]), counterAt(audible) * 0.01f);
    for (size_t i = kBlock; 2 * i < stopped.size(); ++i)
        ASSERT_EQ(stopped[2 * i], 0.0f) << i;
    EXPECT_LT(largestStep(stopped), counterAt(audible) * 0.01f);
    EXPECT_NEAR(double(audible), 30000.0, 2 * kBlock);
    // What was read ahead but never heard is not on the slip timeline.
    EXPECT_NEAR(scratcher.timeline(), double(audible), 1.0);

    scratcher.setRunTarget(1.0);
    const std::vector<float> restarted = render(10000);
    for (qint64 k = Scratcher::kOutputCrossfadeFrames; k < 10000; ++k)
        ASSERT_EQ(positionOf(restarted[size_t(2 * k)]), audible + k) << k;
}

// A deck at rest says so: once its last frame has decayed, its blocks are
// zeros and the scratcher says that it gave silence (the deck's stream hands
// it on, so that what comes after skips the block); a playing deck's blocks
// never say so.
TEST_F(ScratcherTest, AtRestItsBlocksOfZerosSayTheyAreSilence)
{
    open(counter(200000));
    play(0);
    for (int b = 0; b < 20; ++b) {
        render(kBlock);
        ASSERT_FALSE(scratcher.gaveSilence()) << "playing block " << b;
    }
    scratcher.setRunTarget(0.0);
    int silentBlocks = 0;
    for (int b = 0; b < 20; ++b) {
        const std::vector<float> block = render(kBlock);
        if (scratcher.gaveSilence()) {
            ++silentBlocks;
            ASSERT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; })) << b;
        } else {
            ASSERT_EQ(silentBlocks, 0) << "block " << b << " sounds again";
        }
    }
    EXPECT_GE(silentBlocks, 18);
    scratcher.setRunTarget(1.0);
    render(kBlock);
    EXPECT_FALSE(scratcher.gaveSilence());
}

TEST_F(ScratcherTest, BrakingSlowsToSilenceWithinTheBrakingTime)
{
    open(test::makeSine(440.0, 5.0));
    setBrakingTimes(0, 500);
    play(0);
    render(kRate);
    scratcher.setRunTarget(0.0);
    const std::vector<float> out = render(kRate);
    const int rampEnd = kRate / 2;
    // Still sounding half-way, silent once the ramp and the stretcher's delay are over.
    EXPECT_GT(peak(out, size_t(rampEnd / 2), size_t(rampEnd / 2 + 2048)), 0.05f);
    const size_t quietFrom = size_t(rampEnd + 8192);
    EXPECT_EQ(peak(out, quietFrom, out.size() / 2), 0.0f);
    EXPECT_LT(largestStep(out), 0.045f);
}

TEST_F(ScratcherTest, ReversePlayRendersTheTrackBackwards)
{
    open(counter(200000));
    scratcher.setReverse(true);
    play(100000);
    const std::vector<float> out = render(30000);
    for (qint64 k = Scratcher::kOutputCrossfadeFrames; k < 30000; ++k)
        ASSERT_EQ(positionOf(out[size_t(2 * k)]), 100000 - 1 - k) << k;
    EXPECT_NEAR(double(scratcher.audiblePosition()), 70000.0, 2 * kBlock);

    // Inside an active loop, the loop's start wraps backwards to its end.
    LoopRegion loop;
    loop.update([](LoopBounds &b) {
        b.active = true;
        b.kind = Scratcher::kPlainLoop;
        b.start = 60000;
        b.end = 65000;
    });
    scratcher.setLoop(&loop);
    play(64000);
    const std::vector<float> looped = render(12000);
    for (qint64 k = 200; k < 12000; ++k)
        ASSERT_EQ(positionOf(looped[size_t(2 * k)]), k < 4000 ? 63999 - k : 64999 - (k - 4000) % 5000) << k;
    scratcher.setLoop(nullptr);

    // Forwards again from where it is.
    scratcher.setReverse(false);
    scratcher.seekTo(double(scratcher.audiblePosition()), false);
    const std::vector<float> forwards = render(4000);
    EXPECT_EQ(positionOf(forwards[2 * 3000]) - positionOf(forwards[2 * 1000]), 2000);
}

TEST_F(ScratcherTest, AJumpWaitingForTheBeatHappensOnTheBeat)
{
    open(counter(200000));
    BeatLog log;
    listenOnGrid(120.0, 0.0, log);
    play(0);
    render(10 * kBlock); // past beat 0
    scratcher.deliverPendingNotifications();
    log.beats.clear();
    scratcher.jumpBy(50000, false, true);
    int reportBlock = -1, jumpBlock = -1;
    for (int block = 0; block < 60 && jumpBlock < 0; ++block) {
        const qint64 before = scratcher.audiblePosition();
        render(kBlock);
        scratcher.deliverPendingNotifications();
        if (reportBlock < 0 && !log.beats.empty())
            reportBlock = block;
        if (scratcher.audiblePosition() - before > 40000)
            jumpBlock = block;
    }
    ASSERT_FALSE(log.beats.empty());
    EXPECT_EQ(log.beats.front().first, 1);
    // Beat 1 lies at 22050; the jump waits for its report and comes with it or in the next block.
    ASSERT_GE(reportBlock, 0);
    EXPECT_GE(jumpBlock, reportBlock);
    EXPECT_LE(jumpBlock, reportBlock + 1);
}

TEST_F(ScratcherTest, SlipReturnGoesBackToTheTimelineAndReanchoringMovesIt)
{
    open(counter(250000));
    play(0);
    render(kRate);
    // A seek that keeps the timeline: it runs on under the jumped-to audio.
    scratcher.seekTo(150000, false);
    render(kRate / 2);
    // The timeline is kept where the render position would be: ahead of
    // what is heard by what the stretcher and the output hold.
    const auto heardTimeline = [&] {
        return scratcher.timeline() - (scratcher.renderPosition() - double(scratcher.audiblePosition()));
    };
    EXPECT_NEAR(heardTimeline(), 1.5 * kRate, 3 * kBlock);
    scratcher.requestSlipReturn(true);
    const std::vector<float> out = render(kRate / 2);
    // Back on the timeline: the last frame heard is where the timeline went on to.
    EXPECT_NEAR(double(positionOf(out[size_t(2 * (kRate / 2 - 1))])), 2.0 * kRate, 3 * kBlock);
    EXPECT_NEAR(double(scratcher.audiblePosition()), 2.0 * kRate, 3 * kBlock);
    // A seek that re-anchors takes the timeline along.
    scratcher.seekTo(150000, true);
    render(kRate / 2);
    EXPECT_NEAR(heardTimeline(), 150000.0 + kRate / 2, 3 * kBlock);
}

TEST_F(ScratcherTest, ARingThatRunsDryPlaysSilenceAndNeverStalls)
{
    // Longer than the ring's window: a far seek lands where nothing is decoded yet.
    const qint64 length = 2 * BassCircularBuffer::kWindowFrames;
    const QString path = home.path(QStringLiteral("long.wav"));
    ASSERT_TRUE(test::writeWav(path, counter(length), test::WavFormat::Float32));
    ASSERT_TRUE(ring.open(path, false));
    scratcher.resetForTrack();
    scratcher.setSampleRate(kRate);
    ASSERT_TRUE(scratcher.initStretcher(2, kRate));
    play(double(length - 100000));
    // Every frame is silence or the frame it should be, and the blocks keep coming.
    const std::vector<float> out = render(60000);
    qint64 silent = 0;
    for (qint64 k = 200; k < 60000; ++k) {
        if (out[size_t(2 * k)] == 0.0f)
            ++silent;
        else
            ASSERT_EQ(positionOf(out[size_t(2 * k)]), length - 100000 + k) << k;
    }
    EXPECT_LT(silent, 60000 - 200);
}

TEST_F(ScratcherTest, PastTheEndItPlaysSilenceAndAnEmptySourceEndsTheStream)
{
    open(counter(20000));
    play(15000);
    const std::vector<float> out = render(30000);
    EXPECT_EQ(peak(out, 6000, 30000), 0.0f);
    EXPECT_EQ(positionOf(out[2 * 1000]), 16000);
    // A source with no frames ends the stream.
    ring.close();
    float block[2 * kBlock];
    EXPECT_EQ(scratcher.process(ring, block, sizeof block), -1);
}

TEST_F(ScratcherTest, RefusedRatiosKeepTheOldOnes)
{
    open(counter(200000));
    play(0);
    render(10000);
    scratcher.setRatios(1.0, 0.05, 1.0); // a stretch of 20
    const std::vector<float> out = render(10000);
    EXPECT_GT(scratcher.refusedRatioCount(), 0);
    // Still unity: every frame is the next source frame.
    for (qint64 k = 1; k < 10000; ++k)
        ASSERT_EQ(positionOf(out[size_t(2 * k)]), positionOf(out[size_t(2 * k - 2)]) + 1) << k;
    // The refusal is logged on the scratcher's thread, once for the change.
    test::LogCapture log;
    scratcher.deliverPendingNotifications();
    scratcher.deliverPendingNotifications();
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("Stretch and/or pitch ratio not allowed!")});
}

TEST_F(ScratcherTest, InitialisationRefusesASecondStretcherAndReleaseResets)
{
    open(counter(20000));
    test::LogCapture log;
    EXPECT_FALSE(scratcher.initStretcher(2, kRate));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("elastique already initialized!")));
    play(0);
    render(4000);
    scratcher.releaseStretcher();
    EXPECT_TRUE(std::isnan(state.pendingSeek.load()));
    EXPECT_EQ(state.audiblePosition.load(), 0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("maximum time spent processing audio")).size() == 1);
    EXPECT_TRUE(scratcher.initStretcher(2, kRate));
}

TEST_F(ScratcherTest, ProcessAllocatesNothingOnceWarm)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    open(counter(200000));
    LoopRegion loop;
    loop.update([](LoopBounds &b) {
        b.active = true;
        b.kind = Scratcher::kPlainLoop;
        b.start = 40000;
        b.end = 60000;
    });
    scratcher.setRatios(1.0, 1.1, 1.0);
    play(0);
    render(50 * kBlock);
    std::vector<float> out(2 * 200 * kBlock);
    const test::AllocationCount count;
    {
        const test::CountAllocationsHere counting;
        scratcher.setLoop(&loop);
        renderInto(out.data(), 200 * kBlock);
        scratcher.seekTo(10000, false);
        scratcher.setRatios(1.0, 0.9, 1.0);
        renderInto(out.data(), 100 * kBlock);
        scratcher.setRunTarget(0.0);
        renderInto(out.data(), 20 * kBlock);
    }
    EXPECT_EQ(count.total(), 0);
}

TEST_F(ScratcherTest, AStretcherFromTheStockIsTakenWithoutAllocating)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    open(counter(20000));
    play(0);
    render(20 * kBlock);
    StretcherStock &stock = StretcherStock::instance();
    // As a deck loading a track at a rate it has not played gets it (built on
    // the stock's thread), then as a spare another deck left.
    const struct
    {
        int rate;
        bool ordered;
    } cases[] = {{48000, true}, {kRate, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        std::optional<decltype(stock.take(2, c.rate))> made;
        QObject receiver;
        if (c.ordered)
            stock.order(2, c.rate, &receiver, [&made](auto delivered) { made.emplace(std::move(delivered)); });
        else
            made.emplace(stock.take(2, c.rate));
        ASSERT_TRUE(test::waitFor([&] { return made.has_value(); }));
        ASSERT_TRUE(*made);
        auto previous = scratcher.releaseStretcher();
        const test::AllocationCount count;
        bool installed = false;
        {
            const test::CountAllocationsHere counting;
            installed = scratcher.installStretcher(std::move(*made));
        }
        EXPECT_TRUE(installed);
        EXPECT_EQ(count.total(), 0);
        stock.give(std::move(previous));
    }
    scratcher.resetForTrack();
    play(0);
    const std::vector<float> out = render(8 * kBlock);
    EXPECT_TRUE(std::any_of(out.cbegin(), out.cend(), [](float sample) { return sample != 0.0f; }));
}

TEST_F(ScratcherTest, EveryRenderingPathAllocatesNothingOnceWarm)
{
    // Beats and events reported, a one-pass loop wrapping, reverse play, a
    // scratch and a braking stop: each run once to warm up, then counted. Only
    // the renders count; the control calls between them are the engine's.
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    open(counter(200000));
    BeatLog log;
    listenOnGrid(120.0, 0.1, log);
    scratcher.addEvent(Scratcher::kEndOfTrack, 0);
    scratcher.addEvent(Scratcher::kPositionAlert, 30000);
    LoopRegion loop;
    scratcher.setLoop(&loop);
    std::vector<float> out(2 * 100 * kBlock);
    const auto exercise = [&](bool counted) {
        std::optional<test::AllocationCount> count;
        const auto renderCounted = [&](int blocks) {
            std::optional<test::CountAllocationsHere> counting;
            if (counted)
                counting.emplace();
            renderInto(out.data(), qint64(blocks) * kBlock);
        };
        if (counted)
            count.emplace();
        loop.update([](LoopBounds &b) {
            b.active = true;
            b.kind = Scratcher::kOnePassLoop;
            b.start = 20000;
            b.end = 30000;
        });
        play(15000);
        renderCounted(60);
        scratcher.setReverse(true);
        renderCounted(20);
        scratcher.setReverse(false);
        scratcher.beginScratch();
        for (int update = 0; update < 10; ++update) {
            scratcher.setScratchTarget(1.0 + 0.02 * update);
            scratcher.updateScratchSpeed();
            renderCounted(2);
        }
        scratcher.endScratch();
        renderCounted(10);
        setBrakingTimes(0, 200);
        scratcher.setRunTarget(0.0);
        renderCounted(40);
        setBrakingTimes(0, 0);
        return count ? count->total() : 0L;
    };
    exercise(false);
    EXPECT_EQ(exercise(true), 0);
    scratcher.deliverPendingNotifications();
    EXPECT_FALSE(log.beats.empty());
}

// Run under ThreadSanitizer: the control path changes everything while the audio thread renders.
TEST_F(ScratcherTest, ControlChangesWhileTheAudioThreadRenders)
{
    open(counter(200000));
    LoopRegion loop;
    play(0);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> block(2 * kBlock);
        while (!stop.load())
            scratcher.process(ring, block.data(), uint32_t(block.size() * sizeof(float)));
    });
    for (int i = 0; i < 300; ++i) {
        scratcher.setRatios(1.0, i % 2 ? 0.9 : 1.1, 1.0);
        scratcher.seekTo(double(i * 400 % 150000), i % 3 == 0);
        scratcher.jumpBy(1000, false, false);
        scratcher.setReverse(i % 7 == 0);
        loop.update([i](LoopBounds &b) {
            b.active = i % 2 == 0;
            b.kind = Scratcher::kPlainLoop;
            b.start = 50000;
            b.end = 60000 + i;
        });
        scratcher.setLoop(i % 5 ? &loop : nullptr);
        if (i % 50 == 0)
            scratcher.addEvent(Scratcher::kPositionAlert, i * 100);
        if (i % 30 == 0) {
            scratcher.beginScratch();
            scratcher.setScratchTarget(i * 0.01);
            scratcher.updateScratchSpeed();
            scratcher.endScratch();
        }
        scratcher.deliverPendingNotifications();
        std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_GE(scratcher.audiblePosition(), -1);
}

} // namespace
} // namespace dj::audio
