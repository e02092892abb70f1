// The browser settings page on a real X server, saved as a picture for a
// person to look at.

#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "settings/general/settings_browser.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace dj {
namespace {

TEST(BrowserPageGallery, TheWholeFormFitsThePage)
{
    test::TempHome home;
    const BrowserSettings before = app_settings::instance().browserSettings.value();
    {
        settings_browser page;
        // The iTunes library row makes the form taller than 600 px.
        page.resize(900, 700);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage image = test::screenShot(page);
        const QDir folder(QStringLiteral(QUAVEX_MIXER_PREVIEW_PNG_DIR));
        EXPECT_TRUE(image.save(folder.filePath(QStringLiteral("browser_page.png"))));

        // Every shown text has the room it asks for, inside the page.
        const QRect area = page.rect();
        int shownLabels = 0;
        for (const QLabel *label : page.findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            ++shownLabels;
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->fontMetrics().height());
            EXPECT_TRUE(area.contains(QRect(label->mapTo(&page, QPoint()), label->size())));
        }
        EXPECT_EQ(shownLabels, 16);
        const QPushButton *reset = page.findChild<QPushButton *>(QStringLiteral("btnDefault"));
        ASSERT_NE(reset, nullptr);
        EXPECT_TRUE(area.contains(QRect(reset->mapTo(&page, QPoint()), reset->size())));
        EXPECT_GE(reset->width(), reset->sizeHint().width());
    }
    settings_manager::save_and_close();
    app_settings::instance().browserSettings.set(before);
}

} // namespace
} // namespace dj
