/*
 * Turns mouse input on a song position view into deck actions, for a straight waveform and for a
 * wheel. Moving without a press finds the cue under the pointer; a press then jumps to that cue,
 * prepares a loop drag or starts a seek, and the release sends the seek. The press, scrub and drag
 * flags carry this state from one event to the next. Drags, menus and dialogs run nested event
 * loops in which the view may be deleted, so guarded pointers are checked before members are used
 * again.
 */
#include "view/positions/songpos_view.h"

#include "common/drag_and_drop.h"
#include "view/positions/rename_cue_window.h"
#include "view/positions/songpos_maths.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Width of the ring a press on the wheel must hit.
constexpr int kRingWidth = 15;

// Takes the cue's own number, which is not its index in m_cues.
control_value cueValue(int number)
{
    control_value value;
    value.kind = CV_AUTO;
    value.value = number;
    return value;
}

} // namespace

bool songpos_view::takes_pointer() const
{
    // The length test also protects the divisions by m_length made for the markers.
    return m_follows_deck && m_mode != ModeNone && m_length > 0.0;
}

QRectF songpos_view::ring_marker_rect(const AudioCue &cue, QSizeF marker, int centreY, QTransform *transform) const
{
    // The angle grows clockwise from the top, less 5 degrees. Position 30 of 120 gives theta 90
    // and psi 355 degrees, close to the right edge; a negative position counts as 0.
    const double theta = std::max(cue.position, 0.0) * 360.0 / m_length;
    const double psi = qDegreesToRadians(theta + 270.0 - 5.0);
    QTransform placed;
    placed.translate(std::cos(psi) * (width() / 2) + width() / 2, std::sin(psi) * (height() / 2) + centreY);
    // Rotating after the move turns the marker about its own corner on the ring. mapRect() returns
    // the upright box around it, so the hit area can exceed the drawn shape.
    placed.rotate(theta);
    if (transform)
        *transform = placed;
    return placed.mapRect(QRectF(QPointF(0, 0), marker));
}

void songpos_view::hover_test(QPoint point)
{
    m_hover_point = point;
    int found = -1;
    if (!m_cues.isEmpty() && m_length > 0.0) {
        const QSize marker = m_hotcue_image.isNull() ? QSize(3, 3) : m_hotcue_image.size();
        // The search stops at the first hit, so of overlapping cues the earlier in the list wins.
        for (int i = 0; i < m_cues.size() && found < 0; ++i) {
            const AudioCue &cue = m_cues.at(i);
            if (m_mode == Waveform) {
                // Clamped before the cast, since converting a double beyond int's range is
                // undefined. Position 50 of 200 in a width of 400 with a 3 pixel marker gives 100
                // - 1 = 99, covering x 99 to 101.
                const int left = int(std::clamp(cue.position / m_length * width() - marker.width() / 2, -1e6, 1e6));
                if (QRect(left, 0, marker.width(), height()).contains(point))
                    found = i;
            } else if (m_mode == Circular) {
                if (ring_marker_rect(cue, marker, height() / 2, nullptr).contains(point))
                    found = i;
            }
        }
    }
    if (found != m_hovered_cue) {
        m_hovered_cue = found;
        m_dirty.set();
    }
}

bool songpos_view::inside_ring(QPoint point) const
{
    const QRegion outer(rect(), QRegion::Ellipse);
    // In a view of 100 by 100 the hole is a 70 by 70 ellipse starting at 15, 15.
    const QRegion inner(QRect(kRingWidth, kRingWidth, width() - 2 * kRingWidth, height() - 2 * kRingWidth),
                        QRegion::Ellipse);
    return outer.subtracted(inner).contains(point);
}

void songpos_view::mousePressEvent(QMouseEvent *event)
{
    if (!takes_pointer() || event->button() != Qt::LeftButton)
        return;
    m_button_down = true;
    const QPoint point = event->pos();
    if (m_hovered_cue >= 0 && m_hovered_cue < m_cues.size()) {
        // m_pressed stays false, so the release after a cue jump does not seek as well.
        emit do_action(UI_GOTO_CUE, m_channel, cueValue(m_cues.at(m_hovered_cue).number));
        m_dirty.set();
        return;
    }
    if (m_loop_band.contains(point)) {
        m_press_point = point;
        // The press may still become either gesture: moving inside the band starts the drag, and
        // leaving the band starts a scrub.
        m_drag_pending = true;
        m_pressed = true;
        return;
    }
    if (m_mode == Circular && !inside_ring(point))
        return;
    m_scrub_point = point;
    m_pressed = true;
}

void songpos_view::mouseMoveEvent(QMouseEvent *event)
{
    if (!takes_pointer())
        return;
    const QPoint point = event->pos();
    if (m_active_loop.length > 0.0 && m_loop_band.contains(point))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
    if (m_pressed && !m_scrubbing && !m_loop_band.contains(point))
        m_scrubbing = true;
    if (m_scrubbing) {
        m_scrub_point = point;
        m_dirty.set();
        return;
    }
    if (m_drag_pending && m_loop_band.contains(point) && (point - m_press_point).manhattanLength() >= 1) {
        // False means the view was deleted during the drag, and no member may be touched.
        if (start_loop_drag()) {
            m_pressed = false;
            m_drag_pending = false;
        }
        return;
    }
    hover_test(point);
}

void songpos_view::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_button_down = false;
    if (!takes_pointer() || !m_pressed)
        return;
    control_value value;
    value.kind = CV_SET;
    value.value = m_mode == Circular ? ringSeekValue(m_length, ringAngle(width(), height(), m_scrub_point))
                                     : linearSeekValue(event->pos().x(), width());
    // Cleared before the signal, so a slot it runs finds no press in progress.
    m_pressed = false;
    m_scrubbing = false;
    m_drag_pending = false;
    m_dirty.set();
    emit do_action(UI_SONG_POS, m_channel, value);
}

void songpos_view::leaveEvent(QEvent *event)
{
    // A point outside the view drops the hovered cue.
    if (m_follows_deck)
        hover_test(QPoint(-1, -1));
    DJWidget::leaveEvent(event);
}

bool songpos_view::start_loop_drag()
{
    const QPointer<songpos_view> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(common::createDragAndDropMime(m_channel, m_drag_text));
    drag->exec(Qt::MoveAction);
    return !self.isNull();
}

void songpos_view::contextMenuEvent(QContextMenuEvent *event)
{
    if (!takes_pointer())
        return;
    hover_test(event->pos());
    if (m_hovered_cue < 0 || m_hovered_cue >= m_cues.size())
        return;
    // A copy, because m_cues may change while the menu is open.
    const AudioCue cue = m_cues.at(m_hovered_cue);
    // The view may go away with its panel while the menu is open.
    const QPointer<songpos_view> self(this);
    const QPointer<QMenu> menu(new QMenu(this));
    QAction *rename = menu->addAction(tr("Rename"));
    QAction *remove = menu->addAction(tr("Delete"));
    QAction *chosen = menu->exec(event->globalPos());
    // The menu is a child of the view and is gone with it, so it is deleted by hand only if the
    // view still exists.
    if (!self)
        return;
    delete menu;
    // The actions died with the menu, but here their addresses are only compared. A dismissed menu
    // gives null and matches neither.
    if (chosen == rename)
        rename_cue(cue.number, cue.name);
    else if (chosen == remove)
        emit do_action(UI_DELETE_CUE, m_channel, cueValue(cue.number));
}

void songpos_view::rename_cue(int number, const QString &name)
{
    const QPointer<songpos_view> self(this);
    const QPointer<rename_cue_window> dialog(new rename_cue_window(this, name));
    dialog->activateWindow();
    const int answer = dialog->exec();
    if (!self)
        return;
    // Read before the dialog is deleted, whatever the answer was.
    const QString newName = dialog->name();
    delete dialog;
    // The cue may have been removed while the dialog was open.
    const bool cueExists = std::any_of(m_cues.cbegin(), m_cues.cend(), [&](const AudioCue &c) { return c.number == number; });
    if (answer != QDialog::Accepted || !cueExists)
        return;
    control_value value = cueValue(number);
    value.text = newName;
    emit do_action(UI_SET_CUE_NAME, m_channel, value);
}

} // namespace dj::view
