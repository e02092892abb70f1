// The settings window with every page, shown in the main window at 1920 x
// 1080 in its usual style and in the style used once the screen has been
// touched, saved as pictures for a person to look at.

#include "common/app_settings.h"
#include "settings/window/settings_window.h"
#include "tests/settings/window/all_settings_pages.h"
#include "tests/support/screen_shot.h"
#include "tests/view/window/window_rig.h"
#include "view/skin/skin_definition.h"
#include "view/window/dj_main_window.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool oneColour(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

TEST(SettingsWindowGallery, BothTabStylesInTheMainWindowAtFullHd)
{
    dj::view::installFontSubstitutes();
    dj::settings_manager::set_window_factory([] { return new dj::settings_window; });
    {
        dj::test::WindowRig rig;
        dj::settings_manager *store = dj::settings_manager::instance();
        dj::test::AllSettingsPages pages(store);
        rig.window->setMinimumSize(0, 0);
        rig.window->setGeometry(0, 0, 1920, 1080);
        rig.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.window.get()));
        rig.settle();

        QWidget *window = store->window();
        auto *tabs = window->findChild<QTabWidget *>();
        auto *title = window->findChild<QLabel *>();
        for (bool touch : {false, true}) {
            SCOPED_TRACE(touch ? "touch" : "default");
            dj::app_settings::instance().touchUsed = touch;
            store->show_settings(true);
            rig.settle();
            EXPECT_TRUE(window->isVisible());
            // The main window's settings area, above its status bar.
            EXPECT_GE(window->width(), 1900);
            EXPECT_GE(window->height(), 1000);
            EXPECT_GT(tabs->width(), 1000);
            EXPECT_GT(tabs->height(), 800);
            EXPECT_EQ(title->height(), 40);
            EXPECT_EQ(tabs->tabBar()->count(), 12);
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabBar()->tabRect(i);
                EXPECT_GT(tab.width(), 100) << i;
                EXPECT_GE(tab.height(), 25) << i;
            }
            // The usual style stretches the last tab down to the bottom.
            if (!touch) {
                EXPECT_EQ(tabs->tabBar()->tabRect(11).bottom() + 1, tabs->height());
            }
            const QImage shot = dj::test::screenShot(*rig.window);
            const QString path = QStringLiteral(QUAVEX_SETTINGS_PNG_DIR "/settings-window%1.png")
                                     .arg(touch ? QStringLiteral("-touch") : QString());
            EXPECT_TRUE(shot.save(path)) << path.toStdString();
            EXPECT_FALSE(oneColour(shot));
            store->close_settings(false);
        }
        dj::app_settings::instance().touchUsed = false;
        dj::settings_manager::save_and_close();
    }
    dj::settings_manager::set_window_factory({});
}

} // namespace
