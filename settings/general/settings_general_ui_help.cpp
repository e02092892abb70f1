/*
 * Holds the hover help of the general settings page as constants and hands it out as one table.
 * The text constants list their pieces in display order: sentences marked for translation, with
 * line breaks between them where there is more than one. generalHelp() puts these lists into
 * entries keyed by a widget's object name, so a label and the control beside it show the same
 * text. The table is built at the first call and does not change afterwards, so a caller may keep
 * the reference.
 */
#include "settings/general/settings_general_ui_help.h"

#include <QtGlobal>

namespace dj {

namespace {

// Stands as a piece of its own, so the markup never becomes part of a sentence to translate.
const char kBreak[] = "<br>";

// QT_TRANSLATE_NOOP only marks a literal for extraction and yields it unchanged, so these lists
// hold the English source texts. The translation has to be looked up later under the same context,
// dj::view::GUIView. Rewording a sentence here leaves its existing translations without a match.
const settings_panel::HelpTexts kLanguage{
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Change the language of QUAVEX."), kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView", "A restart of the application will be necessary.")};
// The limits of 0 and 120 seconds are part of the sentence and do not follow the slider when its
// range changes.
const settings_panel::HelpTexts kSongEndAlert{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Determines the point in time when the track end warning will begin. When the playback position "
                      "on the Track Deck reaches the set Track End Warning time the waveform will flash red indicating "
                      "the track is about to end."),
    kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView", "The timescale of the Track End Warning ranges from 0 to 120 seconds.")};
const settings_panel::HelpTexts kNotation{
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Selects the notation to be displayed in the Key column of the Browser."),
    kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "This option can be changed at any time and will change the way all Keys are displayed in "
                      "QUAVEX."),
    kBreak, QT_TRANSLATE_NOOP("dj::view::GUIView", "Available notations are Open Key or Musical (Standard)")};
// Two breaks in a row leave an empty line before the note.
const settings_panel::HelpTexts kBpmDigits{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Display high-precision BPM with two digits after the decimal point, for more precision, or "
                      "only one."),
    kBreak, kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Note: One digit display is more conventional on some Media Players products but will make your "
                      "Beatmatch drifting more because of the lack of precision.")};
const settings_panel::HelpTexts kSlip{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "When the following action (Scratch, Hotcues, Loop, Roll...) uses the SLIP mode, the Waveform is "
                      "cut in half, horizontally."),
    kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "The top part displays the SLIP position, the bottom displays the background playing position."),
    kBreak, QT_TRANSLATE_NOOP("dj::view::GUIView", "Use this option to enable or disable this view.")};
const settings_panel::HelpTexts kIntroOutro{
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Displays the AI suggested MIX IN and MIX OUT areas on the global waveform."),
    kBreak, kBreak, QT_TRANSLATE_NOOP("dj::view::GUIView", "Note: These areas are also used with Smartmix and Automix")};
// The number of themes and their names are plain text. A change to waveformThemes has to be
// repeated here and in the translations.
const settings_panel::HelpTexts kTheme{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Select from six waveforms color mode: QUAVEX (full spectrum), Macaw (red and blue), Sunset "
                      "(faded red), Periwinkle (ultraviolet), Cherry (QUAVEX 3.0 colors), Ocean (blue)")};
const settings_panel::HelpTexts kAutoCue{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "After track analysis, automatically set a CUE Point (orange triangle) at the first beat of the "
                      "grid.")};
const settings_panel::HelpTexts kBpmRange{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Selects the minimum and maximum beats per minute (BPM) values of the tracks you are going to "
                      "analyze."),
    kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "This will help QUAVEX BPM-analysis find the correct BPM value when analyzing.")};
const settings_panel::HelpTexts kSnap{
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "When SNAP mode is enabled, Cue Points or Loops are always set to the closest defined beat "
                      "value."),
    kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView",
                      "Choose between 1 Beat, Half a Beat (1/2), Quarter Beat (1/4) or OFF")};
const settings_panel::HelpTexts kVumeter{
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Display VUMeters with segments."), kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Master and Deck VUMeters will have a classic segmented look.")};
const settings_panel::HelpTexts kNotifications{
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Allow QUAVEX to display notifications."), kBreak,
    QT_TRANSLATE_NOOP("dj::view::GUIView", "Notifications warn you about important news and Tutorix updates.")};

} // namespace

// The static table lives until the program ends, and C++ runs its initialiser once even when
// several threads call at the same time.
const std::vector<GeneralHelp> &generalHelp()
{
    // Being local, the table is filled at the first call, when the constants above are normally
    // constructed; a call from another file's static initialiser could come too early. The
    // compiler cannot check the names, so renaming a widget in the form needs the same change
    // here.
    static const std::vector<GeneralHelp> help{
        {"label_3", kLanguage},
        {"comboBox", kLanguage},
        {"label_song_end_alert", kSongEndAlert},
        {"slider_song_end_alert", kSongEndAlert},
        {"label_song_end_alert_seconds", kSongEndAlert},
        {"label_smart_adv_display", kNotation},
        {"radio_clock", kNotation},
        {"radio_standard", kNotation},
        {"label_bpm_decimal_precision", kBpmDigits},
        {"radio_bpm1", kBpmDigits},
        {"radio_bpm2", kBpmDigits},
        {"label_slipDisplay", kSlip},
        {"_slipDisplayButton", kSlip},
        {"label_useIntroOutro", kIntroOutro},
        {"_useIntroOutroRadioButton", kIntroOutro},
        {"waveform_label", kTheme},
        {"waveform_theme_combobox", kTheme},
        {"label_auto_cue", kAutoCue},
        {"radioAutoCueFirstBeatYes", kAutoCue},
        {"_labelBPMrange", kBpmRange},
        {"_comboBPMrange", kBpmRange},
        {"_labelSNAPange", kSnap},
        {"_comboSNAPValue", kSnap},
        {"segmentedVumeter", kVumeter},
        {"segmentedVumeterCheckBox", kVumeter},
        {"showNotifications", kNotifications},
        {"showNotificationsCheckBox", kNotifications},
    };
    return help;
}

} // namespace dj
