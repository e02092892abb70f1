#pragma once

#include <QtGlobal>

namespace dj::test {

// The seed for a test's random numbers: QUAVEX_TEST_SEED when it is set,
// else `fixed`. The seed is recorded as the running test's "seed" property and
// printed, so that a failing run can be replayed with QUAVEX_TEST_SEED=<seed>.
quint32 testSeed(quint32 fixed);

// The same, with a new random seed for every run when QUAVEX_TEST_SEED is not set.
quint32 testSeed();

} // namespace dj::test
