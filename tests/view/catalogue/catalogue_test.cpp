/*
 * Checks the catalogues of skin elements against tables of what each element should be. Tests look
 * an element up by name, build it through its create function and compare the resulting view with
 * its row: action, channel and value for buttons and sliders, text and alignment for text zones,
 * picture size for logos. Elements that alter something in their constructor get tests of their
 * own, as do images, log output and the retargeting of one instance. An element added to a family
 * needs a row in that family's table, or the comparison of names fails.
 */
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/view/button_test_support.h"
#include "tests/view/catalogue_fixtures.h"
#include "tests/view/library_shutdown.h"
#include "tests/view/skin_harness.h"
#include "view/catalogue/browser_elements.h"
#include "view/catalogue/button_elements.h"
#include "view/catalogue/logo_elements.h"
#include "view/catalogue/slider_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSvgRenderer>

#include <memory>
#include <set>
#include <string>

namespace {

using namespace dj;
using namespace dj::view;

// What a button element's definition gives: its action, channel and value.
struct ButtonExpectation
{
    const char *name;
    UIActionEnum action;
    int channel;
    ControlValueKind kind;
    double number;
    // Left out in most rows; the cue button and the sample play button set it, since they also act
    // on release.
    bool temporary = false;
};

// The sign of a step is in its kind, not in the number: moveGrid_backward_deck is CV_DECREMENT
// with 20, and its forward twin is CV_INCREMENT with 20. Text cannot be held here, so the
// CV_STRING row carries 0 and its text is checked separately.
const ButtonExpectation kButtons[] = {
    {"toggle_fx_panel", UI_TOGGLE_FX_PANEL, 0, CV_AUTO, 0},
    {"toggle_mixer_panel", UI_TOGGLE_MIXER_PANEL, 0, CV_AUTO, 0},
    {"toggle_recording_panel", UI_TOGGLE_RECORDING_PANEL, 0, CV_AUTO, 0},
    {"toggle_ableton_link", UI_TOGGLE_ABLETON_LINK, 0, CV_SET, 0},
    {"record_button", UI_RECORD, 0, CV_SET, 0},
    {"midi_signal_title", UI_MIDI_SIGNAL, 0, CV_SET, 0},
    {"fullscreen_title", UI_FULL_SCREEN, 0, CV_SET, 0},
    {"setting_title", UI_SETTINGS, 0, CV_SET, 0},
    {"zoom_in", UI_ZOOM, 0, CV_DECREMENT, 1},
    {"zoom_reset", UI_ZOOM, 0, CV_RESET, 0},
    {"zoom_out", UI_ZOOM, 0, CV_INCREMENT, 1},
    {"crossfader_switch_left_deck1", UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 1, CV_SET, 1},
    {"crossfader_switch_left_deck2", UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 2, CV_SET, 1},
    {"crossfader_switch_left_deck3", UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 3, CV_SET, 0},
    {"crossfader_switch_left_deck4", UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 4, CV_SET, 0},
    {"crossfader_switch_right_deck1", UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, 1, CV_SET, 1},
    {"crossfader_switch_right_deck2", UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, 2, CV_SET, 1},
    {"crossfader_switch_right_deck3", UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, 3, CV_SET, 0},
    {"crossfader_switch_right_deck4", UI_CROSSFADER_TOGGLE_SOURCE_RIGHT, 4, CV_SET, 0},
    {"autogain_button_mixer", UI_TOGGLE_AUTOGAIN, 1, CV_SET, 0},
    {"kill_high_mixer", UI_KILL_HIGH, 1, CV_SET, 0},
    {"kill_mid_mixer", UI_KILL_MEDIUM, 1, CV_SET, 0},
    {"kill_low_mixer", UI_KILL_BASS, 1, CV_SET, 0},
    {"filter_button_mixer", UI_TOGGLE_PASS_FILTER, 1, CV_SET, 0},
    {"filter_browse_button_mixer", UI_BROWSE_FILTER_FX, 1, CV_SET, 0},
    {"pfl_select_mixer", UI_PFL_SELECT, 1, CV_SET, 0},
    {"link_deck_left", UI_LINK_MIXERS, 1, CV_SET, 0},
    {"link_deck_right", UI_LINK_MIXERS, 1, CV_SET, 0},
    {"dry_wet_text", UI_NOTHING, 1, CV_SET, 1},
    {"effect_toggle_macro_fx_text", UI_SHOW_MACROFX_RANGE, 1, CV_SET, 1},
    {"show_efect_doubleslider", UI_SHOW_MACROFX_RANGE, 2, CV_SET, 0},
    {"toggle_macro_fx_sliders", UI_TOGGLE_MACRO_FX_PANEL, 1, CV_STRING, 0},
    {"fx_switch_deck1", UI_TOGGLE_EFFECT_BANK, 1, CV_SET, 1},
    {"fx_switch_deck2", UI_TOGGLE_EFFECT_BANK, 1, CV_SET, 1},
    {"fx_switch_deck3", UI_TOGGLE_EFFECT_BANK, 1, CV_SET, 1},
    {"fx_switch_deck4", UI_TOGGLE_EFFECT_BANK, 1, CV_SET, 1},
    {"fx_switch_deckM", UI_TOGGLE_EFFECT_BANK, 1, CV_SET, 1},
    {"effect_select_deck_text", UI_EFFECT_SELECT, 1, CV_SET, 1},
    {"effect_toggle_button", UI_TOGGLE_EFFECT, 1, CV_SET, 1},
    {"select_deck_mode", UI_NOTHING, 0, CV_AUTO, 0},
    {"key_down_button", UI_KEY, 1, CV_DECREMENT, 1},
    {"key_up_button", UI_KEY, 1, CV_INCREMENT, 1},
    {"key_lock_deck", UI_TOGGLE_KEYLOCK, 1, CV_SET, 0},
    {"deck_master_button", UI_SELECT, 1, CV_AUTO, 0},
    {"deck_master_small_button", UI_SELECT, 1, CV_AUTO, 0},
    {"sync_deck", UI_SYNC, 1, CV_SET, 0},
    {"sync_small_deck", UI_SYNC, 1, CV_SET, 0},
    {"moveGrid_backward_deck", UI_MOVEGRID, 1, CV_DECREMENT, 20},
    {"moveGrid_slow_backward_deck", UI_MOVEGRID, 1, CV_DECREMENT, 1},
    {"moveGrid_slow_forward_deck", UI_MOVEGRID, 1, CV_INCREMENT, 1},
    {"moveGrid_forward_deck", UI_MOVEGRID, 1, CV_INCREMENT, 20},
    {"reset_first_beat_notPlaying_deck", UI_RESET_FIRST_BEAT_NOTPLAYING, 1, CV_SET, 0},
    {"resetBPM_deck", UI_RESETBPM, 1, CV_SET, 0},
    {"undo_edit_button_deck", UI_UNDO_BEATGRID, 1, CV_SET, 0},
    {"modify_bpm_minus_deck", UI_MODIFY_BPM, 1, CV_DECREMENT, 1},
    {"modify_bpm_plus_deck", UI_MODIFY_BPM, 1, CV_INCREMENT, 1},
    {"tap_button_deck", UI_BPM_TAP_LISTEN_TOGGLE, 1, CV_SET, 0},
    {"double_bpm_deck", UI_DOUBLE_BPM, 1, CV_SET, 0},
    {"divide_bpm_deck", UI_DIVIDE_BPM, 1, CV_SET, 0},
    {"deck_loop_in", UI_LOOP_IN, 1, CV_AUTO, 0},
    {"deck_loop_out", UI_LOOP_OUT, 1, CV_AUTO, 0},
    {"deck_loop_half", UI_LOOP_HALF, 1, CV_SET, 0},
    {"deck_loop_double", UI_LOOP_DOUBLE, 1, CV_SET, 0},
    {"deck_loop_on_off", UI_LOOP, 1, CV_SET, 0},
    {"deck_cue_button", UI_CUE_STOP, 1, CV_AUTO, 0, true},
    {"deck_play_button", UI_PLAY_PAUSE, 1, CV_SET, 0},
    {"slip_mode_deck", UI_SLIP_MODE, 1, CV_AUTO, 0},
    {"quantize_button", UI_TOGGLE_QUANTIZATION, 0, CV_AUTO, 0},
    {"pitch_range_deck", UI_PITCH_RANGE, 0, CV_DECREMENT, 1},
    {"sampler_number_of_samplers_deck", UI_SET_NUMBER_OF_SAMPLER_PAGES, 3, CV_SET, 0},
    {"sampler_quantization_toggle_deck", UI_TOGGLE_SAMPLER_QUANTIZATION, 3, CV_SET, 0},
    {"sampler_quantization_select_deck", UI_NOTHING, 0, CV_AUTO, 0},
    {"sampler_go_to_page1", UI_SET_CURRENT_SAMPLER_PAGE, 3, CV_SET, 0},
    {"sampler_go_to_page2", UI_SET_CURRENT_SAMPLER_PAGE, 3, CV_SET, 1},
    {"sampler_go_to_page3", UI_SET_CURRENT_SAMPLER_PAGE, 3, CV_SET, 2},
    {"sampler_go_to_page4", UI_SET_CURRENT_SAMPLER_PAGE, 3, CV_SET, 3},
    {"sampler_edit_deck", UI_SAVE_SAMPLE_PACK, 3, CV_SET, 0},
    {"sampler_save_deck", UI_SAVE_SAMPLE_PACK, 3, CV_SET, 1},
    {"sampler_export_deck", UI_SAVE_SAMPLE_PACK, 3, CV_SET, 2},
    {"sample_play_button", UI_SAMPLE_LOAD_PLAY, 4001, CV_SET, 1, true},
    {"hot_cue_delete", UI_DELETE_CUE, 1, CV_SET, 0},
    {"arrow_to_right", UI_NOTHING, 0, CV_SET, 0},
    {"arrow_to_left", UI_NOTHING, 0, CV_SET, 0},
};

// What a slider element's definition gives: its action and channel, its kind,
// the number of its main value (an effect slot or sampler cell), whether a
// right drag is temporary and the slot a double click resets.
struct SliderExpectation
{
    const char *name;
    UIActionEnum action;
    int channel;
    const char *kind;
    double number;
    bool rightTemporary;
    double resetSlot;
};

const SliderExpectation kSliders[] = {
    {"crossfader_slider", UI_CROSSFADER, 0, "horizontal", 0, false, 0},
    {"main_vol_slider_title", UI_MASTER_VOLUME, 0, "circle", 0, false, 0},
    {"headphones_slider", UI_HEADPHONE_VOLUME, 0, "circle", 0, false, 0},
    {"cue_mix_slider", UI_HEADPHONE_MIX, 0, "circle", 0, false, 0},
    {"deck1_gain_slider", UI_GAIN, 1, "circle", 0, false, 0},
    {"deck1_high_slider", UI_HIGH, 1, "circle", 0, false, 0},
    {"deck1_mid_slider", UI_MEDIUM, 1, "circle", 0, false, 0},
    {"deck1_low_slider", UI_BASS, 1, "circle", 0, false, 0},
    {"deck1_filter_slider", UI_SET_PASS_FILTER_AMOUNT, 1, "circle", 0, false, 0},
    {"deck_volume_fader", UI_LEVEL, 1, "vertical", 0, true, 0},
    {"bank_wetness_slider", UI_BANK_WETNESS, 1, "circle", 0, false, 0},
    {"deck_macro_slider", UI_SET_MACRO_FX_AMOUNT, 1, "circle", 0, false, 0},
    {"deck_effect_slider", UI_SET_EFFECT_PARAM1, 1, "circle", 1, false, 1},
    {"deck_effect_double_slider", UI_SET_LIMITS_PARAM1, 1, "horizontal_double", 1, true, 0},
    {"deck_pitch_slider", UI_PITCH, 1, "vertical", 0, true, 0},
    {"deck_pitch_slider_hidden", UI_PITCH, 1, "vertical_hidden", 0, true, 0},
    {"deck_sample_volume", UI_SAMPLE_VOLUME, 4001, "horizontal", 0, false, 0},
};

// What a text zone element shows: its channel, its text and its alignment
// (0 left, 1 right, 2 center, 3 vcenter).
struct TextZoneExpectation
{
    const char *name;
    int channel;
    const char *text;
    int alignment;
};

const TextZoneExpectation kTextZones[] = {
    {"title_master", 2, "MASTER", 0},
    {"title_midi", 2, "MIDI", 0},
    {"title_time", 0, "%hour", 2},
    {"level_text", 2, "LEVEL", 0},
    {"mixing_text", 2, "MIXING", 0},
    {"record_text", 2, "RECORD", 0},
    {"recording_time_text", 2, "%recording_time", 0},
    {"textzone_alert", 0, "%alert", 0},
    {"textzone_total_info", 0, "%totalinfo", 2},
    {"textzone_mixer_deck_number", 1, "1234", 2},
    {"textzone_effect_deck", 1, "DECK", 2},
    {"textzone_effect_value", 1, "%peffect1_param1", 2},
    {"cue_position_text", 2, "%cue", 0},
    {"textzone_song_title_deck", 1, "%Title", 0},
    {"textzone_song_author_deck", 1, "%Author", 0},
    {"textzone_general_info_deck", 1, "general", 1},
    {"textzone_general_text_deck", 1, "general", 3},
    {"textzone_key_val_deck", 1, "%key", 2},
    {"textzone_key_bend_deck", 1, "%pkey", 2},
    {"textzone_bpm_deck_wheel", 1, "%Pubpm", 1},
    {"textzone_bpm_subunits_deck_wheel", 1, "%Psbpm", 0},
    {"textzone_pitch_percent_deck_wheel", 1, "%pitch_percent", 2},
    {"textzone_bpm_editable_deck", 1, "%Pbpm", 1},
    {"textzone_sample_page", 0, "PAGE", 2},
    {"textzone_sample_vol", 0, "VOL", 2},
};

// The pictures of the logo elements, at the size each has in its panel.
struct LogoExpectation
{
    const char *name;
    QSize size;
};

// An invalid QSize marks an element that starts without a picture.
const LogoExpectation kLogos[] = {
    {"quavex40_logo", QSize(75, 15)},
    {"headphones_image", QSize(24, 24)},
    {"logo_close_image", QSize(200, 60)},
    {"bpm_edit_bg", QSize(62, 30)},
    {"external_source_logo", QSize(88, 88)},
    {"fx_image", QSize()},
};

// Takes the array by reference so that N is deduced, which lets the same function serve each of
// the tables.
template<typename Expectation, size_t N>
std::set<std::string> expectedNames(const Expectation (&rows)[N])
{
    std::set<std::string> names;
    for (const Expectation &row : rows)
        names.insert(row.name);
    return names;
}

// A set drops duplicates, so an element listed twice would not show in it; the test of the
// families also compares a plain size for that reason.
std::set<std::string> catalogueNames(const Catalogue &catalogue)
{
    std::set<std::string> names;
    for (const CatalogueElement &element : catalogue)
        names.insert(element.name);
    return names;
}

// Builds without a parent, which leaves the unique_ptr as the owner. The cast gives null when the
// element is of another view type, so callers assert on the result before using it.
template<typename View>
std::unique_ptr<View> build(const Catalogue &catalogue, const char *name)
{
    const CatalogueElement &element = test::catalogueElement(catalogue, name);
    return std::unique_ptr<View>(qobject_cast<View *>(element.create(nullptr)));
}

// The order of the members matters: they are built from top to bottom and destroyed from bottom to
// top, so the library is shut down while its home still exists.
class Catalogues : public test::ButtonTest
{
protected:
    // The browser element's lists open the library, in a home of the test's own.
    test::TempHome m_home;
    test::LibraryShutdown m_library;
    // The visual and song position elements listen to the engine from their construction.
    test::FakeEngine m_engine;
};

} // namespace

// Equal sets of names catch both a missing element and one that no table knows.
TEST_F(Catalogues, EachFamilyListsExactlyTheElementsThePanelsPlace)
{
    EXPECT_EQ(catalogueNames(buttonElements()), expectedNames(kButtons));
    // Counts entries and not distinct names, which exposes a name that is listed twice.
    EXPECT_EQ(buttonElements().size(), 83u);
    EXPECT_EQ(catalogueNames(sliderElements()), expectedNames(kSliders));
    EXPECT_EQ(catalogueNames(textzoneElements()), expectedNames(kTextZones));
    EXPECT_EQ(catalogueNames(logoElements()), expectedNames(kLogos));
    EXPECT_EQ(catalogueNames(browserElements()), std::set<std::string>{"main_browser"});
}

TEST_F(Catalogues, ButtonDefinitionsGiveTheirActionChannelAndValueToEveryActionRecord)
{
    for (const ButtonExpectation &row : kButtons) {
        SCOPED_TRACE(row.name);
        const auto button = build<button_view>(buttonElements(), row.name);
        ASSERT_TRUE(button);
        // The element types carry no meta object of their own, so Qt reports the base class.
        // Adding Q_OBJECT to one of them would change the name and fail here.
        EXPECT_STREQ(button->metaObject()->className(), "dj::view::button_view");
        const ButtonAction &record = button->button_action(button_view::DefinitionAction);
        EXPECT_EQ(record.action, row.action);
        EXPECT_EQ(record.channel, row.channel);
        EXPECT_EQ(record.value.kind, row.kind);
        EXPECT_EQ(record.value.value, row.number);
        EXPECT_EQ(record.value.temporary, row.temporary);
        // The definition's action also reaches the record that a left press uses; a definition
        // stored but never passed on would fail here.
        EXPECT_EQ(button->button_action(button_view::LeftPressAction).action, row.action);
    }
    const auto macro = build<button_view>(buttonElements(), "toggle_macro_fx_sliders");
    // Two panel names in one string, joined by "^", must come through the definition unsplit.
    EXPECT_EQ(macro->button_action(button_view::DefinitionAction).value.text,
              QStringLiteral("panel_macro_fx1_A^panel_macro_fx2_A"));
}

// A construction step may replace the action of one slot but must leave channel and value as the
// definition gave them. The rows for deck_loop_half and for the left press of sample_play_button
// name the definition's own action, so they show slots that no step touched.
TEST_F(Catalogues, ElementsWithAConstructionStepChangeOnlyWhatTheStepNames)
{
    const struct
    {
        const char *name;
        button_view::ActionSlot slot;
        UIActionEnum action;
    } cases[] = {
        {"deck_loop_in", button_view::RightPressAction, UI_AUTOLOOP},
        {"deck_loop_out", button_view::RightPressAction, UI_AUTOLOOP},
        {"deck_loop_on_off", button_view::RightPressAction, UI_AUTOLOOP},
        {"deck_loop_on_off", button_view::DoubleClickAction, UI_LOOP},
        {"deck_loop_half", button_view::RightPressAction, UI_LOOP_HALF},
        {"sample_play_button", button_view::DoubleClickAction, UI_SAMPLE_STOP},
        {"sample_play_button", button_view::RightPressAction, UI_SAMPLE_EDIT},
        {"sample_play_button", button_view::LeftPressAction, UI_SAMPLE_LOAD_PLAY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " slot " + std::to_string(c.slot));
        const auto button = build<button_view>(buttonElements(), c.name);
        const ButtonAction &definition = button->button_action(button_view::DefinitionAction);
        const ButtonAction &record = button->button_action(c.slot);
        EXPECT_EQ(record.action, c.action);
        EXPECT_EQ(record.channel, definition.channel);
        // Compares the text form, which covers the whole value in one check.
        EXPECT_EQ(record.value.toString(), definition.value.toString());
    }

    QWidget panel;
    auto *remove = new hot_cue_delete(&panel);
    auto *play = new deck_play_button(&panel);
    panel.show();
    // Showing a panel shows its children except those hidden explicitly, so this button must have
    // hidden itself while it was built. The play button is the ordinary case beside it.
    EXPECT_FALSE(remove->isVisible());
    EXPECT_TRUE(play->isVisible());
}

TEST_F(Catalogues, TheLoopButtonLabelIsGreyOnDarkLooksAndBlackOnLitOnes)
{
    // The label's ink: of the pixels the label changes, the one it changes most.
    const auto labelInk = [](button_view &button) {
        const QImage shown = test::rendered(button);
        // Renders once with the label and once without, so that only the label can account for a
        // difference. The label is shown again afterwards because the lambda runs twice on the
        // same button.
        button.label()->hide();
        const QImage bare = test::rendered(button);
        button.label()->show();
        QColor ink;
        int strongest = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor a = shown.pixelColor(x, y);
                const QColor b = bare.pixelColor(x, y);
                // Adds up the change over the three channels, from 0 to 765. Edge pixels are
                // blends and change less than the core of a stroke, so the largest sum finds the
                // real ink.
                const int change = qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
                if (change > strongest) {
                    strongest = change;
                    ink = a;
                }
            }
        }
        return ink;
    };
    deck_loop_on_off button(nullptr);
    button.resize(41, 22);
    // Puts a digit in place of the placeholder, since no engine is there to supply one.
    button.label()->replace_text(QStringLiteral("%loop"), QStringLiteral("8"));
    const QColor dark = labelInk(button);
    // Lightness runs from 0 to 255, so the bounds 140 and 60 leave a wide gap between grey and
    // black ink without fixing either shade.
    EXPECT_GT(dark.lightness(), 140) << dark.name().toStdString();
    button.set_selected(true);
    const QColor lit = labelInk(button);
    EXPECT_LT(lit.lightness(), 60) << lit.name().toStdString();
}

// Checks each row twice: first the raw fields of the definition string, then the action that a
// built slider sends.
TEST_F(Catalogues, SliderDefinitionsGiveTheirActionChannelKindAndRecords)
{
    for (const SliderExpectation &row : kSliders) {
        SCOPED_TRACE(row.name);
        const CatalogueElement &element = test::catalogueElement(sliderElements(), row.name);
        const SkinDefinition definition(QString::fromLatin1(element.definition));
        // The fields are read by position below, so the count has to be right first.
        EXPECT_EQ(definition.count(), 13);
        EXPECT_EQ(definition.text(8), QLatin1String(row.kind));
        // Field 10 is the value for a right drag, and field 11 the one for a double click, which
        // has to be a reset. Its number is the slot to reset: 1 for deck_effect_slider and 0 in
        // the other rows.
        EXPECT_EQ(definition.value(10).temporary, row.rightTemporary);
        EXPECT_EQ(definition.value(11).kind, CV_RESET);
        EXPECT_EQ(definition.value(11).value, row.resetSlot);

        // A value the slider sends carries the action, channel and main value the string names.
        const auto slider = build<slider_view>(sliderElements(), row.name);
        ASSERT_TRUE(slider);
        EXPECT_STREQ(slider->metaObject()->className(), "dj::view::slider_view");
        QSignalSpy sent(slider.get(), &slider_view::do_action);
        // Hands the slider a new value directly, so the test needs no mouse geometry. The number
        // must come out unchanged as a CV_SET.
        slider->receive_value_changed(1234);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0][0].value<UIActionEnum>(), row.action);
        EXPECT_EQ(sent[0][1].toInt(), row.channel);
        const auto value = sent[0][2].value<control_value>();
        EXPECT_EQ(value.kind, CV_SET);
        EXPECT_EQ(value.value, 1234);
        // These are the actions that address one slot or cell through the extra field; the other
        // rows have nothing to compare there.
        if (row.action == UI_SET_EFFECT_PARAM1 || row.action == UI_SET_LIMITS_PARAM1
            || row.action == UI_SAMPLE_VOLUME) {
            // The low handle of a range slider sends its slot negated.
            EXPECT_EQ(qAbs(value.extra.toDouble()), row.number);
        }
    }
}

TEST_F(Catalogues, TextZoneDefinitionsGiveTheirChannelTextAndAlignment)
{
    for (const TextZoneExpectation &row : kTextZones) {
        SCOPED_TRACE(row.name);
        const CatalogueElement &element = test::catalogueElement(textzoneElements(), row.name);
        // The channel is read from the string, while text and alignment are read from the built
        // view.
        EXPECT_EQ(SkinDefinition(QString::fromLatin1(element.definition)).channel(1), row.channel);
        const auto zone = build<textzone_view>(textzoneElements(), row.name);
        ASSERT_TRUE(zone);
        EXPECT_STREQ(zone->metaObject()->className(), "dj::view::textzone_view");
        // Nothing is connected, so placeholders such as "%Title" still stand as they were written.
        EXPECT_EQ(zone->currentText(), QString::fromLatin1(row.text));
        EXPECT_EQ(zone->currentAlignment(), row.alignment);
    }
}

// The elements with a text offset draw their text shifted from where the same
// string draws it in a plain text zone.
TEST_F(Catalogues, TextZoneStepsShiftTheTextFromWhereAPlainZoneDrawsIt)
{
    const struct
    {
        const char *name;
        QPoint shift;
    } cases[] = {
        {"textzone_alert", QPoint(10, 0)},           {"textzone_general_text_deck", QPoint(7, 0)},
        {"textzone_general_info_deck", QPoint(0, -4)}, {"textzone_song_title_deck", QPoint(0, 2)},
        {"textzone_song_author_deck", QPoint(0, 4)},  {"textzone_key_bend_deck", QPoint(0, -1)},
        {"textzone_key_val_deck", QPoint(0, 0)},
    };
    // Gives the box around the pixels that were drawn. The same letters and the same 120 by 40
    // size serve both zones, so their boxes can be compared; "Hg" has a tall letter and one that
    // reaches below the line.
    const auto ink = [](textzone_view &zone) {
        zone.replace_text(zone.currentText(), QStringLiteral("Hg"));
        zone.resize(120, 40);
        const QImage image = test::rendered(zone);
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0)
                    box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CatalogueElement &element = test::catalogueElement(textzoneElements(), c.name);
        const auto zone = build<textzone_view>(textzoneElements(), c.name);
        // Built from the same definition string but as the plain base class, so a difference in
        // place can only come from the element's own constructor.
        textzone_view plain(nullptr, QString::fromLatin1(element.definition), true);
        const QRect shifted = ink(*zone);
        const QRect unshifted = ink(plain);
        // With nothing drawn there would be no corner to measure from, and the difference would be
        // meaningless.
        ASSERT_FALSE(unshifted.isEmpty());
        // For example, textzone_general_info_deck must draw 4 pixels higher than the plain zone,
        // and textzone_key_val_deck, with no offset, in the same place.
        EXPECT_EQ(shifted.topLeft() - unshifted.topLeft(), c.shift);
    }
}

// Two zones share one definition string and one hub. The second is built with false as its last
// argument and must stay unmoved, which shows that this argument decides whether a zone follows
// the engine.
TEST_F(Catalogues, TextZoneElementsFollowTheEnginesPropertiesOnceConnected)
{
    test::SkinHarness harness;
    const QString definition =
        QString::fromLatin1(test::catalogueElement(textzoneElements(), "textzone_pitch_percent_deck_wheel").definition);
    textzone_pitch_percent_deck_wheel element(nullptr);
    textzone_view deaf(nullptr, definition, false);
    for (textzone_view *zone : {static_cast<textzone_view *>(&element), &deaf}) {
        zone->resize(70, 30);
        connectSkinViews(zone, &harness.hub);
        // drawnText() is read after a rendering, so that the text to compare with is one that has
        // really been drawn.
        test::rendered(*zone);
    }
    const QString before = element.drawnText();
    FullPitchInfo pitch;
    // Only block 1 is filled, to match the deck 1 for which the property is sent.
    pitch.blocks[1].pitch.position = 24000;
    pitch.blocks[1].pitch.value = 4.0;
    pitch.blocks[1].ratio = 1.04;
    harness.property(AUDIO_PITCH, 1, pitch);
    // The steps need this order: the property changes, the tick passes it on to the views, and the
    // rendering draws the new text.
    harness.tick();
    test::rendered(element);
    test::rendered(deaf);
    EXPECT_NE(element.drawnText(), before);
    EXPECT_EQ(deaf.drawnText(), before);
}

TEST_F(Catalogues, LogoElementsShowTheirPictureAtTheSizeOfTheirPlace)
{
    for (const LogoExpectation &row : kLogos) {
        SCOPED_TRACE(row.name);
        const auto logo = build<logo_view>(logoElements(), row.name);
        ASSERT_TRUE(logo);
        EXPECT_STREQ(logo->metaObject()->className(), "dj::view::logo_view");
        // The picture must be missing exactly where the table has an invalid size, which is the
        // fx_image row.
        EXPECT_EQ(logo->picture().isNull(), !row.size.isValid());
        if (row.size.isValid()) {
            // Equal minimum and maximum sizes fix the widget, so a layout cannot stretch the
            // picture.
            EXPECT_EQ(logo->minimumSize(), row.size);
            EXPECT_EQ(logo->maximumSize(), row.size);
        }
    }
    // The effect panel shows its unit's picture in the empty one.
    fx_image unit(nullptr);
    unit.set_image(QStringLiteral("fx/fx2"));
    // Setting a picture later also sets the size, here 34 by 44.
    EXPECT_EQ(unit.minimumSize(), QSize(34, 44));
}

TEST_F(Catalogues, TheBrowserElementServesTheMainWindowInThePanelFont)
{
    main_browser browser(nullptr);
    EXPECT_STREQ(browser.metaObject()->className(), "dj::view::browser_view");
    // Deck 0 stands for the main window rather than one of the decks, until set_deck() names one.
    EXPECT_EQ(browser.deck_number(), 0);
    EXPECT_EQ(browser.panel_font().family(), QStringLiteral("Roboto"));
    EXPECT_EQ(browser.panel_font().pointSize(), 9);
    EXPECT_EQ(browser.palette().color(QPalette::BrightText), QColor(Qt::black));
    browser.set_deck(3);
    EXPECT_EQ(browser.deck_number(), 3);
}

// Every image a catalogue string names, and the images the panels give the
// elements that start without one, is a vector image of the skin; no element
// logs a complaint while it is built.
TEST_F(Catalogues, EveryElementBuildsFromImagesOfTheSkin)
{
    for (const QString &name : test::catalogueImages())
        EXPECT_TRUE(hasVectorImage(name)) << name.toStdString();

    test::LogCapture log;
    // Declared after the log capture and therefore destroyed before it. It owns the elements
    // created below, so they need no deletion of their own.
    QWidget parent;
    for (const test::CatalogueFamily &family : test::allCatalogues()) {
        // Recognises the family by address, which works because browserElements() hands out the
        // same object on each call. Its elements log while they are built and are checked on their
        // own below.
        if (family.elements == &browserElements())
            continue;
        for (const CatalogueElement &element : *family.elements)
            EXPECT_NE(element.create(&parent), nullptr) << element.name;
    }
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList());
    // Debug messages count as complaints for these families, so an element that logs anything at
    // that level while it is built fails the test.
    EXPECT_EQ(log.lines(QtDebugMsg), QStringList());

    // The browser panel opens the library and announces its focus while it
    // is built; it warns of nothing.
    test::LogCapture browserLog;
    for (const CatalogueElement &element : browserElements())
        EXPECT_NE(element.create(&parent), nullptr) << element.name;
    // Checks warnings alone, because messages at other levels are expected here.
    EXPECT_EQ(browserLog.lines(QtWarningMsg), QStringList());
}

// Two elements of one type begin with equal records, and moving one to another deck must not reach
// the other through shared data.
TEST_F(Catalogues, TwoInstancesAreTheSameUntilTheirPanelRetargetsOne)
{
    zoom_in first(nullptr);
    zoom_in second(nullptr);
    EXPECT_EQ(first.button_action(button_view::DefinitionAction).channel,
              second.button_action(button_view::DefinitionAction).channel);
    second.set_deck(2);
    EXPECT_EQ(first.button_action(button_view::LeftPressAction).channel, 0);
    // set_deck() has to reach the record that a press uses; changing only the definition's channel
    // would leave the button sending to deck 0.
    EXPECT_EQ(second.button_action(button_view::LeftPressAction).channel, 2);
}

TEST_F(Catalogues, AnElementBuiltWithoutADefinitionSendsNothingUntilItsPanelGivesOne)
{
    select_deck_mode picker(nullptr);
    picker.resize(29, 42);
    test::ActionRecorder recorder(picker);
    test::click(picker);
    test::click(picker, Qt::RightButton);
    // Neither button may send anything: with UI_NOTHING as the action a click has no effect, and
    // the recorder stays empty.
    EXPECT_TRUE(recorder.sent.empty());

    sampler_quantization_select_deck quantize(nullptr);
    // Stands for the panel giving the definition later. The fields are split at semicolons, and
    // the third, sampler_quantization_size, becomes the action checked below.
    quantize.parse_definition(QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;"));
    EXPECT_EQ(quantize.action(), UI_SAMPLER_QUANTIZATION_SIZE);
}

TEST_F(Catalogues, TheMacroLabelKeepsItsTrailingBlanks)
{
    effect_toggle_macro_fx_text button(nullptr);
    ASSERT_NE(button.label(), nullptr);
    // The three blanks at the end are part of the label, so parsing the definition must not trim
    // the text.
    EXPECT_EQ(button.label()->currentText(), QStringLiteral("MACRO FX   "));
}
