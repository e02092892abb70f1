#pragma once

// Point lists and mouse events for the tests of the curve widgets.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPolygonF>
#include <QVector>
#include <QWidget>

#include <initializer_list>

namespace dj::test {

// A point list written out: curve({{0, 0}, {1, 1}}).
inline QPolygonF curve(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// A mouse event sent to widget as the windowing system would: button is the
// one pressed or released; moves are made with the left button held, as drags.
inline void sendMouse(QWidget &widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    Qt::MouseButtons held = Qt::LeftButton;
    if (type == QEvent::MouseButtonRelease)
        held = Qt::NoButton;
    else if (type == QEvent::MouseButtonPress)
        held = button;
    QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace dj::test
