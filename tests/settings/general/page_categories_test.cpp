// Every settings page gives the page base its own settings category.

#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/accounts/settings_connect.h"
#include "settings/audio/settings_audio.h"
#include "settings/controllers/settings_hardware_control.h"
#include "settings/controllers/settings_keyboard_control.h"
#include "settings/controllers/settings_mapping.h"
#include "settings/effects/settings_effects.h"
#include "settings/general/settings_browser.h"
#include "settings/general/settings_deck.h"
#include "settings/general/settings_general_ui.h"
#include "settings/general/settings_mixer_ui.h"
#include "settings/recording/settings_record_ui.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dj {
namespace {

// One settings page with the category number it must carry. The name becomes part of the test's
// name.
struct PageCategory
{
    const char *name;
    // A function rather than a ready page, because the parameters exist before the fixture does
    // and a page must be built on the fixture's private home. The caller owns what it returns.
    std::function<settings_panel *()> make;
    int category;
};

class PageCategories : public ::testing::TestWithParam<PageCategory>
{
protected:
    // The record settings live in a singleton that outlasts the test, so they are kept here and
    // put back afterwards.
    void SetUp() override { m_savedRecord = app_settings::instance().recordSettings.value(); }
    void TearDown() override
    {
        app_settings::instance().recordSettings.set(m_savedRecord);
        // Closes the store while the private home still exists, as the members are destroyed after
        // TearDown.
        settings_manager::save_and_close();
    }

    test::TempHome home;

private:
    audio::RecordSettings m_savedRecord;
};

} // namespace

TEST_P(PageCategories, ThePageCarriesItsCategory)
{
    // Owns the page, which is gone by the end of the body and so before TearDown closes the store.
    const std::unique_ptr<settings_panel> page(GetParam().make());
    EXPECT_EQ(page->category, GetParam().category);
}

// The categories are plain numbers, so renumbering one makes its page fail here. The names must be
// unique and free of spaces, because GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageCategories,
    testing::Values(PageCategory{"Audio", [] { return new audio::settings_audio; }, 0},
                    PageCategory{"Connect", [] { return new settings_connect; }, 1},
                    PageCategory{"Effects", [] { return new audio::settings_effects(nullptr); }, 2},
                    PageCategory{"Hardware", [] { return new settings_hardware_control; }, 4},
                    PageCategory{"Mapping", [] { return new settings_mapping; }, 5},
                    PageCategory{"Keyboard", [] { return new settings_keyboard_control; }, 6},
                    PageCategory{"Record", [] { return new audio::settings_record_ui; }, 8},
                    PageCategory{"General", [] { return new settings_general_ui; }, 10},
                    PageCategory{"Deck", [] { return new settingsDeck; }, 11},
                    PageCategory{"Mixer", [] { return new settings_mixer_ui; }, 12},
                    PageCategory{"Browser", [] { return new settings_browser; }, 13}),
    [](const testing::TestParamInfo<PageCategory> &info) { return std::string(info.param.name); });

} // namespace dj
