#include "tests/support/screen_shot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace dj::test {

bool shownByServer(const QWidget &window)
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && window.screen()->geometry().contains(window.geometry());
}

QImage screenShot(QWidget &window)
{
    if (!shownByServer(window))
        return window.grab().toImage();
    window.raise();
    // The server exposes what was covered; the widgets and views draw it again.
    QTest::qWait(50);
    return window.screen()->grabWindow(window.winId()).toImage();
}

} // namespace dj::test
