#pragma once

#include <QString>

namespace dj::main {

// Runs this test program as a child that installs the crash handler with the
// folder and writes through a null pointer (in writeThroughNullPointer); true
// when the child crashed.
bool crashChildInto(const QString &folder);

} // namespace dj::main
