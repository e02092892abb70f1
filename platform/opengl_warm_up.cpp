/*
 * Runs a GLX query on a background thread and shares one mutex-guarded state between that thread
 * and the static calls. start launches probe, which opens its own X connection, queries it, then
 * publishes the connection and the loaded flag under the lock. whenLoaded either stores its
 * callback for probe to take or runs it on the caller's thread. finish joins, closes the
 * connection and clears the state, after which start can launch a new probe.
 */
#include "platform/opengl_warm_up.h"

#include "platform/lazy_library.h"

#include <QtGlobal>

#include <X11/Xlib.h>

#include <pthread.h>

#include <mutex>
#include <thread>

namespace dj::platform {

namespace {

// The two GLX calls the probe needs, from the GL library Qt's GUI module links.
struct GlxCalls
{
    int (*glXQueryExtension)(Display *, int *, int *) = nullptr;
    void **(*glXGetFBConfigs)(Display *, int, int *) = nullptr;
};

bool bindGlx(const LazyLibrary &library, GlxCalls &calls)
{
    const bool query = library.bind(calls.glXQueryExtension, "glXQueryExtension");
    return library.bind(calls.glXGetFBConfigs, "glXGetFBConfigs") && query;
}

struct WarmUp
{
    std::mutex lock;
    std::thread thread;
    bool started = false;
    bool loaded = false;
    Display *display = nullptr;
    // Holds a single callback: a second whenLoaded call during the probe replaces the first.
    std::function<void()> whenLoaded;
};

WarmUp &warmUp()
{
    static WarmUp state;
    return state;
}

bool xcbPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb");
}

void probe()
{
    pthread_setname_np(pthread_self(), "OpenGL warm-up");
    Display *display = XOpenDisplay(nullptr);
    if (display) {
        int errorBase = 0;
        int eventBase = 0;
        const GlxCalls *glx = boundCalls<GlxCalls>("libGL.so.1", &bindGlx);
        int count = 0;
        if (glx && glx->glXQueryExtension(display, &errorBase, &eventBase)) {
            if (void **configs = glx->glXGetFBConfigs(display, DefaultScreen(display), &count))
                XFree(configs);
        }
    }
    std::function<void()> call;
    {
        WarmUp &state = warmUp();
        const std::lock_guard<std::mutex> locker(state.lock);
        state.display = display;
        // Set even when no display opened or GLX could not be bound, so a waiting callback still
        // runs.
        state.loaded = true;
        call.swap(state.whenLoaded);
    }
    // Runs after the lock is released, since a callback that calls whenLoaded would otherwise lock
    // the same non-recursive mutex twice.
    if (call)
        call();
}

} // namespace

void OpenGLWarmUp::start()
{
    WarmUp &state = warmUp();
    const std::lock_guard<std::mutex> locker(state.lock);
    if (state.started || !xcbPlatform() || !XInitThreads())
        return;
    state.started = true;
    state.thread = std::thread(&probe);
}

void OpenGLWarmUp::whenLoaded(std::function<void()> call)
{
    WarmUp &state = warmUp();
    {
        const std::lock_guard<std::mutex> locker(state.lock);
        if (state.started && !state.loaded) {
            state.whenLoaded = std::move(call);
            return;
        }
    }
    call();
}

void OpenGLWarmUp::finish()
{
    WarmUp &state = warmUp();
    std::thread thread;
    {
        const std::lock_guard<std::mutex> locker(state.lock);
        // Moved out so the join happens without the lock: probe needs it to publish its result,
        // and joining under it would deadlock.
        thread.swap(state.thread);
    }
    if (thread.joinable())
        thread.join();
    const std::lock_guard<std::mutex> locker(state.lock);
    if (state.display)
        XCloseDisplay(state.display);
    state.display = nullptr;
    state.whenLoaded = nullptr;
    state.started = false;
    state.loaded = false;
}

} // namespace dj::platform
