/*
 * Exercises the OpenGL warm-up from outside: by the shared libraries mapped into the process, the
 * names of its running threads and the callbacks that arrive. One test needs a display and a
 * process with no driver mapped yet; the other removes the display for its duration. In both,
 * finish() comes last among the warm-up calls.
 */
#include "platform/opengl_warm_up.h"
#include "platform/thread_names.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <link.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using dj::platform::OpenGLWarmUp;

namespace {

// Whether a DRI driver (the library Mesa loads for the display) is mapped.
bool driverLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                *static_cast<bool *>(data) = true;
            // Zero makes dl_iterate_phdr go on to the next object; found is only ever set, so
            // later objects cannot undo a match.
            return 0;
        },
        &found);
    return found;
}

bool waitFor(const std::atomic<int> &value, int wanted)
{
    // At most 3000 sleeps of 10 ms, about 30 s. No event loop runs here, so a callback that
    // arrives during the wait comes from another thread, hence the atomic.
    for (int i = 0; i < 3000 && value.load() != wanted; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value.load() == wanted;
}

} // namespace

TEST(OpenGLWarmUp, LoadsTheDriverOnItsOwnThreadCallsBackOnceAndEndsItsThread)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(driverLoaded()) << "nothing in this test program loads OpenGL before";
    std::atomic<int> calls{0};
    OpenGLWarmUp::start();
    // A second start while it runs starts nothing more.
    OpenGLWarmUp::start();
    OpenGLWarmUp::whenLoaded([&] { ++calls; });
    ASSERT_TRUE(waitFor(calls, 1));
    EXPECT_TRUE(driverLoaded());
    // Once loaded, a call comes at once.
    bool now = false;
    OpenGLWarmUp::whenLoaded([&] { now = true; });
    EXPECT_TRUE(now);

    OpenGLWarmUp::finish();
    OpenGLWarmUp::finish();
    EXPECT_FALSE(dj::platform::runningThreadNames().contains(QStringLiteral("OpenGL warm-up")));
    // Read again after finish(), so that a late second callback would show.
    EXPECT_EQ(calls.load(), 1);
}

TEST(OpenGLWarmUp, WithoutAnXServerItStartsNothingAndCallsAtOnce)
{
    // The environment belongs to the whole process, so the value is put back at the end for tests
    // that run later.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    OpenGLWarmUp::start();
    bool called = false;
    OpenGLWarmUp::whenLoaded([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_FALSE(dj::platform::runningThreadNames().contains(QStringLiteral("OpenGL warm-up")));
    OpenGLWarmUp::finish();
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}
