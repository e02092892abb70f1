/*
 * Lays draggable points over a widget by filtering its events, without the widget's own code
 * taking part. Points are kept as fractions of the inset widget area and turned into pixels for
 * painting and hit tests, so they follow a resize. A press picks a point or inserts one on a
 * segment, moves drag the picked one, and a release lets it go. Edits end in announce, which
 * restores the sort order, finds the dragged point again and emits the new points, which also
 * repaints the widget. The current index, -1 when nothing is held, links these steps.
 */
#include "settings/general/hover_points.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

// A press this close to a segment (in pixels) adds a point there.
constexpr float kSegmentReach = 5.0f;

QPen overlayPen(const QColor &color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

bool sameCoordinate(double a, double b)
{
    // The tolerance is relative to the smaller value, so 0.5 allows a difference of 5e-13. Next to
    // zero that would shrink to nothing, hence the absolute limit there.
    const double difference = std::abs(a - b);
    if (a == 0.0 || b == 0.0)
        return difference <= 1e-12;
    return difference <= 1e-12 * std::min(std::abs(a), std::abs(b));
}

bool samePoint(const QPointF &a, const QPointF &b)
{
    return sameCoordinate(a.x(), b.x()) && sameCoordinate(a.y(), b.y());
}

} // namespace

HoverPoints::HoverPoints(QWidget *widget, int shape)
    : QObject(widget)
    , m_widget(widget)
    , m_shape(shape)
    , m_pointPen(overlayPen(QColor(255, 255, 255, 191), 1))
    , m_pointBrush(QColor(191, 191, 191, 127))
    , m_connectionPen(overlayPen(shape == CircleShape ? QColor(255, 0, 0, 220) : QColor(0, 0, 255, 220), 4))
{
    // The widget is also the QObject parent, so the filter is destroyed along with it. The shape
    // picks the line colour too: red for circles, blue otherwise.
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_AcceptTouchEvents, false);
    connect(this, &HoverPoints::pointsChanged, widget, QOverload<>::of(&QWidget::update));
}

QRectF HoverPoints::area() const
{
    return QRectF(0, 0, m_widget->width(), m_widget->height()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
}

QRectF HoverPoints::boundsRect() const
{
    // Empty bounds stand for the whole inset area. Bounds are in pixels, unlike the stored points.
    return m_bounds.isEmpty() ? area() : m_bounds;
}

QPointF HoverPoints::shownAt(const QPointF &fraction) const
{
    // With an inset of 5 and a width of 110 the area spans 5 to 105, so the fraction 0.25 is shown
    // at x = 30.
    const QRectF a = area();
    return QPointF(a.left() + fraction.x() * a.width(), a.top() + fraction.y() * a.height());
}

QPointF HoverPoints::fractionAt(const QPointF &shown) const
{
    // Inverse of shownAt. It divides by the area's size, which is why setPoints and moved test for
    // an empty area first.
    const QRectF a = area();
    return QPointF((shown.x() - a.left()) / a.width(), (shown.y() - a.top()) / a.height());
}

QRectF HoverPoints::handleRect(const QPointF &shown) const
{
    return QRectF(shown.x() - m_pointSize.width() / 2, shown.y() - m_pointSize.height() / 2, m_pointSize.width(),
                  m_pointSize.height());
}

QPolygonF HoverPoints::shownPoints() const
{
    QPolygonF shown;
    shown.reserve(m_points.size());
    for (const QPointF &p : m_points)
        shown << shownAt(p);
    return shown;
}

void HoverPoints::setPoints(const QPolygonF &points)
{
    // Replaces the points without emitting pointsChanged. Values outside the bounds are clamped,
    // so 1.2 becomes 1.0 when the bounds are the full area, and every lock is cleared to keep one
    // flag entry per point.
    m_points.clear();
    // Without pixels yet the points are held to the widget's fractions.
    QPointF low(0, 0);
    QPointF high(1, 1);
    if (!area().isEmpty()) {
        const QRectF bounds = boundsRect();
        low = fractionAt(bounds.topLeft());
        high = fractionAt(bounds.bottomRight());
    }
    for (const QPointF &p : points)
        m_points << QPointF(std::clamp(p.x(), low.x(), high.x()), std::clamp(p.y(), low.y(), high.y()));
    m_lockFlags.assign(size_t(m_points.size()), 0u);
}

void HoverPoints::setLockFlags(int index, unsigned flags)
{
    if (index >= 0 && size_t(index) < m_lockFlags.size())
        m_lockFlags[size_t(index)] = flags;
}

void HoverPoints::Update()
{
    m_widget->update();
}

void HoverPoints::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // The overlay is drawn from the event filter, which ignores events while disabled, so a
    // repaint is needed to show or drop the points.
    m_widget->update();
}

void HoverPoints::setDisabled(bool disabled)
{
    setEnabled(!disabled);
}

bool HoverPoints::eventFilter(QObject *object, QEvent *event)
{
    if (object != m_widget || !m_enabled)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressed(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        m_currentIndex = -1;
        return false;
    case QEvent::MouseMove:
        moved(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::Paint: {
        // The widget paints its own content first, unfiltered, and the points go on top.
        QWidget *widget = m_widget;
        // sendEvent runs this filter again. With m_widget cleared the nested call returns false
        // and the widget paints itself; otherwise the filter would recurse. Returning true
        // afterwards stops a second delivery of the same event.
        m_widget = nullptr;
        QCoreApplication::sendEvent(object, event);
        m_widget = widget;
        paintOverlay();
        return true;
    }
    default:
        return false;
    }
}

bool HoverPoints::pressed(QMouseEvent *event)
{
    const QPoint at = event->pos();
    const QPolygonF shown = shownPoints();
    int hit = -1;
    // Stops at the first hit, so the lowest index wins where handles overlap.
    for (int i = 0; i < shown.size() && hit < 0; ++i) {
        const QRectF handle = handleRect(shown[i]);
        QPainterPath area;
        if (m_shape == CircleShape)
            area.addEllipse(handle);
        else
            area.addRect(handle);
        if (area.contains(at))
            hit = i;
    }
    // Other buttons pass on to the widget even over a handle. A left press on a handle is
    // consumed, also when the points are not editable.
    if (event->button() != Qt::LeftButton)
        return false;
    if (hit >= 0) {
        m_currentIndex = hit;
        return true;
    }
    return m_editable && addPoint(at);
}

bool HoverPoints::addPoint(const QPoint &at)
{
    const QPolygonF shown = shownPoints();
    int index = 0;
    // The new point goes before the first one beyond it in sort order. If none is beyond, it goes
    // to the front and the sort in announce moves it.
    if (m_sortOrder != NoSort) {
        const auto beyond = std::find_if(shown.cbegin(), shown.cend(), [&](const QPointF &p) {
            return m_sortOrder == XSort ? p.x() > at.x() : p.y() > at.y();
        });
        if (beyond != shown.cend())
            index = int(beyond - shown.cbegin());
    }
    for (int j = 0; j + 1 < shown.size(); ++j) {
        const QPointF &from = shown[j];
        const QPointF &to = shown[j + 1];
        // The cross product divided by the segment's length is the distance from its line. For
        // (0,100) to (100,0) and a press at (50,47) that is 300 / 141.4, about 2.1 pixels, which
        // is within reach.
        const float cross =
            float((from.y() - at.y()) * (to.x() - from.x()) - (from.x() - at.x()) * (to.y() - from.y()));
        const float distance = std::abs(cross) / float(std::hypot(to.x() - from.x(), to.y() - from.y()));
        // The line runs on past its ends, so the press must also lie strictly between them in x.
        const bool within = at.x() > std::min(from.x(), to.x()) && at.x() < std::max(from.x(), to.x());
        if (distance < kSegmentReach && within) {
            m_points.insert(index, fractionAt(at));
            m_lockFlags.insert(m_lockFlags.begin() + index, 0u);
            m_currentIndex = index;
            announce();
            return true;
        }
    }
    return false;
}

void HoverPoints::moved(QMouseEvent *event)
{
    if (!m_editable || m_currentIndex < 0 || m_currentIndex >= m_points.size() || area().isEmpty())
        return;
    const QRectF bounds = boundsRect();
    // A lock pins the coordinate to that edge wherever the mouse is. Left is tested before right
    // and top before bottom, so the first wins if both are set.
    const unsigned flags = size_t(m_currentIndex) < m_lockFlags.size() ? m_lockFlags[size_t(m_currentIndex)] : 0u;
    const QPointF p = event->localPos();
    qreal x = p.x();
    if (x < bounds.left() || (flags & LockToLeft))
        x = bounds.left();
    else if (x > bounds.right() || (flags & LockToRight))
        x = bounds.right();
    qreal y = p.y();
    if (y < bounds.top() || (flags & LockToTop))
        y = bounds.top();
    else if (y > bounds.bottom() || (flags & LockToBottom))
        y = bounds.bottom();
    m_points[m_currentIndex] = fractionAt(QPointF(x, y));
    announce();
}

void HoverPoints::announce()
{
    if (m_sortOrder != NoSort) {
        const bool dragging = m_currentIndex >= 0;
        // Sorting can move the dragged point, so its value is kept to find its new index. Dragging
        // index 1 of 0, 0.5, 0.6 to x = 0.7 under XSort makes it index 2, and the next move
        // continues with the same point.
        const QPointF current = dragging ? m_points[m_currentIndex] : QPointF();
        std::stable_sort(m_points.begin(), m_points.end(), [this](const QPointF &a, const QPointF &b) {
            return m_sortOrder == XSort ? a.x() < b.x() : a.y() < b.y();
        });
        if (dragging) {
            const auto found = std::find_if(m_points.cbegin(), m_points.cend(),
                                            [&](const QPointF &p) { return samePoint(p, current); });
            m_currentIndex = found == m_points.cend() ? -1 : int(found - m_points.cbegin());
        }
    }
    emit pointsChanged(m_points);
}

void HoverPoints::paintOverlay()
{
    const QPolygonF shown = shownPoints();
    if (shown.isEmpty())
        return;
    // Opened only after the widget's own painting has returned, since a widget takes one active
    // painter at a time.
    QPainter painter(m_widget);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_connectionPen.style() != Qt::NoPen && m_connectionStyle != NoConnection) {
        painter.setPen(m_connectionPen);
        if (m_connectionStyle == LineConnection) {
            painter.drawPolyline(shown);
        } else {
            QPainterPath path(shown.first());
            for (int i = 1; i < shown.size(); ++i) {
                const QPointF &from = shown[i - 1];
                const QPointF &to = shown[i];
                // Both control points sit halfway in x at the height of their own end, so the
                // curve leaves and enters each point horizontally: (0,0) to (100,50) uses (50,0)
                // and (50,50).
                const qreal middle = from.x() + (to.x() - from.x()) / 2;
                path.cubicTo(middle, from.y(), middle, to.y(), to.x(), to.y());
            }
            painter.strokePath(path, m_connectionPen);
        }
    }
    // Handles are drawn last so that they cover the connection line.
    painter.setPen(m_pointPen);
    painter.setBrush(m_pointBrush);
    for (const QPointF &p : shown) {
        if (m_shape == CircleShape)
            painter.drawEllipse(handleRect(p));
        else
            painter.drawRect(handleRect(p));
    }
}

} // namespace dj
