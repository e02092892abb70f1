/*
 * Moves the topmost parent widget with the pointer while the left button is held: a press picks
 * the target, mouse moves shift it, and the release ends the drag.
 */
#include "common/resizable_drag_zone.h"

#include <QMouseEvent>

namespace dj::view {

resizable_drag_zone::resizable_drag_zone(QWidget *parent)
    : QWidget(parent)
{
}

void resizable_drag_zone::mousePressEvent(QMouseEvent *event)
{
    // Found again at every press: the zone may have moved to another window.
    dragTarget = parentWidget();
    while (dragTarget && dragTarget->parentWidget())
        dragTarget = dragTarget->parentWidget();
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    lastGlobalPos = event->globalPos();
    event->accept();
}

void resizable_drag_zone::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging)
        return;
    if (dragTarget) {
        // Adds only the step since the last event: a pointer going from x 100 to 110 moves the
        // window by 10, and the stored position must then follow.
        dragTarget->move(dragTarget->pos() + event->globalPos() - lastGlobalPos);
        lastGlobalPos = event->globalPos();
    }
    event->accept();
}

void resizable_drag_zone::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = false;
    event->accept();
}

} // namespace dj::view
