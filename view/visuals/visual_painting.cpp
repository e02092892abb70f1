/*
 * Draws a skin's visual and decides on each display tick whether it needs drawing at all.
 * repaint_if_new_level takes the change flag, turns the level into the unit the picture shows (an
 * alpha step, a pixel extent, a hand's end, a frame index) and calls update() only when that
 * differs from the value noted last. paintEvent then picks a painter by kind and source, which
 * reads m_level, m_progress and the loaded pictures. Rendered looks, the turntable's fixed layers
 * and the scaled cover are kept between paints and rebuilt when their size in device pixels
 * changes.
 */
#include "view/visuals/visual_view.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The turntable's ring leaves a gap that turns with the disc.
constexpr double kRingSpan = 312.5;
const QColor kRingBlue(0x60, 0xb1, 0xd6);
const QColor kRingRed(0xff, 0x00, 0x00);

// A pixel extent, frame index or angle truncated to an int; a level that is
// no number gives 0.
int truncated(double x)
{
    // Infinity gives 0 as well.
    if (!std::isfinite(x))
        return 0;
    // Converting a double outside int's range is undefined, so it is clamped first; 1e9 fits a
    // 32-bit int.
    return int(qBound(-1e9, x, 1e9));
}

// Qt's arcs are in sixteenths of a degree.
int arcAngle(double degrees)
{
    // The whole ring's 312.5 degrees become exactly 5000.
    return truncated(degrees * 16.0);
}

// A transparent picture of size at pixel ratio ratio with draw's drawing.
template<class Draw>
QImage drawnOnTransparent(QSize size, qreal ratio, Draw draw)
{
    // Allocated in device pixels but drawn on in the view's units: 100 x 50 at ratio 2 gives 200 x
    // 100 pixels, while draw still works in 100 x 50.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

} // namespace

// Splits the view into the filled part and the rest, which tile it without overlap for levels 0 to
// 1. At width 200 and level 0.25 a bar growing right gets x 0 to 49 filled and 50 to 199
// remaining. A level above 1 leaves the rest with a negative width, which QRect counts as empty.
visual_view::BarParts visual_view::linear_rects(QSize size) const
{
    const int w = size.width();
    const int h = size.height();
    const bool startsLow = m_direction == Up || m_direction == Right;
    if (m_orientation == Horizontal || m_orientation == ProgressOrientation) {
        const int a = truncated(w * m_level);
        return startsLow ? BarParts{QRect(0, 0, a, h), QRect(a, 0, w - a, h)}
                         : BarParts{QRect(w - a, 0, a, h), QRect(0, 0, w - a, h)};
    }
    const int b = truncated(h * m_level);
    return startsLow ? BarParts{QRect(0, h - b, w, b), QRect(0, 0, w, h - b)}
                     : BarParts{QRect(0, 0, w, b), QRect(0, b, w, h - b)};
}

// Level 0 is the first frame and level 1 the last: with 27 frames, 0.5 gives 26 * 0.5 = 13. An
// empty list or a level that runs past the last frame gives -1.
int visual_view::frame_index() const
{
    const int index = truncated((m_visual_frames.size() - 1) * m_level);
    return index >= 0 && index < m_visual_frames.size() ? index : -1;
}

QPoint visual_view::hand_end() const
{
    const double radius = std::max(width(), height()) / 2.0;
    const double angle = m_level * kTwoPi;
    return QPoint(truncated(std::cos(angle) * radius), truncated(std::sin(angle) * radius));
}

void visual_view::repaint_if_new_level()
{
    // Nothing the picture depends on changed since the last tick.
    if (!m_changed.take())
        return;
    bool repaint = false;
    switch (m_kind) {
    case Transparent:
        repaint = note_painted(truncated(m_level * 255));
        break;
    case Linear:
        repaint = linear_extent_changed();
        break;
    case Rotation: {
        const QPoint end = hand_end();
        // The ring shows the progress too, so a change of it counts even while the disc stands
        // still.
        repaint = end != m_last_hand || m_progress != m_last_progress;
        m_last_hand = end;
        m_last_progress = m_progress;
        break;
    }
    case Custom:
        repaint = note_painted(truncated((m_visual_frames.size() - 1) * m_level));
        break;
    default:
        repaint = note_painted(m_level);
        break;
    }
    if (repaint)
        update();
}

// m_last_painted holds whatever unit the caller passes, so one view must keep to one unit for its
// comparisons to mean anything.
bool visual_view::note_painted(double now)
{
    if (now == m_last_painted)
        return false;
    m_last_painted = now;
    return true;
}

// Truncates as linear_rects does, so horizontal and vertical bars ask for a repaint when the
// painted edge moves.
bool visual_view::linear_extent_changed()
{
    switch (m_orientation) {
    case Horizontal:
        return note_painted(truncated(width() * m_level));
    case Vertical:
        return note_painted(truncated(height() * m_level));
    case ProgressOrientation: {
        // A growing bar is redrawn with the message line over it; a full one
        // starts again empty.
        const double extent = width() * m_level;
        // At width 200, level 0.5 only notes an extent of 100; level 1.0 then gives 200, resets
        // the level and repaints.
        if (extent > m_last_painted) {
            if (m_level < 1.0) {
                m_last_painted = extent;
                return false;
            }
            m_level = 0.0;
            m_last_painted = 0.0;
            return true;
        }
        return note_painted(truncated(extent));
    }
    default:
        return note_painted(0);
    }
}

// connect_engine marks some of these views opaque, after which Qt no longer clears behind them.
// paintEvent must therefore fill the whole rectangle whenever this is true.
bool visual_view::fills_background() const
{
    const bool fillingKind = m_kind == Onoff || m_kind == Transparent || m_kind == Linear || m_kind == Rotation;
    return fillingKind && !is_lamp();
}

void visual_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (fills_background())
        painter.fillRect(rect(), m_background);
    switch (m_kind) {
    case Onoff:
        paint_not_implemented(painter);
        break;
    case Linear:
        paint_linear(painter);
        break;
    case Rotation:
        if (m_source == RotationSource)
            paint_turntable(painter);
        else
            paint_hand(painter);
        break;
    case Custom:
        paint_custom(painter);
        break;
    default:
        // Transparent shows its background; the length kinds and a view
        // without a known kind draw nothing.
        break;
    }
}

// The order of the cases matters: the toggles show one whole look and ignore the level, and
// pictures win over the recording bar, plain colours and the vector look.
void visual_view::paint_linear(QPainter &painter)
{
    if (m_source == CrossfaderToggleSourceLeft || m_source == CrossfaderToggleSourceRight) {
        const bool selected = m_number == 1.0f;
        if (m_renderer)
            painter.drawImage(QPoint(), vector_look(selected ? QStringLiteral("selected") : QStringLiteral("normal")));
        else
            painter.drawImage(rect(), selected ? m_image_selected : m_image_normal);
        return;
    }
    const auto [filled, remaining] = linear_rects(size());
    if (m_has_images) {
        // Both looks line up with the bar: each part shows its own look's pixels.
        if (!filled.isEmpty())
            painter.drawImage(filled, m_image_selected, filled);
        if (!remaining.isEmpty())
            painter.drawImage(remaining, m_image_normal, remaining);
    } else if (m_source == RecordingBuffer) {
        painter.fillRect(filled, kRingRed);
        painter.setPen(kRingRed);
        painter.drawLine(remaining.left(), height() / 2, remaining.right(), height() / 2);
    } else if (!m_renderer) {
        // An invalid colour is one the skin left out; that part keeps the background.
        if (m_colour_rest.isValid())
            painter.fillRect(remaining, m_colour_rest);
        if (m_colour_fill.isValid())
            painter.fillRect(filled, m_colour_fill);
    } else {
        // The look is rendered for the whole view and clipped to the filled part, so a rising
        // level uncovers it instead of stretching it.
        painter.setClipRect(filled);
        QString look = QStringLiteral("normal");
        if (m_level >= 1.0) {
            const bool meter = m_source == Level || m_source == LevelLeft || m_source == LevelRight;
            // A meter past full shows its overload look where the skin has one.
            look = meter && m_level > 1.0 && m_renderer->elementExists(QStringLiteral("pressed"))
                       ? QStringLiteral("pressed")
                       : QStringLiteral("selected");
        }
        painter.drawImage(QPoint(), vector_look(look));
    }
}

// Renders a look once per size and pixel ratio, so a level change costs only an image copy. The
// reference points into the cache: use it before the next call, which may clear or grow it. Needs
// m_renderer.
const QImage &visual_view::vector_look(const QString &look)
{
    const qreal ratio = devicePixelRatioF();
    if (m_vector_looks_size != size() || m_vector_looks_ratio != ratio) {
        m_vector_looks.clear();
        m_vector_looks_size = size();
        m_vector_looks_ratio = ratio;
    }
    auto known = m_vector_looks.find(look);
    if (known == m_vector_looks.end()) {
        known = m_vector_looks.insert(
            look, drawnOnTransparent(size(), ratio, [&](QPainter &p) { m_renderer->render(&p, look, rect()); }));
    }
    return *known;
}

void visual_view::paint_turntable(QPainter &painter)
{
    // Each rectangle is inset from the one before. In a 200 pixel view the disc is 194 wide, the
    // edge 188, the ring 174 and the inner circle 160.
    const QRect disc = rect().adjusted(3, 3, -3, -3);
    const QRect edge = disc.adjusted(3, 3, -3, -3);
    const QRect ring = edge.adjusted(7, 7, -7, -7);
    const qreal ratio = devicePixelRatioF();
    // The background colour is drawn into these layers but is not part of this test, so changing
    // it later would also have to drop them.
    if (m_turntable_under.size() != size() * ratio || m_turntable_under.devicePixelRatio() != ratio) {
        // The disc with its edge, and the circle inside the ring.
        m_turntable_under = drawnOnTransparent(size(), ratio, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::black, 3));
            p.setBrush(Qt::black);
            p.drawEllipse(disc);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(m_background, 3));
            p.drawEllipse(edge);
        });
        m_turntable_over = drawnOnTransparent(size(), ratio, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(m_background, 3));
            p.drawEllipse(ring.adjusted(7, 7, -7, -7));
        });
    }
    painter.drawImage(QPoint(), m_turntable_under);
    painter.setRenderHint(QPainter::Antialiasing);

    // Qt counts angles anticlockwise from three o'clock, so the minus sign turns the ring
    // clockwise: level 0.25 starts it at six o'clock.
    const double start = -m_level * 360.0;
    const bool partial = m_progress > 0.0 && m_progress < 1.0;
    const auto arc = [&](const QColor &colour, int width, double from, double span) {
        // Flat caps end each arc at its angle; QPen's default square cap would run on into the
        // gap.
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(ring, arcAngle(from), arcAngle(span));
    };
    const auto wholeRing = [&](const QColor &colour, int width) { arc(colour, width, start, kRingSpan); };
    // The part done so far: the end of the ring.
    const auto donePart = [&](const QColor &colour, int width) {
        // At progress 0.4 this starts 187.5 degrees into the ring and spans 125, ending where the
        // ring ends.
        arc(colour, width, start + (1.0 - m_progress) * kRingSpan, m_progress * kRingSpan);
    };
    if (partial)
        wholeRing(kRingRed, 10);
    // While a download is pending the ring is hollow, black 6 wide over red 10, and its done part
    // is solid red.
    if (m_download_pending) {
        wholeRing(kRingRed, 10);
        wholeRing(Qt::black, 6);
        donePart(kRingRed, 10);
    } else if (partial) {
        // Narrower than the red ring beneath, so red edges stay visible beside the blue.
        donePart(kRingBlue, 6);
    } else {
        wholeRing(kRingBlue, 10);
    }
    painter.drawImage(QPoint(), m_turntable_over);
}

// Level 0 points right and 0.25 down, since y grows downwards. The hand reaches a third of each
// side, so it follows an ellipse in an oblong view.
void visual_view::paint_hand(QPainter &painter)
{
    const QPointF centre = QRectF(rect()).center();
    const double angle = m_level * kTwoPi;
    painter.drawLine(centre, centre + QPointF(std::cos(angle) * width() / 3, std::sin(angle) * height() / 3));
}

void visual_view::paint_custom(QPainter &painter)
{
    const int index = frame_index();
    if (index < 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_source != AlbumArt) {
        painter.drawImage(rect(), m_visual_frames.at(index));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize cacheSize = size() * ratio;
    // A new picture under the same index would pass this test, so clear_cover empties the cache
    // itself.
    if (m_cover_cache.isNull() || m_cover_cache.size() != cacheSize || m_cover_frame != index) {
        // Every cover is brought to one square first, then to the view's size.
        QPixmap square(256, 256);
        square.fill(Qt::white);
        {
            // The inner scope ends this painter before the pixmap is read back. The cover is
            // stretched to the square, and white shows through its transparent parts.
            QPainter p(&square);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(square.rect(), m_visual_frames.at(index));
        }
        m_cover_source = square.toImage();
        m_cover_cache = QImage(cacheSize, QImage::Format_ARGB32_Premultiplied);
        m_cover_cache.fill(Qt::transparent);
        QPainter p(&m_cover_cache);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(m_cover_cache.rect(), m_cover_source);
        m_cover_frame = index;
    }
    // The cache is in device pixels and has no pixel ratio of its own; drawing it into rect() maps
    // it one to one on the screen.
    painter.drawImage(rect(), m_cover_cache);
}

void visual_view::paint_not_implemented(QPainter &painter)
{
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::green);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Visual element not yet implemented"));
}

} // namespace dj::view
