// The credits overlay's scrolling and the about page's logo banner.

#include "settings/about/about_widgets.h"
#include "settings/about/credits.h"
#include "settings/about/settings_about.h"

#include "common/settings_manager.h"
#include "tests/support/temp_home.h"

#include <QImage>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

TEST(Credits, TextMovesOnePixelEvery31TicksAndWrapsBelowItsStart)
{
    QWidget page;
    Credits credits(&page, QStringLiteral("1.0"));
    // The text moves only while shown; the test steps it without the timer.
    credits.show();
    QWidget *viewport = credits.creditsText()->viewport();
    const int top = viewport->y();
    // The offset is the tick count divided by 31, rounded down: 61 ticks give 1 and 62 give 2. The
    // step that would reach 1080 jumps to -120 instead, and 31 ticks later the offset is -119.
    const struct
    {
        int ticks; // in total
        int offset;
    } cases[] = {
        {30, 0}, {31, 1}, {61, 1}, {62, 2}, {31 * 1079, 1079}, {31 * 1080 - 1, 1079}, {31 * 1080, -120},
        {31 * 1080 + 31, -119},
    };
    // The ticks add up over the rows, so the rows must stay in rising order.
    int done = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ticks);
        for (; done < c.ticks; ++done)
            credits.tick();
        EXPECT_EQ(credits.scrollOffset(), c.offset);
        // The viewport moves up as the offset grows, so at offset -120 it sits 120 pixels below
        // its start.
        EXPECT_EQ(viewport->y(), top - c.offset);
    }
}

TEST(Credits, OverlayFollowsThePageWithinOneTick)
{
    QWidget page;
    page.setGeometry(100, 100, 1000, 800);
    page.show();
    Credits credits(&page, QStringLiteral("1.0"));
    credits.show();
    // Both centres are compared in screen coordinates, hence the mapping of the page's own centre.
    const auto centredOnPage = [&] {
        return credits.geometry().center() == page.mapToGlobal(page.rect().center());
    };
    // Centred when the page moved since construction, and again after a move.
    page.move(300, 50);
    credits.tick();
    EXPECT_TRUE(centredOnPage());
    page.move(40, 200);
    // Moving the page does not move the overlay by itself; the next tick does.
    EXPECT_FALSE(centredOnPage());
    credits.tick();
    EXPECT_TRUE(centredOnPage());
    EXPECT_EQ(credits.size(), QSize(410, 440));
}

TEST(Credits, OverlayKeepsItsPlaceInTheTextWhileHidden)
{
    // The page lives in the inner scope, so it is gone before the settings are closed, and the
    // home outlives both.
    dj::test::TempHome home;
    {
        dj::settings_about page(nullptr);
        Credits &credits = page.creditsOverlay();
        EXPECT_FALSE(credits.isVisible());
        // Each call of aboutQuavex switches the overlay between shown and hidden.
        QMetaObject::invokeMethod(&page, "aboutQuavex", Q_ARG(QString, QString()));
        EXPECT_TRUE(credits.isVisible());
        // 62 ticks are two steps of 31, so the offset is 2 and has to stay 2 through hiding and
        // showing again.
        for (int i = 0; i < 62; ++i)
            credits.tick();
        QMetaObject::invokeMethod(&page, "aboutQuavex", Q_ARG(QString, QString()));
        EXPECT_FALSE(credits.isVisible());
        EXPECT_EQ(credits.scrollOffset(), 2);
        // Checking for an update first hides the overlay.
        QMetaObject::invokeMethod(&page, "aboutQuavex", Q_ARG(QString, QString()));
        page.check_update();
        EXPECT_FALSE(credits.isVisible());
        EXPECT_EQ(credits.scrollOffset(), 2);
    }
    dj::settings_manager::save_and_close();
}

TEST(Banner, DrawsTheLogoOrNothing)
{
    const struct
    {
        const char *logo;
        bool drawn;
    } cases[] = {
        {Banner::logoPath, true},
        {":/about/res/missing_logo.svg", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logo);
        Banner banner(nullptr, 7, QLatin1String(c.logo));
        banner.resize(400, 200);
        // Starting from a fully transparent image, a pixel with any alpha must have been painted
        // by the banner.
        QImage drawn(banner.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // image and make the rows without a logo look drawn.
        banner.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        bool anyPixel = false;
        for (int y = 0; y < drawn.height() && !anyPixel; ++y) {
            for (int x = 0; x < drawn.width() && !anyPixel; ++x)
                anyPixel = qAlpha(drawn.pixel(x, y)) != 0;
        }
        EXPECT_EQ(anyPixel, c.drawn);
        EXPECT_EQ(banner.image().isNull(), !c.drawn);
        if (c.drawn)
            EXPECT_EQ(banner.imageRect(), QRect(7, 30, 285, 105));
    }
}

} // namespace
