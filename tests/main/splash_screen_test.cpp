#include "main/splash_screen.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

namespace dj::common {
namespace {

class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// The splash screen closes as soon as the window it hands over to is on the
// screen with its first frame drawn.
TEST(SplashScreen, HandsOverOnceTheWindowsFirstFrameIsDrawn)
{
    SplashScreen splash(QStringLiteral("test"));
    splash.show();
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    splash.handOverTo(&window);
    EXPECT_TRUE(window.windowHandle()->isExposed());
    EXPECT_GE(window.paints, 1);
    EXPECT_FALSE(splash.isVisible());
}

// A window that never shows does not keep the splash screen up.
TEST(SplashScreen, GivesUpOnAWindowThatNeverShows)
{
    SplashScreen splash(QStringLiteral("test"));
    splash.show();
    QWidget hidden;
    splash.handOverTo(&hidden, 50);
    EXPECT_FALSE(splash.isVisible());
}

} // namespace
} // namespace dj::common
