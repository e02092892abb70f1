#include "view/catalogue/button_elements.h"

#include "view/textzones/textzone_view.h"

#include <QColor>

namespace dj::view {

skin_buttons::skin_buttons(QWidget *parent, QString definition)
    : button_view(parent, definition)
{
}

namespace {

void noStep(button_view *)
{
}

void setAction(button_view *button, button_view::ActionSlot slot, UIActionEnum action)
{
    ButtonAction record = button->button_action(slot);
    record.action = action;
    button->set_button_action(slot, record);
}

// A right click opens the automatic/manual loop menu.
void rightPressOpensLoopMenu(button_view *button)
{
    setAction(button, button_view::RightPressAction, UI_AUTOLOOP);
}

// The loop label is grey on the dark looks and black on the lit ones; the
// plain selected look, which a lit button never shows, keeps its colour.
void loopOnOffLabel(button_view *button)
{
    rightPressOpensLoopMenu(button);
    textzone_view *label = button->label();
    if (!label)
        return;
    label->set_letter_spacing(130);
    const QColor grey(0xb3, 0xb3, 0xb3);
    const QColor black(Qt::black);
    button->set_label_colours({{button_view::Normal, grey},
                               {button_view::Hover, grey},
                               {button_view::Pressed, grey},
                               {button_view::SelectedHover, black},
                               {button_view::SelectedPressed, black}});
}

// A double click stops the pad's sample; a right click edits it.
void samplePadActions(button_view *button)
{
    setAction(button, button_view::DoubleClickAction, UI_SAMPLE_STOP);
    setAction(button, button_view::RightPressAction, UI_SAMPLE_EDIT);
}

// The hot cue pad shows its delete button while its cue exists.
void startHidden(button_view *button)
{
    button->setVisible(false);
}

} // namespace

#define QUAVEX_BUTTON_CONSTRUCTOR(element, text, step) QUAVEX_CATALOGUE_CONSTRUCTOR(skin_buttons, element, text, step)
QUAVEX_BUTTON_ELEMENTS(QUAVEX_BUTTON_CONSTRUCTOR)
#undef QUAVEX_BUTTON_CONSTRUCTOR

QUAVEX_CATALOGUE_LISTING(buttonElements, QUAVEX_BUTTON_ELEMENTS)

} // namespace dj::view
