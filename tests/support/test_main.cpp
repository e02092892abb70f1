// Entry point of every test program: a QApplication (offscreen unless a display
// is asked for) so that widgets, timers and queued signals work in tests.
#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

// ThreadSanitizer reads its built-in suppressions from this hook (only in a
// -DQUAVEX_TSAN=ON build; elsewhere nothing calls it).
//
// Debian's Qt 5 is not built with ThreadSanitizer and its QMutex waits on raw
// futexes, so the hand-over of a queued signal's arguments through Qt's event
// queue is invisible to it and reported as a race. Only those Qt-internal
// frames are suppressed; races in our own code still show.
namespace {

const char kSuppressions[] =
    "race:QMetaCallEvent\n"
    "race:QMetaType::create\n"
    "race:QMetaType::destroy\n"
    "race:QMetaMethod::invoke\n"
    "race:QCoreApplicationPrivate::sendPostedEvents\n"
    // The posted-event list itself grows in the sending thread.
    "race:QArrayData::allocate\n"
    // The slot object holding a functor queued with QMetaObject::invokeMethod: made
    // by the posting thread, read and freed by the receiving one. The template shows
    // by its short name where inlined and mangled where not.
    "race:invokeMethod<\n"
    "race:_ZN11QMetaObject12invokeMethodI\n"
    // Events still queued for a dying object are freed by the thread deleting it.
    "race:QCoreApplication::removePostedEvents\n"
    // ...and so is a QVariant argument inside such an event.
    "race:QVariant::~QVariant\n"
    // Disconnected connections are freed by whichever thread next emits.
    "race:QObjectPrivate::ConnectionData::deleteOrphaned\n"
    "race:QObjectPrivate::Connection::~Connection\n"
    // Qt's private data of an object moved by a finished thread (the D-Bus one), freed at exit.
    "race:QObjectPrivate::~QObjectPrivate\n"
    // A finished QThread's wait condition, last signalled by that thread.
    "race:QWaitCondition::~QWaitCondition\n"
    // Converters registered by the D-Bus thread are freed at exit by the main thread.
    "race:QMetaType::unregisterConverterFunction\n"
    // A thread's wake-up eventfd, made by that thread, written by the one waking it;
    // GLib ships without symbols, so only its module can be named.
    "race:libglib-2.0.so\n"
    // Inside Qt Core, its own copies, compares and frees of memory it hands between threads
    // under its futex locks (the posted-event list, the type registry); only the libc calls
    // Qt Core itself makes are ignored, never an access made by our code.
    "called_from_lib:libQt5Core.so.5\n"
    // Registering a type in Qt's type registry, which another thread may be reading.
    "race:qRegisterNormalizedMetaType<\n"
    // A QVariant's payload, written once where the variant is made and read by value<T>()
    // in the thread Qt's queue handed it to.
    "race:QtPrivate::QVariantValueHelper<\n";

} // namespace

extern "C" const char *__tsan_default_suppressions()
{
    return kSuppressions;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(__SANITIZE_THREAD__)
    // The program the start-up tests run is built with ThreadSanitizer too, but
    // without this hook: it gets the same list as a file named in its options.
    QTemporaryFile suppressions;
    if (suppressions.open()) {
        suppressions.write(kSuppressions);
        suppressions.flush();
        qputenv("TSAN_OPTIONS",
                qgetenv("TSAN_OPTIONS") + " suppressions=" + QFile::encodeName(suppressions.fileName()));
    }
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
