#include "view/skin/repaint_flag.h"

#include "view/window/gui_view.h"

namespace dj::view {

void RepaintFlag::attach(QObject *window)
{
    m_window = qobject_cast<GUIView *>(window);
    if (m_set)
        wakeTick();
}

void RepaintFlag::set()
{
    if (!m_set)
        wakeTick();
    m_set = true;
}

void RepaintFlag::wakeTick()
{
    if (m_window)
        m_window->requestDisplayTick();
}

} // namespace dj::view
