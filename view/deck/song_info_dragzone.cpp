/*
 * Turns a left press followed by enough movement into a drag of the deck's track text. The press
 * arms the zone and stores its position, the move measures from there and starts the drag, and the
 * release disarms it. An empty text keeps a press from arming the zone.
 */
#include "view/deck/song_info_dragzone.h"

#include "common/drag_and_drop.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>

namespace dj::view {

SongInfoDragzone::SongInfoDragzone(int deck, QWidget *parent)
    : DJWidget(parent)
    , m_deck(deck)
{
}

void SongInfoDragzone::set_track_text(const QString &text)
{
    m_trackText = text;
}

void SongInfoDragzone::connect_to_view(QObject *) {}

void SongInfoDragzone::set_deck(int channel)
{
    m_deck = channel;
}

void SongInfoDragzone::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    if (!m_trackText.isEmpty()) {
        m_armed = true;
        m_pressPosition = event->pos();
    }
    DJWidget::mousePressEvent(event);
}

void SongInfoDragzone::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_armed) {
        event->accept();
        return;
    }
    DJWidget::mouseMoveEvent(event);
    if (m_trackText.isEmpty()) {
        m_armed = false;
        return;
    }
    // manhattanLength adds both axes: with a start distance of 10, a move of 6 right and 4 down
    // starts the drag.
    if ((event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(common::createDragAndDropMime(m_deck, m_trackText));
    drag->setPixmap(common::createTrackDragPixmap(m_trackText));
    drag->setHotSpot(QPoint(0, 0));
    // Cleared before exec, which blocks until the drop; the release that ends the drag does not
    // come to mouseReleaseEvent.
    m_armed = false;
    drag->exec(Qt::MoveAction);
}

void SongInfoDragzone::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_armed && event->button() == Qt::LeftButton) {
        m_armed = false;
        DJWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

deckSongInfoDragzone::deckSongInfoDragzone(QWidget *parent)
    : SongInfoDragzone(1, parent)
{
}

} // namespace dj::view
