#pragma once

#include "view/catalogue/catalogue_element.h"
#include "view/visuals/visual_view.h"

namespace dj::view {

// Family base of the meters, lamps, rings and covers the panels place.
class skin_visuals : public visual_view
{
public:
    skin_visuals(QWidget *parent, QString definition);
};

// The visual elements: X(element, definition, construction step).
#define QUAVEX_VISUAL_ELEMENTS(X) \
    X(progress_visual, ";up;default;linear;progress;1;horizontal;#191919;#3B3C38", noStep)             \
    X(visual_battery_title, "title/battery;up;default;linear;battery;0;horizontal;;", noStep)          \
    X(visual_cpu_title, "title/cpu_slider;up;default;linear;cpu;0;horizontal;;", noStep)               \
    X(visual_level_left_title, "title/vol_slider;up;0;linear;level_left;0;horizontal;;", noStep)       \
    X(visual_level_right_title, "title/vol_slider;up;0;linear;level_right;0;horizontal;;", noStep)     \
    X(visual_level_mixer, "mixer/level;up;1;linear;level;0;vertical;;", noStep)                        \
    X(visual_deck_cue_loop, "deck/tab_loop_replay;up;0;custom;cue_loop_onoff;0;horizontal;;", hidden)  \
    X(album_art_deck, "deck/top/cover;;1;custom;album_art;0;;;", noStep)                               \
    X(wheel_deck, ";up;1;rotation;rotation;1;;;#1f1f1f", noStep)                                       \
    /* Its source word names no source: the sampler deck binds each lamp to its cell's mode. */        \
    X(sampler_loop_mode, "deck/sampler/loop_mode;;1;custom;sample1_mode;0;;;", noStep)

#define QUAVEX_VISUAL_CLASS(element, text, step) QUAVEX_CATALOGUE_CLASS(skin_visuals, element)
QUAVEX_VISUAL_ELEMENTS(QUAVEX_VISUAL_CLASS)
#undef QUAVEX_VISUAL_CLASS

// Every visual element, in the order of the list above.
const Catalogue &visualElements();

} // namespace dj::view
