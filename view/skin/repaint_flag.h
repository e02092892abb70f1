#pragma once

#include <QPointer>

namespace dj::view {

class GUIView;

// A skin view's "changed since the last display tick" mark. Setting it wakes
// the window's display tick, which sleeps while no view has anything to draw.
class RepaintFlag
{
public:
    explicit RepaintFlag(bool set = false) : m_set(set) {}

    // The window whose display tick repaints the view.
    void attach(QObject *window);
    void set();
    bool isSet() const { return m_set; }
    // True once per change: the tick that repaints clears the mark.
    bool take()
    {
        const bool was = m_set;
        m_set = false;
        return was;
    }

private:
    void wakeTick();

    bool m_set;
    QPointer<GUIView> m_window;
};

} // namespace dj::view
