/*
 * Picks the seed and the case count for randomised tests, letting an environment variable override
 * the caller's value, and prints the choice.
 */
#include "tests/support/test_seed.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dj::test {

namespace {

constexpr char kVariable[] = "QUAVEX_TEST_SEED";
constexpr char kCasesVariable[] = "QUAVEX_FUZZ_CASES";

quint32 reported(quint32 seed)
{
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::printf("random seed %u (replay with %s=%u)\n", seed, kVariable, seed);
    // Flushed so that the seed is already out if the test crashes.
    std::fflush(stdout);
    return seed;
}

} // namespace

quint32 testSeed(quint32 fixed)
{
    bool ok = false;
    const quint32 given = qEnvironmentVariable(kVariable).toUInt(&ok);
    // An unset variable or one that is no valid number fails the conversion and leaves `fixed` in
    // use.
    return reported(ok ? given : fixed);
}

quint32 testSeed()
{
    return testSeed(QRandomGenerator::system()->generate());
}

int fuzzCases(int inSuite)
{
    bool ok = false;
    const int given = qEnvironmentVariable(kCasesVariable).toInt(&ok);
    // Zero and negative counts also fall back to inSuite.
    const int cases = ok && given > 0 ? given : inSuite;
    std::printf("%d generated cases (more with %s=<count>)\n", cases, kCasesVariable);
    std::fflush(stdout);
    return cases;
}

} // namespace dj::test
