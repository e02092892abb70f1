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

namespace {

bool oneColour(const QImage &image)
{
    if (image.isNull())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

} // namespace

QImage screenShot(QWidget &window)
{
    if (!shownByServer(window))
        return window.grab().toImage();
    window.raise();
    // The server exposes what was covered; the widgets and views draw it again.
    // On a busy machine that drawing may come in pieces: the grab is taken
    // until two in a row agree and show more than one colour (up to two seconds).
    QTest::qWait(50);
    QImage grabbed = window.screen()->grabWindow(window.winId()).toImage();
    // A grab that never settles is returned as it is, for the test to judge.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            QTest::qWait(30);
            const QImage again = window.screen()->grabWindow(window.winId()).toImage();
            const bool settled = again == grabbed && !oneColour(again);
            grabbed = again;
            return settled;
        },
        2000));
    return grabbed;
}

} // namespace dj::test
