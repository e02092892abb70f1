#pragma once

namespace dj::platform {

// Starts the program again, in the same process, with glibc's allocator
// asking for transparent huge pages where the system grants them on request
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1, read only when a program starts).
// Start-up builds tens of megabytes of interface objects, and on a virtual
// machine each first touch of a 4 KiB page costs tens of microseconds. Call
// it first in main; it returns when the program already runs so, when the
// system or the build has no use for it, or when the new start fails. The
// started program hands its children the caller's own tunables back.
void restartWithHugePageHeap(char *argv[]);

} // namespace dj::platform
