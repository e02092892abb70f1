#include "view/waveform/window_input.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace dj::view {

bool forwardWindowInput(QWindow *window, QWidget *input, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
        break;
    default:
        return false;
    }
    // The window covers its input widget exactly: positions in it are the widget's.
    const auto windowPos = [input](QPointF local) { return QPointF(input->mapTo(input->window(), local.toPoint())); };
    switch (event->type()) {
    case QEvent::Wheel: {
        // Offered to the widgets from the input one outwards until one takes it.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        event->ignore();
        for (QWidget *widget = input; widget && !event->isAccepted(); widget = widget->parentWidget()) {
            const QPointF at = QPointF(input->mapTo(widget, QPoint())) + wheel->position();
            QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                             wheel->source());
            QCoreApplication::sendEvent(widget, &copy);
            event->setAccepted(copy.isAccepted());
            if (widget->isWindow())
                break;
        }
        break;
    }
    case QEvent::Enter:
    case QEvent::Leave: {
        // The widget the waveform shows in sees the pointer come and go, as over a plain child.
        QWidget *view = input->parentWidget() ? input->parentWidget() : input;
        view->setAttribute(Qt::WA_UnderMouse, event->type() == QEvent::Enter);
        if (event->type() == QEvent::Enter) {
            const QPointF local = window->mapFromGlobal(QCursor::pos());
            QEnterEvent enter(QPointF(input->mapTo(view, local.toPoint())), windowPos(local), QCursor::pos());
            QCoreApplication::sendEvent(view, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(view, &leave);
        }
        break;
    }
    default: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QMouseEvent copy(mouse->type(), mouse->localPos(), windowPos(mouse->localPos()), mouse->screenPos(),
                         mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->source());
        // Unhandled, it goes on to the parents, as from any child widget.
        QCoreApplication::sendEvent(input, &copy);
        event->setAccepted(copy.isAccepted());
        break;
    }
    }
    // The pointer's shape is the one the widgets under it asked for.
    window->setCursor(input->cursor());
    return true;
}

} // namespace dj::view
