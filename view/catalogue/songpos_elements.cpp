/*
 * Generates the song position constructors, which forward their definition to songpos_view, and
 * the table songposElements() builds on its first call and then reuses.
 */
#include "view/catalogue/songpos_elements.h"

namespace dj::view {

skin_song_pos::skin_song_pos(QWidget *parent, QString definition)
    : songpos_view(parent, definition)
{
}

#define QUAVEX_SONGPOS_CONSTRUCTOR(element, text) QUAVEX_CATALOGUE_PLAIN_CONSTRUCTOR(skin_song_pos, element, text)
QUAVEX_SONGPOS_ELEMENTS(QUAVEX_SONGPOS_CONSTRUCTOR)
#undef QUAVEX_SONGPOS_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(songposElements, QUAVEX_SONGPOS_ELEMENTS)

} // namespace dj::view
