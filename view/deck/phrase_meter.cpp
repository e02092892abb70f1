/*
 * Lights one segment per row from the bar phases in a position snapshot. A snapshot only stores
 * the two beat numbers and marks the widget dirty when one of them changed; the next vsyncUpdate
 * turns that mark into a single update(). Resizing computes the eight rectangles that painting
 * fills, the top row at index 0-3 and the bottom row at 4-7.
 */
#include "view/deck/phrase_meter.h"

#include "common/engine_types.h"
#include "view/skin/engine_access.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace dj::view {

namespace {

// The segment a bar position lights: its whole beat, -1 (none) for a position
// the clock does not give.
int beatOf(double phase)
{
    // Tests for finite values first, as converting NaN or infinity to int is undefined. A phase of
    // 2.75 lights segment 2, and one between -1 and 0 truncates to segment 0.
    if (!std::isfinite(phase) || phase <= -1.0 || phase >= 4.0)
        return -1;
    return int(phase);
}

} // namespace

phrase_meter::phrase_meter(QWidget *parent)
    : DJWidget(parent)
{
    // Qt no longer clears the background, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(engineObject(), SIGNAL(send_audio_position_changed(AUDIOEnum, int, QVariant)), this,
            SLOT(received_audio_position_changed(AUDIOEnum, int, QVariant)));
}

void phrase_meter::connect_to_view(QObject *view)
{
    connect(view, SIGNAL(vsyncUpdate()), this, SLOT(repaint_if_needed()), Qt::DirectConnection);
}

void phrase_meter::set_deck(int channel)
{
    m_deck = channel;
    m_bottomOff = QColor(78, 31, 33);
    m_bottomOn = QColor(193, 39, 45);
}

void phrase_meter::received_audio_position_changed(AUDIOEnum, int, QVariant value)
{
    AudioSongPos positions;
    if (value.canConvert<AudioSongPos>())
        positions = value.value<AudioSongPos>();
    const int master = beatOf(positions.masterBarPhase);
    // Decks count from 1; any other number, such as the initial 0, leaves the bottom row dark.
    const int deck = m_deck >= 1 && m_deck <= AudioSongPos::kDecks ? beatOf(positions.deckBarPhases[m_deck - 1]) : -1;
    if (master != m_masterBeat || deck != m_deckBeat) {
        m_masterBeat = master;
        m_deckBeat = deck;
        m_dirty = true;
    }
}

void phrase_meter::repaint_if_needed()
{
    if (!m_dirty)
        return;
    update();
    m_dirty = false;
}

void phrase_meter::resizeEvent(QResizeEvent *event)
{
    const int width = event->size().width();
    const int height = event->size().height();
    // At width 86 a segment is 20 wide and the centres lie at 8, 30, 52 and 74, which leaves 2
    // pixels between neighbours.
    const QRect segment(0, 0, (width - 6) / 4, (height - 3) / 2);
    for (int i = 0; i < 4; ++i) {
        const int x = width / 8 - 2 + i * (segment.width() + 2);
        QRect top = segment;
        top.moveCenter(QPoint(x, height / 4 - 1));
        QRect bottom = segment;
        bottom.moveCenter(QPoint(x, height / 4 + height / 2 + 1));
        m_segments[size_t(i)] = top;
        m_segments[size_t(i + 4)] = bottom;
    }
    DJWidget::resizeEvent(event);
}

void phrase_meter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#1f1f1f")));
    for (int i = 0; i < 4; ++i) {
        painter.fillRect(m_segments[size_t(i)], i == m_masterBeat ? m_topOn : m_topOff);
        painter.fillRect(m_segments[size_t(i + 4)], i == m_deckBeat ? m_bottomOn : m_bottomOff);
    }
}

} // namespace dj::view
