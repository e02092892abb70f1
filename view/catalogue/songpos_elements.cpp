#include "view/catalogue/songpos_elements.h"

namespace dj::view {

skin_song_pos::skin_song_pos(QWidget *parent, const QString &definition)
    : songpos_view(parent, definition)
{
}

skin_song_pos::~skin_song_pos() = default;

#define QUAVEX_DEFINE_SONGPOS_ELEMENT(name, definition)                        \
    name::name(QWidget *parent) : skin_song_pos(parent, QStringLiteral(definition)) \
    {                                                                          \
    }                                                                          \
    name::~name() = default;
QUAVEX_SONGPOS_ELEMENTS(QUAVEX_DEFINE_SONGPOS_ELEMENT)
#undef QUAVEX_DEFINE_SONGPOS_ELEMENT

} // namespace dj::view
