#include "common/settings_panel.h"
#include "common/settings_category.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using dj::settings_panel;

namespace {

// A page that overrides nothing, with its protected state open to the tests.
class BarePage : public settings_panel
{
public:
    explicit BarePage(int category = SETTINGS_GENERAL)
        : settings_panel(category)
    {
    }
    using settings_panel::helpTexts;
    using settings_panel::hoverStack;
    using settings_panel::labelFont;
};

QStringList texts(const settings_panel::HelpTexts &entry)
{
    QStringList list;
    for (const char *text : entry)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST(SettingsPanel, APageOverridingNothingPassesItsCheckAndChangesNothing)
{
    BarePage page(SETTINGS_MIXER);
    QSignalSpy info(&page, &settings_panel::updateInfo);
    page.load_settings();
    page.save_settings();
    page.revert_settings();
    page.default_settings();
    page.audio_property_changed(dj::AUDIOEnum(0), 1, QVariant(2));
    EXPECT_TRUE(page.check_settings());
    EXPECT_EQ(page.category, SETTINGS_MIXER);
    EXPECT_TRUE(page.helpTexts.isEmpty());
    EXPECT_TRUE(page.hoverStack.isEmpty());
    EXPECT_EQ(info.count(), 0);
    EXPECT_EQ(page.parentWidget(), nullptr);
}

TEST(SettingsPanel, LabelFontIsRobotoBlackElevenPixelsWideSpaced)
{
    const BarePage page;
    EXPECT_EQ(page.labelFont.family(), QStringLiteral("roboto"));
    EXPECT_EQ(page.labelFont.weight(), 87);
    EXPECT_EQ(page.labelFont.pixelSize(), 11);
    EXPECT_EQ(page.labelFont.letterSpacingType(), QFont::PercentageSpacing);
    EXPECT_DOUBLE_EQ(page.labelFont.letterSpacing(), 125.0);
}

TEST(SettingsPanel, SetHelpReplacesTheEntryOfTheSameNameOnly)
{
    BarePage page;
    page.setHelp(QStringLiteral("box"), {"one", "<br>", "two"});
    page.setHelp(QStringLiteral("Box"), {"other"});
    page.setHelp(QStringLiteral("box"), {"three"});
    ASSERT_EQ(page.helpTexts.size(), 2);
    EXPECT_EQ(texts(page.helpTexts.value(QStringLiteral("box"))), QStringList{"three"});
    EXPECT_EQ(texts(page.helpTexts.value(QStringLiteral("Box"))), QStringList{"other"});
}
