// The general, deck, mixer and browser pages are made at start-up without
// their controls: the constructor reads, stores and publishes the page's
// record, and the page protocol works on that record; the first show builds
// the form, which shows the record.

#include "audio/deck/braking_ramp.h"
#include "audio/engine/crossfader_curves.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/general/settings_browser.h"
#include "settings/general/settings_deck.h"
#include "settings/general/settings_general_ui.h"
#include "settings/general/settings_mixer_ui.h"
#include "settings/window/settings_panel_group.h"
#include "settings/window/settings_window.h"
#include "tests/settings/window/all_settings_pages.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace dj {
namespace {

// One page: a key it reads, a stored value that is not the default, a key it
// writes back when missing, and where the value shows once published and once
// the form exists.
struct LazyPage
{
    // The name becomes the last part of the test's name, so it must be unique here and hold only
    // letters, digits and underscores.
    const char *name;
    std::function<settings_panel *()> make;
    SettingsCategory_enum category;
    const char *key;
    // Both texts must be whole numbers, because the tests compare their toInt() with the published
    // value and the control. They must also differ, or a reset to the default could not be told
    // from the stored value.
    const char *stored;
    const char *defaultText;
    const char *missingKey;
    std::function<int()> published;
    const char *control;
};

// A slider's value or a combo box's chosen number.
int shownValue(const QWidget *control)
{
    if (const auto *slider = qobject_cast<const QSlider *>(control))
        return slider->value();
    // A combo box is read by its item data, not its index: the mixer's fade duration must give 32,
    // wherever that entry stands in the list.
    if (const auto *box = qobject_cast<const QComboBox *>(control))
        return box->currentData().toInt();
    ADD_FAILURE() << "no slider or combo box";
    return -1;
}

QString stored(SettingsCategory_enum category, const char *key)
{
    return settings_manager::instance()->get_value(category, QLatin1String(key));
}

class FormOnFirstShow : public ::testing::TestWithParam<LazyPage>
{
protected:
    void SetUp() override
    {
        // The store is closed first so that nothing left open from before is carried on. The value
        // has to be in place before make(), since the page's constructor is what reads it.
        settings_manager::save_and_close();
        settings_manager::instance()->set_value(GetParam().category, QLatin1String(GetParam().key),
                                                QLatin1String(GetParam().stored));
    }
    void TearDown() override
    {
        // The page goes before the store is closed. The hub is shared by the whole process and
        // outlives the test, so the records that the page published are put back afterwards.
        page.reset();
        settings_manager::save_and_close();
        app_settings &hub = app_settings::instance();
        hub.current_cfg_general.set(m_general);
        audio::publishDeckSettings(m_deck);
        hub.current_cfg_mixer.set(m_mixer);
        // The slope also shapes the mix curves the engine reads, so it is published in its own
        // right besides the mixer record.
        audio::publishCrossfaderSlope(m_mixer.crossfader_slope);
        hub.browserSettings.set(m_browser);
    }

    void make() { page.reset(GetParam().make()); }
    QWidget *control() const { return page->findChild<QWidget *>(QLatin1String(GetParam().control)); }

    test::TempHome home;
    std::unique_ptr<settings_panel> page;

private:
    // These are copies, taken when the fixture is constructed and therefore before SetUp and
    // before a page publishes anything. Later changes to the hub do not reach them.
    const cfg_general m_general = *app_settings::instance().current_cfg_general.get();
    const deck_settings m_deck = app_settings::instance().current_deck_settings.value();
    const cfg_mixer m_mixer = *app_settings::instance().current_cfg_mixer.get();
    const BrowserSettings m_browser = app_settings::instance().browserSettings.value();
};

} // namespace

TEST_P(FormOnFirstShow, TheConstructorPublishesAndStoresAndTheFirstShowBuildsTheForm)
{
    make();
    EXPECT_FALSE(page->hasForm());
    EXPECT_TRUE(page->findChildren<QWidget *>().isEmpty());
    EXPECT_EQ(GetParam().published(), QString::fromLatin1(GetParam().stored).toInt());
    EXPECT_EQ(stored(GetParam().category, GetParam().key), QLatin1String(GetParam().stored));
    // SetUp stores only the main key, so a text found here was written by the constructor.
    EXPECT_FALSE(stored(GetParam().category, GetParam().missingKey).isEmpty());

    page->show();
    EXPECT_TRUE(page->hasForm());
    ASSERT_NE(control(), nullptr);
    EXPECT_EQ(shownValue(control()), QString::fromLatin1(GetParam().stored).toInt());
}

TEST_P(FormOnFirstShow, TheProtocolWorksOnTheRecordBeforeTheFormExists)
{
    make();
    const QString storedText = QLatin1String(GetParam().stored);
    // Cancel keeps what is stored.
    page->default_settings();
    // Revert undoes the default in the record, so the save that follows writes the old value
    // again. For the deck page the record goes from 70 to 50 and back to 70, and 70 is what stays
    // stored and published.
    page->revert_settings();
    page->save_settings();
    EXPECT_EQ(stored(GetParam().category, GetParam().key), storedText);
    EXPECT_EQ(GetParam().published(), storedText.toInt());

    // OK after Default stores and publishes the default.
    page->default_settings();
    // The default is still only in the record at this point; the save moves it to the store and
    // the hub. The deck page's stored text changes from "70" to "50", all without a form.
    ASSERT_TRUE(page->check_settings());
    page->save_settings();
    EXPECT_EQ(stored(GetParam().category, GetParam().key), QLatin1String(GetParam().defaultText));
    EXPECT_EQ(GetParam().published(), QString::fromLatin1(GetParam().defaultText).toInt());
    EXPECT_FALSE(page->hasForm());

    // A later load reads the store again; the form then shows what was loaded.
    settings_manager::instance()->set_value(GetParam().category, QLatin1String(GetParam().key), storedText);
    // set_value went past the page, whose record still holds the default, so it must load before
    // the form is built. On the mixer page the record goes from 16 to 32, and the combo box then
    // shows 32.
    page->load_settings();
    page->ensureForm();
    ASSERT_NE(control(), nullptr);
    EXPECT_EQ(shownValue(control()), storedText.toInt());
}

// The stored numbers and defaults are 75 and 30, 70 and 50, 32 and 16, 5 and 10. The deck page
// keeps its keys under SETTINGS_GENERAL, so a row's category need not bear the page's name.
INSTANTIATE_TEST_SUITE_P(
    Pages, FormOnFirstShow,
    testing::Values(
        LazyPage{"General", [] { return new settings_general_ui; }, SETTINGS_GENERAL, "song-end-alert", "75", "30",
                 "snap-size", [] { return app_settings::instance().current_cfg_general.get()->song_end_alert; },
                 "slider_song_end_alert"},
        LazyPage{"Deck", [] { return new settingsDeck; }, SETTINGS_GENERAL, "scratch-sensitivity", "70", "50",
                 "break-stop-time",
                 [] { return int(app_settings::instance().current_deck_settings.value().scratch_sensitivity); },
                 "slider_scratch_sensitivity"},
        LazyPage{"Mixer", [] { return new settings_mixer_ui; }, SETTINGS_MIXER, "automix_fader_duration", "32", "16",
                 "hamster_enabled",
                 [] { return app_settings::instance().current_cfg_mixer.get()->automix_fader_duration; },
                 "_comboFadeDuration"},
        LazyPage{"Browser", [] { return new settings_browser; }, SETTINGS_BROWSER, "pre-listen-time", "5", "10",
                 "show-history", [] { return int(app_settings::instance().browserSettings.value().preListenTime); },
                 "comboPreListenTime"}),
    [](const testing::TestParamInfo<LazyPage> &info) { return std::string(info.param.name); });

namespace {

class LazyPagesInTheWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_manager::save_and_close();
        // The factory is set before a test asks the store to show its window, and TearDown
        // replaces it with an empty one so that it does not carry over to later tests.
        settings_manager::set_window_factory([] { return new settings_window; });
    }
    void TearDown() override
    {
        settings_manager::save_and_close();
        settings_manager::set_window_factory({});
    }

    test::TempHome home;
};

} // namespace

TEST_F(LazyPagesInTheWindow, TheGroupsDefaultButtonResetsAnUnbuiltPage)
{
    // This must come before the deck page is made, because its constructor reads the store.
    // Starting from 70 makes the reset to 50 visible.
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("scratch-sensitivity"),
                                            QStringLiteral("70"));
    settings_panel_group group;
    auto *deck = new settingsDeck;
    group.addPanel(deck);
    auto *button = group.findChild<QPushButton *>(QStringLiteral("btnDefault"));
    ASSERT_NE(button, nullptr);
    // The group has not been shown yet, as showing it would build the page. The event goes
    // straight to the button, and the reset must work on the page's record alone.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(deck->hasForm());
    EXPECT_EQ(deck->values().scratch_sensitivity, 50);
    // Showing the group builds the page with the defaults in it.
    group.show();
    EXPECT_TRUE(deck->hasForm());
    EXPECT_EQ(deck->findChild<QSlider *>(QStringLiteral("slider_scratch_sensitivity"))->value(), 50);
}

TEST_F(LazyPagesInTheWindow, EveryTabShowsABuiltForm)
{
    settings_manager *store = settings_manager::instance();
    test::AllSettingsPages pages(store);
    auto *general = qobject_cast<settings_panel_group *>(store->get_panel(SETTINGS_GENERAL));
    ASSERT_NE(general, nullptr);
    EXPECT_FALSE(general->panels().front()->hasForm());
    EXPECT_FALSE(store->get_panel(SETTINGS_BROWSER)->hasForm());

    store->show_settings(true);
    // The tabs are looked up after show_settings, which brings up the window that holds them.
    auto *tabs = store->window()->findChild<QTabWidget *>();
    ASSERT_NE(tabs, nullptr);
    // Only the tab on view is built.
    EXPECT_FALSE(store->get_panel(SETTINGS_BROWSER)->hasForm());
    // Making a tab current shows its page, and that first show builds the form. The loop therefore
    // has to visit every tab before the pages are checked together below.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        auto *page = qobject_cast<settings_panel *>(tabs->currentWidget());
        ASSERT_NE(page, nullptr) << i;
        EXPECT_TRUE(page->isVisible()) << i;
        EXPECT_TRUE(page->hasForm()) << i;
    }
    auto *deck = qobject_cast<settings_panel_group *>(store->get_panel(SETTINGS_DECK));
    ASSERT_NE(deck, nullptr);
    // The general and deck categories hold groups, so the first page inside each is taken; the
    // mixer and browser panels are checked directly.
    const QList<settings_panel *> built{general->panels().front(), deck->panels().front(),
                                        store->get_panel(SETTINGS_MIXER), store->get_panel(SETTINGS_BROWSER)};
    for (settings_panel *page : built) {
        SCOPED_TRACE(page->metaObject()->className());
        EXPECT_TRUE(page->hasForm());
        // One slider or one combo box is enough to pass; the check fails for a page that has
        // neither, even if it reports a form.
        EXPECT_FALSE(page->findChildren<QComboBox *>().isEmpty() && page->findChildren<QSlider *>().isEmpty());
    }
    // The window is closed while the pages and the store still exist, ahead of the teardown that
    // closes the store.
    store->close_settings(false);
}

} // namespace dj
