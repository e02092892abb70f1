/*
 * Checks the vector artwork itself, without any view: each document is opened with QSvgRenderer
 * and its size, element ids and element bounds are compared with tables. Where the bounds are not
 * enough, renderWhole turns the document or one element into an image whose pixels are examined. A
 * new state or a resized panel needs its table row changed together with the artwork.
 */
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

namespace {

// Renders at one pixel per viewBox unit. An element is drawn into its own bounds, since without
// them QSvgRenderer would stretch it over the whole image and hide a wrong position.
QImage renderWhole(QSvgRenderer &renderer, const QString &id = QString())
{
    QImage image(renderer.viewBox().size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (id.isEmpty())
        renderer.render(&painter);
    else
        renderer.render(&painter, id, renderer.boundsOnElement(id));
    return image;
}

// Element bounds are computed in floating point, so the edges may differ by just under 0.01 of a
// unit.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return qAbs(a.left() - b.left()) < 0.01 && qAbs(a.top() - b.top()) < 0.01 && qAbs(a.right() - b.right()) < 0.01
        && qAbs(a.bottom() - b.bottom()) < 0.01;
}

} // namespace

// The meters and bars the visual elements name, at the size their panels give them.
TEST(VisualArtwork, BarsHaveTheirLooksAtThePanelsSize)
{
    struct Case
    {
        const char *name;
        QSize size;
        QStringList looks;
    };
    const QStringList meter = {QStringLiteral("normal"), QStringLiteral("selected"), QStringLiteral("pressed")};
    const QStringList bar = {QStringLiteral("normal"), QStringLiteral("selected")};
    const Case cases[] = {
        {"title/vol_slider", QSize(69, 5), meter},
        {"mixer/level", QSize(4, 200), meter},
        {"title/cpu_slider", QSize(48, 6), bar},
        {"title/battery", QSize(25, 13), bar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Fatal, because the checks below mean nothing without a document to load.
        ASSERT_TRUE(dj::view::hasVectorImage(name));
        QSvgRenderer renderer(dj::view::vectorImagePath(name));
        EXPECT_EQ(renderer.viewBox().size(), c.size);
        for (const QString &look : c.looks) {
            ASSERT_TRUE(renderer.elementExists(look)) << look.toStdString();
            // Each look must cover the whole document, for vol_slider the full 69 x 5, so that one
            // look can replace another without shifting.
            EXPECT_TRUE(sameRect(renderer.boundsOnElement(look), renderer.viewBoxF())) << look.toStdString();
        }
    }
}

// Frame lists: one picture per state, each over the whole document and each its own.
TEST(VisualArtwork, FrameListsHoldOneDistinctFramePerState)
{
    struct Case
    {
        const char *name;
        QSize size;
        int frames;
    };
    const Case cases[] = {
        {"deck/tab_loop_replay", QSize(12, 12), 27}, // nine colours of a cue, a saved loop, a playing saved loop
        {"deck/sampler/loop_mode", QSize(14, 12), 6}, // the six sample types
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSvgRenderer renderer(dj::view::vectorImagePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBox().size(), c.size);
        // Ids count from 0, so 27 frames are "0" to "26" and "27" must be absent. This catches a
        // frame added to the artwork but not to the table.
        EXPECT_FALSE(renderer.elementExists(QString::number(c.frames)));
        QVector<QImage> seen;
        for (int k = 0; k < c.frames; ++k) {
            const QString id = QString::number(k);
            ASSERT_TRUE(renderer.elementExists(id)) << k;
            EXPECT_TRUE(sameRect(renderer.boundsOnElement(id), renderer.viewBoxF())) << k;
            const QImage frame = renderWhole(renderer, id);
            // QImage compares by pixels, so each frame is held against all the earlier ones; two
            // states that look alike would fail here.
            EXPECT_FALSE(seen.contains(frame)) << "frame " << k << " repeats another";
            seen.append(frame);
        }
    }
}

TEST(VisualArtwork, TheCoverPlaceholderIsAnOpaquePicture)
{
    QSvgRenderer renderer(dj::view::vectorImagePath(QStringLiteral("deck/top/cover")));
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox().size(), QSize(36, 36));
    const QImage picture = renderWhole(renderer);
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // renderWhole starts from a transparent image, so any spot the artwork leaves
            // uncovered shows up as alpha below 255. The first one ends the test instead of
            // reporting up to 1296 pixels.
            ASSERT_EQ(qAlpha(picture.pixel(x, y)), 255) << x << "," << y;
            colours.insert(picture.pixel(x, y));
        }
    }
    // At least four colours are required, which a flat fill would not reach.
    EXPECT_GT(colours.size(), 3);
}
