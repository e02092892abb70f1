#pragma once

#include <memory>

namespace dj::platform {
class MiniDmpSender;
}

namespace dj::main {

// Creates the process's crash reporter and configures it; the program keeps
// it until everything else has gone, so that a crash in teardown is reported.
std::unique_ptr<platform::MiniDmpSender> createCrashReporter();

// Installs the crash handler, which leaves its reports in the data folder's
// "crashes" folder.
void catchCrashes();

} // namespace dj::main
