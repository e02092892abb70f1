#pragma once

class QObject;

namespace dj::view {

// Gives a deck (or unit) number to every skin widget of a subtree: the
// object's children first, depth first in the order of the children list,
// then the object itself when it is a skin widget.
void set_deck_recursive(QObject *object, int deck);

} // namespace dj::view
