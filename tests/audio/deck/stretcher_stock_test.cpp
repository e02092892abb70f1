// The stretcher stock frees a kit that goes on its own thread, never on the
// thread that hands it back (a deck's load on the engine thread).

#include "audio/deck/stretcher_stock.h"
#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using Quality = platform::TimeStretcher::Quality;

// A format no other test plays: the spares of this test stay its own.
constexpr int kChannels = 1;
constexpr int kRate = 8000;

StretcherStock::Kit kitOf(Quality quality)
{
    return StretchKit::make(platform::TimeStretcher::create(kChannels, kRate, quality, 0.125));
}

TEST(StretcherStockTest, AKitThatGoesIsFreedOffTheThreadThatGaveIt)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    StretcherStock &stock = StretcherStock::instance();
    for (size_t i = 0; i < StretcherStock::kMaxSpares; ++i)
        stock.give(kitOf(Quality::Faster));
    const struct
    {
        const char *name;
        Quality quality;
    } cases[] = {{"a spare past the stock's room", Quality::Faster}, {"a kit of a quality not kept", Quality::Finer}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StretcherStock::Kit kit = kitOf(c.quality);
        ASSERT_TRUE(kit);
        const test::AllocationCount count;
        {
            const test::CountAllocationsHere counting;
            stock.give(std::move(kit));
        }
        EXPECT_EQ(count.frees(), 0);
    }
    // The newest spares were kept.
    size_t kept = 0;
    while (stock.take(kChannels, kRate))
        ++kept;
    EXPECT_EQ(kept, StretcherStock::kMaxSpares);
}

} // namespace
} // namespace dj::audio
