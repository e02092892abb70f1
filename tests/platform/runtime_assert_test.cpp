/*
 * Exercises QUAVEX_ASSERT through one guarded function in both modes: recovering, where failures
 * are collected until taken, and fatal, where the process dies. The mode is shared by the whole
 * process, so the fixture switches it for each test and back.
 */
#include "platform/runtime_assert.h"

#include <gtest/gtest.h>

namespace {

int guardedHalf(int value)
{
    if (!QUAVEX_ASSERT(value >= 0))
        return -1;
    return value / 2;
}

// Release behaviour for the length of a test; the test programs run fatal.
struct Recovering : ::testing::Test
{
    void SetUp() override
    {
        dj::platform::setAssertionsFatal(false);
        // Drops failures recorded earlier, so that the counts below start from zero.
        dj::platform::takeAssertionFailures();
    }
    void TearDown() override { dj::platform::setAssertionsFatal(true); }
};

} // namespace

TEST_F(Recovering, AFailedGuardLetsTheCallerRecoverAndIsKeptForTheLog)
{
    EXPECT_EQ(guardedHalf(8), 4);
    EXPECT_EQ(dj::platform::takeAssertionFailures(), "");

    EXPECT_EQ(guardedHalf(-3), -1);
    EXPECT_EQ(guardedHalf(-5), -1);
    const std::string line = dj::platform::takeAssertionFailures();
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // line has this prefix.
    EXPECT_EQ(line.rfind("Assertion failed 2 times, first: value >= 0 (", 0), 0u) << line;
    EXPECT_NE(line.find("runtime_assert_test.cpp:"), std::string::npos) << line;
    EXPECT_EQ(dj::platform::takeAssertionFailures(), "") << "a take clears what it logged";

    EXPECT_EQ(guardedHalf(-1), -1);
    EXPECT_EQ(dj::platform::takeAssertionFailures().rfind("Assertion failed 1 time: value >= 0", 0), 0u);
}

TEST(RuntimeAssertDeathTest, AFailedGuardIsFatalInTheTests)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_TRUE(dj::platform::assertionsFatal());
    EXPECT_DEATH(guardedHalf(-1), "Assertion failed: value >= 0 \\(.*runtime_assert_test.cpp:[0-9]+\\)");
}
