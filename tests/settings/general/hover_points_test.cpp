// Draggable points over a widget: which presses select, add or pass on, how
// drags move, lock and reorder the points, and what is drawn.

#include "settings/general/hover_points.h"

#include "tests/settings/general/curve_rig.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>

#include <utility>
#include <vector>

namespace dj {
namespace {

// A black widget of 200 x 100 pixels that counts the presses it receives.
class Served : public QWidget
{
public:
    // Black is the known background the drawing tests measure against, and 200 x 100 makes
    // fractions easy to turn into pixels: the point (0.25, 0.5) is shown at (50, 50).
    Served()
    {
        setAutoFillBackground(true);
        QPalette black = palette();
        black.setColor(backgroundRole(), Qt::black);
        setPalette(black);
        resize(200, 100);
    }

    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A press the hover points take for themselves never gets here, so the count tells a press
        // that was passed on from one that was used.
        ++presses;
        event->ignore();
    }
};

// One scripted mouse step. The button defaults to left, so release() can leave it out.
struct Mouse
{
    QEvent::Type type;
    QPoint at;
    Qt::MouseButton button = Qt::LeftButton;
};

void send(QWidget &widget, const Mouse &mouse)
{
    test::sendMouse(widget, mouse.type, mouse.at, mouse.button);
}

Mouse press(int x, int y, Qt::MouseButton button = Qt::LeftButton)
{
    return {QEvent::MouseButtonPress, {x, y}, button};
}

// Qt reports no button as the cause of a move, so the step carries NoButton even in the middle of
// a drag.
Mouse move(int x, int y)
{
    return {QEvent::MouseMove, {x, y}, Qt::NoButton};
}

Mouse release(int x, int y)
{
    return {QEvent::MouseButtonRelease, {x, y}};
}

// Four points on the middle line, shown at x = 0, 50, 150 and 200.
const QPolygonF kLine = test::curve({{0, 0.5}, {0.25, 0.5}, {0.75, 0.5}, {1, 0.5}});

// One scenario: the set-up, the mouse steps to play, and the state wanted after the last step.
struct DragCase
{
    const char *what;
    QPolygonF points;
    // Pairs of a point's index and the lock flags set on it.
    std::vector<std::pair<int, unsigned>> locks;
    // In the cases 0 leaves the points in the order given, 1 sorts them by x and 2 by y.
    int sortOrder;
    bool editable;
    std::vector<Mouse> mouse;
    int passedPresses; // presses the widget itself received
    // The index of the selected point after the last step, -1 when none is selected.
    int current;
    QPolygonF expected;
    // How many times pointsChanged is emitted while the steps play.
    int announced;
};

// Takes the polygon by value, so the shared kLine stays as it is while a case changes its own
// copy.
QPolygonF with(QPolygonF points, int index, QPointF point)
{
    points[index] = point;
    return points;
}

// The new point ends up at the index given and the later ones move up by one. This also works on a
// copy.
QPolygonF inserted(QPolygonF points, int index, QPointF point)
{
    points.insert(index, point);
    return points;
}

TEST(HoverPoints, PressesAndDragsSelectAddAndMovePoints)
{
    // Shown at x = 100 and x = 104, so a press at x = 102 is equally far from both centres and the
    // order of the points has to decide.
    const QPolygonF overlapping = test::curve({{0.5, 0.5}, {0.52, 0.5}});
    // Both ends are shown at x = 100. A press at (100, 50) lies on the segment, yet its x is not
    // strictly between those of the ends.
    const QPolygonF vertical = test::curve({{0.5, 0}, {0.5, 1}});
    const unsigned left = HoverPoints::LockToLeft;
    const unsigned right = HoverPoints::LockToRight;
    // Pixels turn into fractions of 200 x 100, so a press at (100, 52) adds (0.5, 0.52). In the
    // drag past a neighbour, x = 170 gives 0.85, beyond the point at 0.75, and the dragged point
    // goes from index 1 to 2. The second move to x = 180 must still hold that same point and bring
    // it to 0.9, which makes two announcements, one for each move.
    const DragCase cases[] = {
        {"right button on a handle passes on",
         kLine, {}, 1, true, {press(50, 50, Qt::RightButton), move(80, 20)}, 1, -1, kLine, 0},
        {"middle button on a handle passes on",
         kLine, {}, 1, true, {press(50, 50, Qt::MiddleButton)}, 1, -1, kLine, 0},
        {"overlapping handles give the lower index",
         overlapping, {}, 0, true, {press(102, 50)}, 0, 0, overlapping, 0},
        {"read-only selects a handle but never moves it",
         kLine, {}, 1, false, {press(50, 50), move(80, 20)}, 0, 1, kLine, 0},
        {"read-only adds no point",
         kLine, {}, 1, false, {press(100, 52)}, 1, -1, kLine, 0},
        {"a press near a segment adds a point in x order",
         kLine, {}, 1, true, {press(100, 52)}, 0, 2, inserted(kLine, 2, {0.5, 0.52}), 1},
        {"without a sort order the new point goes first",
         kLine, {}, 0, true, {press(100, 52)}, 0, 0, inserted(kLine, 0, {0.5, 0.52}), 1},
        {"a press 5 pixels from the segment adds nothing",
         kLine, {}, 1, true, {press(100, 55)}, 1, -1, kLine, 0},
        {"a press not strictly between the ends adds nothing",
         vertical, {}, 1, true, {press(100, 50)}, 1, -1, vertical, 0},
        {"the first point locked left keeps x = 0",
         kLine, {{0, left}}, 1, true, {press(0, 50), move(120, 20)}, 0, 0, with(kLine, 0, {0, 0.2}), 1},
        {"the last point locked right keeps x = 1",
         kLine, {{3, right}}, 1, true, {press(200, 50), move(30, 80)}, 0, 3, with(kLine, 3, {1, 0.8}), 1},
        {"a drag beyond the top left stops on the edges",
         kLine, {}, 0, true, {press(50, 50), move(-40, -30)}, 0, 1, with(kLine, 1, {0, 0}), 1},
        {"a drag beyond the bottom right stops on the edges",
         kLine, {}, 0, true, {press(50, 50), move(300, 400)}, 0, 1, with(kLine, 1, {1, 1}), 1},
        {"x order follows a drag past a neighbour, the point stays current",
         kLine, {}, 1, true, {press(50, 50), move(170, 30), move(180, 30)}, 0, 2,
         test::curve({{0, 0.5}, {0.75, 0.5}, {0.9, 0.3}, {1, 0.5}}), 2},
        {"y order follows a drag above the others",
         kLine, {}, 2, true, {press(150, 50), move(150, 10)}, 0, 0,
         test::curve({{0.75, 0.1}, {0, 0.5}, {0.25, 0.5}, {1, 0.5}}), 1},
        {"the release ends the drag",
         kLine, {}, 1, true, {press(50, 50), release(50, 50), move(80, 20)}, 0, -1, kLine, 0},
    };
    for (const DragCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new widget and new hover points for each case, so no selection, lock or half-finished
        // drag carries over.
        Served widget;
        HoverPoints hover(&widget, HoverPoints::CircleShape);
        hover.setPoints(c.points);
        // The locks go on after setPoints, because setting points clears them.
        for (const auto &[index, flags] : c.locks)
            hover.setLockFlags(index, flags);
        hover.setSortOrder(c.sortOrder);
        hover.setEditable(c.editable);
        // The spy starts after the set-up, so what it counts comes from the mouse steps alone.
        QSignalSpy announced(&hover, &HoverPoints::pointsChanged);
        for (const Mouse &mouse : c.mouse)
            send(widget, mouse);
        EXPECT_EQ(widget.presses, c.passedPresses);
        EXPECT_EQ(hover.currentIndex(), c.current);
        EXPECT_EQ(hover.points(), c.expected);
        // Stops here on a wrong count, so that last() below is not called on an empty list.
        ASSERT_EQ(announced.count(), c.announced);
        // The last announcement has to carry the final points, sorted and clamped, not those from
        // before the move.
        if (c.announced > 0) {
            EXPECT_EQ(announced.last().at(0).value<QPolygonF>(), c.expected);
        }
    }
}

TEST(HoverPoints, NewPointsResetTheLocksAndKeepNegativesAtZero)
{
    Served widget;
    HoverPoints hover(&widget, HoverPoints::RectangleShape);
    hover.setPoints(kLine);
    // Locks point 1 both ways before the points are replaced. Had the locks outlived the next
    // setPoints, the drag below could not move it freely.
    hover.setLockFlags(1, HoverPoints::LockToLeft | HoverPoints::LockToTop);
    // The first point lies outside on both axes and is pulled to (0, 0), while the second is
    // inside and stays as given.
    hover.setPoints(test::curve({{-0.5, -1}, {0.25, 0.5}}));
    EXPECT_EQ(hover.points(), test::curve({{0, 0}, {0.25, 0.5}}));
    send(widget, press(50, 50));
    // 60 / 200 gives 0.3 and 70 / 100 gives 0.7, so both coordinates follow the mouse and neither
    // lock is left.
    send(widget, move(60, 70));
    EXPECT_EQ(hover.points()[1], QPointF(0.3, 0.7));

    // A widget not laid out yet keeps the points within its fractions.
    QWidget unsized;
    // With no width or height there are no pixels to measure against, so the limits must hold on
    // the fractions themselves, at 0 and at 1.
    unsized.resize(0, 0);
    HoverPoints early(&unsized, HoverPoints::CircleShape);
    early.setPoints(test::curve({{-0.5, -1}, {1.5, 2}, {0.25, 0.5}}));
    EXPECT_EQ(early.points(), test::curve({{0, 0}, {1, 1}, {0.25, 0.5}}));
}

TEST(HoverPoints, AnInsetKeepsThePointsOffTheEdges)
{
    Served widget;
    HoverPoints hover(&widget, HoverPoints::CircleShape);
    // Ten pixels on each side leave 180 x 80 for the points: 10 + 0.25 * 180 = 55 is where point 1
    // appears.
    hover.setInset(10);
    hover.setSortOrder(HoverPoints::XSort);
    hover.setPoints(kLine);
    // The points span (10, 10) .. (190, 90): point 1 is shown at (55, 50).
    send(widget, press(55, 50));
    // Far outside at the bottom left, so the point stops on the corner of the inset area, which is
    // still the fraction (0, 1).
    send(widget, move(-40, 300));
    EXPECT_EQ(hover.points()[1], QPointF(0, 1));
    // Ends the drag, so the press further down starts afresh instead of meeting a point still
    // held.
    send(widget, release(0, 100));
    hover.setPoints(kLine);
    // The inset counts on the way back too: (100 - 10) / 180 = 0.5 and (52 - 10) / 80 = 0.525.
    send(widget, press(100, 52));
    EXPECT_EQ(hover.points()[2], QPointF(0.5, 0.525));
    // The first handle is drawn whole, right of the widget's edge.
    EXPECT_GT(widget.grab().toImage().pixelColor(6, 50).green(), 60);
}

TEST(HoverPoints, WhileDisabledPressesPassAndNothingIsDrawn)
{
    Served widget;
    // Taken before the hover points exist, as the picture the disabled overlay must match pixel
    // for pixel.
    const QImage plain = widget.grab().toImage();
    HoverPoints hover(&widget, HoverPoints::CircleShape);
    hover.setPoints(kLine);
    hover.setDisabled(true);
    send(widget, press(50, 50));
    // The press is right on a handle, so it reaches the widget only because the points are
    // disabled.
    EXPECT_EQ(widget.presses, 1);
    EXPECT_EQ(hover.currentIndex(), -1);
    EXPECT_EQ(widget.grab().toImage(), plain);
    hover.setEnabled(true);
    send(widget, press(50, 50));
    // Still 1: enabled again, the handle takes the second press and the widget does not see it.
    EXPECT_EQ(widget.presses, 1);
    EXPECT_NE(widget.grab().toImage(), plain);
}

TEST(HoverPoints, TheOverlayDrawsTheShapesLinesOverTheWidget)
{
    const struct
    {
        HoverPoints::Shape shape;
        int connection;
        QPolygonF points;
        // Whether the pixel in the middle of the connection is strongly red or strongly blue. Both
        // are false where no line is drawn.
        bool red, blue;
    } cases[] = {
        {HoverPoints::CircleShape, HoverPoints::CurveConnection, kLine, true, false},
        {HoverPoints::RectangleShape, HoverPoints::LineConnection, kLine, false, true},
        {HoverPoints::CircleShape, HoverPoints::NoConnection, kLine, false, false},
        {HoverPoints::CircleShape, HoverPoints::LineConnection, QPolygonF(), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << ", connection " << c.connection);
        Served widget;
        HoverPoints hover(&widget, c.shape);
        hover.setConnectionStyle(c.connection);
        hover.setPoints(c.points);
        const QImage image = widget.grab().toImage();
        // Halfway between the two middle handles, on the connection.
        const QColor line = image.pixelColor(100, 50);
        // Over the black widget a channel above 150 has to come from the line, so the colour tells
        // the curve from the straight connection.
        EXPECT_EQ(line.red() > 150, c.red);
        EXPECT_EQ(line.blue() > 150, c.blue);
        // A handle's centre is light grey whenever there are points.
        EXPECT_EQ(image.pixelColor(50, 50).green() > 60, !c.points.isEmpty());
    }
}

} // namespace
} // namespace dj
