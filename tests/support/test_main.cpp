// Entry point of every test program: a QApplication (offscreen unless a display
// is asked for) so that widgets, timers and queued signals work in tests.
#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/runtime_assert.h"

// ThreadSanitizer reads its built-in suppressions from this hook (only in a
// -DQUAVEX_TSAN=ON build; elsewhere nothing calls it).
//
// Debian's Qt 5 is not built with ThreadSanitizer and its QMutex waits on raw
// futexes, so what Qt hands between threads (queued arguments, posted events,
// slot objects) is invisible to it and reported as a race. Only Qt- and
// GLib-internal frames are suppressed; races in our own code still show.
namespace {

const char kSuppressions[] =
    // A queued call's arguments: copied by the sending thread into storage Qt then hands
    // to the receiving one.
    "race:QMetaType::create\n"
    // The same copy where Qt's construct helper for the argument's type is
    // inlined into our program, so QMetaType::create is not in the stack.
    "race:QtMetaTypePrivate::QMetaTypeFunctionHelper<\n"
    // A QVariant's payload, written once where the variant is made and read by value<T>()
    // in the thread Qt's queue handed it to.
    "race:QtPrivate::QVariantValueHelper<\n"
    // The slot object holding a functor queued with QMetaObject::invokeMethod: made
    // by the posting thread, read and freed by the receiving one. The template shows
    // by its short name where inlined and mangled where not.
    "race:invokeMethod<\n"
    "race:_ZN11QMetaObject12invokeMethodI\n"
    // The same slot object freed by the posting thread instead, when its reference
    // is the last one left after the receiving thread ran the call.
    "race:QMetaObject::invokeMethodImpl\n"
    // Registering a type in Qt's type registry, which another thread may be reading.
    "race:qRegisterNormalizedMetaType<\n"
    // Inside Qt Core, its own copies, compares and frees of memory it hands between
    // threads (posted events, connections, the type registry, a finished thread's data);
    // many of its functions carry no symbol. Only the libc calls Qt Core itself makes
    // are ignored, never an access made by our code.
    "called_from_lib:libQt5Core.so.5\n"
    // Qt Network's HTTP thread reads a reply's bytes into a buffer that the
    // reply copies on the GUI thread, handed over under Qt's own lock; as for
    // Qt Core, only the libc calls the library itself makes are ignored.
    "called_from_lib:libQt5Network.so.5\n"
    // Qt D-Bus's connection thread makes and frees the messages of a blocking
    // call that another thread waits on (the drive eject's questions to the disk
    // service), handing them over under Qt's and libdbus's own locks; as for Qt
    // Core, only the libc calls the two libraries themselves make are ignored.
    "called_from_lib:libQt5DBus.so.5\n"
    "called_from_lib:libdbus-1.so.3\n"
    // Qt WebEngine's Chromium (the lessons' web pages) hands its own data and
    // locks between the threads it starts, ordered by its own atomics; its
    // threads run none of our code. It ships without symbols, so only its
    // module can be named.
    "race:libQt5WebEngineCore.so.5\n"
    // Its pool threads end at the program's exit without being joined.
    "thread:libQt5WebEngineCore.so.5\n"
    // Qt's X11 platform library frees on the GUI thread each event that libxcb
    // allocated on Qt's event reader thread; the queue between the two is Qt's
    // own. Only reports with libxcb in a stack go: our code never runs below it.
    "race:libxcb.so.1\n"
    // glibc's time zone set-up, run by every local time conversion (file dates of
    // track records made on several threads) under a lock of glibc's own that
    // ThreadSanitizer does not see.
    "race:tzset_internal\n"
    // A thread's wake-up eventfd, made by that thread, written by the one waking it;
    // GLib ships without symbols, so only its module can be named.
    "race:libglib-2.0.so\n"
    // The dynamic loader growing a thread's table of thread-local blocks and freeing
    // it when another thread reaps the finished one: glibc's own hand-over.
    "race:_dl_deallocate_tls\n"
    // Qt GUI's own threads (the OpenGL paint engine's helpers) free what the GUI
    // thread allocated for them, handed over under Qt's locks; as for Qt Core,
    // only the libc calls the library itself makes are ignored.
    "called_from_lib:libQt5Gui.so.5\n"
    // Qt's X11 platform library frees on the GUI thread what its event reader
    // thread allocated (replies and events), handed over under its own lock.
    "called_from_lib:libQt5XcbQpa.so.5\n"
    // With those calls unseen, libxcb's own connection lock looks held when
    // the connection closes.
    "mutex:libxcb.so.1\n"
    // The same for Qt Widgets' own threads (the file dialog's file information
    // gatherer).
    "called_from_lib:libQt5Widgets.so.5\n"
    // A connection's slot object freed by Qt when its sender goes, after a queued
    // call through it ran on another thread; Qt counts its users with atomics
    // compiled into Qt Core, which the checker does not see.
    "race:QObjectPrivate::ConnectionData::deleteOrphaned\n"
    // A connection's slot object, made by the connecting thread and read by the
    // receiver's thread at each queued call; Qt publishes it under its own lock.
    "race:QObject::connect<\n"
    // Mesa's software OpenGL driver (the only one under Xvfb) shares its
    // rendering state with its worker threads under its own locks; it ships
    // without symbols, so only its module can be named.
    "race:swrast_dri.so\n"
    // The same for Mesa's software Vulkan driver (lavapipe): its fences and
    // queue hand work to its rendering threads under its own locks.
    "race:libvulkan_lvp.so\n"
    // Khronos' validation layer, which the Vulkan tests turn on to check our
    // calls, takes its own locks in an order the checker calls a cycle; it
    // ships without symbols.
    "deadlock:libVkLayer_khronos_validation.so\n"
    // The Vulkan loader's own global lock, which it destroys still locked as
    // the program ends.
    "mutex:libvulkan.so\n"
    // libjack's own client threads (started when PortAudio opens its JACK host
    // API), which the library leaves unjoined when its client closes.
    "thread:libjack.so\n";

} // namespace

extern "C" const char *__tsan_default_suppressions()
{
    return kSuppressions;
}

// A flood of queued calls (ten thousand controller messages) outruns the checker's
// default memory of past accesses; a report whose earlier access is forgotten
// cannot be matched against the list above.
#define QUAVEX_TSAN_HISTORY "history_size=7"
extern "C" const char *__tsan_default_options()
{
    return QUAVEX_TSAN_HISTORY;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test, nor a program a test starts, becomes a client of the user's own
    // JACK server: a program a test kills in mid-cycle can leave that server
    // stuck for every later client. The JACK tests start servers of their own.
    qputenv("JACK_DEFAULT_SERVER", "quavex-tests-no-server");
    qputenv("JACK_NO_START_SERVER", "1");
#if defined(__SANITIZE_THREAD__)
    // The program the start-up tests run is built with ThreadSanitizer too, but
    // without this hook: it gets the same list as a file named in its options.
    QTemporaryFile suppressions;
    if (suppressions.open()) {
        suppressions.write(kSuppressions);
        suppressions.flush();
        qputenv("TSAN_OPTIONS",
                qgetenv("TSAN_OPTIONS") + " " QUAVEX_TSAN_HISTORY " suppressions="
                    + QFile::encodeName(suppressions.fileName()));
    }
#endif
    // A guard that fails in a test is a failure, whatever the build type.
    dj::platform::setAssertionsFatal(true);
    // As in the program: windows are raster surfaces, only the waveform
    // views' own native windows draw with OpenGL.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // Qt 5's offscreen platform plugin never frees the screens it makes (nor the
    // cursor and platform screen they hold). The system libraries keep no frame
    // pointers, so the leak checker cannot name the plugin in those stacks: the
    // screens are marked as kept instead of a suppression that would be too wide.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        for (QScreen *screen : QGuiApplication::screens())
            __lsan_ignore_object(screen);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
