// Usage events logged by the engine's actions on the engine thread cross to
// the tracker on the GUI thread by a queued signal and arrive in the order the
// actions ran.

#include "audio/engine/bass_control.h"

#include "online/usage/tracking_manager.h"
#include "tests/audio/support/engine_actions_support.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;

// Runs the engine with usage tracking on, and switches it off again afterwards because the tracker
// is reached through a shared instance that outlasts the test.
class UsageEvents : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        TrackingManager::instance()->setEnabled(true);
        // The test compares the whole list of pending events, so none logged earlier may remain
        // when it starts.
        TrackingManager::instance()->Close();
    }

    void TearDown() override
    {
        // Tracking is switched off before the base class tears the engine down.
        TrackingManager::instance()->setEnabled(false);
        TrackingManager::instance()->Close();
        EngineWithTracks::TearDown();
    }
};

TEST_F(UsageEvents, ActionsOnTheEngineThreadArriveInTheirOrderOnTheGuiThread)
{
    TrackingManager *tracker = TrackingManager::instance();
    ASSERT_EQ(tracker->thread(), QThread::currentThread());
    std::atomic<bool> loggedHere{false};
    std::atomic<int> logged{0};
    QObject context;
    // The direct connection runs the lambda in the thread that logs, at that moment; hence the
    // atomics. A queued one would show where events arrive instead.
    QObject::connect(
        tracker, &TrackingManager::SendEvent, &context,
        [&](quint32, quint8, quint32, const QString &, const QString &) {
            loggedHere = loggedHere || QThread::currentThread() == tracker->thread();
            ++logged;
        },
        Qt::DirectConnection);

    // An irregular order with repeats, so that swapped or grouped events show: the codes expected
    // are 11, 15, 15, 11, 15, 11, 11, 15.
    const UIActionEnum actions[] = {UI_MAGIC_FADE, UI_TOGGLE_SNAP, UI_TOGGLE_SNAP, UI_MAGIC_FADE,
                                    UI_TOGGLE_SNAP, UI_MAGIC_FADE, UI_MAGIC_FADE, UI_TOGGLE_SNAP};
    QList<int> expected;
    for (UIActionEnum action : actions) {
        dispatch(engine, action, 1, buttonValue(true, 1.0));
        expected.append(action == UI_MAGIC_FADE ? 11 : 15);
    }
    // No wait is needed, because dispatch returns once its action has run.
    EXPECT_EQ(logged.load(), int(std::size(actions)));
    EXPECT_FALSE(loggedHere.load()) << "logged on the engine thread";

    QList<int> arrived;
    for (const TrackingManager::Event &event : tracker->pendingEvents()) {
        arrived.append(event.code);
        // The actions were dispatched for channel 1, yet the events carry deck 0.
        EXPECT_EQ(event.deck, 0);
        EXPECT_TRUE(event.label.isEmpty());
    }
    EXPECT_EQ(arrived, expected);
}

} // namespace
} // namespace dj::audio
