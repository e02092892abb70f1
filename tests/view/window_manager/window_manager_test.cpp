// The main window's full screen under a real window manager (openbox, on an X
// server of this test's own; see with_window_manager.sh).
#include "common/ui_actions.h"
#include "tests/support/wait_for.h"
#include "tests/view/skin_harness.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

// The window shows the whole screen, as full screen does.
bool coversScreen(const QWidget &window)
{
    return window.geometry() == window.screen()->geometry();
}

// The window manager has the window maximised with its frame around it (the
// frame's borders may lie outside the screen).
bool maximisedInFrame(const QWidget &window)
{
    const QSize frame = window.frameGeometry().size();
    const QSize screen = window.screen()->availableGeometry().size();
    return window.isMaximized() && !window.isFullScreen() && !coversScreen(window) && frame.width() >= screen.width()
           && frame.height() >= screen.height();
}

// Lets the window manager answer what it was sent: a round trip to the X
// server, then the events that came meanwhile.
void settle()
{
    for (int trip = 0; trip < 3; ++trip)
        QGuiApplication::sync();
}

} // namespace

TEST(WindowManagerFullScreen, AShortcutEntersAndLeavesFullScreenEveryTime)
{
    dj::test::SkinHarness harness;
    dj::view::GUIView &window = harness.hub;
    window.resize(800, 600);
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window manager puts its frame around the window.
    ASSERT_TRUE(dj::test::waitFor([&] { return window.frameGeometry() != window.geometry(); }));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        window.change_window_state(dj::UI_FULL_SCREEN, false);
        ASSERT_TRUE(dj::test::waitFor([&] { return window.isFullScreen() && coversScreen(window); }));
        settle();
        ASSERT_TRUE(window.isFullScreen());

        window.change_window_state(dj::UI_FULL_SCREEN, false);
        EXPECT_TRUE(dj::test::waitFor([&] { return maximisedInFrame(window); }));
        settle();
        EXPECT_TRUE(maximisedInFrame(window));
        ASSERT_FALSE(window.isFullScreen());
    }
}
