#include "tests/support/temp_home.h"
#include "view/window/dj_main_window.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

TEST(MainWindow, ClosingTheWindowSendsTheCloseActionAndKeepsItOpen)
{
    // The window listens to the settings store, which lives in the home folder.
    dj::test::TempHome home;
    bool vulkan = false;
    dj::view::DJMainWindow window(&vulkan);
    EXPECT_EQ(window.vulkanFlag(), &vulkan);
    window.show();
    QSignalSpy actions(&window, &dj::view::GUIView::send_ui_action);

    EXPECT_FALSE(window.close());

    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<dj::UIActionEnum>(), dj::UI_CLOSE);
    EXPECT_EQ(actions.at(0).at(1).toInt(), 0);
    // The main controller deletes the window; closing alone leaves it shown.
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindow, WindowStateActionsToggleMaximisedAndFullScreen)
{
    dj::test::TempHome home;
    bool vulkan = false;
    dj::view::DJMainWindow window(&vulkan);
    window.show();
    window.change_window_state(3, 0);
    EXPECT_TRUE(window.isMaximized());
    window.change_window_state(3, 0);
    EXPECT_FALSE(window.isMaximized());
    window.change_window_state(4, 0);
    EXPECT_TRUE(window.isFullScreen());
    window.change_window_state(4, 0);
    EXPECT_FALSE(window.isFullScreen());
    // Other actions are ignored.
    window.change_window_state(97, 0);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}
