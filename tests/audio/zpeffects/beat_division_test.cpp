#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

TEST(BeatDivisions, PeriodsFollowTheTempo)
{
    test::ScriptedFilter filter;
    struct Case
    {
        float bpm;
        int division;
        float seconds;
    };
    const Case cases[] = {{120.0f, 7, 0.5f}, {120.0f, 0, 32.0f}, {90.0f, 4, 2.6666667f}, {400.0f, 10, 0.0375f}};
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ZPFilterBase::syncedPeriod(c.bpm, filter.beatDivisionBars(c.division)), c.seconds)
            << c.bpm << " " << c.division;
    // Without a beat source the tempo is 90 BPM; divisions past the table are held at its ends.
    EXPECT_FLOAT_EQ(filter.currentBpm(), 90.0f);
    EXPECT_FLOAT_EQ(filter.beatDivisionBars(-3), 16.0f);
    EXPECT_FLOAT_EQ(filter.beatDivisionBars(42), 0.0625f);
}

} // namespace
} // namespace dj::audio
