#pragma once

// Mouse moves with a button held, sent straight to a widget: QTest's own move
// goes through the cursor position, which the offscreen platform ignores.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace dj::test {

inline void dragMove(QWidget *widget, QPoint position, Qt::MouseButton held = Qt::LeftButton)
{
    QMouseEvent move(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton, held,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace dj::test
