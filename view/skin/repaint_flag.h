#pragma once

#include <QPointer>

class QPaintEvent;
class QWidget;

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
    // A change that asks for one repaint without keeping the display tick
    // awake for the second after it (a meter that moves now and then at rest).
    void setOnce();
    bool isSet() const { return m_set; }
    // True once per change: the tick that repaints clears the mark.
    bool take()
    {
        const bool was = m_set;
        m_set = false;
        return was;
    }
    // A paint of the whole view (its first showing, an expose) draws every
    // change so far, so the next tick has nothing left to repaint.
    void painted(const QPaintEvent *event, const QWidget *view);

private:
    void wakeTick(bool keepAwake);

    bool m_set;
    QPointer<GUIView> m_window;
};

} // namespace dj::view
