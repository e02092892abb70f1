#pragma once

#include "platform/controllers/controller_devices.h"

namespace dj::platform {

// The process-wide backends over the system's libraries: PortMidi and hidapi (hidraw).
MidiBackend &portMidiBackend();
HidBackend &hidapiBackend();

} // namespace dj::platform
