/*
 * Signals a release of any mouse button before QWidget handles it.
 */
#include "view/deck/remaining_widget.h"

namespace dj::view {

void RemainingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseReleased();
    QWidget::mouseReleaseEvent(event);
}

} // namespace dj::view
