#pragma once

#include "view/catalogue/catalogue_element.h"
#include "view/positions/songpos_view.h"

namespace dj::view {

// Family base of the song position bars the panels place.
class skin_song_pos : public songpos_view
{
public:
    skin_song_pos(QWidget *parent, QString definition);
};

// The song position elements: X(element, definition).
#define QUAVEX_SONGPOS_ELEMENTS(X) X(deck1_linear_songpos, "misc/d2_track_songpos;waveform_color;1;487;14;1000;")

#define QUAVEX_SONGPOS_CLASS(element, text) QUAVEX_CATALOGUE_CLASS(skin_song_pos, element)
QUAVEX_SONGPOS_ELEMENTS(QUAVEX_SONGPOS_CLASS)
#undef QUAVEX_SONGPOS_CLASS

// Every song position element.
const Catalogue &songposElements();

} // namespace dj::view
