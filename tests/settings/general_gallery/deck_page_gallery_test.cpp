// The deck page on a real X server, whole and in a window low enough to
// scroll, saved as pictures for a person to look at.

#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "audio/deck/braking_ramp.h"
#include "settings/general/settings_deck.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace dj {
namespace {

// Shows the deck page in a high and a low window, saves a picture of each and checks that label
// texts fit and that only the low window scrolls. Each size gets its own temporary home and a new
// page. The deck settings are shared by the whole process, so they are copied before the first
// page and published again at the end.
TEST(DeckPageGallery, EveryTextFitsAndTheLowPageScrolls)
{
    const deck_settings saved = app_settings::instance().current_deck_settings.value();
    const struct
    {
        QSize size;
        const char *file;
        bool scrolls;
    } shots[] = {
        {QSize(1000, 800), "deck_page.png", false},
        {QSize(1000, 420), "deck_page_scrolling.png", true},
    };
    const QDir folder(QStringLiteral(QUAVEX_MIXER_PREVIEW_PNG_DIR));
    for (const auto &shot : shots) {
        SCOPED_TRACE(shot.file);
        test::TempHome home;
        {
            // The inner block destroys the page before the store is closed, and the home, declared
            // outside it, goes last.
            settingsDeck page;
            page.resize(shot.size);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            const QImage image = test::screenShot(page);
            EXPECT_TRUE(image.save(folder.filePath(QString::fromLatin1(shot.file))));

            for (const QLabel *label : page.findChildren<QLabel *>()) {
                if (!label->isVisible())
                    continue;
                SCOPED_TRACE(label->objectName().toStdString());
                // The text has only the rectangle inside the label's frame and margins, so that is
                // measured instead of the label's full width.
                const QRect text = label->contentsRect();
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), text.width());
                EXPECT_GE(text.height(), label->fontMetrics().height());
            }
            auto *area = page.findChild<QScrollArea *>();
            ASSERT_NE(area, nullptr);
            // Both windows are 1000 wide and differ only in height, so just the vertical bar may
            // change.
            EXPECT_EQ(area->verticalScrollBar()->isVisible(), shot.scrolls);
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        }
        settings_manager::save_and_close();
    }
    audio::publishDeckSettings(saved);
}

} // namespace
} // namespace dj
