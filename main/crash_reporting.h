#pragma once

namespace dj::platform {
class MiniDmpSender;
}

namespace dj::main {

// Creates the process's crash reporter and configures it; the reporter is
// kept until the process ends and never deleted.
platform::MiniDmpSender *createCrashReporter();

} // namespace dj::main
