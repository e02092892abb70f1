// The curve editor: unit conversions, mouse edits (add, remove, drag), the
// fine-adjust window, touch drags and what the dialog hands back.

#include "audio/zpeffects/curve_editor.h"
#include "tests/audio/zpeffects/mouse_drag.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace dj::audio {
namespace {

// A shown 500 x 500 drawing area over the value range min..max: a 470-pixel span inside 15-pixel margins.
class RendererTest : public ::testing::Test
{
protected:
    void open(const QVector<QPointF> &curve, float min = 0.0f, float max = 1.0f)
    {
        renderer = std::make_unique<PathStrokeRenderer>(nullptr, curve, min, max);
        renderer->resize(500, 500);
        renderer->show();
    }

    QPointF shown(int i) const { return renderer->toShown(renderer->getValuePoints().at(i)); }

    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(renderer.get(), button, Qt::NoModifier, at.toPoint());
        QTest::mouseRelease(renderer.get(), button, Qt::NoModifier, at.toPoint());
    }

    void drag(QPointF from, QPointF to)
    {
        QTest::mousePress(renderer.get(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
        test::dragMove(renderer.get(), to.toPoint());
        QTest::mouseRelease(renderer.get(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
    }

    QVector<double> xs() const
    {
        QVector<double> result;
        for (const QPointF &p : renderer->getValuePoints())
            result.append(p.x());
        return result;
    }

    bool inOrder() const
    {
        const QVector<double> x = xs();
        return std::is_sorted(x.begin(), x.end());
    }

    FineAdjustWindow *fineAdjust() const { return renderer->findChild<FineAdjustWindow *>(); }
    QDoubleSpinBox *spin(int i) const { return fineAdjust()->findChildren<QDoubleSpinBox *>().at(i); }

    std::unique_ptr<PathStrokeRenderer> renderer;
};

const QVector<QPointF> kThree{QPointF(0, 0), QPointF(0.5, 0.5), QPointF(1, 1)};

TEST_F(RendererTest, ValuesRunUpwardFromMinimumToMaximum)
{
    struct Case
    {
        float min, max;
        QPointF value;
        QPointF pixel;
    };
    const Case cases[] = {
        {0.0f, 1.0f, QPointF(0, 0), QPointF(15, 485)},
        {0.0f, 1.0f, QPointF(1, 1), QPointF(485, 15)},
        {0.0f, 1.0f, QPointF(0.5, 0.5), QPointF(250, 250)},
        {20.0f, 10.0f, QPointF(0, 20), QPointF(15, 485)}, // the minimum stays at the bottom when it is the larger
        {20.0f, 10.0f, QPointF(1, 10), QPointF(485, 15)},
        {5.0f, 5.0f, QPointF(0.5, 5), QPointF(250, 480)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min);
        open(kThree, c.min, c.max);
        const QPointF pixel = renderer->toShown(c.value);
        EXPECT_NEAR(pixel.x(), c.pixel.x(), 1e-3);
        EXPECT_NEAR(pixel.y(), c.pixel.y(), 1e-3);
        const QPointF back = renderer->toValue(pixel);
        EXPECT_NEAR(back.x(), c.value.x(), 1e-5);
        EXPECT_NEAR(back.y(), c.value.y(), 1e-4);
    }
}

TEST_F(RendererTest, ATinyAreaKeepsEveryPointFinite)
{
    open(kThree);
    renderer->resize(20, 12);
    QImage image(renderer->size(), QImage::Format_ARGB32);
    renderer->render(&image);
    for (const QPointF &p : {renderer->toShown(QPointF(0.5, 0.5)), renderer->toValue(QPointF(3, 3))})
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

// Pixels of a point's label (the handles' blue-grey pen over the light tile)
// inside the rectangle; the curve's green and the grey polyline do not count.
int labelPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 30 && c.blue() >= c.green())
                ++count;
        }
    }
    return count;
}

TEST_F(RendererTest, LabelsNearTheRightAndBottomEdgesArePulledBack)
{
    // The two ends sit at the bottom left and the top right; a point low on the
    // right has its label lifted to end at the bottom edge.
    open({QPointF(0, 0), QPointF(0.999, 0.0), QPointF(1, 1)});
    QImage image(renderer->size(), QImage::Format_ARGB32);
    renderer->render(&image);
    const int w = renderer->width();
    const int h = renderer->height();
    // The top right end's label starts at w - 86 rather than beyond the edge,
    // clear of its handle (w - 25 .. w - 5).
    EXPECT_GT(labelPixels(image, QRect(w - 86, 15, 56, 30)), 20);
    // The low right point's label starts at h - 31: both its lines show above
    // the handle's row (h - 25 ..), left of the handle.
    EXPECT_GT(labelPixels(image, QRect(w - 86, h - 31, 56, 15)), 5);
    // Nothing is drawn left of the pulled-back labels on their rows.
    EXPECT_EQ(labelPixels(image, QRect(w - 200, 15, 100, 30)), 0);
}

TEST_F(RendererTest, LeftClicksAddPointsInOrderUnlessTheirXIsTaken)
{
    open(kThree);
    click(QPointF(109, 300));
    ASSERT_EQ(renderer->getValuePoints().size(), 4);
    EXPECT_NEAR(renderer->getValuePoints().at(1).x(), 0.2, 1e-6);
    EXPECT_NEAR(renderer->getValuePoints().at(1).y(), (470.0 - 300 + 15) / 470, 1e-5);

    click(QPointF(250, 100)); // x 0.5 exactly, far from the point there
    EXPECT_EQ(renderer->getValuePoints().size(), 4);

    // A release within ten pixels (Manhattan) of the press is still a click.
    QTest::mousePress(renderer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    test::dragMove(renderer.get(), QPoint(405, 305));
    QTest::mouseRelease(renderer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(405, 305));
    EXPECT_EQ(renderer->getValuePoints().size(), 5);
    // A longer move is a drag: away from every point it adds nothing.
    drag(QPointF(350, 400), QPointF(370, 400));
    EXPECT_EQ(renderer->getValuePoints().size(), 5);
    EXPECT_TRUE(inOrder());
}

TEST_F(RendererTest, RightClicksRemoveInnerPointsOnly)
{
    open(kThree);
    click(shown(0), Qt::RightButton);
    click(shown(2), Qt::RightButton);
    EXPECT_EQ(renderer->getValuePoints().size(), 3);
    click(shown(1) + QPointF(5, 5), Qt::RightButton);
    EXPECT_EQ(xs(), (QVector<double>{0, 1}));
}

TEST_F(RendererTest, DragsMoveInnerPointsAndOnlyTheHeightOfTheEnds)
{
    open({QPointF(0, 0), QPointF(0.25, 0.25), QPointF(0.5, 0.5), QPointF(1, 1)});

    drag(shown(1), QPointF(250, 100)); // onto the exact x of the next point: refused
    EXPECT_EQ(renderer->getValuePoints().at(1), QPointF(0.25, 0.25));

    drag(shown(1), QPointF(400, -50)); // past its neighbour, above the range
    EXPECT_TRUE(inOrder());
    EXPECT_NEAR(renderer->getValuePoints().at(2).x(), 385.0 / 470, 1e-6);
    EXPECT_EQ(renderer->getValuePoints().at(2).y(), 1.0);
    EXPECT_EQ(renderer->getValuePoints().at(1), QPointF(0.5, 0.5));

    drag(shown(0), QPointF(200, 300));
    EXPECT_EQ(renderer->getValuePoints().at(0).x(), 0.0);
    EXPECT_NEAR(renderer->getValuePoints().at(0).y(), (470.0 - 300 + 15) / 470, 1e-5);
    drag(shown(3), QPointF(100, 600));
    EXPECT_EQ(renderer->getValuePoints().at(3), QPointF(1, 0));
}

TEST_F(RendererTest, FineAdjustEditsOnePointByNumbers)
{
    open({QPointF(0, 0), QPointF(0.25, 0.25), QPointF(0.5, 0.5), QPointF(1, 1)}, 0.0f, 1.0f);
    ASSERT_NE(fineAdjust(), nullptr);
    EXPECT_FALSE(fineAdjust()->isVisible());

    click(shown(1));
    ASSERT_TRUE(fineAdjust()->isVisible());
    EXPECT_DOUBLE_EQ(spin(0)->value(), 25.0);
    EXPECT_DOUBLE_EQ(spin(1)->value(), 0.25);
    EXPECT_EQ(renderer->getValuePoints().at(1), QPointF(0.25, 0.25)) << "filling the boxes moves nothing";

    spin(1)->setValue(0.75);
    EXPECT_NEAR(renderer->getValuePoints().at(1).y(), 0.75, 1e-9);
    spin(0)->setValue(50.0); // the next point's x: refused
    EXPECT_NEAR(renderer->getValuePoints().at(1).x(), 0.25, 1e-9);
    spin(0)->setValue(80.0); // past the next point: the points reorder, the window follows its point
    EXPECT_TRUE(inOrder());
    spin(1)->setValue(0.1);
    EXPECT_NEAR(renderer->getValuePoints().at(2).x(), 0.8, 1e-9);
    EXPECT_NEAR(renderer->getValuePoints().at(2).y(), 0.1, 1e-9);

    QTest::keyClick(spin(1), Qt::Key_Escape);
    EXPECT_FALSE(fineAdjust()->isVisible());

    // An end point keeps its x: its position box is fixed.
    click(shown(3));
    ASSERT_TRUE(fineAdjust()->isVisible());
    EXPECT_EQ(spin(0)->minimum(), 100.0);
    EXPECT_EQ(spin(0)->maximum(), 100.0);
    spin(1)->setValue(0.4);
    EXPECT_EQ(renderer->getValuePoints().at(3), QPointF(1, 0.4));
    QTest::mousePress(renderer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 450));
    EXPECT_FALSE(fineAdjust()->isVisible()) << "a press outside closes it";
    QTest::mouseRelease(renderer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(450, 450));
}

TEST_F(RendererTest, AFingerDragsTheNearestPoint)
{
    open(kThree);
    QTouchDevice *device = QTest::createTouchDevice();
    const QPoint start = (shown(1) + QPointF(60, 0)).toPoint(); // within reach of the middle point only
    QTest::touchEvent(renderer.get(), device).press(0, start, renderer.get());
    QTest::touchEvent(renderer.get(), device).move(0, QPoint(400, 100), renderer.get());
    QTest::touchEvent(renderer.get(), device).release(0, QPoint(400, 100), renderer.get());
    EXPECT_EQ(renderer->getValuePoints().size(), 3);
    EXPECT_NEAR(renderer->getValuePoints().at(1).x(), 385.0 / 470, 1e-6);
    EXPECT_NEAR(renderer->getValuePoints().at(1).y(), 385.0 / 470, 1e-5);
}

TEST(CurveEditorDialog, HandsTheCurveBackInCallerUnitsOnOkOnly)
{
    struct Case
    {
        float min, max;
        QVector<QPointF> valuePoints;
        QVector<QPointF> saved;
    };
    const QVector<QPointF> curve{QPointF(0, 0), QPointF(0.5, 0.25), QPointF(1, 1)};
    const Case cases[] = {
        {10.0f, 30.0f, {QPointF(0, 10), QPointF(0.5, 15), QPointF(1, 30)}, curve},
        {30.0f, 10.0f, {QPointF(0, 30), QPointF(0.5, 25), QPointF(1, 10)}, curve},
        {7.0f, 7.0f, {QPointF(0, 7), QPointF(0.5, 7), QPointF(1, 7)}, {QPointF(0, 0), QPointF(0.5, 0), QPointF(1, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min);
        IntermediatePointsWidget dialog(nullptr, curve, c.min, c.max);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add intermediate points"));
        EXPECT_EQ(dialog.findChild<PathStrokeRenderer *>()->getValuePoints(), c.valuePoints);
        qRegisterMetaType<QVector<QPointF>>();
        QSignalSpy saved(&dialog, &IntermediatePointsWidget::pointsSaved);
        dialog.show();
        QPushButton *ok = nullptr;
        QPushButton *cancel = nullptr;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            (button->text() == QStringLiteral("OK") ? ok : cancel) = button;
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));

        QTest::mousePress(cancel, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        dialog.show();
        dialog.close();
        EXPECT_EQ(saved.count(), 0);

        dialog.show();
        QTest::mousePress(ok, Qt::LeftButton);
        ASSERT_EQ(saved.count(), 1);
        EXPECT_FALSE(dialog.isVisible());
        const auto points = saved.at(0).at(0).value<QVector<QPointF>>();
        ASSERT_EQ(points.size(), c.saved.size());
        for (int i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x(), c.saved[i].x());
            EXPECT_NEAR(points[i].y(), c.saved[i].y(), 1e-6);
        }
    }
}

} // namespace
} // namespace dj::audio
