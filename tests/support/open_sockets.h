#pragma once

namespace dj::test {

// The sockets this process holds open, counted from /proc/self/fd.
int openSockets();

} // namespace dj::test
