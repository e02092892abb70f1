/*
 * Checks the profiling scopes, the load meter built on them, the clock, the battery reading and
 * the trace lines. Scopes add their time to process-wide counters by id; LoadMeter::tick() turns
 * those counters into shares of the block that beginBlock() opened. Because the counters and
 * registered names are shared by all tests, the tests that depend on them call resetProfiling()
 * first. Most meter tests use a hand-driven clock, so loads are exact ratios and not measurements.
 */
#include "common/time_profile.h"

#include "tests/support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace dj::common;

namespace {

// Seconds reported by fakeClock(). Only SetUp() and runBlock() change it, so time stands still
// between blocks.
double fakeNow = 0.0;
double fakeClock()
{
    return fakeNow;
}

// Accounts `seconds` to a scope id as one entry.
void spend(int id, double seconds)
{
    // start() opens the scope and counts the entry; the real times are then overwritten so that
    // stop() accounts exactly `seconds`. This relies on stop() keeping an end time that is already
    // set, as start() leaves it at 0.0.
    ProfileSlot slot;
    slot.start(id);
    slot.startTime = 0.0;
    slot.endTime = seconds;
    slot.stop();
}

struct Work
{
    int id;
    double seconds;
};

// One output block of nominal duration `duration` that took `elapsed` seconds.
void runBlock(LoadMeter &meter, double duration, double elapsed, const std::vector<Work> &work)
{
    // The order is what makes the block measurable: the meter notes the start, the scopes fill
    // their counters, the clock moves, and tick() sees the difference. Spending work does not move
    // the clock, so `elapsed` and the sum of the work are independent and a test must choose
    // values that fit together.
    meter.beginBlock(duration);
    for (const Work &w : work)
        spend(w.id, w.seconds);
    fakeNow += elapsed;
    meter.tick();
}

// Fixture for meter tests on the fake clock. The counters are reset before each test so that
// earlier scopes do not leak in, and after it so that none are left for the next. The meter member
// is constructed before SetUp() runs, so it exists before the clock is set to 100.
class LoadMeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetProfiling();
        fakeNow = 100.0;
    }
    void TearDown() override { resetProfiling(); }

    LoadMeter meter{fakeClock};
};

TEST_F(LoadMeterTest, OverallLoadIsTheUsedShareOfTheBlock)
{
    struct Case
    {
        double duration, elapsed;
        float load;
    };
    // Load is elapsed time divided by block duration: 0.0025 / 0.010 = 0.25. The last row, 0.0075
    // / 0.005 = 1.5, shows that a block that overran is not clamped to 1.
    const Case cases[] = {
        {0.010, 0.0025, 0.25f},
        {0.010, 0.010, 1.0f},
        {1024.0 / 44100.0, 512.0 / 44100.0, 0.5f},
        {0.005, 0.0075, 1.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s block in " << c.elapsed << " s");
        // Each case needs its own meter, because the smoothed load remembers earlier blocks: after
        // the case with load 1.0, a shared meter would report more than 0.5 for the next one.
        LoadMeter fresh(fakeClock);
        runBlock(fresh, c.duration, c.elapsed, {{ProfileDeckStream, c.elapsed / 2}});
        EXPECT_FLOAT_EQ(fresh.overall().current, c.load);
        EXPECT_FLOAT_EQ(fresh.load(), c.load);
    }
}

TEST_F(LoadMeterTest, SmoothedLoadRisesAtOnceAndDecaysTowardsTheLowerLoad)
{
    const double T = 0.010;
    // One block of length T shrinks the distance to the lower load by exp(-T / 0.9), about 0.989
    // for 10 ms. Starting at 0.8 and heading for 0.2, the first block gives 0.2 + 0.6 * 0.989 =
    // 0.793 and the twentieth about 0.68.
    const double decay = std::exp(-T / 0.9);
    runBlock(meter, T, 0.8 * T, {{ProfileDeckStream, 0.8 * T}});
    EXPECT_FLOAT_EQ(meter.load(), 0.8f);
    EXPECT_FLOAT_EQ(meter.entry(ProfileDeckStream).smoothed, 0.8f);

    for (int block = 1; block <= 20; ++block) {
        runBlock(meter, T, 0.2 * T, {{ProfileDeckStream, 0.2 * T}});
        const double expected = 0.2 + 0.6 * std::pow(decay, block);
        EXPECT_NEAR(meter.load(), expected, 1e-5) << "block " << block;
        EXPECT_NEAR(meter.entry(ProfileDeckStream).smoothed, expected, 1e-5) << "block " << block;
    }
    // The entry count is that of the last block, not the sum of all 21. Minimum and maximum span
    // all blocks, as shares in the meter and as seconds in the counters, so tick() must not clear
    // the extremes along with the accumulated time.
    const LoadEntry deck = meter.entry(ProfileDeckStream);
    EXPECT_FLOAT_EQ(deck.current, 0.2f);
    EXPECT_FLOAT_EQ(deck.maximum, 0.8f);
    EXPECT_FLOAT_EQ(deck.minimum, 0.2f);
    EXPECT_EQ(deck.entries, 1);
    EXPECT_DOUBLE_EQ(profileCounters(ProfileDeckStream).minimum.load(), 0.2 * T);
    EXPECT_DOUBLE_EQ(profileCounters(ProfileDeckStream).maximum.load(), 0.8 * T);

    // The smoothed value has decayed to about 0.68 here, so a block at 0.9 replaces it without any
    // smoothing on the way up.
    runBlock(meter, T, 0.9 * T, {{ProfileDeckStream, 0.9 * T}});
    EXPECT_FLOAT_EQ(meter.load(), 0.9f);
}

TEST_F(LoadMeterTest, BlocksCountOnlyWhenTheDeckOrTheEffectChainRan)
{
    struct Case
    {
        int id;
        bool counted;
    };
    const Case cases[] = {
        {ProfileDeckStream, true},
        {ProfileEffectChain, true},
        {ProfileSamplerSlot, false},
        {ProfileMaster, false},
        {-1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scope " << c.id);
        // An uncounted block keeps its accounts, so without this reset the sampler time of one
        // case would be added to the next.
        resetProfiling();
        LoadMeter fresh(fakeClock);
        std::vector<Work> work{{c.id, 0.001}};
        // Gives each case exactly one sampler entry, whichever scope is under test, so that the
        // checks below can use the sampler to see whether the block was counted.
        if (c.id != ProfileSamplerSlot)
            work.push_back({ProfileSamplerSlot, 0.002});
        runBlock(fresh, 0.010, 0.004, work);
        EXPECT_FLOAT_EQ(fresh.overall().current, c.counted ? 0.4f : 0.0f);
        EXPECT_EQ(fresh.entry(ProfileSamplerSlot).entries, c.counted ? 1 : 0);
        // An uncounted block leaves the accounts for the next tick.
        EXPECT_EQ(profileCounters(ProfileSamplerSlot).accumulated.load() > 0.0, !c.counted);
    }
}

TEST_F(LoadMeterTest, EffectFiltersAreTotalledApartFromTheChain)
{
    const double T = 0.010;
    // Filter kinds run inside the chain, so their time is summed into the effect total and taken
    // out of the chain: 1 + 1.5 + 0.5 = 3 ms gives 0.3 of the 10 ms block, and the chain keeps 5 -
    // 3 = 2 ms, or 0.2.
    runBlock(meter, T, 0.008,
             {{ProfileDeckStream, 0.002},
              {ProfileEffectChain, 0.005},
              {ProfileFirstEffectKind, 0.001},
              {ProfileFirstEffectKind + 6, 0.0015},
              {ProfileLastEffectKind, 0.0005}});

    EXPECT_FLOAT_EQ(meter.entry(ProfileEffectTotal).current, 0.3f);
    EXPECT_EQ(meter.entry(ProfileEffectTotal).entries, 3);
    EXPECT_FLOAT_EQ(meter.entry(ProfileEffectChain).current, 0.2f);
    EXPECT_FLOAT_EQ(meter.entry(ProfileFirstEffectKind).current, 0.1f);
    EXPECT_FLOAT_EQ(meter.entry(ProfileFirstEffectKind + 6).current, 0.15f);
    EXPECT_FLOAT_EQ(meter.entry(ProfileDeckStream).current, 0.2f);
    // 8 ms elapsed, 7 ms inside the deck and the chain.
    EXPECT_NEAR(meter.unaccounted().current, 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(meter.overall().current, 0.8f);

    // A counted tick empties the accounts it has read, the computed total included; otherwise the
    // next block would count the same time again.
    for (int id : {ProfileDeckStream, ProfileEffectChain, ProfileEffectTotal, ProfileFirstEffectKind}) {
        EXPECT_EQ(profileCounters(id).accumulated.load(), 0.0) << id;
        EXPECT_EQ(profileCounters(id).entries.load(), 0) << id;
    }
}

TEST_F(LoadMeterTest, NamedScopesAreMetered)
{
    const int id = registerProfileName(QStringLiteral("Echo"));
    runBlock(meter, 0.010, 0.005, {{ProfileEffectChain, 0.004}, {id, 0.003}});
    // A registered name is metered under its own id: 3 ms of a 10 ms block is 0.3. The next id was
    // never used and must read as empty.
    EXPECT_FLOAT_EQ(meter.entry(id).current, 0.3f);
    EXPECT_EQ(meter.entry(id).entries, 1);
    EXPECT_EQ(meter.entry(id + 1).entries, 0);
}

TEST_F(LoadMeterTest, TickWithoutABlockDoesNothing)
{
    // The deck ran, but without beginBlock() there is no duration to divide by, so tick() must
    // leave the meter at zero. Ids just outside the slot range return an empty entry instead of
    // reading past the table.
    spend(ProfileDeckStream, 0.001);
    meter.tick();
    EXPECT_EQ(meter.overall().entries, 0);
    EXPECT_EQ(meter.load(), 0.0f);
    EXPECT_EQ(meter.entry(-1).entries, 0);
    EXPECT_EQ(meter.entry(profileSlotCount).entries, 0);
}

TEST_F(LoadMeterTest, CallbacksOnSeveralThreadsAndReadersShareTheMeter)
{
    // Built without fakeClock, so time really passes between beginBlock() and tick(); the final
    // check for a load above zero depends on that.
    LoadMeter clocked;
    std::atomic<bool> done{false};
    // A second device's callback opening its own scopes while this meter ticks.
    std::thread otherDevice([&] {
        while (!done.load()) {
            ProfileSlot slot;
            slot.start(ProfileSamplerSlot);
            slot.stop();
        }
    });
    // Reads while the main thread ticks and registers a name. Use no ASSERT in this test before
    // both joins: it would return early and destroy a running std::thread, which ends the whole
    // program.
    std::thread reader([&] {
        while (!done.load()) {
            const LoadEntry e = clocked.entry(ProfileSamplerSlot);
            EXPECT_TRUE(std::isfinite(e.smoothed) && std::isfinite(clocked.load()));
        }
    });
    const int id = registerProfileName(QStringLiteral("Flanger"));
    for (int block = 0; block < 2000; ++block) {
        clocked.beginBlock(0.001);
        ProfileSlot deck;
        deck.start(ProfileDeckStream);
        ProfileSlot effect;
        effect.start(id);
        effect.stop();
        deck.stop();
        clocked.tick();
    }
    // Both helper threads loop until this flag is set, so it must come before the joins.
    done.store(true);
    otherDevice.join();
    reader.join();
    EXPECT_EQ(clocked.entry(ProfileDeckStream).entries, 1);
    EXPECT_GT(clocked.load(), 0.0f);
}

TEST(ProfileSlotTest, ScopeMarksRunningCountsEntriesAndAccumulates)
{
    resetProfiling();
    ProfileCounters &counters = profileCounters(ProfileRecorder);
    ProfileSlot slot;
    slot.start(ProfileRecorder);
    EXPECT_EQ(slot.id, ProfileRecorder);
    EXPECT_EQ(slot.endTime, 0.0);
    EXPECT_TRUE(counters.running.load());
    EXPECT_EQ(counters.entries.load(), 1);
    slot.stop();
    EXPECT_FALSE(counters.running.load());
    EXPECT_GE(slot.endTime, slot.startTime);

    // The tolerance allows for the real, tiny duration of the first scope. The maximum equals the
    // accumulated total and not the longer entry alone, so it follows the sum of a scope's
    // entries.
    spend(ProfileRecorder, 0.25);
    EXPECT_EQ(counters.entries.load(), 2);
    EXPECT_NEAR(counters.accumulated.load(), 0.25, 0.01);
    EXPECT_EQ(counters.maximum.load(), counters.accumulated.load());

    // Ids outside the table must be ignored by both start() and stop(), including one far beyond
    // the last slot.
    for (int id : {-1, profileSlotCount, 1 << 30}) {
        ProfileSlot outside;
        outside.start(id);
        outside.stop();
    }
    resetProfiling();
}

TEST(ProfileNameTest, NamesGetIdsFrom32OnceEach)
{
    // Other tests register names too, among them "Echo", so ids start at 32 only after a reset.
    resetProfiling();
    EXPECT_EQ(registerProfileName(QStringLiteral("Reverb")), 32);
    EXPECT_EQ(registerProfileName(QStringLiteral("Echo")), 33);
    EXPECT_EQ(registerProfileName(QStringLiteral("Reverb")), 32);
    EXPECT_EQ(namedProfileCount(), 2);
    EXPECT_EQ(profileName(32), QStringLiteral("Reverb"));
    EXPECT_EQ(profileName(33), QStringLiteral("Echo"));
    for (int id : {-1, 0, 31, 34, profileSlotCount})
        EXPECT_TRUE(profileName(id).isEmpty()) << id;

    // Fills the table to its last slot. The name is the index itself, so each is new and gets the
    // next id. After that a new name gets -1 while a known one is still found.
    for (int i = namedProfileCount(); i < profileSlotCount - firstNamedProfileId; ++i)
        ASSERT_EQ(registerProfileName(QString::number(i)), firstNamedProfileId + i);
    EXPECT_EQ(registerProfileName(QStringLiteral("one too many")), -1);
    EXPECT_EQ(registerProfileName(QStringLiteral("Echo")), 33);
    resetProfiling();
}

TEST(ClockTest, TimeGoesForwardFromTheOrigin)
{
    double previous = getTimeSeconds();
    EXPECT_GE(previous, 0.0);
    for (int i = 0; i < 1000; ++i) {
        const double now = getTimeSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(BatteryTest, ReadsTheCapacityOfTheBatterySupply)
{
    struct Supply
    {
        const char *name, *type, *capacity;
    };
    struct Case
    {
        const char *what;
        std::vector<Supply> supplies;
        double percent;
    };
    // Only the type decides whether a supply counts, not its directory name. Every reading that is
    // missing, unreadable or above 100 becomes 100, but a real 0 must stay 0 and not be taken for
    // a missing value.
    const Case cases[] = {
        {"plain battery", {{"BAT0", "Battery", "42"}}, 42.0},
        {"empty battery", {{"BAT0", "Battery", "0\n"}}, 0.0},
        {"no battery information", {{"BAT0", "Battery", "255"}}, 100.0},
        {"above 100", {{"BAT0", "Battery", "150"}}, 100.0},
        {"no supply", {}, 100.0},
        {"mains only", {{"AC", "Mains", "10"}}, 100.0},
        {"mains beside battery", {{"AC", "Mains", "10"}, {"BAT1", "Battery", "57\n"}}, 57.0},
        {"unreadable capacity", {{"BAT0", "Battery", "full"}}, 100.0},
        {"no capacity file", {{"BAT0", "Battery", nullptr}}, 100.0},
        {"usb device battery", {{"hid-mouse", "Battery", "33"}}, 33.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const Supply &s : c.supplies) {
            const QDir dir(root.filePath(QString::fromLatin1(s.name)));
            ASSERT_TRUE(QDir().mkpath(dir.path()));
            // The QFile closes when the lambda returns, so the content is on disk before
            // getBatteryPercent() reads it. An ASSERT in here leaves only the lambda, not the
            // test.
            const auto write = [&](const char *file, const char *value) {
                QFile f(dir.filePath(QString::fromLatin1(file)));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(value);
            };
            write("type", s.type);
            if (s.capacity)
                write("capacity", s.capacity);
        }
        EXPECT_EQ(getBatteryPercent(root.path()), c.percent);
    }
    EXPECT_EQ(getBatteryPercent(QStringLiteral("/nonexistent/power_supply")), 100.0);
    const double system = getBatteryPercent();
    EXPECT_TRUE(system >= 0.0 && system <= 100.0);
}

class TraceTest : public ::testing::Test
{
protected:
    // The indent outlives a test because it is kept in an object below qApp, so it is cleared to
    // keep it out of later trace lines.
    void TearDown() override { setDebugIndent(QString()); }

    dj::test::LogCapture log;
};

TEST_F(TraceTest, WritesBeginAndEndLines)
{
    {
        // The constructor writes the BEGIN line and the destructor the END__ line, hence the inner
        // braces. The elapsed time varies, so only the text around it is compared.
        ScopedTrace trace(QStringLiteral("loadTracks"));
        ASSERT_EQ(log.lines(QtDebugMsg), QStringList{QStringLiteral("quavex: BEGIN: loadTracks")});
    }
    const QStringList debugLines = log.lines(QtDebugMsg);
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_TRUE(debugLines[1].startsWith(QStringLiteral("quavex: END__: loadTracks - Took ")))
        << qPrintable(debugLines[1]);
    EXPECT_TRUE(debugLines[1].endsWith(QLatin1Char('s')));
}

TEST_F(TraceTest, IndentComesFromTheDebugIndentObject)
{
    setDebugIndent(QStringLiteral("    "));
    QObject *indent = qApp->findChild<QObject *>(QStringLiteral("DEBUG_indent"));
    ASSERT_NE(indent, nullptr);
    EXPECT_EQ(debugIndent(), QStringLiteral("    "));

    { ScopedTrace trace(QStringLiteral("scanFolder")); }
    const QStringList debugLines = log.lines(QtDebugMsg);
    ASSERT_EQ(debugLines.size(), 2);
    EXPECT_EQ(debugLines[0], QStringLiteral("quavex:     BEGIN: scanFolder"));
    EXPECT_TRUE(debugLines[1].startsWith(QStringLiteral("quavex:     END__: scanFolder - Took ")));

    setDebugIndent(QStringLiteral(">"));
    // A second call must reuse the existing object; two children of the same name would make the
    // lookup by name ambiguous.
    EXPECT_EQ(qApp->findChildren<QObject *>(QStringLiteral("DEBUG_indent")).size(), 1);
    EXPECT_EQ(debugIndent(), QStringLiteral(">"));
}

TEST(TraceLineTest, ElapsedTimeHasTwoSignificantDigitsAndLongOnesAreMarked)
{
    struct Case
    {
        double elapsed;
        const char *line;
    };
    // The delay mark is decided on the unrounded time: 4.99 prints as 5s without the mark, while
    // 5.0 gets it. Two significant digits turn 150 into 1.5e+02.
    const Case cases[] = {
        {0.0, "quavex: END__: f - Took 0s"},
        {0.123, "quavex: END__: f - Took 0.12s"},
        {1.5, "quavex: END__: f - Took 1.5s"},
        {4.99, "quavex: END__: f - Took 5s"},
        {5.0, "quavex: END__: f - DELAY Took (quite long) 5s"},
        {6.0, "quavex: END__: f - DELAY Took (quite long) 6s"},
        {150.0, "quavex: END__: f - DELAY Took (quite long) 1.5e+02s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScopedTrace::endLine(QString(), QStringLiteral("f"), c.elapsed), QString::fromLatin1(c.line))
            << c.elapsed;
    EXPECT_EQ(ScopedTrace::endLine(QStringLiteral("  "), QStringLiteral("f"), 6.0),
              QStringLiteral("quavex:   END__: f - DELAY Took (quite long) 6s"));
}

} // namespace
