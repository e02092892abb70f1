#pragma once

#include <QtGlobal>

namespace dj::test {

// The seed for a test's random numbers: QUAVEX_TEST_SEED when it is set,
// else `fixed`. The seed is recorded as the running test's "seed" property and
// printed, so that a failing run can be replayed with QUAVEX_TEST_SEED=<seed>.
quint32 testSeed(quint32 fixed);

// The same, with a new random seed for every run when QUAVEX_TEST_SEED is not set.
quint32 testSeed();

// How many generated cases a fuzz or corpus test runs: `inSuite`, a count that
// keeps the test to a few seconds in the suite, or QUAVEX_FUZZ_CASES when that
// holds a positive number, for a longer run by hand. The count is printed.
int fuzzCases(int inSuite);

} // namespace dj::test
