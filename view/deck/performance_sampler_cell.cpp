/*
 * Draws a coloured strip at the left edge, then a title over a progress bar. Changes of title,
 * position or pulse only mark the cell dirty, and repaint_if_needed() turns the mark into an
 * update(), so it has to be called after them; a colour change repaints at once. The title is
 * rendered ahead into a lit and an unlit image, and painting picks one of them.
 */
#include "view/deck/performance_sampler_cell.h"

#include <QGuiApplication>
#include <QPainter>

namespace dj::view {

namespace {
const QColor kEmpty(33, 33, 33);
const QColor kProgress(51, 51, 51);
const QColor kUnlitText(128, 128, 128);
constexpr int kStripWidth = 3;
constexpr int kTitleRoom = 25;

QColor scaled(const QColor &color, double factor)
{
    return QColor::fromRgbF(color.redF() * factor, color.greenF() * factor, color.blueF() * factor);
}
} // namespace

performance_sampler_cell::performance_sampler_cell(QWidget *parent)
    : QWidget(parent)
{
    // Qt does not clear the background under this attribute, so paintEvent() has to cover the
    // whole widget, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font.fromString(QStringLiteral("Open Sans,-1,11,5,63,0,0,0,0,0"));
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferQuality | QFont::PreferAntialias));
}

void performance_sampler_cell::set_color_name(const QString &name)
{
    if (name == m_colorName)
        return;
    m_colorName = name;
    m_color.setNamedColor(name);
    repaint();
}

void performance_sampler_cell::set_title(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    renderTextImages();
    m_dirty.set();
}

void performance_sampler_cell::set_position(double position, double length, bool waiting)
{
    // Length 0 has two cases: without waiting the cell goes unlit and loses its bar, with waiting
    // it is lit over an empty bar.
    if (length == 0.0 && !waiting) {
        if (m_lit) {
            m_lit = false;
            m_dirty.set();
        }
        if (m_length > 0.0) {
            m_length = 0.0;
            m_progressRect = QRect();
            m_dirty.set();
        }
        return;
    }
    if (!m_lit) {
        m_lit = true;
        m_dirty.set();
    }
    m_length = length;
    m_position = position;
    if (length == 0.0) {
        m_progressRect = QRect(m_textRect.topLeft(), QSize(0, m_textRect.height()));
        return;
    }
    const int width = int(position / length * m_textRect.width());
    // A bar that keeps its pixel width asks for no repaint: over 200 pixels, position 30 of 120
    // gives 50. The isNull() test lets the first bar after a reset through even at width 0.
    if (width != m_progressRect.width() || m_progressRect.isNull()) {
        m_progressRect = QRect(m_textRect.topLeft(), QSize(width, m_textRect.height()));
        m_dirty.set();
    }
}

void performance_sampler_cell::set_pulse(double phase)
{
    if (phase == m_pulse)
        return;
    m_pulse = phase;
    m_dirty.set();
}

void performance_sampler_cell::repaint_if_needed()
{
    if (m_dirty.take())
        update();
}

QColor performance_sampler_cell::strip_color() const
{
    // A phase from 0 to 1 dims the strip to half and back: 0 gives factor 1.0, 0.25 gives 0.75,
    // 0.5 gives 0.5 and 0.75 gives 0.75. A negative phase leaves the choice to length and title.
    if (m_pulse >= 0.0)
        return scaled(m_color, m_pulse < 0.5 ? 1.0 - m_pulse : m_pulse);
    if (m_length == 0.0)
        return m_title.isEmpty() ? kEmpty : scaled(m_color, 0.5);
    return m_color;
}

void performance_sampler_cell::paintEvent(QPaintEvent *event)
{
    m_dirty.painted(event, this);
    QPainter painter(this);
    painter.fillRect(rect(), strip_color());
    painter.fillRect(m_textRect, kEmpty);
    if (m_progressRect.isValid())
        painter.fillRect(m_progressRect, kProgress);
    painter.drawImage(m_textRect.topLeft(), m_lit ? m_litText : m_unlitText);
    if (m_litText.size() != m_textRect.size() * devicePixelRatioF())
        renderTextImages();
}

void performance_sampler_cell::resizeEvent(QResizeEvent *)
{
    m_textRect = rect().adjusted(kStripWidth, 0, 0, 0);
    renderTextImages();
}

void performance_sampler_cell::renderTextImages()
{
    // Without an area there is nothing to render; the title is kept, and resizeEvent() calls again
    // once there is one.
    if (m_textRect.isEmpty())
        return;
    const qreal ratio = qApp->devicePixelRatio();
    // Negative in a narrow cell, where a width of 20 gives -5, so both uses below clamp it to 0.
    const int available = m_textRect.width() - kTitleRoom;
    const QString shown = QFontMetrics(m_font).elidedText(m_title, Qt::ElideRight, std::max(available, 0));
    const auto render = [&](const QColor &pen) {
        // Sized in device pixels, while the ratio set on it keeps text placement in logical ones:
        // 100 by 30 at ratio 2 makes a 200 by 60 image.
        QImage image(m_textRect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(m_font);
        painter.setPen(pen);
        painter.drawText(QRect(4, 3, std::max(available, 0), m_textRect.height() - 6),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        return image;
    };
    m_litText = render(Qt::white);
    m_unlitText = render(kUnlitText);
}

} // namespace dj::view
