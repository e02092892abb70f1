#pragma once

#include "view/visuals/visual_view.h"

namespace dj::view {

// Base of the meters, lamps, rings and covers the panels place: each element
// below hands its fixed definition through it.
class skin_visuals : public visual_view
{
public:
    skin_visuals(QWidget *parent, const QString &definition);
    ~skin_visuals() override;
};

// The visual elements: class name, definition, shown after construction.
#define QUAVEX_VISUAL_ELEMENTS(X)                                                                              \
    X(progress_visual, ";up;default;linear;progress;1;horizontal;#191919;#3B3C38", true)                        \
    X(visual_battery_title, "title/battery;up;default;linear;battery;0;horizontal;;", true)                     \
    X(visual_cpu_title, "title/cpu_slider;up;default;linear;cpu;0;horizontal;;", true)                          \
    X(visual_level_left_title, "title/vol_slider;up;0;linear;level_left;0;horizontal;;", true)                  \
    X(visual_level_right_title, "title/vol_slider;up;0;linear;level_right;0;horizontal;;", true)                \
    X(visual_level_mixer, "mixer/level;up;1;linear;level;0;vertical;;", true)                                   \
    X(visual_deck_cue_loop, "deck/tab_loop_replay;up;0;custom;cue_loop_onoff;0;horizontal;;", false)            \
    X(album_art_deck, "deck/top/cover;;1;custom;album_art;0;;;", true)                                          \
    X(wheel_deck, ";up;1;rotation;rotation;1;;;#1f1f1f", true)                                                  \
    /* Its source word names no source: the sampler deck binds each lamp to its cell's mode. */                 \
    X(sampler_loop_mode, "deck/sampler/loop_mode;;1;custom;sample1_mode;0;;;", true)

#define QUAVEX_DECLARE_VISUAL_ELEMENT(name, definition, shown)                                                 \
    class name : public skin_visuals                                                                           \
    {                                                                                                          \
    public:                                                                                                    \
        explicit name(QWidget *parent);                                                                        \
        ~name() override;                                                                                      \
    };
QUAVEX_VISUAL_ELEMENTS(QUAVEX_DECLARE_VISUAL_ELEMENT)
#undef QUAVEX_DECLARE_VISUAL_ELEMENT

} // namespace dj::view
