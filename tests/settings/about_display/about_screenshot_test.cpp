// The about page in the settings window at 1920 x 1080 with the credits
// shown, saved as a picture to look at.

#include "settings/about/settings_about.h"
#include "settings/window/settings_window.h"

#include "common/settings_manager.h"
#include "online/updates/update_checker.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QPainter>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// How many pixels of the area differ from its first pixel.
int pixelsUnlike(const QImage &image, const QRect &area)
{
    const QRgb first = image.pixel(area.topLeft());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixel(x, y) != first;
    }
    return count;
}

TEST(AboutScreenshot, CreditsOverTheAboutPageInTheSettingsWindow)
{
    dj::test::TempHome home;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    {
        // The window sits in the main window's place, which sets its size.
        QWidget host;
        host.setGeometry(0, 0, 1920, 1080);
        host.show();
        dj::settings_window window(&host);
        dj::common::updateChecker checker;
        dj::settings_about page(&checker);
        window.addPanelTab(QStringLiteral("ABOUT"), &page);
        window.show_window(true);
        window.setGeometry(0, 0, 1920, 1080);
        QMetaObject::invokeMethod(&page, "aboutQuavex", Q_ARG(QString, QString()));
        Credits &credits = page.creditsOverlay();
        ASSERT_TRUE(dj::test::waitFor([&] { return credits.isVisible() && page.isVisible(); }));
        EXPECT_EQ(window.size(), QSize(1920, 1080));
        // Let the overlay centre itself on the page and the text start moving.
        ASSERT_TRUE(dj::test::waitFor([&] { return credits.scrollOffset() > 0; }));

        QImage shot = dj::test::screenShot(host);
        if (!dj::test::shownByServer(host)) {
            QPainter painter(&shot);
            painter.drawImage(credits.pos() - host.mapToGlobal(QPoint()), credits.grab().toImage());
        }
        const QString path = qEnvironmentVariableIsSet("QUAVEX_ABOUT_PNG")
                                 ? qEnvironmentVariable("QUAVEX_ABOUT_PNG")
                                 : QStringLiteral(QUAVEX_ABOUT_DEFAULT_PNG);
        EXPECT_TRUE(shot.save(path)) << path.toStdString();

        // The overlay sits centred on the page, its logo and text drawn.
        const QPoint pageCentre = page.mapTo(&host, page.rect().center());
        const QRect overlay(credits.pos() - host.mapToGlobal(QPoint()), credits.size());
        EXPECT_LE((overlay.center() - pageCentre).manhattanLength(), 2);
        EXPECT_GT(pixelsUnlike(shot, QRect(overlay.topLeft() + QPoint(30, 30), QSize(285, 105))), 500);
        EXPECT_GT(pixelsUnlike(shot, QRect(overlay.topLeft() + QPoint(20, 260), QSize(360, 120))), 200);
        window.clearTabs();
    }
    dj::settings_manager::save_and_close();
}

} // namespace
