// The mixer page: its record read from the store when the page is made and
// loaded, the crossfader changes a controller makes in the engine, the
// preview of the curves, the Filter FX slots of the effect configuration and
// the EQ profiles of eq.xml.

#include "audio/engine/crossfader_curves.h"
#include "audio/zpeffects/effect_config.h"
#include "common/settings_manager.h"
#include "settings/general/mixer_widget.h"
#include "settings/general/settings_mixer_ui.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/nested_xml.h"
#include "tests/support/temp_home.h"
#include "view/buttons/svg_check_box.h"
#include "view/popups/super_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <array>

namespace dj {
namespace {

// Makes mixer pages over a temporary settings store and compares the page's own record, the record
// published through app_settings and the stored texts. The store is filled or left empty before a
// page is made, because making the page loads the record and saves it back. Later changes come in
// through the form's controls, through reported audio properties or through an apply, and the
// tests tell apart which of the three places each one reaches. The store, the published record and
// the crossfader curves outlive a single page, so the fixture closes the store and resets the
// curves after each test.
class MixerPage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The curves are the program's: leave them as a start makes them.
        audio::publishCrossfaderSlope(0.5f);
        // TearDown runs before the fixture's members are destroyed, so the store is written and
        // closed while the temporary home still exists.
        settings_manager::save_and_close();
    }

    // The category is a parameter because one value of the page, magic_fade_pitch_reset, is kept
    // under SETTINGS_GENERAL.
    QString stored(const char *key, SettingsCategory_enum category = SETTINGS_MIXER)
    {
        return settings_manager::instance()->get_value(category, QString::fromLatin1(key));
    }

    void store(const char *key, const char *text)
    {
        settings_manager::instance()->set_value(SETTINGS_MIXER, QString::fromLatin1(key), QString::fromLatin1(text));
    }

    // A control of the page's form, which is built first.
    template <typename T>
    static T *control(settings_mixer_ui &page, const char *name)
    {
        page.ensureForm();
        T *found = page.findChild<T *>(QString::fromLatin1(name));
        // A helper that returns a value can't use ASSERT, so a wrong name or widget type is
        // reported here, by name, before the caller uses the pointer.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static void apply(settings_mixer_ui &page)
    {
        // A failed check returns from this helper only, so nothing is saved but the calling test
        // goes on.
        ASSERT_TRUE(page.check_settings());
        page.save_settings();
    }

    test::TempHome home;
};

TEST_F(MixerPage, TheRecordTakesTheStoredCrossfaderAndItsCurves)
{
    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_enabled"), QStringLiteral("0"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_curve"), QStringLiteral("1"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("hamster_enabled"), QStringLiteral("1"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_slope"), QStringLiteral("0.75"));
    settings_mixer_ui page;
    EXPECT_FALSE(page.values().crossfader_enabled);
    EXPECT_EQ(page.values().crossfader_curve, 1);
    EXPECT_TRUE(page.values().hamster_enabled);
    EXPECT_FLOAT_EQ(page.values().crossfader_slope, 0.75f);
    // The slope shapes the mix curve even though scratch, curve 1, is the chosen type. The point's
    // x is half of what the slope leaves of 1: (1 - 0.75) / 2 = 0.125.
    EXPECT_NEAR(audio::crossfaderCurveTables().get()->first[0][1].x(), 0.125, 1e-6);
    // The engine and the decks read the same record.
    EXPECT_FALSE(app_settings::instance().current_cfg_mixer.get()->crossfader_enabled);
}

TEST_F(MixerPage, NothingStoredGivesTheDefaultCrossfader)
{
    settings_mixer_ui page;
    EXPECT_TRUE(page.values().crossfader_enabled);
    EXPECT_EQ(page.values().crossfader_curve, 0);
    EXPECT_FALSE(page.values().hamster_enabled);
    EXPECT_FLOAT_EQ(page.values().crossfader_slope, 0.5f);
}

TEST_F(MixerPage, EngineReportsOfTheCrossfaderAreStored)
{
    settings_mixer_ui page;
    const struct
    {
        AUDIOEnum code;
        QVariant value;
        const char *key;
        const char *text;
    } cases[] = {
        {AUDIO_XFADER_MODE, 1, "crossfader_curve", "1"},
        {AUDIO_XFADER_ENABLED, false, "crossfader_enabled", "0"},
        {AUDIO_XFADER_SLOPE, 0.25f, "crossfader_slope", "0.25"},
        // A controller's slope ends are the page's ends.
        {AUDIO_XFADER_SLOPE, 0.0001f, "crossfader_slope", "0.01"},
        {AUDIO_XFADER_SLOPE, 0.9999f, "crossfader_slope", "0.99"},
    };
    // One page takes all the reports in turn, and each must be in the store as soon as the call
    // returns, without an apply. The last slope sets the curve checked below: 0.9999 is held to
    // 0.99, and (1 - 0.99) / 2 = 0.005.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        page.audio_property_changed(c.code, 0, c.value);
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.text));
    }
    // The engine's next crossfader move takes the reshaped mix curves.
    EXPECT_NEAR(audio::crossfaderCurveTables().get()->first[0][1].x(), 0.005, 1e-6);
    // A value of another kind is ignored.
    page.audio_property_changed(AUDIO_XFADER_SLOPE, 0, QVariant::fromValue(QStringList{QStringLiteral("x")}));
    EXPECT_EQ(stored("crossfader_slope"), QStringLiteral("0.99"));
}

TEST_F(MixerPage, AFreshConfigurationWritesEveryKeyOnce)
{
    // The spy is connected before the page exists, so it counts what making the page announces:
    // one signal for the whole set of keys, not one for each.
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    settings_mixer_ui page;
    const struct
    {
        SettingsCategory_enum category;
        const char *key;
        const char *text;
    } keys[] = {
        {SETTINGS_MIXER, "crossfader_enabled", "1"},      {SETTINGS_MIXER, "crossfader_curve", "0"},
        {SETTINGS_MIXER, "crossfader_slope", "0.5"},      {SETTINGS_MIXER, "hamster_enabled", "0"},
        {SETTINGS_MIXER, "automix_fader_duration", "16"}, {SETTINGS_MIXER, "eq_type", "0"},
        {SETTINGS_MIXER, "gain_lower_limit", "90"},       {SETTINGS_MIXER, "gain_upper_limit", "80"},
        {SETTINGS_MIXER, "effects_routing", "1"},         {SETTINGS_GENERAL, "magic_fade_pitch_reset", "1"},
        // Written by the first apply with an effect configuration.
        {SETTINGS_MIXER, "effects_slots", ""},
    };
    for (const auto &k : keys)
        EXPECT_EQ(stored(k.key, k.category), QString::fromLatin1(k.text)) << k.key;
    EXPECT_EQ(announced.count(), 1);
    const cfg_mixer published = *app_settings::instance().current_cfg_mixer.get();
    EXPECT_EQ(published.automix_fader_duration, 16);
    // The store keeps the lower gain limit without its sign: the text 90 stands for -90 in the
    // record.
    EXPECT_EQ(published.gain_lower_limit, -90);
    EXPECT_TRUE(published.effects_routing);
    EXPECT_TRUE(published.magic_fade_pitch_reset);
    // Slots count from 1, so 0 means none is chosen. They stay 0 here because the page has no
    // effect configuration yet.
    EXPECT_EQ(published.filter_fx_slots, (std::array<qint32, 4>{0, 0, 0, 0}));
}

TEST_F(MixerPage, StoredTextsLoadAndSaveBack)
{
    const struct
    {
        const char *key;
        const char *text;
        // Text that is no number ends as the key's default, such as 16 for "abc" and 0.5 for an
        // empty slope. An unknown profile such as 7 falls back to 0.
        const char *saved; // after the page is made (loaded and saved once)
    } cases[] = {
        {"crossfader_enabled", "2", "1"},
        {"hamster_enabled", "yes", "0"},
        {"automix_fader_duration", "abc", "16"},
        {"eq_type", "7", "0"},      // no such profile
        {"eq_type", "1", "1"},      // the isolator
        {"gain_lower_limit", "90", "90"},
        {"crossfader_slope", "0.555", "0.55"},
        {"crossfader_slope", "", "0.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.text);
        // The text goes in before the page is made, as making it is what loads and rewrites the
        // key. Each case therefore needs a page of its own.
        store(c.key, c.text);
        settings_mixer_ui page;
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.saved));
    }
    // Both texts are stored again because the pages above have rewritten them; the last case left
    // the slope at 0.5.
    store("gain_lower_limit", "90");
    store("crossfader_slope", "0.555");
    settings_mixer_ui page;
    EXPECT_EQ(page.values().gain_lower_limit, -90);
    EXPECT_EQ(control<QLabel>(page, "labelGainLower")->text(), QStringLiteral("-90 dB (Max Attenaution)"));
    EXPECT_EQ(control<QSlider>(page, "gainSliderLower")->value(), 90);
    // The slider holds whole percents and the fraction is cut, not rounded: 0.555 gives 55, and
    // the record then follows the slider with 0.55.
    EXPECT_EQ(control<QSlider>(page, "crossSlope")->value(), 55);
    EXPECT_EQ(control<QLabel>(page, "label_mix_percentage")->text(), QStringLiteral("55 %"));
    EXPECT_FLOAT_EQ(page.values().crossfader_slope, 0.55f);
}

// eq.xml of the data folder in configuration-from-file mode.
TEST_F(MixerPage, EqProfilesComeFromEqXmlAndABrokenFileOffersNone)
{
    const struct
    {
        const char *what;
        QByteArray bytes;
        QStringList profiles;
    } cases[] = {
        {"does not parse", "<eqtypes><eq id=\"0\">", {}},
        {"nested 100,000 levels deep", test::nestedXml("eqtypes", 100000), {}},
        {"ids and names", "<eqtypes><eq id=\"3\" name=\"A\"/><eq id=\"x\" name=\"B\"/><eq id=\"5\" name=\"\"/>"
                          "<eq id=\"4\" name=\"C\"/></eqtypes>",
         {QStringLiteral("A"), QStringLiteral("C")}},
    };
    test::EffectFiles::setModes(true, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::EffectFiles::writeUserFile(home, QStringLiteral("eq.xml"), c.bytes);
        // Stored anew for each case, since a page that finds no profiles writes 0 over it. The 4
        // is an id from the file, not a position: profile C has id 4 but is second in the box.
        store("eq_type", "4");
        settings_mixer_ui page;
        QComboBox *box = control<QComboBox>(page, "_eqTypeComboBox");
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        // An entry needs both a numeric id and a name, so id "x" and the empty name are left out
        // while their neighbours A and C stay.
        EXPECT_EQ(shown, c.profiles);
        const int expected = c.profiles.isEmpty() ? 0 : 4;
        EXPECT_EQ(page.values().eq_type, expected);
        EXPECT_EQ(app_settings::instance().current_cfg_mixer.get()->eq_type, expected);
        EXPECT_EQ(stored("eq_type"), QString::number(expected));
    }
    // TearDown doesn't touch these modes, so they are put back here for the tests that follow.
    test::EffectFiles::setModes(false, false);
}

TEST_F(MixerPage, FilterFxSlotsFollowTheStoredNames)
{
    // Declared outside the loop, so the configuration outlives every page that is given a pointer
    // to it.
    audio::EffectConfig config;
    const QStringList names = config.getDoubleEffectNames();
    // The texts below use names up to index 4, so a shorter list has to stop the test here.
    ASSERT_GE(names.size(), 5);
    const QString joined = names[4] + QLatin1Char(';') + names[0] + QLatin1Char(';') + names[2] + QLatin1Char(';');
    const struct
    {
        const char *what;
        QString text;
        // Slot numbers are list positions plus one: names[4] gives 5. A text with fewer than four
        // names is dropped whole for 1, 2, 3, 4, while one unknown name among four turns only its
        // own slot into 1.
        std::array<qint32, 4> chosen;
    } cases[] = {
        {"missing", QString(), {1, 2, 3, 4}},
        {"three parts", names[3] + QLatin1Char(';') + names[2] + QLatin1Char(';') + names[1], {1, 2, 3, 4}},
        {"four names", joined + names[1] + QLatin1Char(';'), {5, 1, 3, 2}},
        {"a name not in the list", joined + QStringLiteral("Nothing;"), {5, 1, 3, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settings_manager::instance()->set_value(SETTINGS_MIXER, QStringLiteral("effects_slots"), c.text);
        settings_mixer_ui page;
        page.setEffectConfig(&config);
        EXPECT_EQ(page.values().filter_fx_slots, c.chosen);
        EXPECT_EQ(app_settings::instance().current_cfg_mixer.get()->filter_fx_slots, c.chosen);
        // Nothing is written back until an apply.
        EXPECT_EQ(stored("effects_slots"), c.text);
        page.load_settings();
        EXPECT_EQ(control<QComboBox>(page, "_comboEffectSlot4")->currentText(), names[c.chosen[3] - 1]);
        apply(page);
        QString expected;
        // An apply writes the names, not the numbers, each followed by a semicolon. The unknown
        // name is thereby replaced: slot 4 is saved as names[0].
        for (qint32 slot : c.chosen)
            expected += names[slot - 1] + QLatin1Char(';');
        EXPECT_EQ(stored("effects_slots"), expected);
    }
}

TEST_F(MixerPage, OffHidesThePreviewHamsterAndSlopeAndKeepsTheType)
{
    settings_mixer_ui page;
    // Children of a window that isn't shown report themselves as not visible, so without this the
    // checks for hidden controls would pass whatever the page did.
    page.show();
    // Scratch is ticked first so that curve 1, which is not the default, is there to be kept when
    // Off is ticked.
    control<view::SvgCheckBox>(page, "radioScratch")->setChecked(true);
    control<view::SvgCheckBox>(page, "radioOff")->setChecked(true);
    for (const char *name : {"m_CrossFader", "hamsterCheckbox", "hamsterLabel", "crossSlope"})
        EXPECT_FALSE(control<QWidget>(page, name)->isVisible()) << name;
    EXPECT_TRUE(control<QWidget>(page, "label_mix_percentage")->isVisible());
    EXPECT_FALSE(page.values().crossfader_enabled);
    EXPECT_EQ(page.values().crossfader_curve, 1);
    // Exactly one of the three stays ticked.
    EXPECT_FALSE(control<view::SvgCheckBox>(page, "radioScratch")->isChecked());
    // Unticking the ticked box must not leave the three without a choice, so the box stays ticked.
    control<view::SvgCheckBox>(page, "radioOff")->setChecked(false);
    EXPECT_TRUE(control<view::SvgCheckBox>(page, "radioOff")->isChecked());

    control<view::SvgCheckBox>(page, "radioMix")->setChecked(true);
    for (const char *name : {"m_CrossFader", "hamsterCheckbox", "hamsterLabel", "crossSlope"})
        EXPECT_TRUE(control<QWidget>(page, name)->isVisible()) << name;
    EXPECT_TRUE(page.values().crossfader_enabled);
}

TEST_F(MixerPage, ThePreviewShowsTheEnginesCurvesSwappedWithHamster)
{
    settings_mixer_ui page;
    auto *preview = control<MixerWidget>(page, "m_CrossFader");
    const struct
    {
        const char *type;
        bool hamster;
    } cases[] = {{"radioMix", false}, {"radioMix", true}, {"radioScratch", true}, {"radioScratch", false}};
    // From one case to the next only the type or only hamster changes, so each control has to
    // refresh the preview by itself.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.hamster);
        control<view::SvgCheckBox>(page, c.type)->setChecked(true);
        control<view::SvgCheckBox>(page, "hamsterCheckbox")->setChecked(c.hamster);
        const auto tables = audio::crossfaderCurveTables().get();
        const audio::CrossfaderSides sides =
            audio::crossfaderSides(*tables, page.values().crossfader_curve, c.hamster);
        EXPECT_EQ(preview->curveA(), sides.first);
        EXPECT_EQ(preview->curveB(), sides.second);
    }
    // A new slope reaches the preview of the mix curve.
    control<view::SvgCheckBox>(page, "radioMix")->setChecked(true);
    // The loop ends with hamster off, so side A is again the first, unswapped table. Slider value
    // 75 is slope 0.75, which puts the point at 0.125.
    control<QSlider>(page, "crossSlope")->setValue(75);
    EXPECT_EQ(preview->curveA(), audio::crossfaderCurveTables().get()->first[0]);
    EXPECT_NEAR(preview->curveA()[1].x(), 0.125, 1e-6);
}

TEST_F(MixerPage, DefaultChangesTheControlsOnlyAndKeepsTheSlots)
{
    audio::EffectConfig config;
    settings_mixer_ui page;
    page.setEffectConfig(&config);
    page.load_settings();
    control<view::SvgCheckBox>(page, "radioOff")->setChecked(true);
    control<QComboBox>(page, "_comboFadeDuration")->setCurrentIndex(0);
    control<QComboBox>(page, "_comboEffectSlot2")->setCurrentIndex(4);
    // Connected after the edits above, so it counts only what default_settings announces.
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    page.default_settings();
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(stored("crossfader_enabled"), QStringLiteral("1"));
    EXPECT_TRUE(control<view::SvgCheckBox>(page, "radioMix")->isChecked());
    EXPECT_EQ(control<QComboBox>(page, "_comboFadeDuration")->currentData().toInt(), 16);
    // Index 4 is the choice made above; the slot's own default would be index 1.
    EXPECT_EQ(control<QComboBox>(page, "_comboEffectSlot2")->currentIndex(), 4);
    apply(page);
    // Only slot 2 was changed, and its index 4 is stored as slot number 5.
    EXPECT_EQ(page.values().filter_fx_slots, (std::array<qint32, 4>{1, 5, 3, 4}));
}

TEST_F(MixerPage, LabelsShowThePagesUpperCaseFont)
{
    settings_mixer_ui page;
    for (const char *name : {"label", "mixLabel", "label_4", "FadeDuration"}) {
        const QFont font = control<QLabel>(page, name)->font();
        EXPECT_EQ(font.capitalization(), QFont::AllUppercase) << name;
        EXPECT_EQ(font.pixelSize(), 11) << name;
    }
}

TEST_F(MixerPage, ComboBoxesGetTheirPopupListWhenFirstOpened)
{
    settings_mixer_ui page;
    page.show();
    for (const char *name : {"_eqTypeComboBox", "_comboFadeDuration", "_comboEffectSlot1", "_comboEffectSlot4"}) {
        SCOPED_TRACE(name);
        QComboBox *box = control<QComboBox>(page, name);
        // The box still has its stock list here; the press below is what puts the SuperView in.
        EXPECT_EQ(dynamic_cast<view::SuperView *>(box->view()), nullptr);
        QTest::mousePress(box, Qt::LeftButton);
        EXPECT_NE(dynamic_cast<view::SuperView *>(box->view()), nullptr);
        // Closed before the next round, so that the next box isn't pressed while a popup is open.
        box->hidePopup();
    }
}

TEST_F(MixerPage, AModeReportTicksItsBoxAndIsStoredAtOnce)
{
    settings_mixer_ui page;
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    page.audio_property_changed(AUDIO_XFADER_MODE, 0, 1);
    EXPECT_TRUE(control<view::SvgCheckBox>(page, "radioScratch")->isChecked());
    EXPECT_EQ(stored("crossfader_curve"), QStringLiteral("1"));
    // With the crossfader off only the record and the store follow.
    page.audio_property_changed(AUDIO_XFADER_ENABLED, 0, false);
    // The first report left curve 1, so a 0 in the record and the store shows that this report was
    // taken although Off stays ticked.
    page.audio_property_changed(AUDIO_XFADER_MODE, 0, 0);
    EXPECT_TRUE(control<view::SvgCheckBox>(page, "radioOff")->isChecked());
    EXPECT_EQ(page.values().crossfader_curve, 0);
    EXPECT_EQ(stored("crossfader_curve"), QStringLiteral("0"));
    // Reports update the published record without a settings_changed signal, so code that needs
    // the new value has to read the record itself.
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(app_settings::instance().current_cfg_mixer.get()->crossfader_curve, 0);
}

} // namespace
} // namespace dj
