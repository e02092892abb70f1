#pragma once

// The application object that the settings store (read by decks and level
// meters) needs, with its home in a temporary folder, and a message handler
// that keeps the benchmarks' output to their figures.

#include <QtGlobal>

class QTemporaryDir;

namespace dj::bench {

// Creates the application object once, with HOME in `home`.
void ensureBenchApplication(const QTemporaryDir &home);

// A message handler that drops every message.
void quietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace dj::bench
