#pragma once

#include "view/positions/songpos_view.h"

namespace dj::view {

// The song position bars the panels place: each element is a class of its own
// that only hands its fixed definition to the song position view.
class skin_song_pos : public songpos_view
{
public:
    skin_song_pos(QWidget *parent, const QString &definition);
    ~skin_song_pos() override;
};

// Element class, definition.
#define QUAVEX_SONGPOS_ELEMENTS(X) \
    X(deck1_linear_songpos, "misc/d2_track_songpos;waveform_color;1;487;14;1000;")

#define QUAVEX_DECLARE_SONGPOS_ELEMENT(name, definition) \
    class name : public skin_song_pos                    \
    {                                                    \
    public:                                              \
        explicit name(QWidget *parent);                  \
        ~name() override;                                \
    };
QUAVEX_SONGPOS_ELEMENTS(QUAVEX_DECLARE_SONGPOS_ELEMENT)
#undef QUAVEX_DECLARE_SONGPOS_ELEMENT

} // namespace dj::view
