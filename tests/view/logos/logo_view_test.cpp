/*
 * Checks how a logo_view sizes and draws a vector image. The size arithmetic is tested first as a
 * plain function, then through widgets that get their image by name or by path, with the zoom set
 * before or after it. The widget's minimum size and its picture are read together, because a load
 * or a zoom has to change both and a failed load neither.
 */
#include "view/logos/logo_view.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

using dj::view::logo_view;

const QString kHeadphones = QStringLiteral("mixer/headphones"); // a 24 x 24 document

bool drawsSomething(logo_view &view)
{
    QImage image(view.minimumSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the alpha scan could find
    // leftovers instead of the drawing.
    image.fill(Qt::transparent);
    view.render(&image);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(LogoView, ThePictureSizeFollowsPixelRatioZoomAndScaleRoundingEachStep)
{
    // Fractions round up at the half: 19 x 1.5 = 28.5 gives 29, and 19 x 0.5 = 9.5 gives 10.
    const struct
    {
        QSizeF viewBox;
        qreal ratio;
        float zoom;
        double scale;
        QSize pixels;
    } cases[] = {
        {QSizeF(19, 28), 2, 1.0f, 1.0, QSize(38, 56)},
        {QSizeF(19, 28), 1, 1.5f, 1.0, QSize(29, 42)},
        {QSizeF(19, 28), 2, 1.5f, 1.0, QSize(57, 84)},
        {QSizeF(19, 28), 1, 1.0f, 0.5, QSize(10, 14)},
        // 4.5 pixels round to 5 before the zoom, so 5.5 gives 6 where 4.95 would give 5.
        {QSizeF(3, 3), 1.5, 1.1f, 1.0, QSize(6, 6)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dj::view::logoPixelSize(c.viewBox, c.ratio, c.zoom, c.scale), c.pixels)
            << c.viewBox.width() << "x" << c.viewBox.height() << " ratio " << c.ratio << " zoom " << c.zoom;
    }
}

TEST(LogoView, ANamedImageGivesTheWidgetThePicturesSize)
{
    logo_view view(nullptr, kHeadphones);
    EXPECT_EQ(view.minimumSize(), QSize(24, 24));
    EXPECT_EQ(view.maximumSize(), QSize(24, 24));
    EXPECT_EQ(view.picture().size(), QSize(24, 24));
    EXPECT_TRUE(drawsSomething(view));

    // The name ends at a first ";".
    logo_view named(nullptr, kHeadphones + QStringLiteral(";ignored;parts"));
    EXPECT_EQ(named.picture(), view.picture());
}

TEST(LogoView, WithoutAVectorImageTheViewStaysAsItWas)
{
    logo_view empty(nullptr, QString());
    EXPECT_TRUE(empty.picture().isNull());
    logo_view missing(nullptr, QStringLiteral("title/no_such_picture"));
    EXPECT_TRUE(missing.picture().isNull());
    EXPECT_EQ(missing.minimumSize(), QSize(0, 0));

    logo_view loaded(nullptr, kHeadphones);
    // The copy keeps the old pixels even if the view replaces its picture, so the comparison below
    // is a real one.
    const QImage before = loaded.picture();
    EXPECT_FALSE(loaded.set_svg(dj::view::vectorImagePath(QStringLiteral("title/no_such_picture")), 2));
    loaded.set_image(QStringLiteral("title/no_such_picture"));
    EXPECT_EQ(loaded.picture(), before);
    EXPECT_EQ(loaded.minimumSize(), QSize(24, 24));
}

TEST(LogoView, ZoomRendersTheCurrentPictureAgainOrWaitsForOne)
{
    logo_view view(nullptr, kHeadphones);
    view.set_zoom(1.5f);
    EXPECT_EQ(view.minimumSize(), QSize(36, 36));
    EXPECT_EQ(view.picture().size(), QSize(36, 36));

    // A zoom set on an empty view has nothing to render but is kept: the later image comes out at
    // 24 x 1.5 = 36.
    logo_view later(nullptr);
    later.set_zoom(1.5f);
    EXPECT_TRUE(later.picture().isNull());
    EXPECT_EQ(later.minimumSize(), QSize(0, 0));
    later.set_image(kHeadphones);
    EXPECT_EQ(later.minimumSize(), QSize(36, 36));

    // A scale stays with the file for the next zoom.
    logo_view scaled(nullptr);
    ASSERT_TRUE(scaled.set_svg(dj::view::vectorImagePath(kHeadphones), 2));
    // 24 x 2 x 0.5 = 24; had the zoom dropped the file's scale, the side would be 12.
    scaled.set_zoom(0.5f);
    EXPECT_EQ(scaled.minimumSize(), QSize(24, 24));
}
