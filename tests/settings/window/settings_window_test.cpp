#include "settings/window/settings_window.h"

#include "tests/support/recording_settings_page.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <gtest/gtest.h>

using dj::settings_window;
using dj::test::RecordingSettingsPage;

namespace {

class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    settings_window window;
    std::vector<std::unique_ptr<RecordingSettingsPage>> pages;
    QSignalSpy shown{&window, &settings_window::shown};
    QSignalSpy hidden{&window, &settings_window::hidden};
};

TEST_F(SettingsWindowTest, TabsSitOnTheWestSideInOrder)
{
    ASSERT_TRUE(tabs());
    EXPECT_EQ(tabs()->tabPosition(), QTabWidget::West);
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("A"));
    EXPECT_EQ(tabs()->widget(2), pages[2].get());
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.isVisible());
}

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
    window.showWindow(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(shown.count(), 1);

    window.showWindow(true);
    EXPECT_EQ(*log, QStringList({"a:load", "b:load", "c:load"}));
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(hidden.count(), 0);
}

TEST_F(SettingsWindowTest, CloseSavesOnlyWhenAskedAndResetsTheActiveTab)
{
    window.showWindow(false);
    tabs()->setCurrentIndex(2);
    window.closeWindow(false);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(hidden.count(), 1);

    window.showWindow(false);
    window.closeWindow(true);
    EXPECT_EQ(*log, QStringList({"a:save", "b:save", "c:save"}));
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(hidden.count(), 2);
}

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
        window.clearTabs();
        pages[1] = std::make_unique<RecordingSettingsPage>(0, QStringLiteral("b"), log, !c.bRefuses);
        for (auto &page : pages)
            window.addPanelTab(QString(), page.get());
        window.showWindow(false);
        tabs()->setCurrentIndex(1);
        log->clear();
        hidden.clear();

        if (c.cancel)
            window.cancel_settings();
        else
            window.apply_settings();

        EXPECT_EQ(*log, c.expected);
        EXPECT_EQ(window.isVisible(), c.staysOpen);
        EXPECT_EQ(hidden.count(), c.staysOpen ? 0 : 1);
        EXPECT_EQ(tabs()->currentIndex(), c.staysOpen ? 1 : 0);
    }
}

TEST_F(SettingsWindowTest, ApplyWithoutTabsHides)
{
    window.clearTabs();
    window.showWindow(true);
    window.apply_settings();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(SettingsWindowTest, ClosingTheWindowSavesWithoutChecking)
{
    window.showWindow(false);
    window.close();
    EXPECT_EQ(*log, QStringList({"a:save", "b:save", "c:save"}));
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(SettingsWindowTest, TitleIsTheTranslatedSettingsWord)
{
    auto *title = window.findChild<QLabel *>();
    ASSERT_TRUE(title);
    title->clear();
    window.retranslateTitle();
    EXPECT_EQ(title->text(), QStringLiteral("SETTINGS"));
}

} // namespace
