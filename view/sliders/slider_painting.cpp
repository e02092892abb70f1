/*
 * Places the thumbs and paints each kind of slider. thumb_centre() turns a value into a distance
 * along the track, linear_thumb_rect() turns that into a rectangle, and place_thumb() stores the
 * rectangles that painting and mouse handling share. paintEvent() refreshes them, hands over to
 * the painter for the kind and lays the learning tint on top. A pick-up value of 0 or more adds a
 * ghost, and a negative one means there is none. Scaling divides by m_value_max, which must not be
 * zero.
 */
#include "view/sliders/slider_view.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

const QColor learnMapped(0, 255, 0, 100);
const QColor learnUnmapped(255, 255, 0, 100);
const QColor knobTravel(76, 76, 76);
const QColor knobValue(0x60, 0xb1, 0xd6);
// The value of a knob whose effect is off: it still shows where the knob stands.
const QColor knobValueOff(0x8c, 0x8c, 0x8c);
const QColor knobPickup(51, 113, 255, 128);

void drawIfLoaded(QPainter &painter, const QRect &target, const QImage &image)
{
    if (!image.isNull())
        painter.drawImage(target, image);
}

} // namespace

// Distance of the thumb's centre from the minimum end, before any inversion. With a height of 220
// and a thumb of 20, half scale gives 10 + 100 = 110, and the ends give 10 and 210.
int slider_view::thumb_centre(int value) const
{
    const double u = double(value) / m_value_max;
    if (m_kind == Horizontal) {
        const int tw = m_thumb_size.width();
        return tw / 2 + to_int((width() - tw) * u);
    }
    const int th = m_thumb_size.height();
    return th / 2 + to_int((height() - th) * u);
}

QRect slider_view::linear_thumb_rect(int value) const
{
    const int c = thumb_centre(value);
    if (m_kind == Horizontal) {
        const int tw = m_thumb_size.width();
        const int left = m_inverted ? tw / 2 + width() - c - tw : c - tw / 2;
        return QRect(left, 0, tw, height());
    }
    const int th = m_thumb_size.height();
    // Vertical sliders have their minimum at the bottom unless inverted: in a height of 220 with a
    // thumb of 20, the minimum's centre distance of 10 gives a top of 200, and the maximum's 210
    // gives 0.
    const int top = m_inverted ? c - th / 2 : th / 2 + height() - c - th;
    return QRect(0, top, width(), th);
}

void slider_view::place_thumb()
{
    switch (m_kind) {
    case Horizontal:
    case Vertical:
    case VerticalHidden:
        m_thumb_rect = linear_thumb_rect(m_displayed_value);
        break;
    case HorizontalDouble: {
        const int tw = m_thumb_size.width();
        const int travel = width() - 2 * tw;
        // Rounded to the nearest pixel. The high handle is shifted by one thumb width so that
        // equal values put the handles side by side: with width 240, thumbs of 20 and both values
        // at 16383, low is at 100 and high at 120.
        int low = int(std::floor(travel * double(m_low_value) / 32766 + 0.5));
        int high = tw + int(std::floor(travel * double(m_high_value) / 32766 + 0.5));
        if (m_inverted) {
            low = width() - tw - low;
            high = width() - tw - high;
        }
        m_thumb_rect = QRect(low, 0, tw, height());
        m_high_rect = QRect(high, 0, tw, height());
        break;
    }
    default:
        m_thumb_rect = rect();
        break;
    }
}

void slider_view::place_ghost_thumb()
{
    const bool linear = m_kind == Horizontal || m_kind == Vertical || m_kind == VerticalHidden;
    m_ghost_rect = linear ? linear_thumb_rect(m_pickup_value) : rect();
}

const QImage &slider_view::thumb_image() const
{
    if (m_dragging)
        return m_thumb_pressed;
    return m_hovered ? m_thumb_hover : m_thumb_normal;
}

void slider_view::paintEvent(QPaintEvent *event)
{
    m_dirty.painted(event, this);
    if (!m_painted) {
        DJWidget::paintEvent(event);
        return;
    }
    // Done before the VerticalHidden return, so that a slider which draws nothing still has a
    // current thumb rectangle.
    place_thumb();
    if (m_kind == VerticalHidden)
        return;
    QPainter painter(this);
    switch (m_kind) {
    case Horizontal:
    case Vertical:
        paint_linear(painter);
        break;
    case Circle:
        paint_circle(painter);
        break;
    case Round:
        paint_round(painter);
        break;
    case HorizontalDouble:
        paint_double(painter);
        break;
    default:
        break;
    }
    if (learning())
        painter.fillRect(rect(), m_in_catalogue ? learnMapped : learnUnmapped);
}

void slider_view::paint_linear(QPainter &painter)
{
    drawIfLoaded(painter, rect(), m_track_normal);
    // The track is lit from the thumb's centre to the bottom or right edge.
    const int c = thumb_centre(m_displayed_value);
    QRect band;
    bool lit = true;
    if (m_kind == Vertical) {
        const int from = m_inverted ? c : height() - c;
        band = QRect(0, from, width(), height() - from);
        lit = m_main_record.action != UI_PITCH;
    } else {
        const int from = m_inverted ? width() - c : c;
        band = QRect(from, 0, width() - from, height());
    }
    if (lit) {
        painter.save();
        // The lit image is drawn over the whole widget and clipped, not scaled to the band, so it
        // stays aligned with the normal track beneath.
        painter.setClipRect(band);
        drawIfLoaded(painter, rect(), m_track_selected);
        painter.restore();
    }
    // The ghost goes under the thumb, and it is drawn even while m_thumb_hidden is set.
    if (m_pickup_value >= 0) {
        place_ghost_thumb();
        drawIfLoaded(painter, m_ghost_rect, m_thumb_shadow);
    }
    if (!m_thumb_hidden)
        drawIfLoaded(painter, m_thumb_rect, thumb_image());
}

void slider_view::paint_value_arc(QPainter &painter, const QRectF &circle, int value, const QColor &colour) const
{
    const double u = double(value - m_value_min) / (m_value_max - m_value_min);
    painter.setPen(QPen(colour, 2));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. For Up the arc
    // grows from twelve o'clock: a u of 0.75 sweeps 75 degrees clockwise, and 0.5 draws none.
    // Otherwise it fills from the minimum: 0.75 starts at 15 degrees and spans 225, ending at 240,
    // the minimum. m_value_min and m_value_max must differ.
    if (m_direction == Up)
        painter.drawArc(circle, 90 * 16, to_int(-(u - 0.5) * 300 * 16));
    else
        painter.drawArc(circle, to_int(((1 - u) * 300 - 60) * 16), to_int(u * 300 * 16));
    // Minimum at eight o'clock, maximum at four.
    const double angle = qDegreesToRadians(u * 300 - 240);
    painter.drawLine(circle.center(), circle.center() + QPointF(std::cos(angle), std::sin(angle)) * circle.width() / 2);
}

void slider_view::paint_circle(QPainter &painter)
{
    const double side = 0.8 * std::min(width(), height());
    QRectF circle(0, 0, side, side);
    circle.moveCenter(QRectF(rect()).center() + QPointF(0, 3));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(knobTravel, 2));
    painter.drawArc(circle, -60 * 16, 300 * 16);
    if (m_disabled)
        return;
    paint_value_arc(painter, circle, m_displayed_value, m_effect_off ? knobValueOff : knobValue);
    if (m_pickup_value >= 0)
        paint_value_arc(painter, circle, m_pickup_value, knobPickup);
}

void slider_view::paint_round(QPainter &painter)
{
    const int n = m_frames.size();
    int index = to_int(double(m_displayed_value) / m_value_max * (n - 1));
    // A detented knob shows its centre frame only at exactly half scale.
    if (m_centre_detent && index == (n - 1) / 2) {
        if (m_displayed_value < 16383)
            --index;
        else if (m_displayed_value > 16383)
            ++index;
    }
    // An empty frame list ends here too, since no index is below a count of zero.
    if (index < 0 || index >= n) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::green);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("No skin found for this ROUND slider"));
        return;
    }
    painter.drawImage(rect(), m_frames.at(index));
    if (m_pickup_value < 0)
        return;
    const int ghost = to_int(double(m_pickup_value) / m_value_max * (m_ghost_frames.size() - 1));
    if (ghost >= 0 && ghost < m_ghost_frames.size())
        painter.drawImage(rect(), m_ghost_frames.at(ghost));
}

void slider_view::paint_double(QPainter &painter)
{
    drawIfLoaded(painter, rect(), m_track_normal);
    // Both limits are scaled over the full width, and equal limits leave an empty clip, so nothing
    // is lit.
    const int low = to_int(m_low_value / 32766.0 * width());
    const int high = to_int(width() * (m_high_value / 32766.0));
    painter.save();
    painter.setClipRect(QRect(m_inverted ? width() - high : low, 0, high - low, height()));
    drawIfLoaded(painter, rect(), m_track_selected);
    painter.restore();
    drawIfLoaded(painter, m_thumb_rect, thumb_image());
    drawIfLoaded(painter, m_high_rect, thumb_image());
}

} // namespace dj::view
