/*
 * Drives the repeat of held buttons with a clock that the tests move by hand. press() enters a
 * binding under a button's name, nextDue() returns at most one binding whose interval has run out
 * and release() takes the entry away. Entries stand in the order of their names, and a cursor
 * moves on past each one served, so that successive calls go round all held buttons.
 */
#include "common/repeater_buttons.h"

#include <gtest/gtest.h>

#include <vector>

using dj::RepeatBinding;
using dj::RepeaterButtons;

namespace {

RepeatBinding binding(qint32 channel, const QVariant &interval)
{
    RepeatBinding b;
    b.action = dj::UI_PLAY;
    b.channel = channel;
    // The interval travels as a QVariant, so a test can pass a number, text or nothing at all.
    b.value.extra = interval;
    return b;
}

class RepeaterButtonsTest : public ::testing::Test
{
protected:
    qint64 now = 1000;
    // The clock reads the member through this, so adding to now moves the repeater's time at its
    // next call.
    RepeaterButtons repeater{[this] { return now; }};

    // The channels of the bindings returned by successive calls until none is due.
    std::vector<qint32> drain()
    {
        std::vector<qint32> channels;
        // Ends because a served entry must wait until more than its interval has passed, which
        // cannot happen while the clock stands still, not even with interval 0.
        while (const auto due = repeater.nextDue())
            channels.push_back(due->channel);
        return channels;
    }
};

TEST_F(RepeaterButtonsTest, NothingHeldIsNeverDue)
{
    EXPECT_FALSE(repeater.nextDue());
    now += 100000;
    EXPECT_FALSE(repeater.nextDue());
}

TEST_F(RepeaterButtonsTest, EntryIsDueOnceItsIntervalHasPassed)
{
    const struct
    {
        const char *name;
        QVariant interval;
        // An entry is due when strictly more than its interval has passed since the last send.
        // With 50 it is not due at 50 but at 51; that call counts as the new send, so 101 is too
        // early and 102 is due again. Text that is no number and a missing interval behave like 0.
        std::vector<std::pair<qint64, bool>> callsAfterPress; // milliseconds since press, due
    } cases[] = {
        {"zero", 0, {{0, false}, {1, true}, {1, false}, {2, true}}},
        {"not a number", QStringLiteral("fast"), {{0, false}, {1, true}, {1, false}}},
        {"none", QVariant(), {{0, false}, {1, true}}},
        {"number text", QStringLiteral("50"), {{50, false}, {51, true}, {101, false}, {102, true}}},
        {"fifty", 50, {{50, false}, {51, true}, {51, false}, {101, false}, {102, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 pressedAt = now;
        repeater.press(QStringLiteral("button"), binding(1, c.interval));
        for (const auto &[elapsed, due] : c.callsAfterPress) {
            now = pressedAt + elapsed;
            const auto next = repeater.nextDue();
            EXPECT_EQ(bool(next), due) << elapsed;
            if (next) {
                EXPECT_EQ(next->value.extra, c.interval);
            }
        }
        repeater.release(QStringLiteral("button"));
        now += 1000;
    }
}

TEST_F(RepeaterButtonsTest, PressRefreshesTheLastSend)
{
    repeater.press(QStringLiteral("button"), binding(1, 10));
    now += 8;
    // The second press, at 1008, replaces the binding and restarts the wait. At 1016 only 8
    // milliseconds have passed, at 1019 there are 11, more than the 10 required.
    repeater.press(QStringLiteral("button"), binding(2, 10));
    now += 8;
    EXPECT_FALSE(repeater.nextDue());
    now += 3;
    const auto due = repeater.nextDue();
    ASSERT_TRUE(due);
    EXPECT_EQ(due->channel, 2);
}

TEST_F(RepeaterButtonsTest, HeldButtonsAreServedInTurn)
{
    repeater.press(QStringLiteral("b"), binding(2, 10));
    repeater.press(QStringLiteral("a"), binding(1, 10));
    now += 11;
    // The first button by name comes first, although it was pressed last.
    EXPECT_EQ(drain(), (std::vector<qint32>{1, 2}));

    now += 11;
    const auto first = repeater.nextDue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action, dj::UI_PLAY);
    EXPECT_EQ(first->channel, 1);
}

TEST_F(RepeaterButtonsTest, ShortIntervalDoesNotStarveLaterButtons)
{
    repeater.press(QStringLiteral("a"), binding(1, 0));
    repeater.press(QStringLiteral("b"), binding(2, 0));
    std::vector<qint32> served;
    // Both entries are due at each step. A search that began at the first entry every time would
    // give 1 four times.
    for (int i = 0; i < 4; ++i) {
        ++now;
        served.push_back(repeater.nextDue()->channel);
    }
    EXPECT_EQ(served, (std::vector<qint32>{1, 2, 1, 2}));
}

TEST_F(RepeaterButtonsTest, NamesAreOrderedByCodeUnits)
{
    repeater.press(QStringLiteral("b"), binding(3, 0));
    repeater.press(QStringLiteral("a"), binding(2, 0));
    // The capital B has a smaller code (0x42) than a (0x61) and b (0x62), so it goes first; an
    // order that ignores case would put it next to b.
    repeater.press(QStringLiteral("B"), binding(1, 0));
    ++now;
    EXPECT_EQ(drain(), (std::vector<qint32>{1, 2, 3}));
}

TEST_F(RepeaterButtonsTest, CursorPastTheEndAfterReleaseStartsOver)
{
    for (qint32 channel : {1, 2, 3})
        repeater.press(QString::number(channel), binding(channel, 0));
    ++now;
    EXPECT_EQ(repeater.nextDue()->channel, 1);
    EXPECT_EQ(repeater.nextDue()->channel, 2);
    // The cursor stands at position 2 after two calls. With two entries gone only position 0 is
    // left, so the search has to begin again there.
    repeater.release(QStringLiteral("2"));
    repeater.release(QStringLiteral("3"));
    ++now;
    EXPECT_EQ(drain(), (std::vector<qint32>{1}));
}

TEST_F(RepeaterButtonsTest, CursorKeepsItsPositionWhenEarlierEntriesGo)
{
    for (qint32 channel : {1, 2, 3})
        repeater.press(QString::number(channel), binding(channel, 0));
    ++now;
    EXPECT_EQ(repeater.nextDue()->channel, 1);
    repeater.release(QStringLiteral("1"));
    // Position 1 now holds the third entry; the second waits for the next pass.
    EXPECT_EQ(drain(), (std::vector<qint32>{3, 2}));
}

TEST(RepeaterButtons, DefaultClockIsUsable)
{
    RepeaterButtons repeater;
    repeater.press(QStringLiteral("slow"), binding(1, 1000000000));
    EXPECT_FALSE(repeater.nextDue());
    repeater.release(QStringLiteral("slow"));
    // A negative interval is exceeded as soon as the button is pressed, so the real clock need not
    // advance for this check.
    repeater.press(QStringLiteral("always"), binding(2, -1000000000));
    EXPECT_TRUE(repeater.nextDue());
}

} // namespace
