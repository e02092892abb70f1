#include "tests/view/skin_harness.h"
#include "view/catalogue/songpos_elements.h"

#include <gtest/gtest.h>

namespace dj::view {
namespace {

TEST(SongPosElements, TheDeckBarIsAColourBarOnDeckOne)
{
    test::SkinHarness harness;
    deck1_linear_songpos bar(nullptr);
    EXPECT_STREQ(bar.metaObject()->className(), "dj::view::songpos_view");
    EXPECT_EQ(bar.mode(), songpos_view::WaveformColor);
    EXPECT_EQ(bar.channel(), 1);
    EXPECT_TRUE(bar.follows_deck());
    EXPECT_EQ(bar.bar_size(), QSize(487, 14));

    // A panel of another deck or of a sampler cell retargets it; what the view
    // derived from its own channel stays.
    bar.set_deck(3002);
    EXPECT_EQ(bar.channel(), 3002);
    EXPECT_TRUE(bar.follows_deck());
}

} // namespace
} // namespace dj::view
