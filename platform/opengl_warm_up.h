#pragma once

#include <functional>

namespace dj::platform {

// Loads the display's OpenGL driver on a thread of its own, so that the
// interface thread neither waits for it before the window shows nor stops for
// it afterwards: the thread asks the X server for its GLX configurations over
// a connection of its own, which loads the driver for that display. The
// connection is kept (and the driver with it) until `finish`, by when the
// program's own OpenGL holds the driver.
class OpenGLWarmUp
{
public:
    // Starts the thread; does nothing without an X display, when another
    // platform than xcb is asked for, or when it was started and not finished.
    static void start();
    // Calls `call` once the driver is loaded: at once when it is, or when the
    // warm-up is not running, else on the warm-up's thread when it ends.
    static void whenLoaded(std::function<void()> call);
    // Waits for the thread and closes its connection. Safe to call more than
    // once, and without start; call it before the program ends.
    static void finish();
};

} // namespace dj::platform
