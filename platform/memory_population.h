#pragma once

#include <cstddef>

namespace dj::platform {

// Makes the pages of [address, address + bytes) present and writable in one
// call, sparing the page faults of their first touch, which cost tens of
// microseconds each on a virtual machine. False when the kernel cannot
// (before Linux 5.14) or the range is not mapped; the memory is usable
// either way.
bool populateForWriting(const void *address, std::size_t bytes);

} // namespace dj::platform
