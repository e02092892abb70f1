/*
 * Paints a dark area with a red centre line and, while the logos are on, the deck number at both
 * ends. The setters store their value and call update(), which queues a repaint, so several
 * changes in a row can end in one paintEvent that reads the final state.
 */
#include "view/waveforms/rhythm_view.h"

#include "view/skin/skin_definition.h"

#include <QPainter>

namespace dj::view {

namespace {

const QColor background(0x0d, 0x0d, 0x0d);
const QColor centreLine(0xe6, 0x3b, 0x3b);
const QColor logoColour(0x4d, 0x4d, 0x4d);

} // namespace

rhythm_view::rhythm_view(QWidget *parent, const QString &definition, QVulkanInstance *)
    : DJWidget(parent)
{
    m_deck = SkinDefinition(definition).channel(1);
    setMinimumSize(20, 20);
}

void rhythm_view::set_vertical(bool vertical)
{
    m_vertical = vertical;
    update();
}

void rhythm_view::hide_deck_logos()
{
    m_logos = false;
    update();
}

void rhythm_view::connect_to_view(QObject *) {}

void rhythm_view::set_deck(int channel)
{
    m_deck = channel;
    update();
}

void rhythm_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    painter.setPen(centreLine);
    // The line crosses the long way of the view: a vertical one 400 high has it at y = 200.
    if (m_vertical)
        painter.drawLine(0, height() / 2, width(), height() / 2);
    else
        painter.drawLine(width() / 2, 0, width() / 2, height());
    if (!m_logos)
        return;
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(logoColour);
    const QString number = QString::number(m_deck);
    const int flags = m_vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    // The inset keeps the numbers off the edges: 200 x 40 leaves 192 x 36.
    const QRect inner = rect().adjusted(4, 2, -4, -2);
    painter.drawText(inner, flags | (m_vertical ? Qt::AlignTop : Qt::AlignLeft), number);
    painter.drawText(inner, flags | (m_vertical ? Qt::AlignBottom : Qt::AlignRight), number);
}

} // namespace dj::view
