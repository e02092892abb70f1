// The general settings page at the size the settings window gives it, shown
// on screen and saved for a person to look at.

#include "common/settings_manager.h"
#include "settings/general/settings_general_ui.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace dj {
namespace {

// Each row's label and the control beside it.
const struct
{
    const char *label;
    const char *control;
} kRows[] = {
    {"label_3", "comboBox"},
    {"label_song_end_alert", "slider_song_end_alert"},
    {"label_smart_adv_display", "radio_clock"},
    {"label_smart_adv_display", "radio_standard"},
    {"label_slipDisplay", "_slipDisplayButton"},
    {"label_useIntroOutro", "_useIntroOutroRadioButton"},
    {"waveform_label", "waveform_theme_combobox"},
    {"showNotifications", "showNotificationsCheckBox"},
    {"label_bpm_decimal_precision", "radio_bpm1"},
    {"label_bpm_decimal_precision", "radio_bpm2"},
    {"label_auto_cue", "radioAutoCueFirstBeatYes"},
    {"_labelBPMrange", "_comboBPMrange"},
    {"_labelSNAPange", "_comboSNAPValue"},
};

TEST(GeneralPageGallery, EveryRowShowsWholeAndInLine)
{
    test::TempHome home;
    const QDir folder(QStringLiteral(QUAVEX_MIXER_PREVIEW_PNG_DIR));
    const struct
    {
        QSize size;
        const char *file;
    } shots[] = {{QSize(1650, 900), "general_page.png"}, {QSize(1000, 420), "general_page_small.png"}};
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.file);
        settings_general_ui page;
        page.resize(shot.size);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(50);
        const QWidget *viewport = page.findChild<QScrollArea *>()->viewport();
        // The first control of every row starts at one column edge.
        const int column = page.findChild<QWidget *>(QStringLiteral("comboBox"))->mapTo(viewport, QPoint()).x();
        for (const auto &row : kRows) {
            SCOPED_TRACE(row.control);
            const auto *label = page.findChild<QLabel *>(QLatin1String(row.label));
            const auto *control = page.findChild<QWidget *>(QLatin1String(row.control));
            ASSERT_TRUE(label && control);
            EXPECT_TRUE(label->isVisible() && control->isVisible());
            // The label's text fits beside its indent, and the control sits on the label's line.
            EXPECT_LE(label->indent() + label->fontMetrics().horizontalAdvance(label->text()), label->width());
            EXPECT_NEAR(label->mapTo(viewport, label->rect().center()).y(),
                        control->mapTo(viewport, control->rect().center()).y(), 1);
            if (QLatin1String(row.control) != QLatin1String("radio_standard")
                && QLatin1String(row.control) != QLatin1String("radio_bpm2")) {
                EXPECT_EQ(control->mapTo(viewport, QPoint()).x(), column);
            }
            // Nothing sticks out on the right, where no scroll bar reaches.
            EXPECT_LE(control->mapTo(viewport, QPoint(control->width(), 0)).x(), viewport->width());
        }
        for (const QComboBox *box : page.findChildren<QComboBox *>()) {
            if (box->isVisible())
                EXPECT_GT(box->currentIndex(), -1) << box->objectName().toStdString();
        }
        const QImage image = test::screenShot(page);
        EXPECT_TRUE(image.save(folder.filePath(QLatin1String(shot.file))));
        page.hide();
    }
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj
