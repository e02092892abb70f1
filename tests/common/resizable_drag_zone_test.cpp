/*
 * Sends made-up mouse events to a widget that drags its outermost parent window, and checks the
 * window's position and the drag state after each. A press records the target; with the left
 * button it also starts a drag, moves then shift the window by the pointer's way, and the release
 * of that button ends it.
 */
#include "common/resizable_drag_zone.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using dj::view::resizable_drag_zone;

namespace {

// Sends a mouse event at a global position; returns whether it was accepted.
bool send(QWidget *zone, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint global)
{
    // The local position is worked out from the global one for each event, as the window may have
    // moved with the zone since the last.
    QMouseEvent event(type, zone->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &event);
    return event.isAccepted();
}

// The name becomes part of the test's name, so it must be a plain identifier and unique among the
// cases. The last member is the offset expected from the start at (100, 100).
struct DragCase
{
    const char *name;
    bool withParents;
    Qt::MouseButton button;
    bool drags;
    QPoint moved;
};

class DragZoneTest : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(DragZoneTest, PressAndMove)
{
    const DragCase &c = GetParam();
    QWidget top;
    top.move(100, 100);
    // The zone sits two levels below the window, so a target that was merely the direct parent
    // would be noticed.
    auto *middle = new QWidget(&top);
    resizable_drag_zone looseZone;
    resizable_drag_zone *zone = c.withParents ? new resizable_drag_zone(middle) : &looseZone;
    const QPoint start(150, 150);

    send(zone, QEvent::MouseButtonPress, c.button, c.button, start);
    EXPECT_EQ(zone->target(), c.withParents ? &top : nullptr);
    EXPECT_EQ(zone->isDragging(), c.drags);
    // A left drag from (150, 150) by (10, 5) takes the window from (100, 100) to (110, 105).
    const bool moveAccepted = send(zone, QEvent::MouseMove, Qt::NoButton, c.button, start + QPoint(10, 5));
    EXPECT_EQ(top.pos(), QPoint(100, 100) + c.moved);
    // A drag takes the move, also when it has nothing to move.
    EXPECT_TRUE(moveAccepted || !c.drags);

    send(zone, QEvent::MouseButtonRelease, c.button, Qt::NoButton, start + QPoint(10, 5));
    EXPECT_FALSE(zone->isDragging());
    // No button is held any more, so this larger move must leave the window where the drag put it.
    send(zone, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, start + QPoint(30, 30));
    EXPECT_EQ(top.pos(), QPoint(100, 100) + c.moved);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DragZoneTest,
    ::testing::Values(DragCase{"LeftMovesTheOutermostWindow", true, Qt::LeftButton, true, {10, 5}},
                      DragCase{"RightButtonRecordsTheTargetOnly", true, Qt::RightButton, false, {0, 0}},
                      DragCase{"WithoutParentNothingMoves", false, Qt::LeftButton, true, {0, 0}}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

TEST(DragZone, TheRightReleaseLeavesALeftDragRunning)
{
    QWidget top;
    auto *zone = new resizable_drag_zone(&top);
    send(zone, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {10, 10});
    // The left button is still held according to the event; only its own release may end the drag.
    send(zone, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, {10, 10});
    EXPECT_TRUE(zone->isDragging());
}

} // namespace
