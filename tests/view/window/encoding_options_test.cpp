// The recording's save question: its width by the interface language, and
// the choice of the way it was closed.

#include "common/settings_manager.h"
#include "view/window/encoding_options.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

namespace dj::audio {
namespace {

TEST(EncodingOptions, GreekAndFrenchTextsGetTheWiderDialog)
{
    const struct
    {
        const char *language;
        int width;
    } cases[] = {{"fr_FR", 290}, {"el", 290}, {"en_US", 220}, {"de", 220}};
    for (const auto &c : cases) {
        test::TempHome home;
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("lang-file-sufix"),
                                                QString::fromLatin1(c.language));
        Encoding_options dialog;
        EXPECT_EQ(dialog.width(), c.width) << c.language;
        EXPECT_EQ(dialog.height(), 250) << c.language;
        EXPECT_EQ(dialog.getChoice(), 0) << c.language;
        settings_manager::save_and_close();
    }
}

TEST(EncodingOptions, TheButtonPressedSetsTheChoiceAndClosing)
{
    const struct
    {
        const char *button;
        int choice;
    } cases[] = {{"Save", 1}, {"Save Compressed", 2}, {"Save And Share", 3}, {"Cancel", 0}};
    test::TempHome home;
    for (const auto &c : cases) {
        Encoding_options dialog;
        dialog.show();
        if (c.choice == 0)
            dialog.saveBTn_pressed(); // Cancel after another choice still gives 0
        dialog.show();
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String(c.button))
                QTest::mousePress(button, Qt::LeftButton);
        }
        EXPECT_EQ(dialog.getChoice(), c.choice) << c.button;
        EXPECT_FALSE(dialog.isVisible()) << c.button;
    }
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj::audio
