/*
 * Passes one number down a QObject tree by recursion, so nested skin widgets of any depth receive
 * it.
 */
#include "view/mixer/set_deck_recursive.h"

#include "view/window/dj_widget.h"

namespace dj::view {

void set_deck_recursive(QObject *object, int deck)
{
    for (QObject *child : object->children())
        set_deck_recursive(child, deck);
    if (auto *widget = qobject_cast<DJWidget *>(object))
        widget->set_deck(deck);
}

} // namespace dj::view
