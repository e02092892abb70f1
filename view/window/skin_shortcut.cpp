/*
 * Builds a window-wide shortcut that fires once, however long its key is held.
 */
#include "view/window/skin_shortcut.h"

namespace dj::view {

SkinShortcut::SkinShortcut(const QKeySequence &key, QWidget *parent)
    : QShortcut(key, parent)
{
    setContext(Qt::WindowShortcut);
    setAutoRepeat(false);
}

} // namespace dj::view
