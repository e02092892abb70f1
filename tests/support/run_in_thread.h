#pragma once

#include <functional>

class QObject;

namespace dj::test {

// Runs fn in the thread `target` lives in and returns when it is done. The job
// is handed over under a mutex, not inside the queued call: Qt's event queue
// is not instrumented, so ThreadSanitizer would not see that hand-over.
void runInThreadOf(QObject *target, const std::function<void()> &fn);

} // namespace dj::test
