#include "online/usage/tracking_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace dj {
namespace {

class TrackingManagerTest : public ::testing::Test
{
protected:
    void TearDown() override { TrackingManager::destroyInstance(); }
};

// Runs `first` here and `second` in another thread, both let go at the same moment.
template<typename First, typename Second>
void runAtOnce(First first, Second second)
{
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go.load())
            std::this_thread::yield();
        second();
    });
    go.store(true);
    first();
    other.join();
}

// Logs `count` events of that code, their beats counting up from 0.
void logEvents(int code, int count)
{
    for (int beat = 0; beat < count; ++beat)
        TrackingManager::instance()->logEvent(code, 1, beat, QStringLiteral("label"), QString::number(beat));
}

TEST_F(TrackingManagerTest, EventsLoggedFromTwoThreadsAtOnceAreAllKeptInTheirOrder)
{
    constexpr int perThread = 2000;
    constexpr int guiCode = 1;
    constexpr int shutdownCode = 4;
    TrackingManager::instance()->setEnabled(true);
    runAtOnce([] { logEvents(guiCode, perThread); }, [] { logEvents(shutdownCode, perThread); });

    const QList<TrackingManager::Event> events = TrackingManager::instance()->pendingEvents();
    ASSERT_EQ(events.size(), 2 * perThread);
    std::map<int, int> nextBeat;
    for (const TrackingManager::Event &event : events) {
        ASSERT_TRUE(event.code == guiCode || event.code == shutdownCode) << event.code;
        EXPECT_EQ(event.beat, nextBeat[event.code]++);
        EXPECT_EQ(event.deck, 1);
        EXPECT_EQ(event.label, QStringLiteral("label"));
        EXPECT_EQ(event.value, QString::number(event.beat));
    }
    EXPECT_EQ(nextBeat[guiCode], perThread);
    EXPECT_EQ(nextBeat[shutdownCode], perThread);
}

TEST_F(TrackingManagerTest, FirstUseFromTwoThreadsAtOnceMakesOneTracker)
{
    TrackingManager::destroyInstance();
    TrackingManager *seenHere = nullptr;
    TrackingManager *seenThere = nullptr;
    runAtOnce([&] { seenHere = TrackingManager::instance(); }, [&] { seenThere = TrackingManager::instance(); });
    EXPECT_NE(seenHere, nullptr);
    EXPECT_EQ(seenHere, seenThere);
}

TEST_F(TrackingManagerTest, RecordsOnlyWhileEnabledAndCloseEmptiesTheList)
{
    TrackingManager *tracker = TrackingManager::instance();
    tracker->logEvent(1, 0, 0, QStringLiteral("home"), QString());
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());

    tracker->setEnabled(true);
    tracker->logEvent(3, 0, 0, QString(), QStringLiteral("64"));
    tracker->setEnabled(false);
    tracker->logEvent(30, 0, 0, QString(), QString());
    const QList<TrackingManager::Event> events = tracker->pendingEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().code, 3);
    EXPECT_EQ(events.front().value, QStringLiteral("64"));

    tracker->Close();
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());
}

// The braking event reports the last positions (their low 8 bits) unless both are 0.
TEST_F(TrackingManagerTest, TheBrakingEventCarriesTheLastPositionsUnlessBothAreZero)
{
    const struct
    {
        int start, end;
        const char *label; // null: no event
    } cases[] = {
        {0, 0, nullptr},
        {0, 8, "Start time:0% End time:8%"},
        {100, 0, "Start time:100% End time:0%"},
        {256 + 3, 512 + 25, "Start time:3% End time:25%"},
    };
    TrackingManager *tracker = TrackingManager::instance();
    tracker->setEnabled(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        tracker->Close();
        tracker->SetVinylBreakingStart(c.start);
        tracker->SetVinylBreakingEnd(c.end);
        tracker->SendVinylBreakEvent();
        const QList<TrackingManager::Event> events = tracker->pendingEvents();
        if (!c.label) {
            EXPECT_TRUE(events.isEmpty());
            continue;
        }
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.front().code, 23);
        EXPECT_EQ(events.front().deck, 0);
        EXPECT_EQ(events.front().label, QString::fromLatin1(c.label));
        EXPECT_TRUE(events.front().value.isEmpty());
    }
    tracker->Close();
    tracker->setEnabled(false);
    tracker->SendVinylBreakEvent();
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());
}

} // namespace
} // namespace dj
