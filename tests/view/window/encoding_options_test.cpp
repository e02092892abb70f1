// The recording's save question: its width by the interface language, and
// the choice of the way it was closed: only Cancel discards the recording.

#include "common/settings_manager.h"
#include "view/window/encoding_options.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <functional>

namespace dj::audio {
namespace {

// The language is stored before the dialog is built, because the width is checked straight after
// construction.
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
        // The choice is already 1 before any button is pressed, which is what closing without a
        // button relies on.
        EXPECT_EQ(dialog.getChoice(), 1) << c.language;
        // Closes the settings while this pass's temporary home still exists; the next pass makes a
        // new one.
        settings_manager::save_and_close();
    }
}

// Finds the first button with exactly this text, at any depth in the dialog, or gives nullptr when
// none has it.
QPushButton *button(Encoding_options &dialog, const char *text)
{
    for (QPushButton *each : dialog.findChildren<QPushButton *>()) {
        if (each->text() == QLatin1String(text))
            return each;
    }
    return nullptr;
}

TEST(EncodingOptions, TheButtonPressedSetsTheChoiceAndClosing)
{
    const struct
    {
        const char *button;
        int choice;
    } cases[] = {{"Save", 1}, {"Save Compressed", 2}, {"Cancel", 0}};
    test::TempHome home;
    for (const auto &c : cases) {
        Encoding_options dialog;
        dialog.show();
        if (c.choice == 0)
            dialog.saveCompBtn_pressed(); // Cancel after another choice still gives 0
        // Shows the dialog again in case the call above hid it, so that the visibility check below
        // tells of this press.
        dialog.show();
        // A press without a release is enough: the choice is set and the dialog hidden as the
        // button goes down.
        QTest::mousePress(button(dialog, c.button), Qt::LeftButton);
        EXPECT_EQ(dialog.getChoice(), c.choice) << c.button;
        EXPECT_FALSE(dialog.isVisible()) << c.button;
    }
    settings_manager::save_and_close();
}

// Escape and the title bar's close button keep the recording as it was made.
TEST(EncodingOptions, ClosingWithoutAButtonKeepsTheRecording)
{
    test::TempHome home;
    // Escape arrives as a key event and close() as a close event. Both must leave the choice at 1,
    // since 0 would discard the recording.
    const std::function<void(Encoding_options &)> ways[] = {
        [](Encoding_options &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); },
        [](Encoding_options &dialog) { dialog.close(); },
    };
    for (const auto &closeIt : ways) {
        Encoding_options dialog;
        dialog.show();
        closeIt(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.getChoice(), 1);
    }
    settings_manager::save_and_close();
}

// Sharing waits for the mix services' upload dialogs.
TEST(EncodingOptions, SaveAndShareIsNotOffered)
{
    test::TempHome home;
    Encoding_options dialog;
    dialog.show();
    QPushButton *share = button(dialog, "Save And Share");
    // Stops the test here if the button is missing, as the next lines dereference it.
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(share->isEnabled());
    // Qt delivers no click to a disabled button, so the dialog stays open with its starting
    // choice.
    QTest::mouseClick(share, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.getChoice(), 1);
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj::audio
