#include "platform/display_scale.h"

#include <gtest/gtest.h>

TEST(DisplayScale, MeasuredRatiosMapToTheTableEntryBelowThem)
{
    const struct
    {
        float ratio;
        int percent;
    } cases[] = {
        {0.0f, 100},   {100.0f, 100}, {120.0f, 100}, {120.5f, 120}, {125.0f, 120},
        {126.0f, 125}, {150.0f, 140}, {150.5f, 150}, {200.0f, 180}, {500.0f, 450},
        {501.0f, 500}, {900.0f, 500},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dj::platform::scaleFactorPercent(c.ratio), c.percent) << "ratio " << c.ratio;
}

TEST(DisplayScale, TheVariableListsEachDisplayInOrderWithItsFactor)
{
    EXPECT_EQ(dj::platform::screenScaleFactors({}), QByteArray());
    EXPECT_EQ(dj::platform::screenScaleFactors({{QStringLiteral("DP-1"), 126.0f},
                                                {QStringLiteral("HDMI-1"), 100.0f},
                                                {QStringLiteral("eDP-1"), 150.0f}}),
              QByteArray("DP-1=1.25;HDMI-1=1;eDP-1=1.4;"));
}

TEST(DisplayScale, TheRatioIsTheSmallerDensityAgainst96Dpi)
{
    // 1920 x 1080 on 508 x 285.75 mm is exactly 96 dpi.
    EXPECT_NEAR(dj::platform::measuredRatio(1920, 1080, 508, 286), 100.0f, 0.2f);
    // Denser horizontally than vertically: the vertical density counts.
    EXPECT_NEAR(dj::platform::measuredRatio(3840, 1080, 508, 286), 100.0f, 0.2f);
    EXPECT_EQ(dj::platform::measuredRatio(1920, 1080, 0, 0), 0.0f);
    // A 4K panel of 597 x 336 mm turned upright shows 2160 x 3840 pixels: its
    // density is the same as when it stands normally.
    EXPECT_NEAR(dj::platform::measuredRatio(2160, 3840, 597, 336, true),
                dj::platform::measuredRatio(3840, 2160, 597, 336), 0.01f);
    EXPECT_EQ(dj::platform::scaleFactorPercent(dj::platform::measuredRatio(2160, 3840, 597, 336, true)), 160);
}
