#include "view/window/late_part.h"

#include "view/window/dj_widget.h"

#include <QEvent>
#include <QLayout>
#include <QSet>
#include <QWidget>

namespace dj::view {

LatePart::LatePart(QWidget *host, std::function<void()> make, bool onShow)
    : QObject(host)
    , m_host(host)
    , m_make(std::move(make))
{
    if (onShow)
        host->installEventFilter(this);
}

void LatePart::set_hub(QObject *hub)
{
    m_hub = hub;
}

void LatePart::make()
{
    if (m_made)
        return;
    m_made = true;
    m_host->removeEventFilter(this);
    const QObjectList before = m_host->children();
    const QSet<QObject *> existing(before.cbegin(), before.cend());
    m_make();
    std::function<void()>().swap(m_make);
    QObjectList made;
    for (QObject *child : m_host->children()) {
        if (!existing.contains(child))
            made.append(child);
    }
    // Shown and laid out before they are wired: the state they are handed
    // then meets their final sizes (a cue name is cut to its pad's width).
    if (m_host->isVisible()) {
        for (QObject *child : qAsConst(made)) {
            // A child added to a shown widget waits for an explicit show.
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        }
        if (m_host->layout())
            m_host->layout()->activate();
    }
    if (m_hub) {
        for (QObject *child : qAsConst(made))
            connectLateSkinViews(child, m_hub);
    }
}

bool LatePart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Show)
        make();
    return false;
}

} // namespace dj::view
