// The controller popup: its picture, the firmware message, and how it closes
// (by itself 3 s after showing, at a click, or by its buttons).

#include "view/online/popup_connected.h"

#include "tests/support/url_catcher.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Builds a picture in the form the popup receives it, PNG bytes as base64 text, so the tests need
// no image file.
QString base64Png(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QPixmap picture(const popup_connected &popup)
{
    // An empty pixmap comes back when the label has no picture, which the tests below tell apart
    // from a picture of the wrong size.
    return popup.findChild<QLabel *>(QStringLiteral("labelPicture"))->pixmap(Qt::ReturnByValue);
}

QTimer *closeTimer(const popup_connected &popup)
{
    return popup.findChild<QTimer *>(QStringLiteral("closeTimer"));
}

TEST(ControllerPopup, ShowsTheMappingsPictureElseTheNeutralOne)
{
    const popup_connected own(QStringLiteral("ctrl one"), base64Png({240, 120}), false);
    EXPECT_EQ(own.findChild<QLabel *>(QStringLiteral("labelName"))->text(), QStringLiteral("CTRL ONE"));
    // 240 x 120 is halved to 120 x 60. A label filled without regard to shape would give another
    // height.
    EXPECT_EQ(picture(own).size(), QSize(120, 60)) << "scaled to the label, keeping its shape";
    EXPECT_EQ(picture(own).toImage().pixelColor(60, 30), QColor(Qt::red));

    const popup_connected neutral(QStringLiteral("x"), QString(), false);
    ASSERT_FALSE(picture(neutral).isNull()) << "the built-in picture";
    EXPECT_EQ(picture(neutral).width(), 120);

    // Data that is given but cannot be decoded leaves the label empty; the neutral picture stands
    // in just for missing data.
    const popup_connected broken(QStringLiteral("x"), QStringLiteral("not a picture!"), false);
    EXPECT_TRUE(picture(broken).isNull());
}

TEST(ControllerPopup, WithoutNewFirmwareItClosesItselfThreeSecondsAfterShowingOrAtAClick)
{
    popup_connected popup(QStringLiteral("ctrl"), QString(), false);
    // isHidden() is used because the popup is not on screen yet: isVisible() would be false for
    // every child, hidden by choice or not.
    EXPECT_TRUE(popup.findChild<QWidget *>(QStringLiteral("widgetUpdate"))->isHidden());
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
    QSignalSpy closed(&popup, &popup_connected::windowClosed);
    QTimer *timer = closeTimer(popup);
    ASSERT_TRUE(timer);
    EXPECT_FALSE(timer->isActive()) << "counts from the show";
    popup.show();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3000);
    EXPECT_TRUE(timer->isSingleShot());
    // The 3 s pass.
    QMetaObject::invokeMethod(timer, "timeout");
    // The timer's signal was invoked by hand, which saves waiting the 3 s.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(popup.isVisible());
    // The timer was still running when its signal was invoked, so being inactive now means that
    // closing stopped it. Otherwise it could fire later and close a popup shown again.
    EXPECT_FALSE(timer->isActive());

    popup.show();
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(popup.isVisible());
}

TEST(ControllerPopup, WithNewFirmwareItWaitsForUpdateOrIgnore)
{
    // Takes over all three schemes, so no browser is started and a file address, if opened, would
    // be noticed.
    dj::test::UrlCatcher browser({"http", "https", "file"});
    popup_connected popup(QStringLiteral("ctrl"), QString(), true);
    QSignalSpy closed(&popup, &popup_connected::windowClosed);
    popup.show();
    EXPECT_FALSE(closeTimer(popup)->isActive());
    EXPECT_FALSE(popup.findChild<QWidget *>(QStringLiteral("widgetUpdate"))->isHidden());
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(popup.isVisible()) << "clicks do nothing";
    EXPECT_EQ(closed.count(), 0);

    auto *update = popup.findChild<QPushButton *>(QStringLiteral("buttonUpdate"));
    auto *ignore = popup.findChild<QPushButton *>(QStringLiteral("buttonIgnore"));
    update->click(); // no page set: only closes
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(browser.opened.isEmpty());

    const struct
    {
        const char *page;
        bool opened;
    } pages[] = {{"https://example.com/firmware", true}, {"http://example.com/fw", true}, {"file:///etc/passwd", false}};
    for (const auto &page : pages) {
        SCOPED_TRACE(page.page);
        browser.opened.clear();
        popup.show();
        // Set while the popup is already visible: the address has to be taken into account at the
        // click, not at the show.
        popup.setFirmwareUrl(QLatin1String(page.page));
        update->click();
        // The file address is not opened, yet the popup closes as with the others.
        EXPECT_EQ(browser.opened, page.opened ? QStringList{QLatin1String(page.page)} : QStringList());
        EXPECT_FALSE(popup.isVisible());
    }
    popup.show();
    ignore->click();
    EXPECT_FALSE(popup.isVisible());
    // One close without a page, three from the loop and one from Ignore.
    EXPECT_EQ(closed.count(), 5);
}

} // namespace
