#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <vector>

namespace dj::test {

// How often a thread of this process went to sleep, from /proc; -1 when it
// cannot be read.
long voluntarySwitches(pid_t thread);
// The threads of this process whose name starts with `prefix` (the kernel
// keeps the first 15 characters of a name).
std::vector<pid_t> threadsNamed(const QByteArray &prefix);

} // namespace dj::test
