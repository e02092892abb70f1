// The mixer page's crossfader record: read from the store when the page is
// made, and following the crossfader changes a controller makes in the engine.

#include "audio/engine/crossfader_curves.h"
#include "common/settings_manager.h"
#include "settings/general/settings_mixer_ui.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

namespace dj {
namespace {

class MixerPage : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The curves are the program's: leave them as a start makes them.
        audio::publishCrossfaderSlope(0.5f);
        settings_manager::save_and_close();
    }

    QString stored(const char *key)
    {
        return settings_manager::instance()->get_value(SETTINGS_MIXER, QString::fromLatin1(key));
    }

    test::TempHome home;
};

TEST_F(MixerPage, TheRecordTakesTheStoredCrossfaderAndItsCurves)
{
    settings_manager *store = settings_manager::instance();
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_enabled"), QStringLiteral("0"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_curve"), QStringLiteral("1"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("hamster_enabled"), QStringLiteral("1"));
    store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_slope"), QStringLiteral("0.75"));
    settings_mixer_ui page;
    EXPECT_FALSE(page.values().crossfader_enabled);
    EXPECT_EQ(page.values().crossfader_curve, 1);
    EXPECT_TRUE(page.values().hamster_enabled);
    EXPECT_FLOAT_EQ(page.values().crossfader_slope, 0.75f);
    EXPECT_NEAR(audio::crossfaderCurveTables().get()->first[0][1].x(), 0.125, 1e-6);
    // The engine and the decks read the same record.
    EXPECT_FALSE(app_settings::instance().current_cfg_mixer.get()->crossfader_enabled);
}

TEST_F(MixerPage, NothingStoredGivesTheDefaultCrossfader)
{
    settings_mixer_ui page;
    EXPECT_TRUE(page.values().crossfader_enabled);
    EXPECT_EQ(page.values().crossfader_curve, 0);
    EXPECT_FALSE(page.values().hamster_enabled);
    EXPECT_FLOAT_EQ(page.values().crossfader_slope, 0.5f);
}

TEST_F(MixerPage, EngineReportsOfTheCrossfaderAreStored)
{
    settings_mixer_ui page;
    const struct
    {
        AUDIOEnum code;
        QVariant value;
        const char *key;
        const char *text;
    } cases[] = {
        {AUDIO_XFADER_MODE, 1, "crossfader_curve", "1"},
        {AUDIO_XFADER_ENABLED, false, "crossfader_enabled", "0"},
        {AUDIO_XFADER_SLOPE, 0.25f, "crossfader_slope", "0.25"},
        // A controller's slope ends are the page's ends.
        {AUDIO_XFADER_SLOPE, 0.0001f, "crossfader_slope", "0.01"},
        {AUDIO_XFADER_SLOPE, 0.9999f, "crossfader_slope", "0.99"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        page.audio_property_changed(c.code, 0, c.value);
        EXPECT_EQ(stored(c.key), QString::fromLatin1(c.text));
    }
    // The engine's next crossfader move takes the reshaped mix curves.
    EXPECT_NEAR(audio::crossfaderCurveTables().get()->first[0][1].x(), 0.005, 1e-6);
    // A value of another kind is ignored.
    page.audio_property_changed(AUDIO_XFADER_SLOPE, 0, QVariant::fromValue(QStringList{QStringLiteral("x")}));
    EXPECT_EQ(stored("crossfader_slope"), QStringLiteral("0.99"));
}

} // namespace
} // namespace dj
