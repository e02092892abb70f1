#include "view/catalogue/visual_elements.h"

namespace dj::view {

skin_visuals::skin_visuals(QWidget *parent, const QString &definition)
    : visual_view(parent, definition)
{
}

skin_visuals::~skin_visuals() = default;

#define QUAVEX_DEFINE_VISUAL_ELEMENT(name, definition, shown)                                                  \
    name::name(QWidget *parent)                                                                                \
        : skin_visuals(parent, QStringLiteral(definition))                                                     \
    {                                                                                                          \
        if (!(shown))                                                                                          \
            setVisible(false);                                                                                 \
    }                                                                                                          \
    name::~name() = default;
QUAVEX_VISUAL_ELEMENTS(QUAVEX_DEFINE_VISUAL_ELEMENT)
#undef QUAVEX_DEFINE_VISUAL_ELEMENT

} // namespace dj::view
