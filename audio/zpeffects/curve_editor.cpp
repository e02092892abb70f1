/*
 * Lets the user edit a curve with the mouse, by touch or by typing numbers.
 * IntermediatePointsWidget passes the curve to PathStrokeRenderer, which scales each y from 0..1
 * to the value range and back again on OK. The renderer edits m_valuePoints; m_shownPoints holds
 * the same points in pixels, index for index, for drawing and hit tests, so a change must be
 * followed by refresh. Moves by drag, finger or FineAdjustWindow all go through movePoint, which
 * may reorder the points and returns the new index for the caller to keep.
 */
#include "audio/zpeffects/curve_editor.h"

#include "audio/zpeffects/filter_pane.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace dj::audio {

namespace {

const char kButtonStyle[] =
    "QPushButton { background-color: black; border-style: solid; border-width: 2px; border-radius: 5px;  "
    "border-color: rgb(54,156,173); padding: 6px; color: white;}QPushButton:hover { background-color: "
    "#142f33;}QPushButton:pressed { background-color: #369cad;}QPushButton { height:23; width: 200;}";

const char kSpinStyle[] = "QDoubleSpinBox { background-color:#595959; }"
                          "QDoubleSpinBox::up-arrow { image: url(:/sampler/vscroll_up_arrow.png); width: 7px; "
                          "height: 7px; }"
                          "QDoubleSpinBox::down-arrow { image: url(:/sampler/vscroll_down_arrow.png); width: 7px; "
                          "height: 7px; }";

// v within the two bounds, in whichever order they stand.
double clampBetween(double v, double a, double b)
{
    // qBound needs its lower bound first. The order can be reversed when minValue is above
    // maxValue, or in paint when the widget is narrower than a label.
    return qBound(qMin(a, b), v, qMax(a, b));
}

QPixmap checkerTile()
{
    QPixmap tile(128, 128);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    // Only the top left and bottom right quarters turn grey, so repeated tiles join into an even
    // checkerboard.
    painter.fillRect(0, 0, 64, 64, QColor(230, 230, 230));
    painter.fillRect(64, 64, 64, 64, QColor(230, 230, 230));
    return tile;
}

QPushButton *dialogButton(QWidget *parent, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumHeight(25);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle));
    return button;
}

} // namespace

PopUpClose popUpCloseReason(const QWidget *popUp, const QObject *watched, const QEvent *event)
{
    // The filter sits on the application, and Qt delivers input to the native QWindow before the
    // widget. Skipping window objects keeps one press or key from being judged twice.
    if (!popUp->isVisible() || watched->isWindowType())
        return PopUpClose::None;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // The watched object can be any widget with its own coordinates, so the press is compared
        // in global ones.
        const QRect area(popUp->mapToGlobal(QPoint(0, 0)), popUp->size());
        return area.contains(static_cast<const QMouseEvent *>(event)->globalPos()) ? PopUpClose::None
                                                                                   : PopUpClose::PressOutside;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<const QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return PopUpClose::Confirm;
        return key == Qt::Key_Escape ? PopUpClose::Discard : PopUpClose::None;
    }
    // The watched object is not compared with the pop-up, so the deactivation of any widget
    // counts.
    case QEvent::WindowDeactivate:
        return PopUpClose::Deactivate;
    default:
        return PopUpClose::None;
    }
}

ArthurFrame::ArthurFrame(QWidget *parent) : QWidget(parent), m_tile(checkerTile()) {}

// The base frame has no content. paintEvent calls this after the tiles and before the border,
// clipped to the rounded shape.
void ArthurFrame::paint(QPainter *) {}

void ArthurFrame::setPreferImage(bool pi)
{
    m_preferImage = pi;
}

void ArthurFrame::paintEvent(QPaintEvent *event)
{
    // One buffer serves all frames and takes the size of whichever is painting. Only the event's
    // rectangle is copied out of it, so pixels left by another frame elsewhere in the buffer do
    // not matter.
    static QImage shared;
    QPainter painter;
    if (m_preferImage) {
        if (shared.size() != size())
            shared = QImage(size(), QImage::Format_RGB32);
        painter.begin(&shared);
        // An RGB32 image has no transparency, so the corners outside the border must be filled
        // with the window's colour. Squares of 10 pixels cover the arcs, whose radius is 8.
        const QBrush window = palette().window();
        const int w = width();
        const int h = height();
        painter.fillRect(0, 0, 10, 10, window);
        painter.fillRect(w - 10, 0, 10, 10, window);
        painter.fillRect(0, h - 10, 10, 10, window);
        painter.fillRect(w - 10, h - 10, 10, 10, window);
    } else {
        painter.begin(this);
    }
    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect r = rect();
    const int left = r.left();
    const int top = r.top();
    const int right = r.right();
    const int bottom = r.bottom();
    QPainterPath border;
    // The outline runs clockwise from the top right. Qt counts angles anticlockwise, hence the
    // sweeps of -90, and arcTo draws the straight edges by joining each arc to the previous end
    // point.
    border.moveTo(right - 16, top + 1);
    border.arcTo(QRectF(right - 16, top + 1, 16, 16), 90, -90);
    border.arcTo(QRectF(right - 16, bottom - 16, 16, 16), 0, -90);
    border.arcTo(QRectF(left + 1, bottom - 16, 16, 16), 270, -90);
    border.arcTo(QRectF(left + 1, top + 1, 16, 16), 180, -90);
    border.closeSubpath();

    // The saved state is restored before the border is drawn; otherwise the clip would cut off the
    // outer half of the 2 pixel pen. IntersectClip keeps the limit to the event's rectangle.
    painter.save();
    painter.setClipPath(border, Qt::IntersectClip);
    painter.drawTiledPixmap(r, m_tile);
    paint(&painter);
    painter.restore();

    painter.setPen(QPen(QColor(180, 180, 180), 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);

    if (m_preferImage) {
        // The painter must let go of the image before the image is drawn onto the widget.
        painter.end();
        QPainter onWidget(this);
        onWidget.drawImage(event->rect(), shared, event->rect());
    }
}

FineAdjustWindow::FineAdjustWindow(QWidget *renderer) : QFrame(renderer)
{
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setGeometry(0, 0, 210, 55);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setStyleSheet(QStringLiteral("background-color:#595959;") + effectPaneStyleSheet());
    m_positionLabel = new QLabel(tr("position(%):"), this);
    m_positionLabel->setGeometry(5, 5, 80, 20);
    m_positionSpin = new QDoubleSpinBox(this);
    m_positionSpin->setGeometry(85, 5, 120, 20);
    m_valueLabel = new QLabel(tr("value:"), this);
    m_valueLabel->setGeometry(5, 30, 80, 20);
    m_valueSpin = new QDoubleSpinBox(this);
    m_valueSpin->setGeometry(85, 30, 120, 20);
    m_positionLabel->setBuddy(m_positionSpin);
    m_valueLabel->setBuddy(m_valueSpin);
    for (QDoubleSpinBox *spin : {m_positionSpin, m_valueSpin}) {
        // The position is in percent, so six decimals resolve x to 0.00000001. Decimals are set
        // before open sets ranges and values, because the spin box rounds both to them.
        spin->setDecimals(6);
        spin->setAlignment(Qt::AlignRight);
        spin->setStyleSheet(QString::fromLatin1(kSpinStyle));
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &FineAdjustWindow::valueChanged);
    }
    hide();
    // Filtering the whole application is what lets this child widget notice presses outside
    // itself.
    qApp->installEventFilter(this);
}

FineAdjustWindow::~FineAdjustWindow()
{
    qApp->removeEventFilter(this);
}

void FineAdjustWindow::open(int index, QPointF point, bool endPoint, float minValue, float maxValue)
{
    m_selectedPoint = index;
    // setRange and setValue emit valueChanged when the number changes. Unblocked, filling in the
    // boxes would send a mix of the old and new point's numbers under the new index and move that
    // point.
    const QSignalBlocker positionBlocker(m_positionSpin);
    const QSignalBlocker valueBlocker(m_valueSpin);
    const double xMin = 0.0;
    const double xMax = 1.0;
    // A range of a single value locks the position of the first and last point; movePoint ignores
    // a new x for them as well.
    if (endPoint)
        m_positionSpin->setRange(point.x() * 100, point.x() * 100);
    else
        m_positionSpin->setRange(xMin * 100, xMax * 100);
    // The box shows percent, so a step of 0.01 moves x by 0.0001.
    m_positionSpin->setSingleStep(xMax / 100);
    const double low = qMin(minValue, maxValue);
    const double high = qMax(minValue, maxValue);
    // If the maximum were below the minimum, setRange would leave the minimum as the only legal
    // value, hence the sorted bounds.
    m_valueSpin->setRange(low, high);
    // A range below zero still steps by a hundredth of itself.
    const double step = high / 100;
    // A range of 0 to 10 steps by 0.1. For -42 to 0 the first formula gives 0, so the step becomes
    // 42 / 100 = 0.42.
    m_valueSpin->setSingleStep(step > 0 ? step : (high - low) / 100);
    // Values follow the ranges because setValue clamps to the range in force.
    m_positionSpin->setValue(point.x() * 100);
    m_valueSpin->setValue(point.y());
    show();
    raise();
}

void FineAdjustWindow::valueChanged(double)
{
    // Both numbers are sent whichever box changed, so the untouched one goes out as its box holds
    // it, rounded to six decimals.
    emit sendNewValues(m_selectedPoint, m_positionSpin->value() / 100, m_valueSpin->value());
}

bool FineAdjustWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (popUpCloseReason(this, watched, event)) {
    case PopUpClose::None:
        return false;
    case PopUpClose::Confirm:
    case PopUpClose::Discard:
        // Changes were already sent while editing, so both keys just hide the window. Returning
        // true keeps the key from the dialog, where Return could press a button and Escape would
        // close it.
        hide();
        return true;
    case PopUpClose::PressOutside:
    case PopUpClose::Deactivate:
        // The event is passed on, so a press on another point closes this window and still selects
        // that point.
        hide();
        return false;
    }
    return false;
}

PathStrokeRenderer::PathStrokeRenderer(QWidget *parent, const QVector<QPointF> &curve, float minValue, float maxValue)
    : ArthurFrame(parent), m_minValue(minValue), m_maxValue(maxValue)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without this attribute Qt sends the widget no touch events and handleTouch would not run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_valuePoints.reserve(curve.size());
    // The incoming y is a fraction of the range: 0.75 in a range of -20 to 20 becomes 10. Pixel
    // positions are left for resizeEvent or paint, since the final size is not known yet.
    for (const QPointF &point : curve)
        m_valuePoints.append(QPointF(point.x(), float(point.y()) * (maxValue - minValue) + minValue));
    m_fineAdjust = new FineAdjustWindow(this);
    connect(m_fineAdjust, &FineAdjustWindow::sendNewValues, this, &PathStrokeRenderer::getAdjustedValues);
}

QPointF PathStrokeRenderer::toShown(QPointF point) const
{
    // k is the value per pixel. With a span of 200 and a range of -20 to 20 it is 0.2, so a y of
    // 10 lies 150 pixels above the bottom margin, 50 below the top one. qMax keeps the span at 1
    // or more in a widget smaller than its margins, which toValue relies on when dividing.
    const float span = float(qMax(1, height() - 2 * kMargin));
    const float k = (m_maxValue - m_minValue) / span;
    const float px = float(point.x()) * float(qMax(1, width() - 2 * kMargin)) + kMargin;
    // A range of zero height gives k = 0; y then counts as pixels, which avoids a division by
    // zero.
    const float h = k != 0.0f ? (float(point.y()) - m_minValue) / k : float(point.y());
    return QPointF(px, span - h + kMargin);
}

QPointF PathStrokeRenderer::toValue(QPointF shown) const
{
    // Exact reverse of toShown, without limits: a position in the left margin gives an x below 0.
    // Callers that store the result go through clampedValueAt.
    const float span = float(qMax(1, height() - 2 * kMargin));
    const float k = (m_maxValue - m_minValue) / span;
    const float x = (float(shown.x()) - kMargin) / float(qMax(1, width() - 2 * kMargin));
    const float e = span - float(shown.y()) + kMargin;
    return QPointF(x, k != 0.0f ? e * k + m_minValue : e);
}

QPointF PathStrokeRenderer::clampedValueAt(QPointF position) const
{
    const QPointF point = toValue(position);
    // A drag may leave the widget, so x is held to 0..1 and y to the value range, whichever way
    // round that range is given.
    return QPointF(qBound(0.0, point.x(), 1.0), clampBetween(point.y(), m_minValue, m_maxValue));
}

void PathStrokeRenderer::rebuildShownPoints()
{
    m_shownPoints.clear();
    for (const QPointF &point : qAsConst(m_valuePoints))
        m_shownPoints.append(toShown(point));
}

void PathStrokeRenderer::refresh()
{
    rebuildShownPoints();
    update();
}

int PathStrokeRenderer::pointNear(QPointF position, double radius, const QList<int> &skip) const
{
    int nearest = -1;
    // Starting from the radius makes it an exclusive limit. With a radius of 10 and points 5 and 3
    // pixels away, the second wins; on a tie the lower index stays, and -1 means that no point is
    // in reach.
    double best = radius;
    for (int i = 0; i < m_shownPoints.size(); ++i) {
        const double distance = QLineF(position, m_shownPoints.at(i)).length();
        if (distance < best && !skip.contains(i)) {
            best = distance;
            nearest = i;
        }
    }
    return nearest;
}

bool PathStrokeRenderer::xTaken(double x, int except) const
{
    // Positions are compared exactly, so points may lie very close together but not on the same x.
    // An except of -1 checks against every point.
    for (int i = 0; i < m_valuePoints.size(); ++i) {
        if (i != except && m_valuePoints.at(i).x() == x)
            return true;
    }
    return false;
}

int PathStrokeRenderer::sortPoints(int index)
{
    // order lists old indices in their new sequence. If point 1 is dragged past point 2, the x
    // values 0, 0.6, 0.5, 1 give the order 0, 2, 1, 3, and looking up 1 finds its new index, 2.
    QVector<int> order(m_valuePoints.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_valuePoints.at(a).x() < m_valuePoints.at(b).x(); });
    QVector<QPointF> sorted;
    sorted.reserve(order.size());
    for (int i : qAsConst(order))
        sorted.append(m_valuePoints.at(i));
    m_valuePoints = sorted;
    // The fingers hold indices too and must be renumbered with the points, or a second finger
    // would go on dragging a different point.
    for (auto finger = m_touchMap.begin(); finger != m_touchMap.end(); ++finger)
        finger.value() = order.indexOf(finger.value());
    return order.indexOf(index);
}

int PathStrokeRenderer::movePoint(int index, QPointF point)
{
    const int last = m_valuePoints.size() - 1;
    if (index < 0 || index > last)
        return index;
    // The end points move only up and down, so the curve keeps its extent and they stay first and
    // last.
    if (index == 0 || index == last) {
        m_valuePoints[index].setY(point.y());
        return index;
    }
    // If another point has this x, the move is dropped entirely, y included.
    if (xTaken(point.x(), index))
        return index;
    m_valuePoints[index] = point;
    // Both neighbours exist because the end points returned above. Sorting is needed only when the
    // point has passed one of them.
    if (point.x() < m_valuePoints.at(index - 1).x() || point.x() > m_valuePoints.at(index + 1).x())
        return sortPoints(index);
    return index;
}

QVector<QPointF> PathStrokeRenderer::getValuePoints()
{
    return m_valuePoints;
}

void PathStrokeRenderer::getAdjustedValues(int selectedPoint, double x, double y)
{
    if (selectedPoint < 0 || selectedPoint >= m_valuePoints.size() || xTaken(x, selectedPoint))
        return;
    // The move may have renumbered the point. Without the new index, the next change in the window
    // would go to a neighbour.
    m_fineAdjust->setSelectedPoint(movePoint(selectedPoint, QPointF(x, y)));
    refresh();
}

void PathStrokeRenderer::setPenWidth(int penWidth)
{
    // The width arrives in tenths: 25 gives a pen 2.5 wide.
    m_penWidth = penWidth / 10.0;
    update();
}

void PathStrokeRenderer::setFlatCap()
{
    m_capStyle = Qt::FlatCap;
    update();
}

void PathStrokeRenderer::setSquareCap()
{
    m_capStyle = Qt::SquareCap;
    update();
}

void PathStrokeRenderer::setRoundCap()
{
    m_capStyle = Qt::RoundCap;
    update();
}

void PathStrokeRenderer::setBevelJoin()
{
    m_joinStyle = Qt::BevelJoin;
    update();
}

void PathStrokeRenderer::setMiterJoin()
{
    m_joinStyle = Qt::MiterJoin;
    update();
}

void PathStrokeRenderer::setRoundJoin()
{
    m_joinStyle = Qt::RoundJoin;
    update();
}

void PathStrokeRenderer::setCurveMode()
{
    m_pathMode = 0;
    update();
}

void PathStrokeRenderer::setLineMode()
{
    m_pathMode = 1;
    update();
}

void PathStrokeRenderer::setSolidLine()
{
    m_penStyle = Qt::SolidLine;
    update();
}

void PathStrokeRenderer::setDashLine()
{
    m_penStyle = Qt::DashLine;
    update();
}

void PathStrokeRenderer::setDotLine()
{
    m_penStyle = Qt::DotLine;
    update();
}

void PathStrokeRenderer::setDashDotLine()
{
    m_penStyle = Qt::DashDotLine;
    update();
}

void PathStrokeRenderer::setDashDotDotLine()
{
    m_penStyle = Qt::DashDotDotLine;
    update();
}

void PathStrokeRenderer::setCustomDashLine()
{
    m_penStyle = Qt::NoPen;
    update();
}

bool PathStrokeRenderer::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // The result tells Qt whether the touch was taken; a refused TouchBegin comes back as
        // mouse events.
        return handleTouch(static_cast<QTouchEvent *>(event));
    default:
        return ArthurFrame::event(event);
    }
}

// A finger takes the nearest free point within reach and drags it like the
// mouse does; a touch that holds no point is left to Qt, which turns it into
// mouse events (a tap adds a point).
bool PathStrokeRenderer::handleTouch(QTouchEvent *event)
{
    if (event->type() == QEvent::TouchCancel) {
        // No releases follow a cancelled touch, so all fingers are dropped here. The points stay
        // where they were dragged.
        m_touchMap.clear();
        return true;
    }
    bool moved = false;
    for (const QTouchEvent::TouchPoint &touch : event->touchPoints()) {
        const int finger = touch.id();
        if (touch.state() == Qt::TouchPointPressed) {
            // Points already held are left out, so two fingers cannot take the same one.
            const int index = pointNear(touch.pos(), 12 * kPointSize, m_touchMap.values());
            if (index >= 0)
                m_touchMap.insert(finger, index);
        } else if (touch.state() == Qt::TouchPointMoved && m_touchMap.contains(finger)) {
            // A sort inside movePoint renumbers the other fingers; the returned index is stored
            // for this one.
            m_touchMap[finger] = movePoint(m_touchMap.value(finger), clampedValueAt(touch.pos()));
            moved = true;
        } else if (touch.state() == Qt::TouchPointReleased) {
            m_touchMap.remove(finger);
        }
    }
    if (moved)
        refresh();
    // Only a TouchBegin that caught no point is refused. The last release empties the map, yet its
    // TouchEnd is still accepted because of its type.
    const bool held = !m_touchMap.isEmpty() || event->type() != QEvent::TouchBegin;
    event->setAccepted(held);
    return held;
}

void PathStrokeRenderer::mousePressEvent(QMouseEvent *event)
{
    m_wasMoved = false;
    m_pressPos = event->pos();
    // While a finger holds a point, the mouse handlers leave the points alone.
    if (!m_touchMap.isEmpty())
        return;
    // Differing sizes mean the pixel positions have not been worked out for the current points,
    // and the hit test would miss some.
    if (m_shownPoints.size() != m_valuePoints.size())
        rebuildShownPoints();
    // -1 marks a press on empty space, which a click turns into a new point on release.
    m_activePoint = pointNear(event->pos(), kMargin);
}

void PathStrokeRenderer::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_touchMap.isEmpty())
        return;
    if (!m_wasMoved) {
        // Small movements still count as a click. Once the limit is passed, m_wasMoved stays set
        // until the next press, even if the pointer returns.
        if ((m_pressPos - event->pos()).manhattanLength() <= kPointSize)
            return;
        m_wasMoved = true;
    }
    // This check comes after m_wasMoved is set, so a drag that began on empty space adds no point
    // on release.
    if (m_activePoint < 0 || m_activePoint >= m_valuePoints.size())
        return;
    // Dragging past a neighbour changes the index, so the new one is kept for the next move.
    m_activePoint = movePoint(m_activePoint, clampedValueAt(event->pos()));
    refresh();
}

void PathStrokeRenderer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_touchMap.isEmpty())
        return;
    const int last = m_valuePoints.size() - 1;
    if (!m_wasMoved && event->button() == Qt::RightButton) {
        // The first and last point cannot be removed.
        if (m_activePoint > 0 && m_activePoint < last) {
            m_valuePoints.remove(m_activePoint);
            refresh();
        }
    } else if (!m_wasMoved && event->button() == Qt::LeftButton) {
        if (m_activePoint < 0) {
            const QPointF point = clampedValueAt(event->pos());
            // A click in the left margin is clamped to x = 0; if the first point is already there,
            // nothing is added.
            if (!xTaken(point.x(), -1)) {
                // Inserting before the first larger x keeps the points sorted: with 0, 0.4 and 1,
                // a click at 0.25 becomes index 1.
                auto after = std::find_if(m_valuePoints.begin(), m_valuePoints.end(),
                                          [&point](const QPointF &p) { return p.x() > point.x(); });
                m_valuePoints.insert(after, point);
                refresh();
            }
        } else if (m_activePoint <= last) {
            m_fineAdjust->open(m_activePoint, m_valuePoints.at(m_activePoint),
                               m_activePoint == 0 || m_activePoint == last, m_minValue, m_maxValue);
        }
    }
    m_activePoint = -1;
}

void PathStrokeRenderer::resizeEvent(QResizeEvent *event)
{
    ArthurFrame::resizeEvent(event);
    // Pixel positions depend on the widget's size, while the values themselves stay as they are.
    rebuildShownPoints();
}

void PathStrokeRenderer::paint(QPainter *painter)
{
    if (m_shownPoints.isEmpty())
        rebuildShownPoints();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (!m_shownPoints.isEmpty()) {
        path.moveTo(m_shownPoints.first());
        if (m_pathMode == 1) {
            for (int i = 1; i < m_shownPoints.size(); ++i)
                path.lineTo(m_shownPoints.at(i));
        }
    }
    painter->strokePath(path, QPen(Qt::darkGreen, m_penWidth, m_penStyle, m_capStyle, m_joinStyle));

    painter->setPen(QColor(50, 100, 120, 200));
    painter->setBrush(QColor(200, 200, 210, 120));
    const double labelRight = width() - 101;
    const double labelBottom = height() - 31;
    // Checking both sizes keeps the indices valid if the values have changed and the pixel
    // positions have not yet been rebuilt.
    for (int i = 0; i < m_shownPoints.size() && i < m_valuePoints.size(); ++i) {
        const QPointF shown = m_shownPoints.at(i);
        painter->drawEllipse(QRectF(shown.x() - kPointSize, shown.y() - kPointSize, 2 * kPointSize, 2 * kPointSize));
        const QPointF value = m_valuePoints.at(i);
        // A point with x 0.25 and y -6 is labelled "-6" with "@25%" below it.
        const QString text = QString::number(value.y(), 'g', 6) + QStringLiteral("\n@") +
                             QString::number(value.x() * 100, 'g', 6) + QStringLiteral("%");
        const double cx = clampBetween(shown.x(), 0, labelRight);
        // Keeps the 30 pixel high label inside the widget: at a height of 200 it starts at 169 at
        // the lowest and ends at 199.
        const double cy = clampBetween(shown.y(), 0, labelBottom);
        painter->drawText(QRectF(cx + 15, cy, 100, 30), text);
    }

    // A pen of width 0 is always one pixel wide. This thin line joins the points in either path
    // mode.
    painter->setPen(QPen(Qt::lightGray, 0, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(m_shownPoints.constData(), m_shownPoints.size());
}

IntermediatePointsWidget::IntermediatePointsWidget(QWidget *parent, const QVector<QPointF> &curve, float minValue,
                                                   float maxValue)
    : QDialog(parent)
{
    setWindowTitle(tr("Add intermediate points"));
    setStyleSheet(QStringLiteral("QWidget {background-color: black;}"));
    auto *layout = new QVBoxLayout(this);
    m_renderer = new PathStrokeRenderer(this, curve, minValue, maxValue);
    layout->addWidget(m_renderer);
    auto *buttons = new QHBoxLayout();
    auto *okButton = dialogButton(this, tr("OK"));
    auto *cancelButton = dialogButton(this, tr("Cancel"));
    buttons->addWidget(okButton, 4);
    buttons->addWidget(cancelButton, 4);
    layout->addLayout(buttons);
    // pressed fires as the button goes down, so the dialog acts without waiting for the release.
    connect(okButton, &QPushButton::pressed, this, &IntermediatePointsWidget::okBTn_pressed);
    connect(cancelButton, &QPushButton::pressed, this, &IntermediatePointsWidget::cancelBTn_pressed);
}

void IntermediatePointsWidget::okBTn_pressed()
{
    const float minValue = m_renderer->minValue();
    const float maxValue = m_renderer->maxValue();
    // This is a copy, so scaling it leaves the renderer's points untouched.
    QVector<QPointF> curve = m_renderer->getValuePoints();
    for (QPointF &point : curve) {
        const float y = float(point.y());
        // Reverses the scaling done by the renderer's constructor: 10 in a range of -20 to 20
        // becomes 30 / 40 = 0.75. An empty range gives 0 instead of dividing by zero.
        point.setY(maxValue == minValue ? 0.0f : (y - minValue) / (maxValue - minValue));
    }
    emit pointsSaved(curve);
    close();
}

void IntermediatePointsWidget::cancelBTn_pressed()
{
    // Nothing is emitted, and the edits exist only in the renderer's own points, so the caller's
    // curve stays as it was.
    close();
}

} // namespace dj::audio
