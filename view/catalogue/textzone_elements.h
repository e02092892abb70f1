/*
 * Declares one class per text zone the panels place, generated from a list that pairs a class name
 * with a definition and a step. Including it yields declarations only; textzone_elements.cpp
 * expands the same list into the constructors and into the table textzoneElements() returns. A new
 * zone therefore needs just a new row, plus a step function in that source file if none of the
 * existing ones fits.
 */
#pragma once

#include "view/catalogue/catalogue_element.h"
#include "view/textzones/textzone_view.h"

namespace dj::view {

// Family base of the text zone elements: a text zone built from the element's
// fixed definition that follows the engine's properties once it is connected.
class skin_textzones : public textzone_view
{
public:
    // Takes two arguments although textzone_view is given three: the third is fixed to true in the
    // source file, so elements can't differ in it. A row's step runs after this constructor, so
    // its offset is set on a zone already built from its definition.
    skin_textzones(QWidget *parent, QString definition);
};

// The text zones the panels place: X(element, definition, construction step).
// Strings of per-deck panels name deck 1; the panels retarget them with set_deck.
#define QUAVEX_TEXTZONE_ELEMENTS(X) \
    X(title_master, "0;2;1;MASTER;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;30;15;0;0;125", noStep) \
    X(title_midi, "0;2;1;MIDI;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;30;15;0;0;125", noStep) \
    X(title_time, "0;default;1;%hour;#b3b3b3;Open Sans,-1,12,5,75,0,0,0,0,0;1;1;center;50;15;0;0", noStep) \
    X(level_text, "0;2;1;LEVEL;#808080;Roboto,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0;125", noStep) \
    X(mixing_text, "0;2;1;MIXING;#808080;Roboto,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0;125", noStep) \
    X(record_text, "0;2;1;RECORD;#808080;Roboto,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0;125", noStep) \
    X(recording_time_text, "0;2;1;%recording_time;#b3b3b3;Open Sans,-1,10,5,75,0,0,0,0,0;0;0;left;30;15;0;0", noStep) \
    X(textzone_alert, "0;default;1;%alert;#9e9e9e;Arial,-1,12,5,75,0,0,0,0,0;1;1;left;840;15;0;0", textOffsetX10) \
    X(textzone_total_info, "0;default;1;%totalinfo;#ffffff;Arial,-1,12,5,75,0,0,0,0,0;1;1;center;147;12;0;0", noStep) \
    X(textzone_mixer_deck_number, "0;1;1;1234;#666666;Open Sans,-1,10,5,75,0,0,0,0,0;1;1;center;21;10;0;0", noStep) \
    X(textzone_effect_deck, "0;1;1;DECK;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;center;21;10;0;0;125", noStep) \
    X(textzone_effect_value, "0;1;1;%peffect1_param1;#808080;Open Sans,-1,12,5,75,0,0,0,0,0;1;1;center;21;10;0;0", noStep) \
    X(cue_position_text, "1;2;1;%cue;#808080;Open Sans,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0", noStep) \
    X(textzone_song_title_deck, "0;1;0;%Title;#ffffff;Roboto,-1,14,5,75,0,0,0,0,0;1;1;left;337;28;0;0", titleLine) \
    X(textzone_song_author_deck, "0;1;0;%Author;#808080;Roboto,-1,12,5,75,0,0,0,0,0;1;1;left;282;17;0;0", textOffsetY4) \
    X(textzone_general_info_deck, "0;1;1;general;#66e2ff;Open Sans,-1,18,5,50,0,0,0,0,0;1;1;right;64;25;0;0", textOffsetYMinus4) \
    X(textzone_general_text_deck, "0;1;1;general;#808080;Roboto,-1,12,5,75,0,0,0,0,0;1;1;vcenter;64;14;0;0", textOffsetX7) \
    X(textzone_key_val_deck, "0;1;0;%key;#00ff00;Open Sans,0,14,5,75,0,0,0,0,0;1;1;center;51;17;0;0", noStep) \
    X(textzone_key_bend_deck, "0;1;0;%pkey;#b3b3b3;Open Sans,-1,11,5,75,0,0,0,0,0;1;1;center;51;17;0;0", textOffsetYMinus1) \
    X(textzone_bpm_deck_wheel, "0;1;1;%Pubpm;#ffffff;Roboto,-1,24,5,70,0,0,0,0,0;0;1;right;70;30;0;0", noStep) \
    X(textzone_bpm_subunits_deck_wheel, "0;1;1;%Psbpm;#b3b3b3;Roboto,-1,15,5,70,0,0,0,0,0;0;1;left;70;30;0;0", noStep) \
    X(textzone_pitch_percent_deck_wheel, "0;1;1;%pitch_percent;#b3b3b3;Roboto,0,14,5,75,0,0,0,0,0;0;1;center;47;17;0;0", noStep) \
    X(textzone_bpm_editable_deck, "1;1;0;%Pbpm;#00ff00;Open Sans,-1,12,5,70,0,0,0,0,0;1;1;right;65;30;0;0", noStep) \
    X(textzone_sample_page, "0;default;1;PAGE;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;0;0;center;48;10;0;0", noStep) \
    X(textzone_sample_vol, "0;default;1;VOL;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;0;0;center;48;10;0;0", noStep)

// The text and step parameters go unused but must be there, because each row passes three
// arguments. Steps such as titleLine live in an unnamed namespace in the source file, so code
// including this header can't call them.
#define QUAVEX_TEXTZONE_CLASS(element, text, step) QUAVEX_CATALOGUE_CLASS(skin_textzones, element)
// For level_text this yields a class derived from skin_textzones with one explicit constructor.
// The names share dj::view with the other catalogues, so one used there can't be used again here.
QUAVEX_TEXTZONE_ELEMENTS(QUAVEX_TEXTZONE_CLASS)
#undef QUAVEX_TEXTZONE_CLASS

// Every text zone element, in the order of the list above.
const Catalogue &textzoneElements();

} // namespace dj::view
