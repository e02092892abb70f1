#pragma once

#include "common/app_settings.h"

#include <QList>
#include <QShortcut>

namespace dj::view {

// One key sequence of the keyboard settings: it sends the actions of every
// binding on that sequence when pressed, and again with the pressed flag
// cleared for temporary values when the key is released.
class SkinShortcut : public QShortcut
{
public:
    SkinShortcut(const QKeySequence &key, QWidget *parent);

    // Set when the shortcut fired, cleared by the release that ends it.
    bool pressedMarker = false;
    // The bindings on this sequence, in the order of the settings list.
    QList<KeyboardShortcut> bindings;
};

} // namespace dj::view
