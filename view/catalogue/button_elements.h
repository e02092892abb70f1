/*
 * Declares one class per skin button the panels place, all from a single list, so a button is
 * added by adding a row. Each row gives a class name, the definition string for button_view and
 * the name of a function to run after construction. The list is expanded here only into class
 * declarations; the constructors must come from expanding the same list again in a source file,
 * with the step functions in scope there. buttonElements() offers the same rows at run time as a
 * name, a definition and a factory.
 */
#pragma once

#include "view/buttons/button_view.h"
#include "view/catalogue/catalogue_element.h"

namespace dj::view {

// Family base of the button elements: a skin button built from the element's
// fixed definition. It adds nothing to the skin button.
class skin_buttons : public button_view
{
public:
    // Both arguments are required, so an element class can't be built without stating its
    // definition. QUAVEX_CATALOGUE_CONSTRUCTOR passes the row's text to the family constructor as
    // a QStringLiteral, whose characters are laid out at compile time, which is why the text
    // column must be a string literal and not a variable or a function call. The row's step runs
    // in the element's own constructor body, after this constructor has returned, so a step works
    // on a button_view that is already built from its definition. Code that must act before the
    // base is built can't be a step.
    skin_buttons(QWidget *parent, QString definition);
};

// The button elements the panels place: X(element, definition, construction step).
// Strings of per-deck panels name deck 1, the deck's sampler section channel 3
// and the sampler pads channel 4001; the panels retarget them with set_deck.
// A sampler channel is 1000 x deck + slot; the cell travels in the value.
// select_deck_mode and sampler_quantization_select_deck start empty: the deck
// panel gives them their definitions.
#define QUAVEX_BUTTON_ELEMENTS(X) \
    X(toggle_fx_panel, "#000000#000000;0;toggle_fx_panel;auto;FX;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125", noStep) \
    X(toggle_mixer_panel, "#000000#000000;0;toggle_mixer_panel;auto;MIXER;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125", noStep) \
    X(toggle_recording_panel, "#000000#000000;0;toggle_recording_panel;auto;REC;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125", noStep) \
    X(toggle_ableton_link, "#000000#000000;0;toggle_ableton_link;0;%link;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125", noStep) \
    X(record_button, "rec/rec;default;record;0;;;;;;;;", noStep) \
    X(midi_signal_title, "title/midi;0;midi_signal;0;;;;;;;;", noStep) \
    X(fullscreen_title, "title/window_view;default;full_screen;0;;;;;;;;", noStep) \
    X(setting_title, "title/settings;default;settings;0;;;;;;;;", noStep) \
    X(zoom_in, "waveform/zoom_in;0;zoom;-1;;;;;;;;", noStep) \
    X(zoom_reset, "waveform/zoom_reset;0;zoom;reset;;;;;;;;", noStep) \
    X(zoom_out, "waveform/zoom_out;0;zoom;+1;;;;;;;;", noStep) \
    X(crossfader_switch_left_deck1, "fx/deck_1small;1;crossfader_toggle_source_left;1;;;;;;;;", noStep) \
    X(crossfader_switch_left_deck2, "fx/deck_2small;2;crossfader_toggle_source_left;1;;;;;;;;", noStep) \
    X(crossfader_switch_left_deck3, "fx/deck_3small;3;crossfader_toggle_source_left;0;;;;;;;;", noStep) \
    X(crossfader_switch_left_deck4, "fx/deck_4small;4;crossfader_toggle_source_left;0;;;;;;;;", noStep) \
    X(crossfader_switch_right_deck1, "fx/deck_1small;1;crossfader_toggle_source_right;1;;;;;;;;", noStep) \
    X(crossfader_switch_right_deck2, "fx/deck_2small;2;crossfader_toggle_source_right;1;;;;;;;;", noStep) \
    X(crossfader_switch_right_deck3, "fx/deck_3small;3;crossfader_toggle_source_right;0;;;;;;;;", noStep) \
    X(crossfader_switch_right_deck4, "fx/deck_4small;4;crossfader_toggle_source_right;0;;;;;;;;", noStep) \
    X(autogain_button_mixer, "mixer/mixer_check_box_green;1;toggle_autogain;0;gain;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(kill_high_mixer, "mixer/mixer_check_box_red;1;kill_high;0;high;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(kill_mid_mixer, "mixer/mixer_check_box_red;1;kill_medium;0;mid;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(kill_low_mixer, "mixer/mixer_check_box_red;1;kill_bass;0;low;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(filter_button_mixer, "mixer/mixer_check_box;1;toggle_pass_filter;0;;#b3b3b3;Roboto Medium,-1,9,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(filter_browse_button_mixer, "mixer/mixer_check_box;1;browse_filter_fx;0;;#b3b3b3;Roboto Medium,-1,9,5,75,0,0,0,0,0;37;10;0;0;center;125;4", noStep) \
    X(pfl_select_mixer, "mixer/cue_btn;1;pfl_select;0;;;;;;;;", noStep) \
    X(link_deck_left, "buttons/mixer_link_right;1;link_mixers;0;;;;;;;;", noStep) \
    X(link_deck_right, "buttons/mixer_link_left;1;link_mixers;0;;;;;;;;", noStep) \
    X(dry_wet_text, "#000000;1;nothing;1;DRY/WET;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center", noStep) \
    X(effect_toggle_macro_fx_text, "#000000;1;show_macrofx_range;1;MACRO FX   ;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center", noStep) \
    X(show_efect_doubleslider, "fx/macrofx_set;2;show_macrofx_range;0;;#ffffff;Arial,6,-1,5,50,0,0,0,0,0;37;10;0;0;center", noStep) \
    X(toggle_macro_fx_sliders, "fx/on_toggle_btn;1;toggle_macro_fx_panel;panel_macro_fx1_A^panel_macro_fx2_A;;#ffffff;Macro Fx,6,-1,5,50,0,0,0,0,0;37;10;0;0;center", noStep) \
    X(fx_switch_deck1, "fx/deck_1small;1;toggle_effect_bank;1;;;;;;;;", noStep) \
    X(fx_switch_deck2, "fx/deck_2small;1;toggle_effect_bank;1;;;;;;;;", noStep) \
    X(fx_switch_deck3, "fx/deck_3small;1;toggle_effect_bank;1;;;;;;;;", noStep) \
    X(fx_switch_deck4, "fx/deck_4small;1;toggle_effect_bank;1;;;;;;;;", noStep) \
    X(fx_switch_deckM, "fx/deck_Msmall;1;toggle_effect_bank;1;;;;;;;;", noStep) \
    X(effect_select_deck_text, "#000000;1;effect_select;1;%effect1;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0;center", noStep) \
    X(effect_toggle_button, "fx/on_toggle_btn;1;toggle_effect;1;;#ffffff;Arial,6,-1,5,50,0,0,0,0,0;53;10;0;0;center", noStep) \
    X(select_deck_mode, "", noStep) \
    X(key_down_button, "deck/loop_arrow_back;1;key;-1;;;;;;;;", noStep) \
    X(key_up_button, "deck/loop_arrow_next;1;key;+1;;;;;;;;", noStep) \
    X(key_lock_deck, "deck/key;1;toggle_keylock;0;;;;;;;;", noStep) \
    X(deck_master_button, "deck/top/master;1;select;auto;;;;;;;;", noStep) \
    X(deck_master_small_button, "deck/top/master_small;1;select;auto;;;;;;;;", noStep) \
    X(sync_deck, "deck/top/sync;1;sync;0;;;;;;;;", noStep) \
    X(sync_small_deck, "deck/top/sync_small;1;sync;0;;;;;;;;", noStep) \
    X(moveGrid_backward_deck, "deck/edit/left_fast;1;moveGrid;-20;;;;;;;;", noStep) \
    X(moveGrid_slow_backward_deck, "deck/edit/left_slow;1;moveGrid;-1;;;;;;;;", noStep) \
    X(moveGrid_slow_forward_deck, "deck/edit/right_slow;1;moveGrid;+1;;;;;;;;", noStep) \
    X(moveGrid_forward_deck, "deck/edit/right_fast;1;moveGrid;+20;;;;;;;;", noStep) \
    X(reset_first_beat_notPlaying_deck, "deck/edit/set_downbeat;1;reset_first_beat_notPlaying;0;;;;;;;;", noStep) \
    X(resetBPM_deck, "deck/edit/reanalyse;1;resetBPM;0;;;;;;;;", noStep) \
    X(undo_edit_button_deck, "deck/edit/undo;1;undo_beatgrid;0;;;;;;;;", noStep) \
    X(modify_bpm_minus_deck, "deck/edit/shrink;1;modify_bpm;-1;;;;;;;;", noStep) \
    X(modify_bpm_plus_deck, "deck/edit/expand;1;modify_bpm;+1;;;;;;;;", noStep) \
    X(tap_button_deck, "deck/edit/tap;1;BPM_tap_listen_toggle;0;;;;;;;;", noStep) \
    X(double_bpm_deck, "deck/edit/double;1;double_bpm;0;;;;;;;;", noStep) \
    X(divide_bpm_deck, "deck/edit/half;1;divide_bpm;0;;;;;;;;", noStep) \
    X(deck_loop_in, "deck/loop_in;1;loop_in;auto;;;;;;;;", rightPressOpensLoopMenu) \
    X(deck_loop_out, "deck/loop_out;1;loop_out;auto;;;;;;;;", rightPressOpensLoopMenu) \
    X(deck_loop_half, "deck/loop_arrow_back;1;loop_half;0;;;;;;;;", noStep) \
    X(deck_loop_double, "deck/loop_arrow_next;1;loop_double;0;;;;;;;;", noStep) \
    X(deck_loop_on_off, "deck/loop_on_off;1;loop;0;%loop;#b3b3b3;Open Sans,-1,12,5,50,0,0,0,0,0;53;10;0;0;center", loopOnOffLabel) \
    X(deck_cue_button, "deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;", noStep) \
    X(deck_play_button, "deck/play;1;play_pause;0;;;;;;;;", noStep) \
    X(slip_mode_deck, "deck/slip;1;slip_mode;auto;;;;;;;;", noStep) \
    X(quantize_button, "deck/Q_deck;default;toggle_quantization;auto;;;;;;;;", noStep) \
    X(pitch_range_deck, ";default;pitch_range;-1;%pitchrange%;#ffffff;Open Sans,-1,12,5,75,0,0,0,0,0;38;17;0;0;center", noStep) \
    X(sampler_number_of_samplers_deck, "deck/sampler/no_selector;3;set_number_of_sampler_pages;0;%samplers_per_page;#b3b3b3;Open Sans,10,-1,5,75,0,0,0,0,0;38;17;0;0;left", noStep) \
    X(sampler_quantization_toggle_deck, "deck/sampler/q;3;toggle_sampler_quantization;0;;;;;;;;", noStep) \
    X(sampler_quantization_select_deck, "", noStep) \
    X(sampler_go_to_page1, "deck/sampler/page;3;set_current_sampler_page;0;;;;;;;;", noStep) \
    X(sampler_go_to_page2, "deck/sampler/page;3;set_current_sampler_page;1;;;;;;;;", noStep) \
    X(sampler_go_to_page3, "deck/sampler/page;3;set_current_sampler_page;2;;;;;;;;", noStep) \
    X(sampler_go_to_page4, "deck/sampler/page;3;set_current_sampler_page;3;;;;;;;;", noStep) \
    X(sampler_edit_deck, "deck/sampler/edit;3;save_sample_pack;0;;;;;;;;", noStep) \
    X(sampler_save_deck, "deck/sampler/save;3;save_sample_pack;1;;;;;;;;", noStep) \
    X(sampler_export_deck, "deck/sampler/export;3;save_sample_pack;2;;;;;;;;", noStep) \
    X(sample_play_button, ";4001;sample_load_play;1 temporary;;;;;;;;;", samplePadActions) \
    X(hot_cue_delete, "deck/close_tab;1;delete_cue;0;;;;;;;;", startHidden) \
    X(arrow_to_right, "deck/arrow_next;0;nothing;0;;;;;;;;", noStep) \
    X(arrow_to_left, "deck/arrow_back;0;nothing;0;;;;;;;;", noStep)

// Takes all three columns but uses just the first, because a macro must accept as many arguments
// as a row supplies. Commas inside a definition, as in "Roboto,-1,11,5,50", do no harm, since the
// preprocessor doesn't split string literals. With step dropped, names such as
// rightPressOpensLoopMenu need no declaration where this header is included; they are looked up
// only where constructors are generated. For zoom_in the result is a class zoom_in derived from
// skin_buttons with one explicit constructor. It has no Q_OBJECT, so metaObject()->className()
// reports a base class and not zoom_in; the catalogue entry holds the element's name.
#define QUAVEX_BUTTON_CLASS(element, text, step) QUAVEX_CATALOGUE_CLASS(skin_buttons, element)
QUAVEX_BUTTON_ELEMENTS(QUAVEX_BUTTON_CLASS)
#undef QUAVEX_BUTTON_CLASS

// Every button element, in the order of the list above.
const Catalogue &buttonElements();

} // namespace dj::view
