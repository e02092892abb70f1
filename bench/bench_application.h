#pragma once

// The application object that the settings store (read by decks and level
// meters) needs, with its home in a temporary folder, a message handler that
// keeps the benchmarks' output to their figures, and a thread's processor time.

#include <QtGlobal>

class QTemporaryDir;

namespace dj::bench {

// Creates the application object once, with HOME in `home`.
void ensureBenchApplication(const QTemporaryDir &home);

// The processor time of the calling thread so far, in seconds.
double threadCpuSeconds();

// A message handler that drops every message.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace dj::bench
