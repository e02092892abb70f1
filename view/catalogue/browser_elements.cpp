/*
 * Expands one element list twice, into the browser classes' constructors and into the
 * browserElements listing, so both cover the same elements.
 */
#include "view/catalogue/browser_elements.h"

namespace dj::view {

skin_browsers::skin_browsers(QWidget *parent, QString definition)
    : browser_view(parent, definition)
{
}

#define QUAVEX_BROWSER_CONSTRUCTOR(element, text) QUAVEX_CATALOGUE_PLAIN_CONSTRUCTOR(skin_browsers, element, text)
QUAVEX_BROWSER_ELEMENTS(QUAVEX_BROWSER_CONSTRUCTOR)
#undef QUAVEX_BROWSER_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(browserElements, QUAVEX_BROWSER_ELEMENTS)

} // namespace dj::view
