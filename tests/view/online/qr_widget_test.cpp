// The QR code widget: the scale its size allows, the centred picture, and
// the image it keeps when a text cannot be shown.

#include "view/online/qr_widget.h"

#include "tests/support/qr_reader.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// 30 bytes: version 4 (33 modules) at level H.
const QString kLink = QStringLiteral("https://party.example.invalid/");

TEST(QRWidget, RendersAtTheLargestWholeScaleAndPaintsItCentred)
{
    QRWidget widget;
    EXPECT_TRUE(widget.image().isNull());
    // The size has to be set before the text, since the scale is chosen when the text arrives. 150
    // / 33 is 4.5, so 4 whole pixels per module, and 4 * 33 is 132.
    widget.resize(150, 150);
    widget.setText(kLink);
    const QImage image = widget.image();
    EXPECT_EQ(image.size(), QSize(132, 132)) << "33 modules of 4 pixels";
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    if (dj::test::qrReaderPresent())
        EXPECT_EQ(dj::test::readQrImage(image, 4).value_or("?"), kLink.toLatin1());

    const QImage shown = widget.grab().toImage();
    // The margin is (150 - 132) / 2 = 9, so the symbol covers pixels 9 to 140 in both directions,
    // and 8 and 141 lie just outside.
    EXPECT_EQ(shown.pixel(8, 8), qRgb(255, 255, 255)) << "white around the symbol";
    EXPECT_EQ(shown.pixel(9, 9), qRgb(0, 0, 0)) << "the finder's corner at (9, 9)";
    EXPECT_EQ(shown.pixel(140, 9), qRgb(0, 0, 0)) << "the top-right finder's last column";
    EXPECT_EQ(shown.pixel(141, 9), qRgb(255, 255, 255));

    // Resizing moves the picture, it does not render it again.
    widget.resize(200, 160);
    EXPECT_EQ(widget.image(), image);
    // The new margins are (200 - 132) / 2 = 34 and (160 - 132) / 2 = 14.
    EXPECT_EQ(widget.grab().toImage().pixel(34, 14), qRgb(0, 0, 0));
}

TEST(QRWidget, KeepsItsImageWhenATextCannotBeShown)
{
    QRWidget widget;
    widget.resize(150, 150);
    widget.setText(kLink);
    const QImage before = widget.image();
    ASSERT_FALSE(before.isNull());

    widget.setText(QString());
    EXPECT_EQ(widget.image(), before) << "an empty text";
    // Version 40, the largest, holds 1273 bytes at level H.
    widget.setText(QString(1300, QLatin1Char('q')));
    EXPECT_EQ(widget.image(), before) << "too long for version 40-H";
    // The smaller side counts: even the smallest QR symbol has 21 modules, one more than the 20
    // pixels of width.
    widget.resize(20, 300);
    widget.setText(QStringLiteral("A"));
    EXPECT_EQ(widget.image(), before) << "less than a pixel per module";

    // A widget that never had an image stays empty on the same failure.
    QRWidget small;
    small.resize(20, 300);
    small.setText(QStringLiteral("A"));
    EXPECT_TRUE(small.image().isNull());
}

TEST(QRWidget, CharactersBeyondLatin1BecomeQuestionMarksAndAZeroEndsTheText)
{
    if (!dj::test::qrReaderPresent())
        GTEST_SKIP() << dj::test::qrReaderMissing();
    QRWidget widget;
    widget.resize(300, 300);
    widget.setText(QStringLiteral("Caf\u00e9 \u266b") + QChar(0) + QStringLiteral("rest"));
    const QImage image = widget.image();
    ASSERT_FALSE(image.isNull());
    // The e with its accent is the single Latin-1 byte E9 and survives. The note, U+266B, has no
    // Latin-1 byte and becomes a question mark. Neither the zero nor "rest" is encoded.
    EXPECT_EQ(dj::test::readQrImage(image, 300 / 25).value_or("?"), QByteArray("Caf\xe9 ?"));
}

} // namespace
