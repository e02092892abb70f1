#include "view/window/transparent_window.h"

#include <QPainter>

namespace dj::view {

TransparentWindow::TransparentWindow(QWidget *parent)
    : QWidget(parent)
{
}

void TransparentWindow::paintEvent(QPaintEvent *)
{
    QColor veil(Qt::black);
    veil.setAlpha(200);
    QPainter(this).fillRect(rect(), veil);
}

} // namespace dj::view
