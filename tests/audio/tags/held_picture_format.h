#pragma once

// An image format of the tests' own, built into the test program: decoding
// one of its pictures waits at a gate the test opens, so that a test can hold
// a decode half-way and see what other threads can do meanwhile.

#include "tests/support/worker_gate.h"

#include <QByteArray>
#include <QSize>

namespace dj::test {

// The bytes of a held picture (any reader finds its size, heldPictureSize, at once).
QByteArray heldPicture();
constexpr QSize heldPictureSize(4, 4);
// The gate each decode of a held picture waits at; none with nullptr.
void setHeldPictureGate(WorkerGate *gate);

} // namespace dj::test
