/*
 * Builds each of the four analysis kits with usable and unusable formats and compares the status
 * they report straight after construction.
 */
#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/key_detector.h"
#include "platform/analysis/loudness_meter.h"
#include "platform/analysis/tempo_tracker.h"

#include <gtest/gtest.h>

namespace dj::analysis {
namespace {

// Every kit refuses a format it cannot measure, and keeps refusing its work.
TEST(KitArguments, FormatsOutsideTheKitsRangeAreRefused)
{
    // The channel counts sit on both sides of each limit: 0 and 1 below, the maximum and one more
    // above.
    struct Case
    {
        float rate;
        int channels;
        bool accepted;
    } cases[] = {{44100.0f, 2, true}, {48000.0f, 1, true}, {96000.0f, kMaxKitChannels, true},
                 {44100.0f, 0, false}, {44100.0f, kMaxKitChannels + 1, false}, {0.0f, 2, false},
                 {-44100.0f, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const int expected = c.accepted ? KIT_OK : KIT_INVALID_ARGUMENT;
        EXPECT_EQ(TempoTracker(c.rate, c.channels).status(), expected);
        EXPECT_EQ(BarTracker(c.rate, c.channels).status(), expected);
        EXPECT_EQ(KeyDetector(c.rate, c.channels).status(), expected);
        // Length and block size stay at usable values, so rate and channels alone decide the
        // status; the rates are whole, so the cast loses nothing.
        EXPECT_EQ(LoudnessMeter(int(c.rate), c.channels, 44100, 4096).status(), expected);
    }
}

} // namespace
} // namespace dj::analysis
