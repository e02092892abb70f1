/*
 * Tracks whether a view needs repainting, and wakes the window's tick when the mark goes from
 * clear to set.
 */
#include "view/skin/repaint_flag.h"

#include "view/window/gui_view.h"

#include <QPaintEvent>
#include <QWidget>

namespace dj::view {

void RepaintFlag::attach(QObject *window)
{
    m_window = qobject_cast<GUIView *>(window);
    // A mark set before attaching had no window to wake.
    if (m_set)
        wakeTick(true);
}

void RepaintFlag::set()
{
    if (!m_set)
        wakeTick(true);
    m_set = true;
}

void RepaintFlag::setOnce()
{
    if (!m_set)
        wakeTick(false);
    m_set = true;
}

void RepaintFlag::painted(const QPaintEvent *event, const QWidget *view)
{
    // A partial paint leaves some area uncovered, so the mark stays.
    if (QRegion(view->rect()).subtracted(event->region()).isEmpty())
        m_set = false;
}

void RepaintFlag::wakeTick(bool keepAwake)
{
    if (m_window)
        m_window->requestDisplayTick(keepAwake);
}

} // namespace dj::view
