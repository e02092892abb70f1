#pragma once

#include "view/catalogue/catalogue_element.h"
#include "view/logos/logo_view.h"

namespace dj::view {

// Family base of the logo elements: a logo view showing the element's image.
class skin_logos : public logo_view
{
public:
    skin_logos(QWidget *parent, QString name);
};

// The static pictures the panels place: X(element, image name). fx_image
// starts empty; its effect panel gives it the unit's picture.
#define QUAVEX_LOGO_ELEMENTS(X)                                                                                        \
    X(quavex40_logo, "title/logo")                                                                                     \
    X(headphones_image, "mixer/headphones")                                                                            \
    X(logo_close_image, "misc/logo_splash")                                                                            \
    X(bpm_edit_bg, "deck/edit/keyboard")                                                                               \
    X(external_source_logo, "deck/external_source_icon")                                                               \
    X(fx_image, "")

#define QUAVEX_LOGO_CLASS(element, text) QUAVEX_CATALOGUE_CLASS(skin_logos, element)
QUAVEX_LOGO_ELEMENTS(QUAVEX_LOGO_CLASS)
#undef QUAVEX_LOGO_CLASS

// Every logo element, in the order of the list above.
const Catalogue &logoElements();

} // namespace dj::view
