#pragma once

#include "view/browser/browser_view.h"
#include "view/catalogue/catalogue_element.h"

namespace dj::view {

// Family base of the browser elements: a browser panel built from the
// element's fixed definition.
class skin_browsers : public browser_view
{
public:
    skin_browsers(QWidget *parent, QString definition);
};

// The browser panels the main window places: X(element, definition).
#define QUAVEX_BROWSER_ELEMENTS(X) X(main_browser, "default;Roboto,9,-1,5,50,0,0,0,0,0;#000000")

#define QUAVEX_BROWSER_CLASS(element, text) QUAVEX_CATALOGUE_CLASS(skin_browsers, element)
QUAVEX_BROWSER_ELEMENTS(QUAVEX_BROWSER_CLASS)
#undef QUAVEX_BROWSER_CLASS

// Every browser element.
const Catalogue &browserElements();

} // namespace dj::view
