/*
 * Detects a compositing manager by asking, over its own short-lived X connection, who owns its
 * selection.
 */
#include "platform/window_compositing.h"

#include <QByteArray>
#include <QtGlobal>

#include <X11/Xlib.h>

namespace dj::platform {

bool windowsCompose()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A compositing manager owns the selection "_NET_WM_CM_S<screen>".
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    // False makes the server create a missing atom, so a selection nobody owns still gets a valid
    // query.
    const Atom atom = XInternAtom(display, selection.constData(), False);
    const bool composed = atom != None && XGetSelectionOwner(display, atom) != None;
    XCloseDisplay(display);
    return composed;
}

} // namespace dj::platform
