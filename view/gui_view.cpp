/*
 * Relays the actions received from views unchanged as send_ui_action and switches the window's
 * show state on request. The property and error slots do nothing unless a subclass overrides them.
 */
#include "view/gui_view.h"

#include <QCloseEvent>
#include <QStatusBar>

namespace dj::view {

GUIView::GUIView(QWidget *parent)
    : QMainWindow(parent)
{
}

void GUIView::change_window_state(int action, int)
{
    switch (action) {
    case 2:
        showMinimized();
        break;
    case 3:
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    case 4:
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
        break;
    default:
        break;
    }
}

void GUIView::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

void GUIView::received_error(dj::DJErrorEnum, int, QVariant) {}

void GUIView::receive_action(UIActionEnum action, int channel, control_value value)
{
    emit send_ui_action(action, channel, value);
}

void GUIView::hideBar()
{
    // statusBar() creates an empty bar when the window has none, so the result is not null.
    statusBar()->hide();
}

void GUIView::showBar()
{
    statusBar()->show();
}

void GUIView::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open until the receiver of UI_CLOSE acts.
    event->ignore();
    emit send_ui_action(UI_CLOSE, 0, control_value::auto_value());
}

} // namespace dj::view
