#pragma once

#include "view/catalogue/catalogue_element.h"
#include "view/sliders/slider_view.h"

namespace dj::view {

// Family base of the slider elements: a slider built from the element's fixed
// definition. It adds nothing to the slider.
class skin_sliders : public slider_view
{
public:
    skin_sliders(QWidget *parent, QString definition);
};

// The knobs and faders the panels place: X(element, definition).
// Strings of per-deck panels name deck 1 and the sampler pads channel 4001;
// the panels retarget them with set_deck.
#define QUAVEX_SLIDER_ELEMENTS(X) \
    X(crossfader_slider, "mixer/slider_crossfader;mixer/thumb_crossfader;10;up;crossfader;default;0;0;horizontal;;;reset;") \
    X(main_vol_slider_title, "left_pot/2d_equalizer_potentiometer_left;29;400;down;master_volume;default;0;0;circle;;;reset;") \
    X(headphones_slider, "left_pot/2d_equalizer_potentiometer_left;29;400;down;headphone_volume;default;0;0;circle;;;reset;") \
    X(cue_mix_slider, "left_pot/2d_equalizer_potentiometer_left;29;400;down;headphone_mix;default;0;0;circle;;;reset;") \
    X(deck1_gain_slider, "eq_pot/2d_equalizer_potentiometer_center;29;400;up;gain;1;0;0;circle;;;reset;") \
    X(deck1_high_slider, "eq_pot/2d_equalizer_potentiometer_center;29;400;up;high;1;0;0;circle;;;reset;") \
    X(deck1_mid_slider, "eq_pot/2d_equalizer_potentiometer_center;29;400;up;medium;1;0;0;circle;;;reset;") \
    X(deck1_low_slider, "eq_pot/2d_equalizer_potentiometer_center;29;400;up;bass;1;0;0;circle;;;reset;") \
    X(deck1_filter_slider, "eq_pot/2d_equalizer_potentiometer_center;29;400;up;set_pass_filter_amount;1;0;0;circle;;;reset;") \
    X(deck_volume_fader, "mixer/slider_mixer;mixer/thumb;10;up;level;1;0;0;vertical;;0 temporary;reset;") \
    X(bank_wetness_slider, "sliders/effects_slider;29;400;down;bank_wetness;1;0;0;circle;;;reset;") \
    X(deck_macro_slider, "sliders/effects_slider;29;400;down;set_macro_fx_amount;1;0;0;circle;;;reset;") \
    X(deck_effect_slider, "sliders/effects_slider;29;400;down;set_effect_param1;1;1;0;circle;;;reset:1;") \
    X(deck_effect_double_slider, "fx/bg_slider_range;fx/thumb_slider_range;400;up;set_limits_param1;1;1;0;horizontal_double;;0 temporary;reset;") \
    X(deck_pitch_slider, "deck/pitch_slider;mixer/thumb;400;down;pitch;1;0;0;vertical;;0 temporary;reset;") \
    X(deck_pitch_slider_hidden, ";;900;down;pitch;1;0;0;vertical_hidden;;0 temporary;reset;") \
    X(deck_sample_volume, "deck/sampler/vol_slider;deck/sampler/thumb_vol;400;up;sample_volume;4001;0;0;horizontal;;;reset;")

#define QUAVEX_SLIDER_CLASS(element, text) QUAVEX_CATALOGUE_CLASS(skin_sliders, element)
QUAVEX_SLIDER_ELEMENTS(QUAVEX_SLIDER_CLASS)
#undef QUAVEX_SLIDER_CLASS

// Every slider element, in the order of the list above.
const Catalogue &sliderElements();

} // namespace dj::view
