// The settings store driving the settings window registered with it: tabs in
// category order, the page protocol on show and close, and the window's place
// in the main window.

#include "common/settings_manager.h"
#include "settings/window/settings_window.h"
#include "tests/support/recording_settings_page.h"
#include "tests/support/temp_home.h"

#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabWidget>
#include <gtest/gtest.h>

using dj::settings_manager;
using dj::test::RecordingSettingsPage;

namespace {

// The enumeration turns into int by itself but not back, and the loops and helpers here work with
// int.
SettingsCategory_enum category(int value)
{
    return static_cast<SettingsCategory_enum>(value);
}

// Builds a store with three pages for each test and closes it afterwards. The store is reached
// through a static function and is not owned here, so what a test leaves in it has to be cleared
// in TearDown.
class SettingsStoreWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the store is used, so that the window it asks for is a real settings window.
        settings_manager::set_window_factory([] { return new dj::settings_window; });
        store = settings_manager::instance();
        // Installed out of order; the window lists them by category.
        for (int c : {SETTINGS_ABOUT, SETTINGS_AUDIO, SETTINGS_MIXER})
            store->set_panel(category(c), page(c));
    }
    void TearDown() override
    {
        // Closing deletes the pages and comes before the factory is emptied. The temporary home is
        // a member, so it still exists at this point.
        settings_manager::save_and_close();
        settings_manager::set_window_factory({});
    }

    // The page is named after its category, which gives log entries such as "mixer:deleted". The
    // store takes ownership once the page is set.
    RecordingSettingsPage *page(int c)
    {
        return new RecordingSettingsPage(c, settings_manager::category_name(category(c)), log);
    }
    QTabWidget *tabs() { return store->window()->findChild<QTabWidget *>(); }

    dj::test::TempHome home;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    settings_manager *store = nullptr;
};

TEST_F(SettingsStoreWindowTest, SetPanelReplacesAndDeletes)
{
    auto *first = store->get_panel(SETTINGS_MIXER);
    ASSERT_TRUE(first);
    // Setting the page that is already there must change nothing; deleting it as the old page
    // would leave the store with a dead pointer.
    store->set_panel(SETTINGS_MIXER, first);
    EXPECT_TRUE(log->isEmpty());

    store->show_settings(true);
    auto *replacement = page(SETTINGS_MIXER);
    store->set_panel(SETTINGS_MIXER, replacement);
    EXPECT_EQ(store->get_panel(SETTINGS_MIXER), replacement);
    EXPECT_TRUE(log->contains(QStringLiteral("mixer:deleted")));
    // The old page's tab goes with it, but the new page gets no tab in the window already open, so
    // three tabs become two.
    EXPECT_EQ(tabs()->indexOf(replacement), -1);
    EXPECT_EQ(tabs()->count(), 2);

    log->clear();
    settings_manager::save_and_close();
    // The log was cleared after the replacement, so these three are the audio page, the about page
    // and the new mixer page. TearDown closes the store a second time, which it has to bear.
    EXPECT_EQ(log->filter(QStringLiteral(":deleted")).size(), 3);
}

TEST_F(SettingsStoreWindowTest, ShowLoadsPagesInCategoryOrderAndCloseSaves)
{
    QWidget mainWindow;
    mainWindow.resize(800, 600);
    auto *layout = new QStackedLayout(&mainWindow);
    // A plain widget takes index 0, so the settings window becomes index 1 and the current index
    // tells which of them is in front.
    layout->addWidget(new QWidget);
    store->embed_in_layout(&mainWindow, layout);
    // Embedding alone does not bring the settings to the front.
    EXPECT_EQ(layout->currentIndex(), 0);
    EXPECT_EQ(store->window()->parentWidget(), &mainWindow);

    QSignalSpy hideBar(store, &settings_manager::hideBar);
    QSignalSpy closed(store, &settings_manager::settings_closed);
    store->show_settings(true);
    EXPECT_EQ(hideBar.count(), 1);
    // The pages were installed as about, audio, mixer, so this order comes from the categories.
    EXPECT_EQ(*log, QStringList({"audio:load", "mixer:load", "about:load"}));
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("audio"));
    EXPECT_EQ(tabs()->tabText(2), QStringLiteral("about"));
    EXPECT_EQ(store->window()->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(layout->currentIndex(), 1);

    log->clear();
    store->close_settings(true);
    EXPECT_EQ(*log, QStringList({"audio:save", "mixer:save", "about:save"}));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(layout->currentIndex(), 0);

    log->clear();
    // With false the window is still brought to the front, but no page is asked to load. Closing
    // with false likewise skips the saving, yet the closed signal is sent again.
    store->show_settings(false);
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(layout->currentIndex(), 1);
    store->close_settings(false);
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(closed.count(), 2);

    // Leave the main window before it goes.
    store->embed_in_layout(nullptr, nullptr);
}

// The first argument names the parent the caller believes the window has, and the change is made
// when that is true. The call naming the third widget is ignored, because the window belongs to
// the first.
TEST_F(SettingsStoreWindowTest, WindowParentChangesOnlyFromTheExpectedOne)
{
    QWidget first;
    QWidget second;
    QWidget third;
    store->set_window_parent(nullptr, &first);
    EXPECT_EQ(store->window()->parentWidget(), &first);
    store->set_window_parent(&third, &second);
    EXPECT_EQ(store->window()->parentWidget(), &first);
    store->set_window_parent(&first, &second);
    EXPECT_EQ(store->window()->parentWidget(), &second);
    // A widget deletes its children, so the window is taken out before the local parent is
    // destroyed.
    store->set_window_parent(&second, nullptr);
}

} // namespace
