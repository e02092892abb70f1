/*
 * Checks how a TempoClock gets its tempo and phases. The tempo comes from the stored settings,
 * setTempo, a master source or a Link session; the phases come from a sample counter that advance
 * moves on, or from the master or the session when there is one. FakeSource plays the deck, so a
 * test sets phases by hand and emits the deck's signals itself, and the fixture closes the
 * settings after each test. Expected sample counts assume 44100 samples a second unless a test
 * sets another rate: at 120 BPM a beat is 44100 × 60 / 120 = 22050 samples.
 */
#include "audio/engine/tempo_clock.h"

#include "audio/zpeffects/beat_progress_source.h"
#include "common/settings_manager.h"
#include "tests/audio/engine/sync_support.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dj {
namespace {

// A deck stand-in whose beat values the test sets.
class FakeSource : public IBeatProgressSource
{
public:
    FakeSource(int index, double bpm) : index(index), bpm(bpm) {}

    double beatPhase() override { return beat; }
    double barPhase() override { return bar; }
    double currentBPM() override { return bpm; }
    // Takes the tempo and records the call, but emits no BPMChanged. A tempo change coming from
    // the deck therefore happens just where a test emits the signal, and retimes holds nothing but
    // calls made by the clock.
    int setBPM(double newBpm) override
    {
        retimes.push_back(newBpm);
        bpm = newBpm;
        return 1;
    }
    bool isRunning() override { return true; }
    int deckIndex() override { return index; }

    int index;
    double bpm;
    // Beat and bar phase are set separately and neither is derived from the other, so the test has
    // to keep them consistent: a quarter into the third beat is beat 0.25 and bar 2.25.
    double beat = 0.0;
    double bar = 0.0;
    std::vector<double> retimes;
};

class TempoClockTest : public ::testing::Test
{
protected:
    // Runs after the test body's clocks are gone and before home is destroyed, so the settings are
    // saved while home still exists.
    void TearDown() override { settings_manager::save_and_close(); }

    static void storeMasterBpm(const QString &text)
    {
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("master-bpm"), text);
    }
    static QString storedMasterBpm()
    {
        return settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("master-bpm"));
    }

    // Needs at least one recorded signal, because last() must not be called on an empty list. The
    // tempo is read as a float, hence the float literals in the exact comparisons.
    static float lastAnnouncedTempo(const QSignalSpy &spy) { return spy.last().at(0).toFloat(); }

    test::TempHome home;
};

TEST_F(TempoClockTest, StartsFromTheStoredMasterTempoOr90)
{
    // The case without a key has to come first: nothing here removes the key again once a later
    // case has stored it.
    const struct
    {
        const char *stored; // nullptr: no key at all
        double tempo;
    } cases[] = {
        {nullptr, 90.0}, {"", 90.0}, {"fast", 90.0}, {"0", 90.0}, {"-120", 90.0}, {"128.5", 128.5}, {"174", 174.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored)
            storeMasterBpm(QString::fromLatin1(c.stored));
        {
            TempoClock clock;
            EXPECT_DOUBLE_EQ(clock.tempo(), c.tempo);
            EXPECT_DOUBLE_EQ(clock.currentBPM(), c.tempo);
            // A minute of samples shared out among its beats, rounded to whole samples: 2646000 /
            // 128.5 = 20591.4 gives 20591, and the default of 90 gives 29400.
            EXPECT_EQ(clock.samplesPerBeat(), std::llround(44100 * 60.0 / c.tempo));
            EXPECT_DOUBLE_EQ(clock.secondsPerBeat(), 60.0 / c.tempo);
        }
        // The clock's scope has ended by now, so the settings are closed with no clock alive and
        // the next case starts from what was saved.
        settings_manager::save_and_close();
    }
}

TEST_F(TempoClockTest, StoresTheTempoWithSixSignificantDigits)
{
    const struct
    {
        double tempo;
        const char *stored;
    } cases[] = {{123.456789, "123.457"}, {128.0, "128"}, {87.25, "87.25"}};
    for (const auto &c : cases) {
        { TempoClock(nullptr).setTempo(c.tempo); }
        // The temporary clock is destroyed at the end of its statement, so its tempo must be in
        // the settings by this point.
        EXPECT_EQ(storedMasterBpm(), QString::fromLatin1(c.stored));
        // Read back by the next clock.
        TempoClock next;
        // Six digits lose a little: 123.456789 comes back as 123.457, which is 0.0002 off and
        // within the tolerance.
        EXPECT_NEAR(next.tempo(), c.tempo, 0.001);
    }
}

TEST_F(TempoClockTest, IgnoresATempoNotAboveZero)
{
    TempoClock clock;
    clock.setTempo(120.0);
    QSignalSpy spy(&clock, &TempoClock::masterBPMChanged);
    // NaN belongs in this list because every ordered comparison with it is false: a guard written
    // as "bpm <= 0" would let it through.
    for (double bpm : {0.0, -1.0, -120.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        // The result is true for an ignored tempo too, so a caller can't use it to learn whether
        // the tempo was taken.
        EXPECT_TRUE(clock.setTempo(bpm));
        EXPECT_DOUBLE_EQ(clock.tempo(), 120.0);
        EXPECT_EQ(clock.samplesPerBeat(), 22050);
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TempoClockTest, NewTempoAnnouncedAndTheBeatPhaseKept)
{
    TempoClock clock;
    clock.setTempo(120.0);
    clock.setAudible(true);
    // 121275 samples are 5.5 beats; with four beats to a bar that is 1.5 beats into the second
    // bar.
    clock.advance(22050 * 5 + 11025); // five and a half beats
    EXPECT_DOUBLE_EQ(clock.beatPhase(), 0.5);
    EXPECT_DOUBLE_EQ(clock.barPhase(), 1.5);

    QSignalSpy spy(&clock, &TempoClock::masterBPMChanged);
    clock.setTempo(60.0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(lastAnnouncedTempo(spy), 60.0f);
    EXPECT_EQ(clock.samplesPerBeat(), 44100);
    EXPECT_DOUBLE_EQ(clock.secondsPerBeat(), 1.0);
    // The counter restarts in the first beat of the bar, at the same phase.
    EXPECT_EQ(clock.sampleCounter(), 22050u);
    EXPECT_DOUBLE_EQ(clock.beatPhase(), 0.5);
    // The bar phase drops from 1.5 to 0.5 because only the position within the beat survives a
    // retime: half of the new 44100-sample beat is 22050 samples.
    EXPECT_DOUBLE_EQ(clock.barPhase(), 0.5);
}

TEST_F(TempoClockTest, SampleRateSetsTheSamplesPerBeat)
{
    TempoClock clock;
    clock.setTempo(120.0);
    const struct
    {
        int rate;
        std::int64_t samplesPerBeat;
    } cases[] = {{48000, 24000}, {96000, 48000}, {44100, 22050}, {0, 0}};
    // At 120 BPM a beat is half the rate. A rate of 0 is accepted and leaves 0 samples per beat.
    for (const auto &c : cases) {
        clock.setSampleRate(c.rate);
        EXPECT_EQ(clock.sampleRate(), c.rate);
        EXPECT_EQ(clock.samplesPerBeat(), c.samplesPerBeat);
    }
    // 125 BPM at 44.1 kHz is 21168 samples per beat, rounded half up.
    clock.setSampleRate(44100);
    clock.setTempo(125.0);
    EXPECT_EQ(clock.samplesPerBeat(), 21168);
}

TEST_F(TempoClockTest, WithoutSamplesPerBeatThePhasesHaveNoValue)
{
    TempoClock clock;
    clock.setSampleRate(0);
    ASSERT_EQ(clock.samplesPerBeat(), 0);
    clock.setAudible(true);
    clock.advance(512);
    EXPECT_EQ(clock.beatPhase(), 0.0);
    // A bar phase of -1 lies outside the usual range of 0 to below 4, so a reader can tell "no
    // value" from a bar line; the beat phase has no such mark and reads 0.
    EXPECT_EQ(clock.barPhase(), -1.0);
    clock.setAudible(false);
    clock.advance(512);
    // The idle position of 32 beats less one sample would be -1 here and wrap to a huge unsigned
    // number; the counter must be 0 instead.
    EXPECT_EQ(clock.sampleCounter(), 0u);
    EXPECT_EQ(clock.barPhase(), -1.0);
}

TEST_F(TempoClockTest, IdleBlocksWaitOneSampleBeforeABarLine)
{
    TempoClock clock;
    const struct
    {
        double tempo;
        int frames;
    } cases[] = {{120.0, 512}, {120.0, 1}, {93.7, 4096}, {174.0, 256}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tempo);
        clock.setTempo(c.tempo);
        clock.setAudible(true);
        // Moves the counter off its start, so that the idle block below has to place it rather
        // than find it in position.
        clock.advance(12345);
        clock.setAudible(false);
        clock.advance(c.frames);
        const std::int64_t samplesPerBeat = clock.samplesPerBeat();
        // 32 beats are eight whole bars, so one sample less is the last sample before a bar line:
        // 22050 × 32 - 1 = 705599 at 120 BPM. The length of the idle block doesn't matter.
        EXPECT_EQ(clock.sampleCounter(), static_cast<std::uint64_t>(samplesPerBeat * 32 - 1));
        EXPECT_LT(clock.barPhase(), 4.0);
        // The exact value is 4 - 1 / samplesPerBeat; the bound leaves half a sample for
        // floating-point error.
        EXPECT_GT(clock.barPhase(), 4.0 - 1.5 / samplesPerBeat);
        EXPECT_DOUBLE_EQ(clock.audioBarPhase(), clock.barPhase());
        // The first audible block starts on the bar line.
        clock.setAudible(true);
        clock.advance(1);
        EXPECT_EQ(clock.barPhase(), 0.0);
    }
}

TEST_F(TempoClockTest, MasterSourceLeadsTheClock)
{
    TempoClock clock;
    clock.setTempo(120.0);
    FakeSource deck(1, 126.0);
    deck.beat = 0.25;
    deck.bar = 2.25;

    QSignalSpy deckSpy(&clock, &TempoClock::masterDeckChanged);
    QSignalSpy tempoSpy(&clock, &TempoClock::masterBPMChanged);
    // The clock gives up its own 120 BPM for the deck's 126 and announces both the deck and the
    // tempo. From here on its phases are the deck's values.
    clock.setMasterSource(&deck);
    ASSERT_EQ(deckSpy.count(), 1);
    EXPECT_EQ(deckSpy.last().at(0).value<IBeatProgressSource *>(), &deck);
    EXPECT_EQ(lastAnnouncedTempo(tempoSpy), 126.0f);
    EXPECT_TRUE(deck.retimes.empty()) << "taking the source's tempo retimes nothing";
    EXPECT_EQ(clock.masterSource(), &deck);
    EXPECT_EQ(clock.masterDeckIndex(), 1);
    EXPECT_DOUBLE_EQ(clock.currentBPM(), 126.0);
    EXPECT_DOUBLE_EQ(clock.beatPhase(), 0.25);
    EXPECT_DOUBLE_EQ(clock.barPhase(), 2.25);
    EXPECT_DOUBLE_EQ(clock.audioBarPhase(), 2.25);

    // A new master tempo retimes the source.
    clock.setTempo(124.0);
    ASSERT_EQ(deck.retimes.size(), 1u);
    EXPECT_EQ(deck.retimes[0], 124.0);

    // The source's own tempo changes reach the clock.
    emit deck.BPMChanged(2, 130.0);
    EXPECT_DOUBLE_EQ(clock.tempo(), 130.0);
    EXPECT_DOUBLE_EQ(clock.secondsPerBeat(), 60.0 / 130.0);
    EXPECT_EQ(clock.samplesPerBeat(), std::llround(44100 * 60.0 / 130.0));
    EXPECT_EQ(lastAnnouncedTempo(tempoSpy), 130.0f);
    // A source without tempo leaves the clock alone.
    const int announced = tempoSpy.count();
    emit deck.BPMChanged(2, 0.0);
    EXPECT_DOUBLE_EQ(clock.tempo(), 130.0);
    EXPECT_EQ(tempoSpy.count(), announced);

    // Each beat of the source restarts the internal beat.
    clock.setAudible(true);
    clock.advance(1000);
    emit deck.beatNow();
    EXPECT_EQ(clock.sampleCounter(), 0u);
}

TEST_F(TempoClockTest, InternalClockContinuesInPhaseWithTheFormerMaster)
{
    TempoClock clock;
    clock.setTempo(120.0);
    FakeSource deck(0, 120.0);
    clock.setMasterSource(&deck);
    // Set after the deck became master, so the clock has to read the phase when it lets the deck
    // go, not when it takes it.
    deck.beat = 0.75;

    QSignalSpy deckSpy(&clock, &TempoClock::masterDeckChanged);
    clock.setMasterSource(nullptr);
    ASSERT_EQ(deckSpy.count(), 1);
    EXPECT_EQ(deckSpy.last().at(0).value<IBeatProgressSource *>(), nullptr);
    EXPECT_EQ(clock.masterDeckIndex(), -1);
    EXPECT_EQ(clock.sampleCounter(), 16538u); // 22050 × 0.75, rounded half up
    // Rounding to a whole sample shifts the phase slightly: 16538 / 22050 = 0.750023.
    EXPECT_NEAR(clock.beatPhase(), 0.75, 1e-4);

    // The former master is no longer followed.
    emit deck.BPMChanged(1, 140.0);
    emit deck.beatNow();
    // A connection left over from the deck would show here as 140 BPM, or as a counter restarted
    // at 0.
    EXPECT_DOUBLE_EQ(clock.tempo(), 120.0);
    EXPECT_EQ(clock.sampleCounter(), 16538u);
}

TEST_F(TempoClockTest, SwitchingMastersRetimesNeitherAndFollowsOnlyTheNewOne)
{
    TempoClock clock;
    FakeSource first(0, 120.0);
    FakeSource second(2, 128.0);
    clock.setMasterSource(&first);
    clock.setMasterSource(&second);
    // Adopting the second deck's 128 BPM must not go out through setBPM to the deck being
    // replaced, nor back to the new one.
    EXPECT_TRUE(first.retimes.empty());
    EXPECT_TRUE(second.retimes.empty());
    EXPECT_EQ(clock.masterDeckIndex(), 2);
    EXPECT_DOUBLE_EQ(clock.tempo(), 128.0);

    emit first.BPMChanged(1, 100.0);
    EXPECT_DOUBLE_EQ(clock.tempo(), 128.0);
    emit second.BPMChanged(3, 127.0);
    EXPECT_DOUBLE_EQ(clock.tempo(), 127.0);
}

TEST_F(TempoClockTest, AdvanceFromAnAudioThreadWhileTheEngineRetimes)
{
    TempoClock clock;
    clock.setTempo(120.0);
    clock.setAudible(true);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            clock.advance(256);
            blocks.fetch_add(1);
            const double phase = clock.audioBarPhase();
            if (phase < 0.0 || phase >= 4.0)
                ADD_FAILURE() << "bar phase " << phase;
        }
    });
    // Runs until both sides have done at least 2000 rounds, so a slow start of the audio thread
    // can't leave the retimes without blocks beside them. The tempo cycles through 100 to 149 BPM.
    for (int i = 0; i < 2000 || blocks.load() < 2000; ++i) {
        clock.setTempo(100.0 + i % 50);
        const double beat = clock.beatPhase();
        // EXPECT rather than ASSERT: an early return would destroy a thread that is still
        // joinable, which terminates the program.
        EXPECT_GE(beat, 0.0);
        EXPECT_LT(beat, 1.0);
    }
    stop.store(true);
    audio.join();
}

TEST_F(TempoClockTest, LinkTempoRequestsAreLimitedAndReachTheClockInItsThread)
{
    const struct
    {
        double requested;
        double tempo;
    } cases[] = {{10.0, 20.0}, {1200.0, 999.0}, {133.5, 133.5}};
    TempoClock clock;
    QThread *announcedIn = nullptr;
    // A direct connection runs the lambda in whichever thread emits. A queued one would run it in
    // the clock's thread and hide an announcement made elsewhere.
    QObject::connect(&clock, &TempoClock::masterBPMChanged, &clock,
                     [&announcedIn] { announcedIn = QThread::currentThread(); }, Qt::DirectConnection);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested);
        // Cleared for each case, so that an earlier announcement can't satisfy the check.
        announcedIn = nullptr;
        clock.requestLinkTempo(c.requested);
        clock.advance(256);
        EXPECT_TRUE(test::waitFor([&] { return std::abs(clock.tempo() - c.tempo) < 1e-6; })) << clock.tempo();
        EXPECT_EQ(announcedIn, QThread::currentThread());
    }
    // Link was off throughout: tempo requests work without a session.
    EXPECT_FALSE(clock.isLinkEnabled());
}

// Two clocks in one process find each other over the loopback interface. Link
// announces itself on every interface that is up, so the session runs in a
// child process whose network namespace has nothing but the loopback.
TEST_F(TempoClockTest, TwoClocksShareATempoOverLink)
{
    // Has to come before any clock is made, as whatever stands above it would also run in the
    // parent process. It contains a return, so it must stay in the test body itself.
    QUAVEX_RUN_ON_LOOPBACK_ONLY();

    TempoClock a;
    TempoClock b;
    std::vector<std::uint64_t> peersOfA;
    bool peersInClockThread = true;
    a.setPeerCallback([&](std::uint64_t peers) {
        peersOfA.push_back(peers);
        // Joined with the earlier result, so one call in a wrong thread isn't covered up by later
        // correct ones.
        peersInClockThread = peersInClockThread && QThread::currentThread() == a.thread();
    });
    QSignalSpy tempoOfB(&b, &TempoClock::masterBPMChanged);

    ASSERT_TRUE(test::joinLinkSession(a, b)) << "no Link peer found on this machine";
    // Joining was judged by linkPeers, so the callback is waited for on its own.
    ASSERT_TRUE(test::waitFor([&] { return !peersOfA.empty(); }));
    EXPECT_GE(peersOfA.back(), 1u);
    EXPECT_TRUE(peersInClockThread);

    // A tempo asked for on one clock reaches the other.
    const double tempo = 137.25;
    a.requestLinkTempo(tempo);
    EXPECT_TRUE(test::waitFor([&] {
        // Advanced inside the condition, so that a goes on processing blocks for as long as the
        // wait lasts.
        a.advance(256);
        return std::abs(b.tempo() - tempo) < 1e-3 && std::abs(b.currentBPM() - tempo) < 1e-3;
    })) << b.tempo();
    EXPECT_NEAR(lastAnnouncedTempo(tempoOfB), tempo, 1e-3);
    EXPECT_NEAR(a.currentBPM(), tempo, 1e-3);

    // With Link on, the session answers every reader and no deck becomes master.
    FakeSource deck(0, 120.0);
    QSignalSpy deckOfB(&b, &TempoClock::masterDeckChanged);
    b.setMasterSource(&deck);
    ASSERT_EQ(deckOfB.count(), 1);
    EXPECT_EQ(deckOfB.last().at(0).value<IBeatProgressSource *>(), nullptr);
    EXPECT_EQ(b.masterDeckIndex(), -1);
    EXPECT_TRUE(deck.retimes.empty());
    const double beat = b.beatPhase();
    const double bar = b.barPhase();
    EXPECT_GE(beat, 0.0);
    EXPECT_LT(beat, 1.0);
    EXPECT_GE(bar, 0.0);
    EXPECT_LT(bar, 4.0);

    // Link on keeps the counter running even with nothing audible.
    const std::uint64_t counter = a.sampleCounter();
    // Nothing made this clock audible; without Link such a block would park the counter one sample
    // before a bar line.
    a.advance(100);
    EXPECT_EQ(a.sampleCounter(), counter + 100);
    EXPECT_NEAR(a.audioBPM(), tempo, 1e-3);
    EXPECT_GE(a.audioBarPhase(), 0.0);
    EXPECT_LT(a.audioBarPhase(), 4.0);

    // The last peer leaving is reported, and the tempo stays.
    b.enableLink(false);
    EXPECT_TRUE(test::waitFor([&] { return !peersOfA.empty() && peersOfA.back() == 0; }));
    EXPECT_NEAR(a.tempo(), tempo, 1e-3);
}

} // namespace
} // namespace dj
