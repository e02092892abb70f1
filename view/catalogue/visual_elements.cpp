#include "view/catalogue/visual_elements.h"

namespace dj::view {

skin_visuals::skin_visuals(QWidget *parent, QString definition)
    : visual_view(parent, definition)
{
}

namespace {

void noStep(visual_view *)
{
}

// The cue-loop tab stays out of sight until its pad shows it.
void hidden(visual_view *view)
{
    view->setVisible(false);
}

} // namespace

#define QUAVEX_VISUAL_CONSTRUCTOR(element, text, step) QUAVEX_CATALOGUE_CONSTRUCTOR(skin_visuals, element, text, step)
QUAVEX_VISUAL_ELEMENTS(QUAVEX_VISUAL_CONSTRUCTOR)
#undef QUAVEX_VISUAL_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(visualElements, QUAVEX_VISUAL_ELEMENTS)

} // namespace dj::view
