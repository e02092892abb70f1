// The deck page's protocol: cancel, defaults, an apply without a change, the
// first start, hover help and the reading of stored values, odd ones included.

#include "audio/deck/braking_ramp.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "online/usage/tracking_manager.h"
#include "settings/general/settings_deck.h"
#include "tests/settings/general/deck_settings_fields.h"
#include "tests/support/temp_home.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>

#include <utility>
#include <vector>

namespace dj {
namespace {

// The tests seed a settings store, build the page, act on its controls and compare what the store,
// the published deck settings, the braking times, the tracker and the labels then hold. Building
// the page already reads the store, writes corrected or missing values back and publishes the
// result, so seeding must come before it. The settings, the store and the tracker are shared by
// the whole process. The fixture therefore closes the store around each test and puts the
// published settings back afterwards. An apply or a cancel goes through two small helpers, and
// both end in the same save call.
const char *const kAllKeys[] = {
    "auto_pitch_range",  "pitch-bend-sensitivity",     "scratch-sensitivity",         "cue-sensitivity",
    "break-start-time",  "break-stop-time",            "lock-cue-on-scratch",         "lock-playing-deck",
    "go-to-to-first-cue-on-load", "deactivate-SYNC-when-loaded", "stop_rewind",
};

class DeckPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A store left open by an earlier test would hold another home's config.xml.
        settings_manager::save_and_close();
        // This copy has to be taken before a test builds a page, because building one publishes
        // new deck settings for the whole process.
        m_saved = app_settings::instance().current_deck_settings.value();
        // The tests read the tracker's pending events, so it is switched on here; TearDown
        // destroys the instance so that the next test gets a fresh one.
        TrackingManager::instance()->setEnabled(true);
    }
    void TearDown() override
    {
        // The store is closed while the temporary home still exists: the fixture's members are
        // destroyed only after TearDown returns.
        settings_manager::save_and_close();
        audio::publishDeckSettings(m_saved);
        TrackingManager::destroyInstance();
    }

    // Asks the open store and not the file on disk, so a test can see what the page wrote without
    // closing the store first.
    static QString stored(const char *key)
    {
        return settings_manager::instance()->get_value(SETTINGS_GENERAL, QString::fromLatin1(key));
    }
    // Takes effect on a page only when called before that page is built. The value is plain text,
    // which lets a test store something that is not a number, such as "yes".
    static void store(const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QString::fromLatin1(key), value);
    }
    // What the settings window's OK does to the page.
    static void ok(settingsDeck &page)
    {
        // A failed ASSERT leaves only this helper, so the save is skipped but the calling test
        // runs on. The macro also needs the helper to return void.
        ASSERT_TRUE(page.check_settings());
        page.save_settings();
    }
    // Reverts first and then saves all the same. The save that announces after an accepted check
    // must stay silent here, which is what the cancel test relies on.
    static void cancel(settingsDeck &page)
    {
        page.revert_settings();
        page.save_settings();
    }
    // Controls of the page's form, which is built first.
    template <typename T>
    static T *control(settingsDeck &page, const char *name)
    {
        // The controls do not exist until the form is built, so a lookup before this would find
        // nothing. With the form there, null means that no child has both this name and type T.
        page.ensureForm();
        return page.findChild<T *>(name);
    }
    static QSlider *slider(settingsDeck &page, const char *name) { return control<QSlider>(page, name); }
    // The name must belong to a QLabel, as the result is used without a null check.
    static QString label(settingsDeck &page, const char *name) { return control<QLabel>(page, name)->text(); }
    static view::SvgCheckBox *box(settingsDeck &page, const char *name)
    {
        return control<view::SvgCheckBox>(page, name);
    }
    // The label is made from the braking positions the tracker was last told, since no position is
    // passed here. Close comes first so that the front event is the one just sent and not an older
    // one. With no event pending the result is an empty string.
    static QString brakeEvent()
    {
        TrackingManager *tracker = TrackingManager::instance();
        tracker->Close();
        tracker->SendVinylBreakEvent();
        const auto events = tracker->pendingEvents();
        return events.isEmpty() ? QString() : events.front().label;
    }

    test::TempHome home;

private:
    deck_settings m_saved;
};

// Cancel drops the edits: nothing stored, published or announced; the
// tracker, which saw the moved braking slider, gets the stored position back.
TEST_F(DeckPage, CancelWritesPublishesAndAnnouncesNothing)
{
    settingsDeck page;
    // Taken after the page is built, so it holds what the page itself published and not what an
    // earlier test left.
    const deck_settings before = app_settings::instance().current_deck_settings.value();
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    slider(page, "slider_jog_pitch_bend_sensitivity")->setValue(30);
    slider(page, "_slider_breaking_end_time")->setValue(50);
    box(page, "_stop_rewind_radioButton")->setChecked(false);
    // The tracker hears of the slider as it moves, before any apply: position 50 is already
    // reported although the store still holds 640.
    EXPECT_EQ(brakeEvent(), QStringLiteral("Start time:0% End time:50%"));

    cancel(page);
    // The page stored its default 8 when it was built; finding it here shows that the 30 set above
    // was dropped.
    EXPECT_EQ(stored("pitch-bend-sensitivity"), QStringLiteral("8"));
    EXPECT_EQ(stored("break-stop-time"), QStringLiteral("640"));
    EXPECT_EQ(stored("stop_rewind"), QStringLiteral("1"));
    EXPECT_EQ(test::deckSettingsFields(app_settings::instance().current_deck_settings.value()), test::deckSettingsFields(before));
    // One slider step is 80 ms, so the default position 8 gives 8 * 80 = 640 ms.
    EXPECT_EQ(audio::brakingEndMs(), 640);
    EXPECT_EQ(announced.size(), 0);
    EXPECT_EQ(label(page, "label_jog_pitch_bend_sensitivity_percentage"), QStringLiteral("8 %"));
    EXPECT_EQ(label(page, "_label_breaking_end_time"), QStringLiteral("8 %"));
    EXPECT_TRUE(box(page, "_stop_rewind_radioButton")->isChecked());
    EXPECT_EQ(brakeEvent(), QStringLiteral("Start time:0% End time:8%"));
}

TEST_F(DeckPage, AFirstStartStoresEveryKeyWithItsDefaultAndAnnouncesNothing)
{
    // The spy is set up before the page, because it is the building of the page that must announce
    // nothing.
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    settingsDeck page;
    // Matched by index with kAllKeys, so a new key needs its default at the same place here. For
    // example, index 5 pairs "break-stop-time" with "640" and index 9 pairs
    // "deactivate-SYNC-when-loaded" with "0".
    const char *const defaults[] = {"1", "8", "50", "50", "0", "640", "1", "1", "1", "0", "1"};
    for (size_t i = 0; i < std::size(kAllKeys); ++i)
        EXPECT_EQ(stored(kAllKeys[i]), QString::fromLatin1(defaults[i])) << kAllKeys[i];
    // No control has been looked up yet, so the defaults were stored without a request for the
    // form.
    EXPECT_EQ(announced.size(), 0);
    const struct
    {
        const char *name;
        const char *text;
    } labels[] = {
        {"label_jog_pitch_bend_sensitivity_percentage", "8 %"},
        {"label_scratch_sensitivity_percentage", "50 %"},
        {"_label_breaking_start_time", "0 %"},
        {"_label_breaking_end_time", "8 %"},
    };
    for (const auto &l : labels)
        EXPECT_EQ(label(page, l.name), QString::fromLatin1(l.text)) << l.name;
    const deck_settings published = app_settings::instance().current_deck_settings.value();
    EXPECT_EQ(test::deckSettingsFields(published), test::deckSettingsFields(page.values()));
    EXPECT_EQ(published.brake_stop_ms, 640);
    EXPECT_FALSE(published.deactivate_sync_on_load);
    EXPECT_EQ(audio::brakingEndMs(), 640);
    // The cue sensitivity has no visible row.
    page.show();
    EXPECT_FALSE(slider(page, "slider_cue_sensitivity")->isVisible());
    EXPECT_FALSE(control<QLabel>(page, "label_cue_sensitivity")->isVisible());
    // A widget counts as visible only when its parents are shown too. This check proves the page
    // is really on show, without which the two checks above would pass for the wrong reason.
    EXPECT_TRUE(slider(page, "slider_scratch_sensitivity")->isVisible());
}

// Stored values as the page reads them: what it shows, keeps and writes back
// at the next apply.
TEST_F(DeckPage, StoredValuesAreReadAsDecimalIntegersAndBadOnesBecomeDefaults)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<const char *, const char *>> before;
        // The key checked after the apply can differ from the one seeded: one row stores only
        // "lock-cue-on-scratch" and expects "lock-playing-deck" to appear with its default.
        const char *key;
        const char *afterApply;
        const char *control; // slider or check box showing the value
        // The slider's position or 0/1 for a check box, not the stored value: 650 ms is shown as
        // 650 / 80, cut to 8, and goes back as 640. Likewise 16000 ms would be step 200, stops at
        // 100 and is saved as 8000.
        int shown;
        const char *valueLabel = nullptr; // null: none
        const char *valueText = nullptr;
    } cases[] = {
        {"2 is true, saved as 1", {{"stop_rewind", "2"}}, "stop_rewind", "1", "_stop_rewind_radioButton", 1},
        {"yes is not a number: the default", {{"stop_rewind", "yes"}}, "stop_rewind", "1", "_stop_rewind_radioButton",
         1},
        {"0 unticks", {{"auto_pitch_range", "0"}}, "auto_pitch_range", "0", "_autoPitchRangeButton", 0},
        {"650 ms shows step 8 and becomes 640", {{"break-stop-time", "650"}}, "break-stop-time", "640",
         "_slider_breaking_end_time", 8, "_label_breaking_end_time", "8 %"},
        {"a missing key beside a stored one is written back", {{"lock-cue-on-scratch", "0"}}, "lock-playing-deck", "1",
         "_lockPlayingEnabledRadioButton", 1},
        {"the stored one stays", {{"lock-cue-on-scratch", "0"}}, "lock-cue-on-scratch", "0",
         "_lockCUEEnabledRadioButton", 0},
        {"a time beyond the slider stops at its end", {{"break-start-time", "16000"}}, "break-start-time", "8000",
         "_slider_breaking_start_time", 100, "_label_breaking_start_time", "100 %"},
        {"a sensitivity beyond the slider stops at its end", {{"pitch-bend-sensitivity", "5000"}},
         "pitch-bend-sensitivity", "90", "slider_jog_pitch_bend_sensitivity", 90,
         "label_jog_pitch_bend_sensitivity_percentage", "90 %"},
        {"a negative sensitivity stops at the slider's start", {{"scratch-sensitivity", "-20"}}, "scratch-sensitivity",
         "0", "slider_scratch_sensitivity", 0, "label_scratch_sensitivity_percentage", "0 %"},
        {"an empty value is missing", {{"scratch-sensitivity", ""}}, "scratch-sensitivity", "50",
         "slider_scratch_sensitivity", 50, "label_scratch_sensitivity_percentage", "50 %"},
        {"the hidden cue sensitivity keeps its value", {{"cue-sensitivity", "30"}}, "cue-sensitivity", "30",
         "slider_cue_sensitivity", 30, "label_cue_sensitivity_percentage", "30 %"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's home, so every row starts from an empty store and a missing key is
        // really missing.
        test::TempHome home;
        for (const auto &[key, value] : c.before)
            store(key, QString::fromLatin1(value));
        settingsDeck page;
        // Null when the name belongs to a check box, since the lookup also filters by type; the
        // next line then reads the box instead.
        QSlider *s = slider(page, c.control);
        EXPECT_EQ(s ? s->value() : int(box(page, c.control)->isChecked()), c.shown);
        if (c.valueLabel) {
            EXPECT_EQ(label(page, c.valueLabel), QString::fromLatin1(c.valueText));
        }
        ok(page);
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.afterApply));
        // Closed before this row's home is destroyed, so that the next row opens a store in its
        // own home.
        settings_manager::save_and_close();
    }
}

// A config.xml edited by hand reaches the decks only inside the sliders' ranges.
TEST_F(DeckPage, OutOfRangeStoredValuesReachTheDecksClampedToTheSliders)
{
    store("pitch-bend-sensitivity", QStringLiteral("5000"));
    // At 80 ms a step this is position -8, which the slider's range lifts to 0.
    store("break-stop-time", QStringLiteral("-640"));
    settingsDeck page;
    const deck_settings published = app_settings::instance().current_deck_settings.value();
    EXPECT_EQ(published.pitch_bend_sensitivity, 90);
    EXPECT_EQ(published.brake_stop_ms, 0);
    // No apply has run: the limited value is written back as soon as the page is built.
    EXPECT_EQ(stored("pitch-bend-sensitivity"), QStringLiteral("90"));
}

// Default shows the defaults and tells the tracker their braking positions;
// nothing is stored before the next apply.
TEST_F(DeckPage, DefaultShowsTheDefaultsAndStoresNothingBeforeAnApply)
{
    // All four seeds differ from their defaults, so a control that Default failed to reset would
    // show.
    store("pitch-bend-sensitivity", QStringLiteral("40"));
    store("break-start-time", QStringLiteral("800"));
    store("break-stop-time", QStringLiteral("4000"));
    store("deactivate-SYNC-when-loaded", QStringLiteral("1"));
    settingsDeck page;
    // 800 ms / 80 ms per step = position 10.
    EXPECT_EQ(label(page, "_label_breaking_start_time"), QStringLiteral("10 %"));

    page.default_settings();
    EXPECT_EQ(label(page, "label_jog_pitch_bend_sensitivity_percentage"), QStringLiteral("8 %"));
    EXPECT_EQ(label(page, "_label_breaking_start_time"), QStringLiteral("0 %"));
    EXPECT_EQ(label(page, "_label_breaking_end_time"), QStringLiteral("8 %"));
    EXPECT_FALSE(box(page, "_deactivateSYNCRadioButton")->isChecked());
    EXPECT_EQ(brakeEvent(), QStringLiteral("Start time:0% End time:8%"));
    EXPECT_EQ(stored("pitch-bend-sensitivity"), QStringLiteral("40"));
    // The decks also keep the old time: Default changes the form and the tracker, while publishing
    // waits for the apply.
    EXPECT_EQ(audio::brakingStartMs(), 800);

    ok(page);
    EXPECT_EQ(stored("pitch-bend-sensitivity"), QStringLiteral("8"));
    EXPECT_EQ(stored("break-start-time"), QStringLiteral("0"));
    EXPECT_EQ(stored("break-stop-time"), QStringLiteral("640"));
    EXPECT_EQ(stored("deactivate-SYNC-when-loaded"), QStringLiteral("0"));
    EXPECT_EQ(audio::brakingStartMs(), 0);
    EXPECT_EQ(audio::brakingEndMs(), 640);
}

// An apply without a change still writes, reports the braking positions to
// the tracker and announces the deck category.
TEST_F(DeckPage, AnApplyWithoutAChangeStillReportsAndAnnounces)
{
    settingsDeck page;
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    // Clears the tracker after the page is built, so that the single event counted below can only
    // come from the apply.
    TrackingManager::instance()->Close();
    ok(page);
    const auto events = TrackingManager::instance()->pendingEvents();
    // Stops the test here when the list is empty, as front() below needs an element.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().code, 23);
    EXPECT_EQ(events.front().label, QStringLiteral("Start time:0% End time:8%"));
    EXPECT_EQ(announced.size(), 1);
}

// Hovering a row's label, control or value shows that row's help.
TEST_F(DeckPage, EveryRowShowsItsHelpUnderThePointer)
{
    settingsDeck page;
    // Showing the page builds its form, help included.
    page.show();
    // Hover help arrives as this signal, with the text as its first argument.
    QSignalSpy help(&page, &settings_panel::updateInfo);
    const struct
    {
        const char *widget;
        const char *begins;
    } cases[] = {
        {"label_jog_pitch_bend_sensitivity", "Changes the speed of deceleration or acceleration when using PitchBend."},
        {"label_jog_pitch_bend_sensitivity_percentage", "Changes the speed of deceleration"},
        {"slider_scratch_sensitivity", "Changes the speed of deceleration or acceleration when Scratching.<br>"},
        {"_lockCUEEnabledRadioButton", "Go back to the CUE point"},
        {"label_stop_rewind", "Stops and rewind to the beginning when a song is over.<br>When this setting"},
        {"_lockPlayingEnabledRadioButton", "Prevents loading into a playing Deck"},
        {"label_pitch_range", "Automatically choose the smallest Pitch Range"},
        {"_goToCUEOnLoadEnabledRadioButton", "Automatically jump to the first CUE"},
        {"label_deactivate_SYNC", "If a deck is synced to another one"},
        {"_slider_breaking_start_time", "Braking simulates the inertia"},
        {"_label_breaking_end_time", "Braking simulates the inertia"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.widget);
        // Looked up as a plain QWidget because the rows mix labels, sliders and check boxes.
        QWidget *widget = page.findChild<QWidget *>(c.widget);
        ASSERT_NE(widget, nullptr);
        // Drops the previous row's help, so the count of one below belongs to this widget alone.
        help.clear();
        QEvent enter(QEvent::Enter);
        // sendEvent delivers at once, so the signal is already recorded when the next line counts
        // it; no event loop has to run.
        QCoreApplication::sendEvent(widget, &enter);
        ASSERT_EQ(help.size(), 1);
        EXPECT_TRUE(help.front().front().toString().startsWith(QString::fromLatin1(c.begins)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(page.findChild<QWidget *>("_slider_breaking_end_time"), &enter);
    // The spy is not cleared before this last hover, so the newest text is taken from the back.
    // The end of the help must name the same 8% that the page uses as its default.
    EXPECT_TRUE(help.back().front().toString().endsWith(QStringLiteral("total stop.<br>Default: 8%")));
}

} // namespace
} // namespace dj
