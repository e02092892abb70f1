/*
 * Turns each slider row into a constructor that hands its definition to slider_view, and into an
 * entry of the table sliderElements() returns.
 */
#include "view/catalogue/slider_elements.h"

namespace dj::view {

skin_sliders::skin_sliders(QWidget *parent, QString definition)
    : slider_view(parent, definition)
{
}

#define QUAVEX_SLIDER_CONSTRUCTOR(element, text) QUAVEX_CATALOGUE_PLAIN_CONSTRUCTOR(skin_sliders, element, text)
QUAVEX_SLIDER_ELEMENTS(QUAVEX_SLIDER_CONSTRUCTOR)
#undef QUAVEX_SLIDER_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(sliderElements, QUAVEX_SLIDER_ELEMENTS)

} // namespace dj::view
