#pragma once

namespace dj::analysis {

// Status codes of the measuring kits; 0 is success everywhere.
enum KitStatus : int {
    KIT_OK = 0,
    KIT_INVALID_ARGUMENT = 1, // sample rate, channel count or block out of range
    KIT_NOT_READY = 2,        // a call out of order (results before the input ended)
    KIT_NO_RESULT = 3,        // the audio holds nothing to measure (silence, noise)
    KIT_INTERNAL_ERROR = 4,   // the library below failed
};

// The most channels a kit accepts.
constexpr int kMaxKitChannels = 48;

} // namespace dj::analysis
