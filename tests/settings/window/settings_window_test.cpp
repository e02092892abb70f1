/*
 * Tests the settings window on its own, without the store: its tabs, the load, check, save and
 * revert calls to its pages, its keys, its styles and its place on the screen. Three test pages
 * named a, b and c write their calls into one shared log, while two signal spies count how often
 * the window reports being shown or hidden. Most tests show the window, clear the log, do one
 * thing and compare the log with an exact list. The active tab is read through a static function
 * of the tab bar, so it is shared state and not part of one window.
 */
#include "settings/window/settings_window.h"

#include "common/app_settings.h"
#include "settings/window/vertical_tab_bar.h"
#include "tests/support/recording_settings_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <gtest/gtest.h>

using dj::settings_window;
using dj::VerticalTabBar;
using dj::test::RecordingSettingsPage;

namespace {

// Owns both the window and the pages. Adding a tab makes a page a child of the window's widgets,
// so the tabs are cleared before the members are destroyed.
class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pages are named in lower case and the tabs in upper case, so page a, which logs
        // "a:load", has the tab "A".
        for (const char *name : {"a", "b", "c"}) {
            pages.push_back(std::make_unique<RecordingSettingsPage>(0, QString::fromLatin1(name), log));
            window.addPanelTab(QString::fromLatin1(name).toUpper(), pages.back().get());
        }
    }
    void TearDown() override
    {
        // The pages belong to the test, not to the window.
        window.clearTabs();
    }

    QTabWidget *tabs() { return window.findChild<QTabWidget *>(); }
    // Takes the first label the search meets, so it relies on that being the title.
    QLabel *title() { return window.findChild<QLabel *>(); }
    // Shows the window over the whole of a main window, as the store does;
    // the test gives the window back to the fixture before the main window goes.
    void showInside(QWidget &mainWindow, QSize size)
    {
        mainWindow.resize(size);
        // Changing the parent hides a widget and makes its position relative to the new parent, so
        // the geometry and the showing come afterwards.
        window.setParent(&mainWindow);
        window.setGeometry(QRect(QPoint(), size));
        mainWindow.show();
        window.show_window(false);
        // The style is worked out from the height of the tabs, so it is set once the window has
        // its size.
        window.updateTabStyle();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    settings_window window;
    std::vector<std::unique_ptr<RecordingSettingsPage>> pages;
    // The spies need the window's address and are therefore declared after it.
    QSignalSpy shown{&window, &settings_window::shown};
    QSignalSpy hidden{&window, &settings_window::hidden};
};

TEST_F(SettingsWindowTest, TabsSitOnTheWestSideInOrder)
{
    ASSERT_TRUE(tabs());
    EXPECT_EQ(tabs()->tabPosition(), QTabWidget::West);
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("A"));
    // The tab holds the page itself, not a wrapper around it.
    EXPECT_EQ(tabs()->widget(2), pages[2].get());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(qobject_cast<dj::VerticalTabWidget *>(tabs()));
    EXPECT_TRUE(qobject_cast<VerticalTabBar *>(tabs()->tabBar()));
    EXPECT_TRUE(qobject_cast<dj::view::resizable_drag_zone *>(&window));
    // With this attribute Qt does not clear the background first, so the window has to paint its
    // whole area itself.
    EXPECT_TRUE(window.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(title()->height(), 40);
}

// A page without a tab and a null pointer are both ignored, and clearing twice does no harm.
// Removing b moves c from index 2 to index 1.
TEST_F(SettingsWindowTest, RemovingAndClearingTabsKeepsThePages)
{
    RecordingSettingsPage stranger(0, QStringLiteral("x"), log);
    window.removePanelTab(&stranger);
    window.removePanelTab(nullptr);
    EXPECT_EQ(tabs()->count(), 3);

    window.removePanelTab(pages[1].get());
    ASSERT_EQ(tabs()->count(), 2);
    EXPECT_EQ(tabs()->widget(1), pages[2].get());

    window.clearTabs();
    EXPECT_EQ(tabs()->count(), 0);
    window.clearTabs();
    EXPECT_FALSE(log->contains(QStringLiteral("b:deleted")));
}

TEST_F(SettingsWindowTest, ShowLoadsPagesInTabOrderOnlyWhenAsked)
{
    window.show_window(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(shown.count(), 1);

    window.show_window(true);
    EXPECT_EQ(*log, QStringList({"a:load", "b:load", "c:load"}));
    // The window was already visible, so the signal follows the call and not a change of
    // visibility.
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(hidden.count(), 0);
}

// Closing without saving keeps the active tab at 2, while closing with saving sets it back to 0.
TEST_F(SettingsWindowTest, CloseSavesOnlyWhenAskedAndResetsTheActiveTab)
{
    window.show_window(false);
    tabs()->setCurrentIndex(2);
    window.hide_window(false);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(hidden.count(), 1);

    EXPECT_EQ(VerticalTabBar::activeTab(), 2);

    window.show_window(false);
    window.hide_window(true);
    EXPECT_EQ(*log, QStringList({"a:save", "b:save", "c:save"}));
    // The triangle goes back to the first tab; the page shown stays.
    EXPECT_EQ(VerticalTabBar::activeTab(), 0);
    EXPECT_EQ(tabs()->currentIndex(), 2);
    EXPECT_EQ(hidden.count(), 2);
}

// Applying asks all the pages first and saves when none refuses. Cancelling reverts all the pages
// and then saves them without asking, so a refusing page cannot keep the window open.
TEST_F(SettingsWindowTest, ApplyAndCancelRunThePageProtocol)
{
    const struct
    {
        const char *name;
        bool bRefuses;
        bool cancel;
        QStringList expected;
        bool staysOpen;
    } cases[] = {
        {"apply", false, false,
         {"a:check", "b:check", "c:check", "a:save", "b:save", "c:save"}, false},
        {"apply refused by one page", true, false, {"a:check", "b:check", "c:check"}, true},
        {"cancel", false, true, {"a:revert", "b:revert", "c:revert", "a:save", "b:save", "c:save"}, false},
        {"cancel asks no page", true, true, {"a:revert", "b:revert", "c:revert", "a:save", "b:save", "c:save"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The old page b is deleted by the next line, so its tab must be gone before that.
        window.clearTabs();
        pages[1] = std::make_unique<RecordingSettingsPage>(0, QStringLiteral("b"), log, !c.bRefuses);
        for (auto &page : pages)
            window.addPanelTab(QString(), page.get());
        window.show_window(false);
        // Tab 1 is neither the first tab nor the last, so a reset to 0 can be told from no change.
        tabs()->setCurrentIndex(1);
        // Dropped here because replacing page b and showing the window may have left entries.
        log->clear();
        hidden.clear();

        if (c.cancel)
            window.cancel_settings();
        else
            window.apply_settings();

        EXPECT_EQ(*log, c.expected);
        EXPECT_EQ(window.isVisible(), c.staysOpen);
        EXPECT_EQ(hidden.count(), c.staysOpen ? 0 : 1);
        EXPECT_EQ(VerticalTabBar::activeTab(), c.staysOpen ? 1 : 0);
        // The page in front stays the same in all cases, even when the active tab of the bar goes
        // back to 0.
        EXPECT_EQ(tabs()->currentIndex(), 1);
    }
}

TEST_F(SettingsWindowTest, EscapeCancelsAndReturnAppliesOutsideTextFieldsAndButtons)
{
    // The three controls are children of page a, which deletes them.
    auto *field = new QLineEdit(pages[0].get());
    auto *box = new QCheckBox(pages[0].get());
    auto *button = new QPushButton(pages[0].get());
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QStringList applied{"a:check", "b:check", "c:check", "a:save", "b:save", "c:save"};
    const struct
    {
        const char *name;
        QWidget *focus;
        Qt::Key key;
        QStringList expected;
        // Tells a key the button used itself from a key that was lost: Return on the button must
        // click it once and must not apply.
        int clicked;
    } cases[] = {
        {"escape", field, Qt::Key_Escape, {"a:revert", "b:revert", "c:revert", "a:save", "b:save", "c:save"}, 0},
        {"return on a check box", box, Qt::Key_Return, applied, 0},
        {"enter on a check box", box, Qt::Key_Enter, applied, 0},
        {"return in a field", field, Qt::Key_Return, {}, 0},
        {"return on a button", button, Qt::Key_Return, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that applied or cancelled has hidden the window, and a hidden control cannot take
        // the focus.
        window.show_window(false);
        c.focus->setFocus();
        log->clear();
        clicks.clear();

        // The key goes to the control first and reaches the window through its parents if the
        // control does not use it.
        QTest::keyClick(c.focus, c.key);

        EXPECT_EQ(*log, c.expected);
        EXPECT_EQ(clicks.count(), c.clicked);
        // An empty list means that the key neither applied nor cancelled, so the window must still
        // be open.
        EXPECT_EQ(window.isVisible(), c.expected.isEmpty());
    }
}

// No page can refuse, so applying just hides the window.
TEST_F(SettingsWindowTest, ApplyWithoutTabsHides)
{
    window.clearTabs();
    window.show_window(true);
    window.apply_settings();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

// Closing the window itself acts like hiding it with saving: no check, no revert, and the active
// tab goes back to 0.
TEST_F(SettingsWindowTest, ClosingTheWindowSavesWithoutChecking)
{
    window.show_window(false);
    tabs()->setCurrentIndex(1);
    window.close();
    EXPECT_EQ(*log, QStringList({"a:save", "b:save", "c:save"}));
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(VerticalTabBar::activeTab(), 0);
}

TEST_F(SettingsWindowTest, TitleIsTheTranslatedSettingsWord)
{
    ASSERT_TRUE(title());
    // Emptied first, so the text found below can come from nothing but the call to retranslate.
    title()->clear();
    window.retranslate();
    EXPECT_EQ(title()->text(), QStringLiteral("SETTINGS"));
}

// The two failing cases come first and must leave tab 0 in front. The last tab is then selected
// before the first, so that going back to 0 is a real change.
TEST_F(SettingsWindowTest, ShowPageSelectsOnlyAPageWithATab)
{
    RecordingSettingsPage stranger(0, QStringLiteral("x"), log);
    const struct
    {
        const char *name;
        QWidget *page;
        bool shown;
        int current;
    } cases[] = {
        {"a page without a tab", &stranger, false, 0},
        {"no page", nullptr, false, 0},
        {"the last tab", pages[2].get(), true, 2},
        {"the first tab", pages[0].get(), true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window.show_page(c.page), c.shown);
        EXPECT_EQ(tabs()->currentIndex(), c.current);
        EXPECT_EQ(tabs()->count(), 3);
    }
    // Selecting a page does not load it.
    EXPECT_TRUE(log->isEmpty());
}

// Needs no window, since the style is worked out from a height and a number of tabs alone. The
// text is matched literally, so spacing in the style counts too.
TEST(SettingsWindowStyle, TheLastTabReachesTheBottom)
{
    // 400 pixels for three tabs: the last is 400 - 3 x 40 + 38 high.
    EXPECT_TRUE(settings_window::defaultTabStyle(400, 3).contains(QStringLiteral("tab:last {border-bottom: 1px "
                                                                                 "solid #333333; height: 318px}")));
}

TEST_F(SettingsWindowTest, TheTabStyleFollowsTheWindowAndTheTouchFlag)
{
    QWidget mainWindow;
    showInside(mainWindow, {1000, 700});
    // The window may not grow beyond the main window.
    EXPECT_EQ(window.maximumSize(), QSize(1000, 700));
    EXPECT_EQ(tabs()->styleSheet(), settings_window::defaultTabStyle(tabs()->height(), 3));
    // Tabs of 200 x 40 inside their borders, the last one down to the bottom.
    const QTabBar *bar = tabs()->tabBar();
    // The width is 200 plus a border of one pixel on either side.
    EXPECT_EQ(bar->tabRect(1).size(), QSize(202, 40));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1.
    EXPECT_EQ(bar->tabRect(2).bottom() + 1, tabs()->height());

    const QString defaultTitle = title()->styleSheet();
    dj::app_settings::instance().touchUsed = true;
    window.updateTabStyle();
    // The flag is shared by the whole program, so it is put back as soon as the style has been
    // built.
    dj::app_settings::instance().touchUsed = false;
    EXPECT_EQ(tabs()->styleSheet(), settings_window::touchTabStyle());
    EXPECT_NE(title()->styleSheet(), defaultTitle);
    EXPECT_TRUE(title()->styleSheet().contains(QStringLiteral("font-size:24px")));
    // The window is a member, and a main window destroyed as its parent would try to delete it.
    // The checks above are EXPECTs, which do not return early and so cannot skip this line.
    window.setParent(nullptr);
}

// Qt cuts a new geometry down to the maximum size. If the limit stayed at 800 x 600 after the main
// window grew, the window would stay at 800 x 600 as well.
TEST_F(SettingsWindowTest, TheLimitFollowsTheMainWindowAsItGrows)
{
    QWidget mainWindow;
    showInside(mainWindow, {800, 600});
    mainWindow.resize(1000, 700);
    window.setGeometry(0, 0, 1000, 700);
    EXPECT_EQ(window.size(), QSize(1000, 700));
    window.setParent(nullptr);
}

// The mouse events are sent straight to the window, so the points are first mapped from the tabs
// or the title into window coordinates. The window then has to judge by position whether a press
// may start a drag.
TEST_F(SettingsWindowTest, OnlyAPressOutsideTheTabsDragsTheWindow)
{
    QWidget mainWindow;
    showInside(mainWindow, {800, 600});
    const struct
    {
        const char *name;
        QPoint at;
        bool drags;
    } cases[] = {
        {"on the tabs", tabs()->mapTo(&window, QPoint(5, 5)), false},
        {"on the pages' pane", tabs()->mapTo(&window, QPoint(tabs()->width() - 5, tabs()->height() - 5)), false},
        {"on the title", title()->mapTo(&window, QPoint(50, 20)), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint global = window.mapToGlobal(c.at);
        QMouseEvent press(QEvent::MouseButtonPress, c.at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        // sendEvent returns after the event has been handled, so the state can be read at once.
        EXPECT_EQ(window.isDragging(), c.drags);
        // Ends a drag that has begun, so the next case starts without one.
        QMouseEvent release(QEvent::MouseButtonRelease, c.at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
    }
    window.setParent(nullptr);
}

// Uses a window of its own, with no parent and no pages.
TEST(SettingsWindowPlace, WithoutParentTheWindowIsCentredOnTheScreen)
{
    settings_window window;
    window.show_window(false);
    QCoreApplication::processEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres are whole pixels, so halving an odd remainder may shift one by a pixel: (959, 539)
    // against (960, 539) gives a length of 1 and passes.
    EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 1);
    // Without a parent the limit is the available area of the screen, the same rectangle the
    // centre was taken from.
    EXPECT_EQ(window.maximumSize(), screen.size());
}

} // namespace
