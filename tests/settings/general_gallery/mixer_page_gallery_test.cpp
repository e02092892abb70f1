// The mixer settings page with the crossfader on Mix, Scratch and Off, shown
// on screen and saved for a person to look at: no text is cut short and the
// preview shows only for a curve.

#include "audio/engine/crossfader_curves.h"
#include "common/settings_manager.h"
#include "settings/general/settings_mixer_ui.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace dj {
namespace {

// The widgets whose text or face would be cut short by a layout too tight.
void expectNothingClipped(const QWidget &page)
{
    for (const QWidget *widget : page.findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        const bool hasText = qobject_cast<const QLabel *>(widget) || qobject_cast<const QAbstractButton *>(widget)
                             || qobject_cast<const QComboBox *>(widget);
        if (!hasText)
            continue;
        const QSize wanted = widget->minimumSizeHint().boundedTo(widget->maximumSize());
        EXPECT_GE(widget->width(), wanted.width()) << widget->objectName().toStdString();
        EXPECT_GE(widget->height(), wanted.height()) << widget->objectName().toStdString();
    }
}

TEST(MixerPageGallery, MixScratchAndOff)
{
    test::TempHome home;
    const struct
    {
        const char *box;
        bool preview;
        const char *file;
    } shots[] = {
        {"radioMix", true, "mixer_page_mix.png"},
        {"radioScratch", true, "mixer_page_scratch.png"},
        {"radioOff", false, "mixer_page_off.png"},
    };
    const QDir folder(QStringLiteral(QUAVEX_MIXER_PREVIEW_PNG_DIR));
    settings_mixer_ui page;
    page.resize(1000, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.file);
        page.findChild<view::SvgCheckBox *>(QString::fromLatin1(shot.box))->setChecked(true);
        QTest::qWait(50);
        EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("m_CrossFader"))->isVisible(), shot.preview);
        expectNothingClipped(page);
        // The Default button stays below the scrolled form, in sight.
        const QWidget *button = page.findChild<QWidget *>(QStringLiteral("btnDefault"));
        EXPECT_LE(button->mapTo(&page, QPoint(0, button->height())).y(), page.height());
        const QImage image = test::screenShot(page);
        EXPECT_TRUE(image.save(folder.filePath(QString::fromLatin1(shot.file))));
    }
    page.close();
    audio::publishCrossfaderSlope(0.5f);
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj
