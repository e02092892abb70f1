/*
 * Turns mouse, wheel and window events into slider values. A press picks an action record and
 * hides the cursor, moves go through drag_to() to the linear, rotary or two-handled calculation,
 * and finish_press() sends the record's action and shows the cursor again. m_pressed covers the
 * whole press, while m_dragging covers only one with a usable button and handle. m_last_cursor is
 * the point from which a drag by differences counts its next step. Hit tests need place_thumb()
 * first, since the thumb rectangles follow the values.
 */
#include "view/sliders/slider_view.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace dj::view {

bool slider_view::event(QEvent *event)
{
    // Losing the window or being hidden mid-drag ends the drag as its release
    // would, so that no temporary value stays held.
    if (m_pressed && (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide))
        finish_press(mapFromGlobal(QCursor::pos()));
    return DJWidget::event(event);
}

void slider_view::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A second button going down during a press is ignored, so the first one keeps its record and
    // its drag.
    if (m_pressed)
        return;
    m_pressed = true;
    m_cursor_recentred = false;
    show_cursor(Qt::BlankCursor);
    begin_press(event, false);
}

// Qt reports the second press of a double click here instead of in mousePressEvent(), so this has
// to start a press of its own. On a two-handled slider it starts none.
void slider_view::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_kind == HorizontalDouble || m_pressed)
        return;
    m_pressed = true;
    m_double_clicked = true;
    m_cursor_recentred = false;
    show_cursor(Qt::BlankCursor);
    begin_press(event, true);
}

void slider_view::begin_press(QMouseEvent *event, bool doubleClick)
{
    QPoint cursor = event->globalPos();
    if (m_kind == HorizontalDouble) {
        // The grabbed handle's edge goes under the cursor, so the drag starts where the handle is.
        place_thumb();
        if (m_thumb_rect.contains(event->pos())) {
            m_active_handle = LowHandle;
            cursor = mapToGlobal(m_thumb_rect.topRight());
        } else if (m_high_rect.contains(event->pos())) {
            m_active_handle = HighHandle;
            cursor = mapToGlobal(m_high_rect.topLeft());
        } else {
            // A press beside both handles starts no drag and picks no button, so finish_press()
            // ends it without sending an action.
            return;
        }
        move_cursor(cursor);
    }
    m_press_position = event->globalPos();
    m_last_cursor = cursor;
    switch (event->button()) {
    case Qt::LeftButton:
        (doubleClick ? m_double_record : m_left_record).value.pressed = true;
        m_pressed_button = 1;
        break;
    case Qt::RightButton:
        m_right_record.value.pressed = true;
        m_pressed_button = 2;
        break;
    default:
        m_pressed_button = 0;
        return;
    }
    m_dragging = true;
    // UI_MODIFY_BPM on channel 0 takes no step from the press itself; finish_press() holds back
    // its release action under the same test.
    if (!(m_main_record.action == UI_MODIFY_BPM && m_main_record.channel == 0))
        drag_to(cursor, event->pos(), true);
}

void slider_view::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const Qt::MouseButton held = m_pressed_button == 1 ? Qt::LeftButton : Qt::RightButton;
        if (!(event->buttons() & held))
            return;
        const QPoint cursor = event->globalPos();
        if (m_kind != HorizontalDouble && !m_cursor_recentred)
            recentre_cursor();
        const bool unrecentred = m_cursor_recentred && step_from_unrecentred(cursor);
        // The swap makes this one step count from the pointer's old place. drag_to() then stores
        // the new cursor in m_last_cursor, and swapping back keeps it as the next old place while
        // the centre becomes the reference again.
        if (unrecentred)
            std::swap(m_last_cursor, m_unrecentred_cursor);
        drag_to(cursor, event->pos(), false);
        if (unrecentred)
            std::swap(m_last_cursor, m_unrecentred_cursor);
        return;
    }
    if (event->buttons() != Qt::NoButton)
        return;
    // The value may have changed since the last paint, so the rectangles are brought up to date
    // before the hover test.
    place_thumb();
    const bool hovered = m_thumb_rect.contains(event->pos())
        || (m_kind == HorizontalDouble && m_high_rect.contains(event->pos()));
    if (hovered != m_hovered) {
        m_hovered = hovered;
        m_dirty.set();
    }
}

void slider_view::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_pressed)
        return;
    const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::RightButton ? 2 : 0;
    // Another button's release leaves the held one pressed until its own release.
    if (m_pressed_button != 0 && button != m_pressed_button)
        return;
    finish_press(event->pos());
}

// Ends a press from a button release or from event(). The pointer is moved while it is still
// hidden, so it reappears at its final place. The button number is cleared last, after the record
// has been chosen and its action sent.
void slider_view::finish_press(QPoint local)
{
    place_thumb();
    if (m_kind == HorizontalDouble) {
        if (m_thumb_rect.contains(local))
            move_cursor(mapToGlobal(m_thumb_rect.center()));
        else if (m_high_rect.contains(local))
            move_cursor(mapToGlobal(m_high_rect.center()));
        m_dirty.set();
    } else if (m_cursor_recentred && m_recentring != Recentring::Ignored) {
        // A pointer that stayed with the hand is left where it is.
        move_cursor(cursor_return_point(local));
    }
    show_cursor(Qt::ArrowCursor);
    m_pressed = false;
    m_dragging = false;
    if (m_pressed_button == 0)
        return;
    ActionRecord &record = active_record();
    record.value.pressed = false;
    // The main record takes over the value of the record that was dragged, whichever button that
    // was, even when no action is emitted.
    m_main_record.value.value = record.value.value;
    const bool bpmEdit = m_main_record.action == UI_MODIFY_BPM && m_main_record.channel == 0;
    if (!learning() && !bpmEdit && !m_disabled)
        emit do_action(record.action, record.channel, record.value);
    if (m_pressed_button == 1)
        m_double_clicked = false;
    m_pressed_button = 0;
}

// On the first step the hidden cursor goes to the screen's centre, so that
// it never stops at an edge; the step itself counts from the press.
void slider_view::recentre_cursor()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_unrecentred_cursor = m_last_cursor;
    m_last_cursor = screen->geometry().center();
    m_recentring = Recentring::Pending;
    m_recentring_arrived = false;
    m_cursor_recentred = true;
    move_cursor(m_last_cursor);
}

// Whether this step counts from the pointer's place before the recentring:
// a step that lands nearer that place than the centre was made before the
// pointer moved (its event was on its way), or by a pointer that reports
// where the hand is. One that comes after the recentring's own move shows
// the latter; a step away from the centre shows the pointer followed.
bool slider_view::step_from_unrecentred(QPoint cursor)
{
    if (m_recentring != Recentring::Pending)
        return false;
    // Example: pressed at (200, 300) with the centre at (960, 540). A step to (202, 290) is 12
    // away from the press and 1008 from the centre, so it counts from the press. An event at
    // exactly (960, 540) marks the move as arrived. After that, (960, 537) settles on Followed,
    // while (203, 285) settles on Ignored and counting goes on from the old place for good.
    const bool nearCentre =
        (cursor - m_last_cursor).manhattanLength() <= (cursor - m_unrecentred_cursor).manhattanLength();
    if (nearCentre) {
        if (cursor == m_last_cursor)
            m_recentring_arrived = true;
        else
            m_recentring = Recentring::Followed;
        return false;
    }
    if (m_recentring_arrived) {
        m_recentring = Recentring::Ignored;
        m_last_cursor = m_unrecentred_cursor;
        return false;
    }
    return true;
}

// Picks the place where the hidden pointer reappears: on the thumb's centre along the track, and
// across it where the pointer is, or in the middle if that lies outside the widget. Kinds other
// than Vertical and Horizontal go back to the press position. Needs m_thumb_rect up to date.
QPoint slider_view::cursor_return_point(QPoint local) const
{
    const QPoint thumb = m_thumb_rect.center();
    if (m_kind == Vertical) {
        const int x = local.x() >= 0 && local.x() < width() ? local.x() : width() / 2;
        return mapToGlobal(QPoint(x, thumb.y()));
    }
    if (m_kind == Horizontal) {
        const int y = local.y() >= 0 && local.y() < height() ? local.y() : height() / 2;
        return mapToGlobal(QPoint(thumb.x(), y));
    }
    return m_press_position;
}

void slider_view::drag_to(QPoint cursor, QPoint local, bool start)
{
    const ActionRecord *record = m_pressed_button == 1 ? &m_left_record
        : m_pressed_button == 2                        ? &m_right_record
                                                       : nullptr;
    if (!record) {
        m_pressed_button = 0;
        return;
    }
    if (record->action == UI_NOTHING)
        return;
    int value = 0;
    switch (m_kind) {
    case Horizontal:
    case Vertical:
    case VerticalHidden:
        value = drag_linear(cursor, local, start);
        break;
    case Circle:
    case Round:
        value = drag_rotary(cursor);
        break;
    case HorizontalDouble:
        // drag_double() reports the value itself, because it belongs to one handle and not to
        // m_current_value.
        drag_double(cursor);
        return;
    default:
        return;
    }
    // A press without movement sends the current value again.
    if (value == m_current_value)
        receive_value_changed(value);
    else
        set_current_value(value);
}

int slider_view::drag_linear(QPoint cursor, QPoint local, bool start)
{
    const bool horizontal = m_kind == Horizontal;
    const int size = horizontal ? width() : height();
    const int span = m_kind == VerticalHidden ? to_int(height() * double(m_sensitivity)) : size;
    const int thumb = horizontal ? m_thumb_size.width() : m_thumb_size.height();
    if (!m_relative) {
        // Right and up count as positive. With a span of 200 pixels, a move of 10 adds 10 / 200 *
        // 32766, about 1638. For VerticalHidden a larger m_sensitivity lengthens the span and so
        // makes the drag finer.
        const int moved = horizontal ? cursor.x() - m_last_cursor.x() : m_last_cursor.y() - cursor.y();
        double delta = span > 0 ? double(moved) / span * 32766 : 0.0;
        if (m_inverted)
            delta = -delta;
        m_last_cursor = cursor;
        return to_int(m_current_value + delta);
    }
    // Relative: the cursor's place along the track is the value; it wraps at the ends.
    const int along = horizontal ? local.x() : size - local.y();
    // The track runs between the thumb's centres at both ends. Horizontally, with a size of 220, a
    // thumb of 20 and the cursor at 60, p is 50 of a travel of 200, a quarter of m_value_max;
    // inverted, p is 150, three quarters.
    const int p = m_inverted ? size - along - thumb / 2 : along - thumb / 2;
    const int travel = size - thumb;
    int value = travel != 0 ? to_int(double(m_value_max) * p / travel) : 0;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    const auto jump = [&](int offset) {
        move_cursor(horizontal ? QPoint(origin.x() + offset, cursor.y()) : QPoint(cursor.x(), origin.y() + offset));
    };
    if (value > m_value_max) {
        value = m_last_value = m_value_min;
        jump(thumb / 2 + 1);
    } else if (value < m_value_min) {
        value = m_last_value = m_value_max;
        jump((horizontal ? size : span) - thumb / 2 - 1);
    }
    if (start)
        m_last_value = value;
    return value;
}

int slider_view::drag_rotary(QPoint cursor)
{
    // Moving up by g pixels sweeps the full scale. At width 50 and sensitivity 2, g is 100, so 25
    // pixels up add a quarter of it.
    const double g = width() * double(m_sensitivity);
    const double turned = g > 0 ? (m_last_cursor.y() - cursor.y()) / g : 0.0;
    m_last_cursor = cursor;
    if (!m_relative) {
        const int value = to_int(m_current_value + turned * 32766);
        if (value < m_low_value)
            return m_last_value = m_low_value;
        if (value > m_high_value)
            return m_last_value = m_high_value;
        return value;
    }
    // Relative knobs turn endlessly; the cursor is moved so it can keep going.
    const int value = to_int(m_current_value + turned * m_value_max);
    if (value > m_value_max) {
        // Placing the cursor g pixels below the widget's top leaves a full sweep of upward travel
        // before that top. m_last_cursor moves along with it, otherwise the jump itself would
        // count as a turn.
        m_last_cursor = mapToGlobal(QPoint(0, to_int(g)));
        move_cursor(m_last_cursor);
        return m_last_value = m_value_min;
    }
    if (value < m_value_min) {
        m_last_cursor = mapToGlobal(QPoint(0, 0));
        move_cursor(m_last_cursor);
        return m_last_value = m_value_max;
    }
    return value;
}

void slider_view::drag_double(QPoint cursor)
{
    if (m_relative) {
        receive_value_changed(0);
        return;
    }
    const int tw = m_thumb_size.width();
    const int travel = width() - 2 * tw;
    if (travel <= 0)
        return;
    const bool low = m_active_handle == LowHandle;
    // The position is absolute, measured from the edge begin_press() put under the cursor. Not
    // inverted, with width 240 and thumbs of 20, a low handle at 50 has its last pixel at 69, and
    // 69 - 20 + 1 gives 50 again; QRect's right edge lies inside the rectangle, hence the 1. A
    // high handle starting at 120 gives 100, half of the travel of 200.
    int x = cursor.x() - mapToGlobal(QPoint(0, 0)).x() - tw + (low ? 1 : 0);
    if (x > travel) {
        x = travel;
        move_cursor(mapToGlobal(QPoint(low ? tw + travel + 1 : tw + travel, 0)));
    } else if (x < 0) {
        x = 0;
        move_cursor(mapToGlobal(QPoint(low ? tw - 1 : tw, 0)));
    }
    receive_value_changed(to_int(double(m_inverted ? travel - x : x) / travel * 32766));
}

void slider_view::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    // Horizontal wheel movement counts only when there is no vertical one. The sum is made in 64
    // bits and clamped, so a usual notch of 120 from 32700 stops at 32766.
    qint64 delta = angle.y() != 0 ? angle.y() : angle.x();
    if (m_direction != Up)
        delta = -delta;
    receive_value_changed(int(std::clamp<qint64>(qint64(m_current_value) + delta, 0, 32766)));
    event->accept();
}

void slider_view::enterEvent(QEvent *)
{
    setCursor(Qt::ArrowCursor);
    m_dirty.set();
}

void slider_view::leaveEvent(QEvent *)
{
    m_hovered = false;
    restore_cursor();
    m_dirty.set();
}

void slider_view::move_cursor(QPoint global)
{
    QCursor::setPos(global);
}

void slider_view::show_cursor(Qt::CursorShape shape)
{
    // Qt stacks override cursors. Only the first call pushes one and later calls replace it, so
    // the single restore in restore_cursor() is enough.
    if (m_cursor_overridden) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_cursor_overridden = true;
    }
}

void slider_view::restore_cursor()
{
    if (!m_cursor_overridden)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_cursor_overridden = false;
}

} // namespace dj::view
