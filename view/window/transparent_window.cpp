/*
 * Dims what lies beneath by filling the widget's whole rectangle with translucent black.
 */
#include "view/window/transparent_window.h"

#include <QPainter>

namespace dj::view {

TransparentWindow::TransparentWindow(QWidget *parent)
    : QWidget(parent)
{
}

QColor TransparentWindow::veilColour()
{
    // Alpha 200 of 255 is about 78% opaque.
    return QColor(0, 0, 0, 200);
}

void TransparentWindow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), veilColour());
}

} // namespace dj::view
