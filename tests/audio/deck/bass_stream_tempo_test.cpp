/*
 * Drives one deck, mostly on a generated sine track, and checks how pitch, BPM, key, taps and grid
 * edits show in its getters, its renderer and its recorded reports. A tempo reaches the renderer
 * in one of two ways: as a stretch while key lock is on, or as a playing rate while it is off, so
 * the tests read both. The pitch-reset, bend and tap timeouts are called directly and the tap
 * clock is a variable the tests set, so these results hang on the order of calls and not on real
 * time. The last groups check the tempo handed on to sampler slots, the effective length, and the
 * grid builder without a deck.
 */
#include "audio/deck/bass_stream.h"

#include "audio/deck/scratcher.h"
#include "tests/audio/deck/tempo_test_support.h"
#include "tests/audio/support/transport_deck_support.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>

namespace dj::audio {
namespace {

// Both the sample rate and a count of frames: rendering 2 * kSecond frames plays two seconds.
constexpr int kSecond = test::kTrackRate;
constexpr double kBpm = 120.0;

// The tap clock the tests move by hand.
double g_tapNow = 0.0;
// A plain function, so that its address can be given to the deck as its clock. What it returns
// moves only when a test writes g_tapNow.
double tapNow()
{
    return g_tapNow;
}

// Holds a deck that has no track until a test calls load, which lets some tests ask the bare deck.
// GoogleTest builds a new fixture for each test, so pitch, key lock and undo list do not carry
// over from one test to the next.
class DeckTempoTest : public ::testing::Test
{
protected:
    // A sine track with a beat grid at kBpm from 0 s.
    void load(double seconds = 4.0)
    {
        // At 120 BPM a beat comes every 0.5 s; the end is left out, so the default 4 s get eight
        // beats, from 0 to 3.5 s.
        AUDIOTrackInfo info;
        info.analysed = true;
        info.loudness = -9999.0f;
        info.beats.bpm = kBpm;
        for (double t = 0.0; t < seconds; t += 60.0 / kBpm)
            info.beats.beats.append(BeatRecord{t, kBpm, 0.0f});
        // A failure here leaves load but not the calling test, which then runs on with a deck that
        // has no track.
        ASSERT_TRUE(t.load(dj::test::makeSine(440.0, seconds, kSecond), info));
        // Loading sends reports of its own; they are dropped so that the tests can count from
        // zero.
        t.reports.clear();
    }

    BassStream &deck() { return *t.deck; }
    // With key lock the tempo shows here and rate() stays at 1; without it the two change places.
    double stretch() { return t.renderer().tempo(); }
    double rate() { return t.renderer().rate(); }

    test::TrackDeck<> t;
};

// Shifting by k semitones multiplies the frequency by 2^(k/12): 12 semitones turn 440 Hz into 880
// Hz. Each round seeks back to 0 before it plays, since the position check counts two seconds from
// there.
TEST_F(DeckTempoTest, AKeyShiftIsHeardAsItsFrequencyRatioAndKeepsTheTempo)
{
    load();
    ASSERT_TRUE(deck().isKeyLock());
    const int semitones[] = {5, -3, 12};
    for (int k : semitones) {
        SCOPED_TRACE(k);
        ASSERT_EQ(deck().setKey(float(k)), 1);
        EXPECT_EQ(deck().keyShiftFromPitchFactor(), float(k));
        deck().setPositionSeconds(0.0, false, true);
        ASSERT_EQ(deck().play(false), 1);
        const std::vector<float> out = t.render(2 * kSecond);
        deck().pause();
        // The measured pitch in cents above 440 Hz, less the 100 cents wanted for each semitone:
        // an exact octave gives 1200 - 1200 = 0.
        const double cents = 1200.0 * std::log2(dj::test::frequencyOf(out, kSecond, kSecond) / 440.0) - 100.0 * k;
        // A twentieth of a semitone.
        EXPECT_LT(std::fabs(cents), 5.0) << cents;
        // The track moved on at its own speed.
        EXPECT_NEAR(deck().getPlayPosition(), 2.0, 0.02);
        EXPECT_NEAR(deck().getTempoPercent(), 0.0, 1e-6);
    }
}

TEST_F(DeckTempoTest, KeyShiftFromPitchFactorRoundsToWholeSemitones)
{
    load();
    // Truncating (f - 1) * 12 would give +4 for +5 semitones and 0 below 1.
    for (int k = -12; k <= 12; ++k) {
        deck().setKey(float(k));
        EXPECT_EQ(deck().keyShiftFromPitchFactor(), float(k)) << k;
    }
    // With the key shift off the pitch counts as unshifted, although the loop's last setKey(12)
    // came just before.
    deck().setKeyEnabled(0);
    EXPECT_EQ(deck().keyShiftFromPitchFactor(), 0.0f);
}

// The key shift is on without being asked for, so the first setKey calls return 1 and reach the
// renderer. Keys are rounded to whole semitones and held to -12 .. 12: 4.6 gives 5, 20 gives 12.
TEST_F(DeckTempoTest, SetKeyRoundsAndClampsAndAppliesOnlyWhileTheKeyShiftIsOn)
{
    load();
    const struct
    {
        // The rows share one deck. The NaN row leaves the key at -12, which is both the bottom of
        // the range and what the row before it stored, so its place in the table matters.
        float asked;
        double key;
    } cases[] = {{4.6f, 5}, {-4.4f, -4}, {20.0f, 12}, {-30.0f, -12}, {std::numeric_limits<float>::quiet_NaN(), -12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(deck().setKey(c.asked), 1);
        EXPECT_EQ(deck().parameter(DeckParameter::KeyShift).current, c.key);
        // The expected factor is built from a float semitone step, 2^(1/12), raised to the key;
        // the comparison is made in float for the same reason.
        EXPECT_FLOAT_EQ(float(t.renderer().keyFactor()), std::pow(std::pow(2.0f, 0.083333336f), float(c.key)));
    }
    deck().setKeyEnabled(-1);
    EXPECT_FALSE(deck().isKeyShiftEnabled());
    EXPECT_EQ(t.renderer().keyFactor(), 1.0);
    // Stored and reported, not applied.
    t.reports.clear();
    // The 0 means that nothing was applied. The key is still kept and reported, which is what lets
    // setKeyEnabled(1) below bring the two semitones to the renderer without another setKey.
    EXPECT_EQ(deck().setKey(2.0f), 0);
    EXPECT_EQ(deck().parameter(DeckParameter::KeyShift).current, 2.0);
    EXPECT_EQ(t.reported(AUDIO_KEY).size(), 1u);
    EXPECT_EQ(t.renderer().keyFactor(), 1.0);
    deck().setKeyEnabled(1);
    EXPECT_FLOAT_EQ(float(t.renderer().keyFactor()), std::pow(std::pow(2.0f, 0.083333336f), 2.0f));
    EXPECT_EQ(t.reported(AUDIO_KEY_MATCH).back(), QVariant(true));
}

// The rate is a whole sample rate over the track's own: 44100 Hz plus 8 % is 47628 Hz. The deck's
// tempo percent is worked back from that quotient and not from the percent asked for.
TEST_F(DeckTempoTest, WithoutKeyLockTheTempoIsARateInWholeHertz)
{
    load();
    deck().toggleKeyLock();
    ASSERT_FALSE(deck().isKeyLock());
    EXPECT_EQ(t.reported(AUDIO_KEY_LOCK).back(), QVariant(false));
    EXPECT_EQ(deck().setPitchPercent(8.0, false), 1);
    EXPECT_DOUBLE_EQ(rate(), 47628.0 / 44100.0);
    EXPECT_EQ(stretch(), 1.0);
    EXPECT_FLOAT_EQ(deck().getTempoPercent(), float(47628.0 / 44100.0 * 100.0 - 100.0));
    // Key lock on again: the same tempo by stretch, the rate back to 1.
    deck().toggleKeyLock();
    EXPECT_EQ(rate(), 1.0);
    EXPECT_DOUBLE_EQ(stretch(), 1.08);
}

// A tempo of p percent is a stretch of 1 + p / 100. 250 would give 3.5 and is held at 2; -250
// would give -1.5 and is held at 0.05, so the stretch stays above zero. Both requests still return
// 1.
TEST_F(DeckTempoTest, WithKeyLockTheTempoIsAStretchClampedToTheTempoRange)
{
    load();
    const struct
    {
        float tempo;
        double stretch;
    } cases[] = {{8.0f, 1.08}, {-8.0f, 0.92}, {0.0f, 1.0}, {250.0f, 2.0}, {-250.0f, 0.05}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tempo);
        EXPECT_EQ(deck().setTempo(c.tempo), 1);
        EXPECT_NEAR(stretch(), c.stretch, 1e-6);
    }
}

TEST_F(DeckTempoTest, BadTempoRequestsAreRefusedOrClamped)
{
    load();
    // A copy taken before the bad requests, to show that NaN and infinity leave the pitch where it
    // was.
    const ControlParameter pitchBefore = deck().parameter(DeckParameter::Pitch);
    EXPECT_EQ(deck().setPitchPercent(std::numeric_limits<double>::quiet_NaN(), false), 0);
    EXPECT_EQ(deck().setPitchPercent(std::numeric_limits<double>::infinity(), false), 0);
    EXPECT_EQ(deck().pitchPercent(), pitchBefore.current);
    // A rate percent outside the rate range is refused, not clamped.
    EXPECT_EQ(deck().setPercentSamplerate(150.0f), 0);
    EXPECT_EQ(rate(), 1.0);
    // An absurd BPM ends at the top of the pitch range; 0 and below are refused.
    EXPECT_EQ(deck().setBPM(1e9), 1);
    // The limit is read from the deck's own pitch parameter, so the check still holds if the pitch
    // range changes.
    EXPECT_EQ(deck().pitchPercent(), deck().parameter(DeckParameter::Pitch).maximum);
    EXPECT_EQ(deck().setBPM(0.0), 0);
    EXPECT_EQ(deck().setBPM(-120.0), 0);
    EXPECT_EQ(deck().setBPM(std::numeric_limits<double>::quiet_NaN()), 0);
    // The accepted 1e9 moved the pitch alone; the track's own BPM is still what load gave it.
    EXPECT_EQ(deck().getBPM(), kBpm);
}

// No load here, so the deck has no track. The refused setBPM still sends one pitch report, and
// since nothing clears the list, that is the sole one since the deck was built. The rate and tempo
// setters have nothing to act on and return 0.
TEST_F(DeckTempoTest, WithoutAStreamSetBpmTakesAPositiveBpmAndReportsTheTempo)
{
    EXPECT_EQ(deck().setBPM(0.0), 0);
    EXPECT_EQ(t.reported(AUDIO_PITCH).size(), 1u);
    EXPECT_EQ(deck().setSamplerate(48000), 0);
    EXPECT_EQ(deck().setPercentSamplerate(2.0f), 0);
    EXPECT_EQ(deck().setTempo(2.0f), 0);
}

// The BPM is turned into a pitch against the track's 120: 126 / 120 = 1.05, so 5 %. currentBPM
// gives the tempo now playing, getBPM the track's own.
TEST_F(DeckTempoTest, SetBpmRetimesThroughThePitchAndTheClockSeesTheTempo)
{
    load();
    QSignalSpy announced(&deck(), &IBeatProgressSource::BPMChanged);
    EXPECT_EQ(deck().setBPM(126.0), 1);
    EXPECT_NEAR(deck().pitchPercent(), 5.0, 1e-9);
    EXPECT_NEAR(deck().currentBPM(), 126.0, 1e-6);
    ASSERT_FALSE(announced.isEmpty());
    // The signal's second argument carries the BPM.
    EXPECT_NEAR(announced.last().at(1).toDouble(), 126.0, 1e-6);
    // The track's own BPM stays.
    EXPECT_EQ(deck().getBPM(), kBpm);
}

TEST_F(DeckTempoTest, APitchResetRampsBackInHalfPercentTicks)
{
    load();
    deck().setPitchPercent(3.2, false);
    t.reports.clear();
    deck().startPitchReset();
    deck().startPitchReset(); // one reset at a time
    ASSERT_TRUE(deck().isPitchResetRunning());
    std::vector<double> seen;
    // The test calls the timer's slot itself. The bound of 20 turns a reset that does not end into
    // a failed size check instead of an endless loop.
    while (deck().isPitchResetRunning() && seen.size() < 20) {
        deck().onTimer_pitch_reset();
        seen.push_back(deck().pitchPercent());
    }
    // From 3.2 each tick takes off 0.5. The last step starts at 0.2, less than a whole tick, and
    // lands on 0 instead of passing it to -0.3; that seventh tick also ends the reset.
    const std::vector<double> expected = {2.7, 2.2, 1.7, 1.2, 0.7, 0.2, 0.0};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR(seen[i], expected[i], 1e-5) << i;
    EXPECT_EQ(t.reported(AUDIO_PITCH_RESET_STARTED).size(), 1u);
    EXPECT_EQ(t.reported(AUDIO_PITCH_RESET_STOPPED).size(), 1u);
}

// While the override is on the pitch reads 0, yet a request is accepted and returns 1. Releasing
// it brings in the latest request, 6 %, and not the 4 % that held before.
TEST_F(DeckTempoTest, TheFullVolumeOverrideHoldsTheTempoAndKeepsRequestsPending)
{
    load();
    deck().setPitchPercent(4.0, false);
    deck().setFullVolumeOverride(true);
    EXPECT_EQ(deck().pitchPercent(), 0.0);
    EXPECT_EQ(deck().setPitchPercent(6.0, false), 1);
    EXPECT_EQ(deck().pitchPercent(), 0.0);
    EXPECT_DOUBLE_EQ(stretch(), 1.0);
    deck().setFullVolumeOverride(false);
    EXPECT_EQ(deck().pitchPercent(), 6.0);
    EXPECT_DOUBLE_EQ(stretch(), 1.06);
}

// The first argument is a fraction added to the stretch, 0.04 for 1.04. A second argument of 0
// holds the bend until a bend of 0.0 is sent; 40 makes a nudge that ends by itself.
TEST_F(DeckTempoTest, AHeldBendMovesTheStretchUntilReleasedAndANudgeLastsTwoTicks)
{
    load();
    EXPECT_EQ(deck().setPitchBend(0.04, 0), 1);
    EXPECT_EQ(stretch(), 1.0); // nothing while the deck stands
    ASSERT_EQ(deck().play(false), 1);
    EXPECT_EQ(deck().setPitchBend(0.04, 0), 1);
    EXPECT_DOUBLE_EQ(stretch(), 1.04);
    // The tempo without the bend is what the clock follows.
    EXPECT_DOUBLE_EQ(deck().getPitchBendOriginalStrech(), 1.0);
    EXPECT_EQ(deck().setPitchBend(0.0, 0), 1);
    EXPECT_DOUBLE_EQ(stretch(), 1.0);

    // A nudge changes nothing at the call: the first timer tick puts the stretch on and the second
    // takes it off.
    EXPECT_EQ(deck().setPitchBend(0.02, 40), 1);
    EXPECT_EQ(stretch(), 1.0);
    deck().onTimer_pitch_bend();
    EXPECT_DOUBLE_EQ(stretch(), 1.02);
    EXPECT_DOUBLE_EQ(deck().getPitchBendOriginalStrech(), 1.0);
    deck().onTimer_pitch_bend();
    EXPECT_DOUBLE_EQ(stretch(), 1.0);
}

// Beats lie 0.5 s apart. The beat phase is the part of a beat gone by, and the bar phase counts
// beats within a bar of four: 1.875 s is 3.75 beats, so 0.75 and 3.75, while 2.25 s is 4.5 beats,
// so one bar is over and both read 0.5.
TEST_F(DeckTempoTest, BeatAndBarPhaseFollowThePlayPosition)
{
    load();
    const struct
    {
        double seconds, beat, bar;
    } cases[] = {{2.25, 0.5, 0.5}, {0.0, 0.0, 0.0}, {1.875, 0.75, 3.75}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        deck().setPositionSeconds(c.seconds, false, true);
        EXPECT_NEAR(deck().beatPhase(), c.beat, 1e-3);
        EXPECT_NEAR(deck().barPhase(), c.bar, 1e-3);
    }
}

TEST_F(DeckTempoTest, WithoutBeatsTheDeckHasNoPhase)
{
    // -1 lies outside both phases, so it cannot be mistaken for 0, which is a position exactly on
    // a beat.
    EXPECT_EQ(deck().beatPhase(), -1.0);
    EXPECT_EQ(deck().barPhase(), -1.0);
}

// Gives the deck the hand-moved clock. The clock variable outlives a test, so it is set back to
// 100 before each one. No track is loaded here, as taps are counted without one.
class TapTempoTest : public DeckTempoTest
{
protected:
    void SetUp() override
    {
        g_tapNow = 100.0;
        deck().setTapClock(&tapNow);
    }

    // Taps at the given times after the first, which is at g_tapNow; the tap BPM reports.
    std::vector<double> tapAt(const std::vector<double> &offsets)
    {
        // Kept apart because the loop moves g_tapNow. The clock stays at the last tap, so a second
        // call in the same test counts its offsets from there.
        const double start = g_tapNow;
        for (double offset : offsets) {
            g_tapNow = start + offset;
            deck().tapTempo();
        }
        std::vector<double> bpms;
        // Takes in every tap BPM recorded since the reports were last cleared, also those of
        // earlier calls.
        for (const QVariant &v : t.reported(AUDIO_TAP_BPM))
            bpms.push_back(v.toDouble());
        return bpms;
    }
};

TEST_F(TapTempoTest, TapsHalfASecondApartShow120FromTheThirdTap)
{
    deck().toggleTapListening();
    EXPECT_EQ(t.reported(AUDIO_TAP_LISTEN).back(), QVariant(true));
    const std::vector<double> bpms = tapAt({0.0, 0.5, 1.0, 1.5});
    // The first tap reports nothing and the second reports 0, so four taps give three reports and
    // bpms[i] belongs to tap i + 2.
    ASSERT_EQ(bpms.size(), 3u);
    EXPECT_EQ(bpms[0], 0.0);
    EXPECT_DOUBLE_EQ(bpms[1], 120.0);
    EXPECT_DOUBLE_EQ(bpms[2], 120.0);
}

TEST_F(TapTempoTest, ElevenTapsAverageTheLastTenIntervals)
{
    deck().toggleTapListening();
    // One slow interval, then ten at 0.5 s: the slow one drops out.
    std::vector<double> offsets = {0.0, 1.0};
    for (int i = 1; i <= 10; ++i)
        offsets.push_back(1.0 + 0.5 * i);
    const std::vector<double> bpms = tapAt(offsets);
    // Report 9 belongs to the eleventh tap. Its ten intervals are one of 1 s and nine of 0.5 s,
    // 0.55 s on average, or about 109.1 BPM. With the twelfth tap the slow interval is out and all
    // ten are 0.5 s.
    EXPECT_NEAR(bpms[9], 60.0 / ((1.0 + 9 * 0.5) / 10), 1e-9);
    EXPECT_NEAR(bpms.back(), 120.0, 1e-9);
}

TEST_F(TapTempoTest, TapsCountOnlyWhileListeningAndAPauseStartsOver)
{
    tapAt({0.0, 0.5, 1.0});
    EXPECT_TRUE(t.reported(AUDIO_TAP_BPM).empty());
    EXPECT_EQ(deck().tappedBpm(), 0.0);
    deck().toggleTapListening();
    // Minutes apart: each tap starts a new series, no tempo comes of it.
    const std::vector<double> bpms = tapAt({0.0, 180.0, 360.0, 540.0});
    EXPECT_TRUE(bpms.empty());
    EXPECT_EQ(deck().tappedBpm(), 0.0);
    // The timeout ends listening in any case, but with no tapped tempo it writes no grid, so there
    // is nothing to undo.
    deck().onTapTimerTimeout();
    EXPECT_FALSE(deck().isTapListening());
    EXPECT_EQ(deck().beatGridHistorySize(), 0);
}

TEST_F(TapTempoTest, TheTimeoutWritesTheTappedGridAndUndoRestoresIt)
{
    load();
    deck().setPositionSeconds(1.3, false, true);
    deck().toggleTapListening();
    tapAt({0.0, 0.48, 0.96, 1.44});
    deck().onTapTimerTimeout();
    EXPECT_EQ(t.reported(AUDIO_TAP_LISTEN).back(), QVariant(false));
    // Taps 0.48 s apart make 125 BPM.
    const double tapped = 60.0 / 0.48;
    EXPECT_NEAR(deck().getBPM(), tapped, 1e-9);
    // The play position, 1.3 s, is taken as a beat and the grid is carried back from it by whole
    // beats: 0.82, then 0.34 s. One more step would fall before the track's start, at -0.14 s.
    EXPECT_NEAR(deck().trackInfo().beats.firstBeat, 1.3 - 0.48 * 2, 1e-3);
    EXPECT_FALSE(t.reported(AUDIO_BPM_RESULTS).empty());
    EXPECT_FALSE(t.reported(AUDIO_MEDIA_INFO).empty());
    // The entry comes from the timeout itself; this test pushes none.
    ASSERT_EQ(deck().beatGridHistorySize(), 1);
    deck().undoBeatGrid();
    EXPECT_NEAR(deck().getBPM(), tapped, 1e-9);
    EXPECT_EQ(deck().beatGridHistorySize(), 0);
    deck().undoBeatGrid(); // nothing left: nothing happens
    deck().clearTapTimes();
}

// The library changed the loaded track's record: the grid edits and the taps
// were made on the old one and are dropped.
TEST_F(TapTempoTest, ALibraryChangeOfTheTrackDropsTheUndoListAndTheTaps)
{
    load();
    deck().pushBeatGridHistory();
    deck().pushBeatGridHistory();
    deck().toggleTapListening();
    tapAt({0.0, 0.5});
    // Without this, tapAt below would also return reports from the two taps above. Its single tap
    // comes 0.5 s after the second one, so as a third tap of the same series it would have shown
    // 120.
    t.reports.clear();
    AUDIOTrackInfo changed;
    // The new record names the loaded track's path and keeps its beats, so the undo list is
    // dropped even though the grid itself is the same.
    changed.media.path = deck().trackInfo().media.path;
    changed.beats = deck().trackInfo().beats;
    ASSERT_TRUE(deck().databaseTagChanged(changed));
    EXPECT_EQ(deck().beatGridHistorySize(), 0);
    // The next tap starts a new series: no tempo is shown from it.
    EXPECT_TRUE(tapAt({0.5}).empty());
    EXPECT_EQ(deck().tappedBpm(), 0.0);
}

// A deck that plays a track moves its tempo, never the track's BPM: without
// a BPM to start from there is nothing to retime.
TEST_F(DeckTempoTest, WithAStreamSetBpmNeverWritesTheTracksBpm)
{
    load();
    // The library hands every track a tempo: a track without one is made here,
    // and a pitch move makes the deck read it.
    const_cast<AUDIOTrackInfo &>(deck().trackInfo()).beats.bpm = 0.0;
    deck().setPitchPercent(0.0, false);
    ASSERT_EQ(deck().getBPM(), 0.0);
    EXPECT_EQ(deck().setBPM(126.0), 0);
    EXPECT_EQ(deck().getBPM(), 0.0);
    EXPECT_EQ(deck().trackInfo().beats.bpm, 0.0);
}

// setTrackBPM writes the track's own BPM, where setBPM moves the pitch. It adds nothing to the
// undo list: the caller pushes before each edit, and undo goes back through 128 to 120. Refused
// values leave the 64 in place.
TEST_F(DeckTempoTest, BpmEditsAreUndoneInTurn)
{
    load();
    deck().pushBeatGridHistory();
    ASSERT_TRUE(deck().setTrackBPM(128.0, true));
    deck().pushBeatGridHistory();
    ASSERT_TRUE(deck().setTrackBPM(64.0, true));
    EXPECT_FALSE(deck().setTrackBPM(0.0, true));
    EXPECT_FALSE(deck().setTrackBPM(-3.0, true));
    EXPECT_EQ(deck().getBPM(), 64.0);
    deck().undoBeatGrid();
    EXPECT_EQ(deck().getBPM(), 128.0);
    deck().undoBeatGrid();
    EXPECT_EQ(deck().getBPM(), kBpm);
    deck().pushBeatGridHistory();
    // Clearing the taps empties the undo list as well.
    deck().clearTapTimes();
    EXPECT_EQ(deck().beatGridHistorySize(), 0);
}

TEST_F(DeckTempoTest, ATempoChangeThatDropsTheSyncAndAPitchResetUnlockTheSync)
{
    load();
    const struct
    {
        const char *name;
        std::function<void(BassStream &)> change;
        bool locked;
    } cases[] = {
        {"a tempo change that keeps the sync", [](BassStream &d) { d.setPitchPercent(2.0, false); }, true},
        {"a tempo change that drops the sync", [](BassStream &d) { d.setPitchPercent(2.0, true); }, false},
        {"a retime to a tempo", [](BassStream &d) { d.setBPM(118.0); }, false},
        {"a pitch reset", [](BassStream &d) { d.startPitchReset(); }, false},
    };
    EXPECT_FALSE(deck().syncLock().locked);
    EXPECT_EQ(deck().syncLock().master, -1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends a reset that an earlier row may have left running, so that the rows can change
        // places.
        deck().stopPitchReset();
        // Locks to master 2 anew for each row, since a row may have dropped the lock. Unlocked,
        // the master reads -1.
        deck().lockSync(2);
        c.change(deck());
        EXPECT_EQ(deck().syncLock().locked, c.locked);
        EXPECT_EQ(deck().syncLock().master, c.locked ? 2 : -1);
    }
}

// The mark tells that a BPM was asked for, not that it was taken: 0 and -4 return 0 and still set
// it, while NaN is turned away before the mark.
TEST(DeckTempoSet, SetBpmMarksTheDeckTempoSetWithOrWithoutAStream)
{
    const struct
    {
        const char *name;
        bool stream;
        double bpm;
        int result;
    } cases[] = {
        {"a retime of a loaded track", true, 126.0, 1},
        {"a refused retime of a loaded track", true, 0.0, 0},
        {"the BPM of a deck without a stream", false, 126.0, 1},
        {"a refused BPM of a deck without a stream", false, -4.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new deck for each row, because the row starts by checking that the mark is not yet
        // set.
        test::TrackDeck<> t;
        if (c.stream) {
            AUDIOTrackInfo info;
            info.loudness = -9999.0f;
            info.beats.bpm = kBpm;
            ASSERT_TRUE(t.load(dj::test::makeSine(440.0, 2.0, kSecond), info));
        }
        EXPECT_FALSE(t.deck->isTempoSet());
        // Other tempo changes do not mark it.
        t.deck->setPitchPercent(1.0, true);
        EXPECT_FALSE(t.deck->isTempoSet());
        EXPECT_EQ(t.deck->setBPM(c.bpm), c.result);
        EXPECT_TRUE(t.deck->isTempoSet());
    }
    // Not a tempo: refused before anything changes.
    test::TrackDeck<> t;
    EXPECT_EQ(t.deck->setBPM(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_FALSE(t.deck->isTempoSet());
}

// The tempo side of a sampler slot, noting what the deck asks of it.
class NotedSlotTempo : public SamplerSlotTempo
{
public:
    void setTempoFollow(bool stretch) override { follow = stretch; }
    void setPitchFactor(double value) override { factor = value; }
    void setKeyFactor(double value) override { key = value; }
    void resyncToDeckTempo() override { ++resyncs; }

    // The factor and key start at 0, which no step below expects, so a value that was not passed
    // on shows up as a mismatch.
    bool follow = false;
    double factor = 0.0;
    double key = 0.0;
    int resyncs = 0;
};

TEST_F(DeckTempoTest, ASamplerDeckRetimesTheSlotsItHasWithItsTempoAndKeyLock)
{
    load();
    NotedSlotTempo second, fourth;
    // The deck calls these objects through the pointers given here; they stay the test's own.
    // Slots 1 and 3 get none, so the deck also has to cope with gaps.
    deck().setSamplerSlotTempo(2, &second);
    deck().setSamplerSlotTempo(4, &fourth);
    // A track deck leaves its slots alone.
    deck().setPitchPercent(4.0, false);
    EXPECT_EQ(second.resyncs, 0);
    EXPECT_EQ(deck().samplerTempoFactor(), 1.0);

    // Becoming a sampler deck lets the track go; what the deck loads next (a
    // sample pack in use) gives it its tempo.
    deck().setDeckMode(1);
    load();
    second.resyncs = fourth.resyncs = 0; // the new tempo retimed them too
    const struct
    {
        const char *name;
        std::function<void(BassStream &)> change;
        bool follow;
        double factor;
        double key;
    } steps[] = {
        {"6 % with key lock", [](BassStream &d) { d.setPitchPercent(6.0, false); }, true, 1.06, 1.0},
        {"key lock off keeps the factor", [](BassStream &d) { d.toggleKeyLock(); }, false, 1.06, 1.0},
        {"-3 % without key lock", [](BassStream &d) { d.setPitchPercent(-3.0, false); }, false, 0.97, 1.0},
        {"a pitch past the range is clamped first", [](BassStream &d) { d.setPitchPercent(250.0, false); }, false,
         1.0 + deck().parameter(DeckParameter::Pitch).maximum / 100.0, 1.0},
        {"two semitones up reach the slots as their key", [](BassStream &d) { d.setKey(2.0f); }, false,
         1.0 + deck().parameter(DeckParameter::Pitch).maximum / 100.0, std::pow(2.0, 2.0 / 12.0)},
    };
    // The steps build on one another: turning key lock off keeps the 6 % before it, and the key
    // step keeps the clamped pitch. Each must bring exactly one resync to each slot, so the count
    // runs along with them.
    int resyncs = 0;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(deck());
        ++resyncs;
        for (const NotedSlotTempo *slot : {&second, &fourth}) {
            EXPECT_EQ(slot->follow, step.follow);
            EXPECT_NEAR(slot->factor, step.factor, 1e-12);
            EXPECT_NEAR(slot->key, step.key, 1e-6);
            EXPECT_EQ(slot->resyncs, resyncs);
        }
        EXPECT_NEAR(deck().samplerTempoFactor(), step.factor, 1e-12);
        // The clock hears the sampler deck at its factor.
        EXPECT_NEAR(deck().currentBPM(), kBpm * step.factor, 1e-9);
    }
    // A slot taken away hears no more.
    deck().setSamplerSlotTempo(4, nullptr);
    deck().setPitchPercent(1.0, false);
    EXPECT_EQ(second.resyncs, resyncs + 1);
    EXPECT_EQ(fourth.resyncs, resyncs);
}

// The length is the 4 s of the track divided by its speed: about 3.70 s at +8 % and 4.21 s at -5
// %.
TEST_F(DeckTempoTest, TheEffectiveLengthFollowsTheTempo)
{
    load(4.0);
    const struct
    {
        const char *name;
        bool keyLock;
        double percent;
        double speed; // the tempo factor the track plays at
    } cases[] = {
        {"+8 % by stretch", true, 8.0, 1.08},
        {"-8 % by stretch", true, -8.0, 0.92},
        {"back to 0", true, 0.0, 1.0},
        // The rate counts in whole Hz.
        {"+8 % by rate", false, 8.0, 47628.0 / 44100.0},
        {"-5 % by rate", false, -5.0, 41895.0 / 44100.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // toggleKeyLock flips the state and takes no target, so it is called just where the row
        // differs from the deck.
        if (deck().isKeyLock() != c.keyLock)
            deck().toggleKeyLock();
        ASSERT_EQ(deck().setPitchPercent(c.percent, false), 1);
        EXPECT_NEAR(deck().effectiveLength(), 4.0 / c.speed, 1e-6);
        EXPECT_NEAR(deck().getSpeedRatio(), c.speed, 1e-9);
    }
}

TEST(RebuildBeatGrid, PlacesBeatsFromTheStartEveryBeatUpToTheEnd)
{
    AUDIOBPMResults record;
    record.bpm = 120.0;
    // Steps of 0.5 s from -0.6 give -0.6, -0.1, 0.4, 0.9 and 1.4; the next, 1.9, is past the end
    // at 1.5. firstBeat keeps the start as given, even though it lies before the track.
    BassStream::rebuildBeatGrid(record, -0.6, 1.5);
    // -0.6 and -0.1 lie before the track.
    ASSERT_EQ(record.beats.size(), 3);
    EXPECT_EQ(record.firstBeat, -0.6);
    EXPECT_NEAR(record.beats[0].position, 0.4, 1e-12);
    EXPECT_NEAR(record.beats[2].position, 1.4, 1e-12);
    EXPECT_EQ(record.beats[2].position2, 120.0);
    // The record still holds the three beats from above, so the empty list shows that a BPM of 0
    // clears the old grid and does not leave it standing.
    record.bpm = 0.0;
    BassStream::rebuildBeatGrid(record, 0.0, 10.0);
    EXPECT_TRUE(record.beats.isEmpty());
}

} // namespace
} // namespace dj::audio
