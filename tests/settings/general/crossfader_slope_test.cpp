// The crossfader's slope from the mixer page's slider or a controller's
// report to the label, the slope and the inner points of the mix curves the
// engine reads.

#include "audio/engine/crossfader_curves.h"
#include "common/settings_manager.h"
#include "settings/general/settings_mixer_ui.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>

namespace dj {
namespace {

struct MixPoints
{
    QPointF a1, a2, b1, b2;
};

void expectMixPoints(const audio::CrossfaderCurveTables &tables, const MixPoints &expected)
{
    const std::pair<QPointF, QPointF> points[] = {{tables.first[0][1], expected.a1},
                                                  {tables.first[0][2], expected.a2},
                                                  {tables.second[0][1], expected.b1},
                                                  {tables.second[0][2], expected.b2}};
    for (const auto &[got, want] : points) {
        EXPECT_NEAR(got.x(), want.x(), 1e-6);
        EXPECT_NEAR(got.y(), want.y(), 1e-7);
    }
}

constexpr float kNoReport = -1.0f;

struct SlopeCase
{
    const char *what;
    int position;   // the slider moved there, when nothing is reported
    float reported; // a slope the engine reports (a controller moved it)
    const char *label;
    float slope;
    const char *stored; // the store's text after an apply or the report
    MixPoints mix;
};

const MixPoints kSlope001{{0.495, 0}, {0.99995, 0.0000414}, {0.00005, 0.0000414}, {0.505, 0}};
const MixPoints kSlope099{{0.005, 0}, {0.50995, 0.4057614}, {0.49005, 0.4057614}, {0.995, 0}};

// The engine's lowest slope shows "1 %": the slider has no position 0.
const SlopeCase kSlopeCases[] = {
    {"slider at its left end", 1, kNoReport, "1 %", 0.01f, "0.01", kSlope001},
    {"slider at 25", 25, kNoReport, "25 %", 0.25f, "0.25",
     {{0.375, 0}, {0.96875, 0.025875}, {0.03125, 0.025875}, {0.625, 0}}},
    {"slider at 50", 50, kNoReport, "50 %", 0.5f, "0.5", {{0.25, 0}, {0.875, 0.1035}, {0.125, 0.1035}, {0.75, 0}}},
    {"slider at 75", 75, kNoReport, "75 %", 0.75f, "0.75",
     {{0.125, 0}, {0.71875, 0.232875}, {0.28125, 0.232875}, {0.875, 0}}},
    {"slider at its right end", 100, kNoReport, "100 %", 0.99f, "0.99", kSlope099},
    {"engine's lowest slope", 0, 0.0001f, "1 %", 0.01f, "0.01", kSlope001},
    {"engine's highest slope", 0, 0.9999f, "99 %", 0.99f, "0.99", kSlope099},
    {"a slope between hundredths", 0, 0.555f, "55 %", 0.55f, "0.55",
     {{0.225, 0}, {0.84875, 0.125235}, {0.15125, 0.125235}, {0.775, 0}}},
    {"a float just under its hundredth", 0, 0.29f, "29 %", 0.29f, "0.29",
     {{0.355, 0}, {0.95795, 0.0348174}, {0.04205, 0.0348174}, {0.645, 0}}},
};

class CrossfaderSlope : public ::testing::Test
{
protected:
    void TearDown() override
    {
        audio::publishCrossfaderSlope(0.5f);
        settings_manager::save_and_close();
    }

    test::TempHome home;
};

TEST_F(CrossfaderSlope, SliderAndReportsGiveTheLabelSlopeAndMixCurves)
{
    settings_mixer_ui page;
    page.ensureForm();
    auto *slider = page.findChild<QSlider *>(QStringLiteral("crossSlope"));
    auto *label = page.findChild<QLabel *>(QStringLiteral("label_mix_percentage"));
    ASSERT_TRUE(slider && label);
    for (const SlopeCase &c : kSlopeCases) {
        SCOPED_TRACE(c.what);
        if (c.reported == kNoReport) {
            slider->setValue(c.position);
            ASSERT_TRUE(page.check_settings());
            page.save_settings();
        } else {
            page.audio_property_changed(AUDIO_XFADER_SLOPE, 0, c.reported);
        }
        EXPECT_EQ(label->text(), QString::fromLatin1(c.label));
        EXPECT_FLOAT_EQ(page.values().crossfader_slope, c.slope);
        EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_MIXER, QStringLiteral("crossfader_slope")),
                  QString::fromLatin1(c.stored));
        // The engine reads the curves of the page's slope at its next crossfader move.
        expectMixPoints(*audio::crossfaderCurveTables().get(), c.mix);
    }
}

} // namespace
} // namespace dj
