#pragma once

// Draggable control points laid over another widget: drawn on top of the
// widget's own painting and moved or added with the mouse, all from an event
// filter on that widget. Points are kept as fractions of the widget's width
// and height (y = 0 at the top), so the shape survives a resize.

#include <QBrush>
#include <QObject>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <vector>

class QMouseEvent;
class QWidget;

namespace dj {

class HoverPoints : public QObject
{
    Q_OBJECT
public:
    enum Shape { CircleShape = 0, RectangleShape = 1 };
    enum SortOrder { NoSort = 0, XSort = 1, YSort = 2 };
    enum ConnectionStyle { NoConnection = 0, LineConnection = 1, CurveConnection = 2 };
    enum LockFlag : unsigned { LockToLeft = 1, LockToRight = 2, LockToTop = 4, LockToBottom = 8 };

    // Filters and paints on widget, which is also the parent.
    HoverPoints(QWidget *widget, int shape);

    bool eventFilter(QObject *object, QEvent *event) override;

    // Replaces the points, each coordinate held within the bounds, and
    // unlocks them all. Announces nothing and does not repaint.
    void setPoints(const QPolygonF &points);
    QPolygonF points() const { return m_points; }

    void setLockFlags(int index, unsigned flags);
    void setSortOrder(int order) { m_sortOrder = order; }
    void setConnectionStyle(int style) { m_connectionStyle = style; }
    void setEditable(bool editable) { m_editable = editable; }
    // Clamping rectangle in pixels; an empty one means the points' area.
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    // Pixels kept free on every side of the widget: the fractions span the
    // rest, so handles and lines on the edges are drawn whole. 0 at first.
    void setInset(qreal pixels) { m_inset = pixels; }

    // The point being dragged; -1 for none.
    int currentIndex() const { return m_currentIndex; }

public slots:
    void Update();
    void setEnabled(bool enabled);
    void setDisabled(bool disabled);

signals:
    // The whole list after every drag step and every added point.
    void pointsChanged(const QPolygonF &points);

private:
    bool pressed(QMouseEvent *event);
    void moved(QMouseEvent *event);
    bool addPoint(const QPoint &at);
    void paintOverlay();
    QRectF area() const;
    QRectF boundsRect() const;
    QPointF shownAt(const QPointF &fraction) const;
    QPointF fractionAt(const QPointF &shown) const;
    QRectF handleRect(const QPointF &shown) const;
    QPolygonF shownPoints() const;
    void announce();

    QWidget *m_widget;
    QRectF m_bounds;
    qreal m_inset = 0;
    int m_shape;
    int m_sortOrder = NoSort;
    int m_connectionStyle = CurveConnection;
    std::vector<unsigned> m_lockFlags;
    QSizeF m_pointSize{11, 11};
    int m_currentIndex = -1;
    bool m_editable = true;
    bool m_enabled = true;
    QPen m_pointPen;
    QBrush m_pointBrush;
    QPen m_connectionPen;
    QPolygonF m_points;
};

} // namespace dj
