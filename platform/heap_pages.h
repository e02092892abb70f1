#pragma once

namespace dj::platform {

// The launcher's work: runs programFile, which lies beside the launcher, in
// this process, with glibc's allocator asking for transparent huge pages
// where the system grants them on request (GLIBC_TUNABLES=
// glibc.malloc.hugetlb=1, which glibc reads only when a program starts).
// Start-up builds tens of megabytes of interface objects, and on a virtual
// machine each first touch of a 4 KiB page costs tens of microseconds. The
// tunable is left out when the caller names it itself, under valgrind and in
// sanitizer builds. Uses the C library only, so that the launcher loads
// nothing else. Returns only when the program cannot be started, with the
// exit status for that, after saying why on stderr.
int startWithHugePageHeap(const char *programFile, char *argv[]);

// First in the started program's main: hands its children the caller's own
// tunables back.
void restoreCallerTunables();

// Gives every block of 128 KiB or more pages of its own, returned to the
// system when it is freed. Left to itself, glibc raises that threshold to the
// size of each such block freed, and later large blocks (a library load's
// temporary lists, SQLite's caches) then lie in its heaps, where the pages
// they leave stay resident between the records that outlive them.
void keepLargeBlocksApart();

} // namespace dj::platform
