#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace dj::view {

// A part of a panel made the first time it is needed rather than with the
// panel, so that the window builds only what it shows: when its host is first
// shown (with onShow), or when the panel asks for it. The children the part
// adds to its host are wired to the hub the panel was wired to and handed the
// engine's current state, as if they had been made with the panel; made while
// the host shows, they show in the same frame, styled and laid out.
class LatePart : public QObject
{
    Q_OBJECT
public:
    LatePart(QWidget *host, std::function<void()> make, bool onShow);

    // Makes the part now unless it is made.
    void make();
    bool made() const { return m_made; }
    // The hub that what is made from now on is wired to; what was made before
    // is wired with the panel.
    void set_hub(QObject *hub);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_host;
    std::function<void()> m_make;
    QPointer<QObject> m_hub;
    bool m_made = false;
};

} // namespace dj::view
