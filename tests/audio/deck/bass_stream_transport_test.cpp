#include "audio/deck/bass_stream.h"

#include "audio/deck/braking_ramp.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/transport_deck_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

using test::kTrackRate;
using test::markAt;
using test::markedFrame;
using test::markedTrack;

constexpr qint64 kSecond = kTrackRate;
// What a seek crossfades of the old audio into the new one.
constexpr qint64 kTail = 200;

std::vector<int> ints(const std::vector<QVariant> &values)
{
    std::vector<int> numbers;
    for (const QVariant &v : values)
        numbers.push_back(v.toInt());
    return numbers;
}

// The source frame the last rendered frame came from.
qint64 lastFrameOf(const std::vector<float> &out)
{
    return markedFrame(out[out.size() - 2]);
}

class TransportTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        app_settings::instance().current_deck_settings.update([](deck_settings &s) { s.stop_and_rewind = true; });
        app_settings::instance().current_cfg_general.update([](cfg_general &s) { s.use_intro_outro = false; });
        setBrakingTimes(0, 0);
        app_settings::instance().recordSettings.set(audio::RecordSettings());
        // The deck stores its settings as it goes.
        t.deck.reset();
        settings_manager::save_and_close();
    }

    // A deck holding a marked track of the given length, at its start.
    void load(qint64 frames)
    {
        ASSERT_TRUE(t.load(markedTrack(frames)));
        t.reports.clear();
    }

    // The frames rendered from `from` on come one after another from source frame `first`.
    static void expectFramesFrom(const std::vector<float> &out, qint64 from, qint64 first)
    {
        for (qint64 k = from; 2 * k < qint64(out.size()); ++k)
            ASSERT_EQ(markedFrame(out[size_t(2 * k)]), first + k - from) << k;
    }

    BassStream &deck() { return *t.deck; }

    test::TrackDeck<> t;
};

TEST_F(TransportTest, WithoutADecoderTheOperationsAnswerZeroAndReportNothing)
{
    const struct
    {
        const char *name;
        std::function<int(BassStream &)> call;
        int expected;
    } cases[] = {
        {"play", [](BassStream &d) { return d.play(false); }, 0},
        {"synced play", [](BassStream &d) { return d.play(true); }, 0},
        {"play from the audio thread", [](BassStream &d) { return d.play(true, true); }, 0},
        {"pause", [](BassStream &d) { return d.pause(); }, 0},
        {"stop", [](BassStream &d) { return d.stop(); }, 0},
        {"restart", [](BassStream &d) { return d.restart(); }, 0},
        {"skipBeats", [](BassStream &d) { return d.skipBeats(4, true); }, 0},
        {"setPositionSeconds", [](BassStream &d) { return d.setPositionSeconds(0.0, false, true); }, 0},
        {"saveSlipPosition", [](BassStream &d) { return d.saveSlipPosition(); }, 0},
        {"restoreSlipPosition", [](BassStream &d) { return d.restoreSlipPosition(); }, 0},
        {"forceRestoreSlipPosition", [](BassStream &d) { return d.forceRestoreSlipPosition(); }, 0},
        // A position in frames is taken in any case.
        {"setBytesPosition", [](BassStream &d) { return d.setBytesPosition(1000, false, true); }, 1},
    };
    deck().setOutputsReady(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(deck()), c.expected);
    }
    EXPECT_TRUE(t.reports.empty());
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_FALSE(deck().isPlayingOrArmed());
    EXPECT_EQ(deck().getPlayPosition(), 0.0);
    EXPECT_EQ(deck().getPositionFrames(), 0);
    EXPECT_EQ(deck().getTrackLengthSeconds(), 0.0);
    EXPECT_FALSE(deck().isBreakingOrAccelerating());
}

TEST_F(TransportTest, PlayWhileTheOutputsAreNotReadyStartsNothingAndReportsNothing)
{
    load(kSecond);
    deck().setOutputsReady(false);
    EXPECT_EQ(deck().play(false), 1);
    EXPECT_EQ(deck().play(true, true), 1);
    EXPECT_TRUE(t.reports.empty());
    EXPECT_FALSE(deck().isPlaying());
    const std::vector<float> out = t.render(4096);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(TransportTest, PlayPauseAndStopReportTheirStatesAndTheAudioFollows)
{
    load(3 * kSecond);
    EXPECT_EQ(deck().play(false), 1);
    EXPECT_TRUE(deck().isPlaying());
    // The held cue is let go, then the deck plays.
    ASSERT_EQ(t.reports.size(), 2u);
    EXPECT_EQ(t.reports[0].code, AUDIO_CUE_HELD);
    EXPECT_EQ(t.reports[0].value, QVariant(false));
    EXPECT_EQ(t.reports[1].code, AUDIO_PLAY_STATE);
    EXPECT_EQ(t.reports[1].channel, 1);
    EXPECT_EQ(t.reports[1].value.toInt(), 0);
    expectFramesFrom(t.render(kSecond / 2), kTail, kTail);

    EXPECT_EQ(deck().pause(), 1);
    EXPECT_FALSE(deck().isPlaying());
    const std::vector<float> paused = t.render(4096);
    for (size_t i = 2 * 512; i < paused.size(); ++i)
        ASSERT_EQ(paused[i], 0.0f) << i;
    const double pausedAt = deck().getPlayPosition();
    EXPECT_NEAR(pausedAt, 0.5, 0.05);

    // Play goes on where the pause left off.
    deck().play(false);
    const std::vector<float> resumed = t.render(kSecond / 4);
    EXPECT_NEAR(double(markedFrame(resumed[2 * kTail])), pausedAt * kSecond + kTail, 2.0);

    EXPECT_EQ(deck().stop(), 1);
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_EQ(deck().getPlayPosition(), 0.0);
    EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{0, 1, 0, 1, 2}));
    t.render(4096);
    // A stopped deck starts over from the top.
    deck().play(false);
    expectFramesFrom(t.render(kSecond / 4), kTail, kTail);
}

TEST_F(TransportTest, RestartRewindsAndPlays)
{
    load(2 * kSecond);
    deck().play(false);
    t.render(kSecond);
    t.reports.clear();
    EXPECT_EQ(deck().restart(), 1);
    EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(deck().isPlaying());
    expectFramesFrom(t.render(kSecond / 4), kTail, kTail);
}

TEST_F(TransportTest, ASeekWhilePlayingPlaysOnFromItsTarget)
{
    load(3 * kSecond);
    deck().play(false);
    t.render(kSecond / 2);
    EXPECT_EQ(deck().setPositionSeconds(2.0, false, true), 1);
    EXPECT_DOUBLE_EQ(deck().getPlayPosition(), 2.0);
    // The old audio fades out under the new over the crossfade tail.
    expectFramesFrom(t.render(kSecond / 4), kTail, 2 * kSecond + kTail);
}

TEST_F(TransportTest, SetPositionSecondsTakesOnlyPositionsInsideTheTrack)
{
    load(2 * kSecond);
    const double length = deck().getTrackLengthSeconds();
    EXPECT_DOUBLE_EQ(length, 2.0);
    const struct
    {
        double seconds;
        int result;
        double position; // where the deck is after it
    } cases[] = {
        {1.5, 1, 1.5}, {0.0, 1, 0.0}, {length - 0.01, 1, length - 0.01},
        // Exactly the length is past the last frame: the deck stays where it was.
        {length, 0, length - 0.01}, {-0.001, 0, length - 0.01}, {7.0, 0, length - 0.01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(deck().setPositionSeconds(c.seconds, false, true), c.result);
        EXPECT_NEAR(deck().getPlayPosition(), c.position, 1.0 / kSecond);
    }
}

TEST_F(TransportTest, AHeldSeekStepsAtOnceAndOnEachTick)
{
    load(3 * kSecond);
    deck().setPositionSeconds(1.0, false, true);
    deck().seekDelayed(0.5);
    EXPECT_NEAR(deck().getPlayPosition(), 1.5, 1e-4);
    // A second press while the first is held changes nothing.
    deck().seekDelayed(0.1);
    EXPECT_NEAR(deck().getPlayPosition(), 1.5, 1e-4);
    deck().onTimer_seek();
    EXPECT_NEAR(deck().getPlayPosition(), 2.0, 1e-4);
    deck().cancelDelayedSeek();

    // Released, a new press takes its own step; below the start it lands at 0.
    deck().seekDelayed(-5.0);
    EXPECT_EQ(deck().getPlayPosition(), 0.0);
    deck().cancelDelayedSeek();
    EXPECT_TRUE(t.reported(AUDIO_PLAY_STATE).empty());
}

TEST_F(TransportTest, AHeldSeekPastTheEndStopsTheDeck)
{
    load(2 * kSecond);
    deck().play(false);
    deck().setPositionSeconds(1.8, false, true);
    t.reports.clear();
    deck().seekDelayed(0.5);
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_EQ(deck().getPlayPosition(), 0.0);
    EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{1, 2}));
    deck().cancelDelayedSeek();
}

TEST_F(TransportTest, WithoutABeatGridBeatJumpsAreWholeSeconds)
{
    load(4 * kSecond);
    // Stopped: the position moves at once.
    deck().setPositionSeconds(1.0, false, true);
    EXPECT_EQ(deck().skipBeats(2, true), 1);
    EXPECT_NEAR(deck().getPlayPosition(), 3.0, 1e-4);
    // Before the start nothing moves.
    EXPECT_EQ(deck().skipBeats(-4, true), 1);
    EXPECT_NEAR(deck().getPlayPosition(), 3.0, 1e-4);

    // Playing: a relative jump from where the deck is heard.
    deck().setPositionSeconds(0.0, false, true);
    deck().play(false);
    t.render(kSecond / 2);
    const qint64 before = deck().getPositionFrames();
    deck().skipBeats(1, true);
    const std::vector<float> out = t.render(kSecond / 4);
    EXPECT_NEAR(double(markedFrame(out[2 * kTail])), double(before + kSecond + kTail), 2 * 512);
    expectFramesFrom(out, kTail, markedFrame(out[2 * kTail]));
}

TEST_F(TransportTest, ASongPositionWithoutAGridGoesToThatShareOfTheTrack)
{
    load(2 * kSecond);
    // As the mapping files write them.
    const struct
    {
        const char *value;
        double position;
    } cases[] = {
        {"16383", 1.0},
        {"0", 0.0},
        {"+8191", 0.5},
        // The very end is no position: the deck stays.
        {"32766", 0.5},
        {"boost", 0.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(deck().setSongPosition(control_value::fromString(QLatin1String(c.value))), 1);
        EXPECT_NEAR(deck().getPlayPosition(), c.position, 1e-3);
    }
}

TEST_F(TransportTest, TheExternalSourceTakesASongPositionAsAShareOfItsRecording)
{
    audio::RecordSettings settings;
    settings.directMode = true;
    settings.bufferSize = 3;
    app_settings::instance().recordSettings.set(settings);
    deck().openDeckMixer(kTrackRate);
    RecordingCircularBuffer *recording = deck().recordingRing();
    ASSERT_TRUE(recording);
    deck().setDeckMode(2);
    recording->setRecording(true);
    const std::vector<float> block(2 * 4096, 0.25f);
    for (int i = 0; i < 10; ++i)
        recording->pushBlock(block.data(), qint64(block.size() * sizeof(float)));
    ASSERT_TRUE(dj::test::waitFor([&] { return recording->writtenBytes() == 10 * 4096 * 8; }));
    const struct
    {
        const char *value;
        qint64 frame;
    } cases[] = {{"16383", 20480}, {"0", 0}, {"+8191", 10239}, {"32766", 40960}, {"-32766", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(deck().setSongPosition(control_value::fromString(QLatin1String(c.value))), 1);
        EXPECT_EQ(deck().getPositionFrames(), c.frame);
    }
    deck().setDeckMode(0);
}

TEST_F(TransportTest, OnlyTheTracksRendererEndsTheTrack)
{
    // The deck's recording gets a renderer of its own, with an end event of its own.
    audio::RecordSettings settings;
    settings.directMode = true;
    app_settings::instance().recordSettings.set(settings);
    deck().openDeckMixer(kTrackRate);
    ASSERT_TRUE(deck().recordingRing());
    load(2 * kSecond);
    deck().play(false);
    t.reports.clear();
    // Both renderers count their events from 1: the recording's first event is no end of the track.
    emit deck().scratcherProxy().renderer(ScratcherProxy::kRecordingSet)->syncSignal(1);
    EXPECT_TRUE(deck().isPlaying());
    EXPECT_TRUE(t.reports.empty());
    emit t.renderer().syncSignal(1);
    EXPECT_FALSE(deck().isPlaying());
    EXPECT_EQ(t.reported(AUDIO_END_STOP).size(), 1u);
}

TEST_F(TransportTest, AStartArmedForTheBufferCountsAsPlayingOnceItHasALength)
{
    load(kSecond);
    const struct
    {
        float seconds;
        bool playing, playingOrArmed;
    } cases[] = {{0.5f, true, true}, {0.0f, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        t.reports.clear();
        deck().playWhenAudioBufferGetsFilled(c.seconds);
        EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), std::vector<int>{0});
        EXPECT_EQ(deck().isPlaying(), c.playing);
        EXPECT_EQ(deck().isPlayingOrArmed(), c.playingOrArmed);
        EXPECT_EQ(deck().isAudible(), c.playing);
    }
}

TEST_F(TransportTest, TheEndOfTheTrackStopsAndRewindsUnlessTheDeckRunsOn)
{
    const struct
    {
        bool automix, stopAndRewind, stops;
    } cases[] = {
        {false, true, true},
        {true, false, true},
        {true, true, true},
        // The deck runs on past the end, rendering silence.
        {false, false, false},
    };
    load(kSecond);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "automix " << c.automix << ", stop and rewind " << c.stopAndRewind);
        app_settings::instance().current_deck_settings.update(
            [&](deck_settings &s) { s.stop_and_rewind = c.stopAndRewind; });
        deck().setAutomixRunning(c.automix);
        deck().setPositionSeconds(0.5, false, true);
        deck().play(false);
        t.reports.clear();
        const std::vector<float> out = t.render(kSecond);
        EXPECT_EQ(deck().isPlaying(), !c.stops);
        std::vector<QVariant> ends;
        for (const test::Report &r : t.reports) {
            if (r.code == AUDIO_END_STOP && r.channel == 0)
                ends.push_back(r.value);
        }
        if (c.stops) {
            EXPECT_EQ(ints(ends), std::vector<int>{1});
            EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{1, 2}));
            EXPECT_EQ(deck().getPlayPosition(), 0.0);
        } else {
            EXPECT_TRUE(ends.empty());
            EXPECT_TRUE(t.reported(AUDIO_PLAY_STATE).empty());
            EXPECT_EQ(out[out.size() - 2], 0.0f);
            EXPECT_GT(deck().getPlayPosition(), 0.9);
            deck().stop();
        }
    }
}

TEST_F(TransportTest, TheSongEndAlertFiresOnceItsLeadBeforeTheEnd)
{
    load(3 * kSecond);
    const int first = deck().setSongEndAlertTime(2.0);
    // A new lead replaces the alert: the old one never fires.
    const int id = deck().setSongEndAlertTime(1.0);
    EXPECT_GT(first, 0);
    EXPECT_NE(id, first);
    deck().play(false);
    const auto alerts = [this] {
        int count = 0;
        for (const test::Report &r : t.reports)
            count += r.code == AUDIO_AUTOMIX_OUT_POINT && r.channel == 0 && r.value == QVariant(0);
        return count;
    };
    // The renderer reads a little ahead of what is heard.
    t.render(2 * kSecond - kSecond / 4);
    EXPECT_EQ(alerts(), 0);
    t.render(kSecond / 2);
    EXPECT_EQ(alerts(), 1);
    t.render(kSecond / 2);
    EXPECT_EQ(alerts(), 1);
}

// Pitch resets and automix settings set the alert again and again on one track.
TEST_F(TransportTest, TheSongEndAlertSetAgainAnyNumberOfTimesStillFires)
{
    load(3 * kSecond);
    for (int again = 0; again < 200; ++again)
        ASSERT_GT(deck().setSongEndAlertTime(again % 2 ? 1.0 : 2.0), 0) << again;
    deck().play(false);
    t.render(3 * kSecond);
    int alerts = 0;
    for (const test::Report &r : t.reports)
        alerts += r.code == AUDIO_AUTOMIX_OUT_POINT;
    EXPECT_EQ(alerts, 1);
}

// The next track's first start counts as its first (the library marks it played).
TEST_F(TransportTest, ClosingTheTrackEndsItsPlayTime)
{
    load(kSecond);
    deck().play(false);
    t.render(kSecond / 2);
    ASSERT_TRUE(deck().scratcherProxy().wasStarted());
    deck().close();
    EXPECT_FALSE(deck().scratcherProxy().wasStarted());
    EXPECT_EQ(deck().scratcherProxy().playedMilliseconds(), 0);
}

TEST_F(TransportTest, ASongEndAlertLongerThanTheTrackFiresAtOnce)
{
    load(kSecond);
    EXPECT_GT(deck().setSongEndAlertTime(5.0), 0);
    deck().play(false);
    t.render(512);
    int alerts = 0;
    for (const test::Report &r : t.reports)
        alerts += r.code == AUDIO_AUTOMIX_OUT_POINT;
    EXPECT_EQ(alerts, 1);
}

TEST_F(TransportTest, WithoutATrackTheSongEndAlertOnlyKeepsItsLead)
{
    EXPECT_EQ(deck().setSongEndAlertTime(8.0), 0);
    deck().setSongEndAlertBeats(16);
    EXPECT_TRUE(t.reports.empty());
}

TEST_F(TransportTest, SyncSignalsOfOtherEventsAreIgnored)
{
    load(kSecond);
    deck().play(false);
    t.reports.clear();
    // Id 0 names no event, even while no alert is set (its id is 0 too).
    for (int id : {0, 7, 64})
        deck().receiveSyncSignal(id);
    EXPECT_TRUE(t.reports.empty());
    EXPECT_TRUE(deck().isPlaying());
}

TEST_F(TransportTest, ASlipReturnGoesBackToWhereTheTrackWouldHaveBeen)
{
    const struct
    {
        bool slipMode;
        bool force;
        double expectedSeconds; // where the deck plays afterwards
    } cases[] = {
        {true, false, 2.0},
        // Without slip mode only the forced return goes back.
        {false, false, 3.5},
        {false, true, 2.0},
    };
    load(4 * kSecond);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "slip " << c.slipMode << ", force " << c.force);
        deck().setSlipMode(c.slipMode);
        deck().setPositionSeconds(0.0, false, true);
        deck().play(false);
        t.render(kSecond);
        // A seek that keeps the slip timeline running.
        deck().setBytesPosition(qlonglong(2.5 * kSecond), true, false);
        t.render(kSecond / 2);
        EXPECT_EQ(c.force ? deck().forceRestoreSlipPosition() : deck().restoreSlipPosition(), 1);
        const std::vector<float> out = t.render(kSecond / 2);
        EXPECT_NEAR(double(lastFrameOf(out)), c.expectedSeconds * kSecond, 2 * 512);
        deck().stop();
        t.render(4096);
    }
    EXPECT_EQ(ints(t.reported(AUDIO_SLIP)), (std::vector<int>{1, 0, 0}));
}

TEST_F(TransportTest, ASlipReturnPastTheEndStopsWithARepositionAndIsDroppedOtherwise)
{
    load(2 * kSecond);
    for (bool withReposition : {false, true}) {
        SCOPED_TRACE(withReposition);
        deck().setSlipMode(true);
        deck().setPositionSeconds(1.5, false, true);
        deck().play(false);
        t.render(kSecond / 5);
        deck().setBytesPosition(qlonglong(0.1 * kSecond), true, false);
        // The slip timeline runs on past the end of the track.
        t.render(kSecond / 2);
        deck().restoreSlipPosition();
        if (withReposition)
            deck().setBytesPosition(qlonglong(0.2 * kSecond), true, false);
        const std::vector<float> out = t.render(kSecond / 4);
        if (withReposition) {
            // Stopped at the start.
            EXPECT_FALSE(deck().isPlaying());
            EXPECT_EQ(deck().getPlayPosition(), 0.0);
        } else {
            EXPECT_TRUE(deck().isPlaying());
            EXPECT_NEAR(double(lastFrameOf(out)), 0.85 * kSecond, 2 * 512);
        }
        deck().stop();
        deck().setSlipMode(false);
        t.render(4096);
    }
}

TEST_F(TransportTest, SwitchingSlipModeOnAnchorsTheTimelineWhereTheDeckIs)
{
    load(5 * kSecond);
    deck().play(false);
    t.render(kSecond);
    deck().setBytesPosition(qlonglong(3 * kSecond), true, false);
    t.render(kSecond / 4);
    // Switched on here, slip mode returns to this place, not to where the seek left the timeline.
    deck().setSlipMode(true);
    t.render(kSecond / 4);
    deck().setBytesPosition(qlonglong(0.2 * kSecond), true, false);
    t.render(kSecond / 4);
    deck().restoreSlipPosition();
    const std::vector<float> out = t.render(kSecond / 4);
    EXPECT_NEAR(double(lastFrameOf(out)), 4.0 * kSecond, 2 * 512);
}

TEST_F(TransportTest, AnOutputRebuildPausesTheDeckAndResumesWhatPlayed)
{
    load(2 * kSecond);
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing);
        if (playing)
            deck().play(false);
        else
            deck().pause();
        t.reports.clear();
        deck().unplugFromOutputs();
        EXPECT_FALSE(deck().isPlaying());
        deck().plugIntoOutputs();
        EXPECT_EQ(deck().isPlaying(), playing);
        EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{1, playing ? 0 : 1}));
    }
}

TEST_F(TransportTest, TheStartAndStopRampsCountAsAcceleratingAndBraking)
{
    load(4 * kSecond);
    setBrakingTimes(500, 500);
    deck().play(false);
    t.render(kSecond / 5);
    deck().pause();
    t.render(kSecond / 10);
    EXPECT_TRUE(deck().isBreakingOrAccelerating());
    t.render(kSecond);
    EXPECT_FALSE(deck().isBreakingOrAccelerating());
    // A start from a pause runs up; a start after a seek is at full speed at once.
    deck().play(false);
    t.render(kSecond / 10);
    EXPECT_TRUE(deck().isBreakingOrAccelerating());
    t.render(kSecond);
    EXPECT_FALSE(deck().isBreakingOrAccelerating());
}

TEST_F(TransportTest, QuantizeIsReported)
{
    deck().setQuantize(true);
    EXPECT_TRUE(deck().isQuantize());
    deck().setQuantize(false);
    EXPECT_EQ(ints(t.reported(AUDIO_QUANTIZE)), (std::vector<int>{1, 0}));
}

// A deck whose beat phase the test sets.
class PhasedDeck : public BassStream
{
public:
    using BassStream::BassStream;
    double beatPhase() override { return phase.load(); }
    std::atomic<double> phase{0.0};
};

// A track at 120 BPM (a beat is 22050 frames) with its first beat at 0, in
// a deck synced to an internal master clock at 120 BPM.
class BeatGridTest : public ::testing::Test
{
protected:
    static constexpr qint64 kBeat = kSecond / 2;

    void SetUp() override
    {
        clock->setSampleRate(kTrackRate);
        clock->setTempo(120.0);
    }
    void TearDown() override
    {
        setBrakingTimes(0, 0);
        app_settings::instance().current_cfg_general.update([](cfg_general &s) { s.use_intro_outro = false; });
        // The deck and the clock store their settings as they go.
        t.deck.reset();
        clock.reset();
        settings_manager::save_and_close();
    }

    static AUDIOTrackInfo gridInfo(double bpm = 120.0)
    {
        AUDIOTrackInfo info;
        info.analysed = true;
        info.beats.bpm = bpm;
        info.beats.firstBeat = 0.0;
        for (int beat = 0; beat < 16; ++beat)
            info.beats.beats.append(BeatRecord{beat * 60.0 / bpm, bpm, 0.0f});
        return info;
    }

    void load(qint64 frames, const AUDIOTrackInfo &info = gridInfo())
    {
        ASSERT_TRUE(t.load(markedTrack(frames), info));
        t.reports.clear();
    }

    // The master's beat phase, with the internal clock running or at rest.
    void setMasterPhase(double phase, bool running)
    {
        clock->setTempo(120.0);
        clock->setAudible(true);
        clock->beatArrivedFromSource();
        clock->advance(int(phase * kBeat));
        clock->setAudible(running);
    }

    // The source frame heard once the start's crossfade has passed.
    qint64 frameAfterStart()
    {
        const std::vector<float> out = t.render(kSecond / 4);
        return markedFrame(out[2 * kTail]) - kTail;
    }

    PhasedDeck &deck() { return *t.deck; }

    dj::test::TempHome home;
    std::unique_ptr<TempoClock> clock = std::make_unique<TempoClock>();
    test::TrackDeck<PhasedDeck> t{1, clock.get()};
};

TEST_F(BeatGridTest, ASyncedPlayWaitsForTheAudioThreadWhichLandsTheStartInPhase)
{
    const struct
    {
        double deck, master;
        bool masterRuns;
        qint64 delay;       // the engine thread's wait, in output frames
        bool waitsAgain;    // the audio thread's start waits once more
        qint64 jump;        // the corrective jump it makes, in source frames
    } cases[] = {
        // The master is 0.2 beat ahead: the next block starts the deck 0.2 beat on.
        {0.0, 0.2, true, 0, false, kBeat / 5},
        // The nearer way round: 0.9 against 0.1 is the master 0.2 ahead, not 0.8 behind.
        {0.9, 0.1, true, 0, false, kBeat / 5},
        // The deck is 0.2 beat ahead of a running master: it waits that long.
        {0.2, 0.0, true, kBeat / 5, true, 0},
        // A master at rest does not come nearer: the deck jumps back instead.
        {0.2, 0.0, false, kBeat / 5, false, -kBeat / 5},
        {0.1, 0.9, false, kBeat / 5, false, -kBeat / 5},
    };
    load(3 * kSecond);
    deck().setSyncMaster(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "deck " << c.deck << ", master " << c.master << ", running "
                                        << c.masterRuns);
        deck().setPositionSeconds(1.0, false, true);
        deck().setPendingSyncStart(false);
        deck().phase = c.deck;
        setMasterPhase(c.master, c.masterRuns);
        t.reports.clear();

        EXPECT_EQ(deck().play(true), 1);
        EXPECT_EQ(deck().delayedStartFrames(), c.delay);
        EXPECT_FALSE(t.renderer().runTarget() > 0.0);
        EXPECT_TRUE(deck().isPlayingOrArmed());
        EXPECT_FALSE(deck().isPlaying());
        EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), std::vector<int>{0});

        // What the start-watch does once the count has run out.
        EXPECT_EQ(deck().play(true, true), 1);
        if (c.waitsAgain) {
            EXPECT_EQ(deck().delayedStartFrames(), c.delay);
            EXPECT_FALSE(deck().isPlaying());
            // A block later the master has come round.
            deck().phase = c.deck;
            setMasterPhase(c.master + c.delay / double(kBeat), true);
            deck().play(true, true);
        }
        EXPECT_EQ(deck().delayedStartFrames(), -1);
        EXPECT_TRUE(deck().isPlaying());
        EXPECT_TRUE(deck().hasPendingSyncStart());
        EXPECT_NEAR(double(frameAfterStart()), double(kSecond + c.jump), 1.0);
        // The audio thread's report reaches the engine thread.
        EXPECT_TRUE(dj::test::waitFor([&] { return t.reported(AUDIO_PLAY_STATE).size() == 2; }));
        EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), (std::vector<int>{0, 0}));
        deck().stop();
        t.render(4096);
    }
}

TEST_F(BeatGridTest, AStartOnTheAudioThreadReachesTheEngineThread)
{
    load(2 * kSecond);
    deck().setSyncMaster(true);
    setMasterPhase(0.2, true);
    deck().play(true);
    t.reports.clear();
    // The start-watch's call, from a thread of its own while the engine thread goes on.
    std::thread audio([this] { deck().play(true, true); });
    EXPECT_TRUE(dj::test::waitFor([&] { return deck().isPlaying() && !t.reported(AUDIO_PLAY_STATE).empty(); }));
    audio.join();
    EXPECT_EQ(ints(t.reported(AUDIO_PLAY_STATE)), std::vector<int>{0});
    // The engine thread took the start over: the play time runs.
    EXPECT_TRUE(deck().scratcherProxy().wasStarted());
}

TEST_F(BeatGridTest, WithAStartRampTheSyncedStartMakesNoJump)
{
    load(3 * kSecond);
    deck().setSyncMaster(true);
    setBrakingTimes(500, 0);
    deck().setPositionSeconds(1.0, false, true);
    setMasterPhase(0.2, true);
    deck().play(true);
    deck().play(true, true);
    EXPECT_TRUE(deck().isPlaying());
    // The ramp moves the frames a little; a jump would have moved them 0.2 beat.
    EXPECT_NEAR(double(frameAfterStart()), double(kSecond), kBeat / 50.0);
}

TEST_F(BeatGridTest, WithoutSyncOrBeatsPlayStartsAtOnce)
{
    const struct
    {
        bool sync, keepSync, beats;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sync << c.keepSync << c.beats);
        AUDIOTrackInfo info = gridInfo();
        if (!c.beats)
            info.beats.beats.clear();
        load(kSecond, info);
        deck().setSyncMaster(c.sync);
        setMasterPhase(0.3, true);
        deck().play(c.keepSync);
        EXPECT_TRUE(deck().isPlaying());
        EXPECT_EQ(deck().delayedStartFrames(), -1);
        EXPECT_EQ(frameAfterStart(), 0);
        deck().stop();
    }
}

TEST_F(BeatGridTest, TheFirstPlayOfALoadedTrackCountsInTheLibrary)
{
    load(2 * kSecond);
    const QString path = deck().getTrackPath();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr track = library->getTrack(path);
    ASSERT_TRUE(track);
    deck().play(false);
    deck().pause();
    deck().play(false);
    EXPECT_EQ(track->playCount(), 1);
    // A stop ends the play: the next one counts again.
    deck().stop();
    deck().play(false);
    EXPECT_EQ(track->playCount(), 2);
}

TEST_F(BeatGridTest, BeatJumpsAreWholeBeatsAndWaitForTheBeatWhenQuantized)
{
    load(4 * kSecond);
    // Stopped: at once.
    deck().setPositionSeconds(1.0, false, true);
    deck().skipBeats(3, true);
    EXPECT_NEAR(deck().getPlayPosition(), 2.5, 1e-4);

    for (bool quantize : {false, true}) {
        SCOPED_TRACE(quantize);
        deck().setQuantize(quantize);
        deck().setPositionSeconds(0.1, false, true);
        deck().play(false);
        t.render(kSecond / 10);
        deck().skipBeats(2, true);
        const std::vector<float> out = t.render(kSecond / 2);
        // Where the audio jumps, and by how much.
        qint64 at = -1;
        for (qint64 k = 1; 2 * k < qint64(out.size()); ++k) {
            if (markedFrame(out[size_t(2 * k)]) != markedFrame(out[size_t(2 * k - 2)]) + 1) {
                at = k;
                break;
            }
        }
        ASSERT_GE(at, 0);
        const qint64 from = markedFrame(out[size_t(2 * at - 2)]);
        EXPECT_NEAR(double(markedFrame(out[size_t(2 * (at + kTail))]) - from), double(2 * kBeat + kTail), 2.0);
        if (quantize)
            EXPECT_NEAR(double(from), double(kBeat), 2 * 512); // on the beat at 0.5 s
        else
            EXPECT_LT(from, kBeat / 2);
        deck().stop();
        t.render(4096);
    }
}

TEST_F(BeatGridTest, ASongPositionOfAPlayingDeckMovesByWholeBeats)
{
    load(4 * kSecond);
    deck().setPositionSeconds(0.3, false, true);
    deck().play(false);
    t.render(512);
    const qint64 before = deck().getPositionFrames();
    // To the middle: 2.0 s is 1.7 s on, 3.4 beats, so 3 beats.
    EXPECT_EQ(deck().setSongPosition(control_value::fromString(QStringLiteral("16383"))), 1);
    const std::vector<float> out = t.render(kSecond / 4);
    EXPECT_NEAR(double(markedFrame(out[2 * kTail]) - kTail), double(before + 3 * kBeat), 2 * 512);
}

TEST_F(BeatGridTest, TheSongEndAlertTakesTheLastPhraseWhenItLeavesRoom)
{
    // 240 BPM: a phrase of 8 beats is 2 s; the last phrase cue at 2.1 s falls to the phrase at 2.0 s.
    load(4 * kSecond, gridInfo(240.0));
    for (const auto &[number, seconds] : {std::pair{1000, 0.5}, {1001, 1.0}, {1002, 2.1}}) {
        AudioCue cue;
        cue.number = number;
        cue.position = seconds;
        deck().storeCue(cue);
    }
    app_settings::instance().current_cfg_general.update([](cfg_general &s) { s.use_intro_outro = true; });
    const struct
    {
        double lead;
        double firesAt; // seconds of track
    } cases[] = {
        {0.5, 2.0},
        // The phrase lies within the lead of the end: the lead before the end.
        {2.5, 1.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lead);
        deck().setSongEndAlertTime(c.lead);
        deck().setPositionSeconds(0.0, false, true);
        deck().play(false);
        t.reports.clear();
        const auto alerted = [this] { return !t.reported(AUDIO_AUTOMIX_OUT_POINT).empty(); };
        t.render(qint64((c.firesAt - 0.25) * kSecond));
        EXPECT_FALSE(alerted());
        t.render(kSecond / 2);
        EXPECT_TRUE(alerted());
        deck().stop();
    }
}

TEST_F(BeatGridTest, SongEndAlertBeatsAreCountedAtTheTracksTempo)
{
    load(4 * kSecond);
    // 4 beats at 120 BPM: 2 s before the end.
    deck().setSongEndAlertBeats(4);
    deck().play(false);
    t.render(kSecond + kSecond / 2);
    EXPECT_TRUE(t.reported(AUDIO_AUTOMIX_OUT_POINT).empty());
    t.render(kSecond);
    EXPECT_EQ(t.reported(AUDIO_AUTOMIX_OUT_POINT).size(), 1u);
}

} // namespace
} // namespace dj::audio
