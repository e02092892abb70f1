/*
 * Expands the logo list twice: into constructors that pass each image name to logo_view, and into
 * the table logoElements() returns.
 */
#include "view/catalogue/logo_elements.h"

namespace dj::view {

skin_logos::skin_logos(QWidget *parent, QString name)
    : logo_view(parent, name)
{
}

#define QUAVEX_LOGO_CONSTRUCTOR(element, text) QUAVEX_CATALOGUE_PLAIN_CONSTRUCTOR(skin_logos, element, text)
QUAVEX_LOGO_ELEMENTS(QUAVEX_LOGO_CONSTRUCTOR)
#undef QUAVEX_LOGO_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(logoElements, QUAVEX_LOGO_ELEMENTS)

} // namespace dj::view
