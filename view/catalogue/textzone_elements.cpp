/*
 * Generates the text zone constructors, each of which builds the zone from its definition and then
 * calls the row's step to shift or spread the text, and the table textzoneElements() returns.
 */
#include "view/catalogue/textzone_elements.h"

namespace dj::view {

skin_textzones::skin_textzones(QWidget *parent, QString definition)
    : textzone_view(parent, definition, true)
{
}

namespace {

// The constructor macro calls step(this) for each row, so rows that adjust nothing still need a
// function to name.
void noStep(textzone_view *)
{
}

void textOffsetX10(textzone_view *zone)
{
    zone->set_text_offset(10, 0);
}

void textOffsetX7(textzone_view *zone)
{
    zone->set_text_offset(7, 0);
}

void textOffsetYMinus4(textzone_view *zone)
{
    zone->set_text_offset(0, -4);
}

void textOffsetY4(textzone_view *zone)
{
    zone->set_text_offset(0, 4);
}

void textOffsetYMinus1(textzone_view *zone)
{
    zone->set_text_offset(0, -1);
}

// The deck's title sits 2 pixels lower, its letters spread to 130 %.
void titleLine(textzone_view *zone)
{
    zone->set_text_offset(0, 2);
    zone->set_letter_spacing(130);
}

} // namespace

#define QUAVEX_TEXTZONE_CONSTRUCTOR(element, text, step)                                                               \
    QUAVEX_CATALOGUE_CONSTRUCTOR(skin_textzones, element, text, step)
QUAVEX_TEXTZONE_ELEMENTS(QUAVEX_TEXTZONE_CONSTRUCTOR)
#undef QUAVEX_TEXTZONE_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(textzoneElements, QUAVEX_TEXTZONE_ELEMENTS)

} // namespace dj::view
