/*
 * Renders each look of an SVG document into an image once, then paints by choosing among those
 * images. setSvg fills three arrays indexed by state with element ids, rectangles and images. The
 * mouse handlers change the hover, press and check flags and then call requestRepaint, which
 * either updates the widget or marks it dirty until repaint_if_needed runs. paintEvent turns the
 * flags into a state through currentState and draws that entry.
 */
#include "view/buttons/svg_button.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace dj::view {

// The pixel ratio comes from qGuiApp, so the application object must exist before a button is
// built.
SvgButton::SvgButton(QWidget *parent)
    : QWidget(parent)
    , m_pixelRatio(qGuiApp->devicePixelRatio())
{
}

SvgButton::SvgButton(const QString &path, QWidget *parent, bool immediateRepaint, bool highlightMode)
    : SvgButton(parent)
{
    setSvg(path, immediateRepaint, highlightMode, 1.0f, true, false);
}

SvgButton::~SvgButton()
{
    delete m_menu;
}

void SvgButton::setSvg(const QString &path, bool immediateRepaint, bool highlightMode, float scale,
                       bool pointingHand, bool framed)
{
    // The flags are reset before the load, so a failed load leaves the button unchecked and not
    // checkable. No toggled signal reports this reset.
    m_stateBackground = true;
    m_framed = framed;
    m_immediateRepaint = immediateRepaint;
    m_highlightMode = highlightMode;
    m_checkable = false;
    m_checked = false;
    m_dirty = false;
    m_hovered = false;
    m_pressed = false;
    // An empty path is a button without a picture: there is no file to read.
    if (path.isEmpty() || !m_renderer.load(path) || !m_renderer.isValid())
        return;

    // Images are rendered in device pixels while the rectangles stay in logical ones. A 20 by 20
    // element at scale 1.5 and pixel ratio 2 gives a 60 by 60 image drawn into a 30 by 30
    // rectangle.
    const double renderScale = double(scale) * m_pixelRatio;
    loadState(Normal, QStringLiteral("normal"), renderScale);
    const auto loadOrCopy = [this, renderScale](SvgState state, const QString &id, SvgState fallback) {
        if (m_renderer.elementExists(id))
            loadState(state, id, renderScale);
        else
            copyState(state, fallback);
    };
    // A fallback copies whatever its source slot holds, so Normal must be loaded before these two,
    // and Selected before its own variants.
    loadOrCopy(Hover, QStringLiteral("hover"), Normal);
    loadOrCopy(Pressed, QStringLiteral("pressed"), Normal);
    if (m_renderer.elementExists(QStringLiteral("selected"))) {
        loadState(Selected, QStringLiteral("selected"), renderScale);
        m_checkable = true;
        loadOrCopy(SelectedHover, QStringLiteral("selected_hover"), Selected);
        loadOrCopy(SelectedPressed, QStringLiteral("selected_pressed"), Selected);
    }
    m_dirty = true;

    // This runs after rendering so that the images keep the exact element bounds. Truncation gives
    // the rectangles whole coordinates: a width of 10.6 at scale 1.5 is 15.9 and becomes 15.
    for (QRectF &rect : m_elementRects) {
        rect = QRectF(std::trunc(rect.x() * scale), std::trunc(rect.y() * scale), std::trunc(rect.width() * scale),
                      std::trunc(rect.height() * scale));
    }
    requestRepaint();
    m_cursor = cursor();
    if (pointingHand)
        m_cursor.setShape(Qt::PointingHandCursor);
    if (highlightMode && !framed)
        setFixedSize(m_elementRects[Normal].size().toSize());
}

void SvgButton::loadState(SvgState state, const QString &id, double renderScale)
{
    m_elementIds[state] = id;
    m_elementRects[state] = m_renderer.boundsOnElement(id);
    m_images[state] = renderElement(id, m_elementRects[state], renderScale, m_renderer);
}

void SvgButton::copyState(SvgState to, SvgState from)
{
    m_elementIds[to] = m_elementIds[from];
    m_elementRects[to] = m_elementRects[from];
    m_images[to] = m_images[from];
}

QImage SvgButton::renderElement(const QString &elementId, const QRectF &bounds, double scale,
                                QSvgRenderer &renderer)
{
    const QSizeF target(bounds.width() * scale, bounds.height() * scale);
    // A document's sizes are outside data: keep them to what an image can hold.
    const auto pixels = [](double extent) { return int(qBound(0.0, extent, double(QWIDGETSIZE_MAX))); };
    // A zero width or height gives a null image, which is returned before a painter is opened on
    // it.
    QImage image(pixels(target.width()), pixels(target.height()), QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // A new QImage has uninitialised pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRectF area(QPointF(0, 0), target);
    if (elementId.isEmpty())
        renderer.render(&painter, area);
    else
        renderer.render(&painter, elementId, area);
    return image;
}

QSize SvgButton::svgSize() const
{
    return m_renderer.isValid() ? m_renderer.viewBox().size() : QSize();
}

QRectF SvgButton::elementRect(int state) const
{
    if (state < 0 || state >= StateCount)
        return QRectF(0, 0, 0, 0);
    return m_elementRects[state];
}

// The shift shows only when the button is unframed, because framed painting centres the picture
// again. A later successful setSvg replaces the shifted rectangles.
void SvgButton::moveElements(const QPointF &offset)
{
    for (QRectF &rect : m_elementRects)
        rect.translate(offset);
}

void SvgButton::setStateBackground(bool stateBackground)
{
    m_stateBackground = stateBackground;
}

void SvgButton::enableMouseSignals()
{
    m_mouseSignals = true;
}

void SvgButton::setMenu(QMenu *menu)
{
    m_menu = menu;
}

void SvgButton::showMenu()
{
    if (m_menu)
        m_menu->exec(mapToGlobal(rect().bottomRight()));
}

void SvgButton::showHoverState()
{
    if (!m_highlightMode)
        return;
    m_highlighted = true;
    // currentState picks the Pressed slot while m_highlighted is set, so the lit picture is put
    // there.
    copyState(Pressed, m_checkable ? Selected : Hover);
    requestRepaint();
}

void SvgButton::showNormalState()
{
    if (!m_highlightMode)
        return;
    if (cursor() == m_cursor)
        m_highlighted = false;
    // Undoes the copy made by showHoverState, so the Pressed slot shows the normal picture again.
    copyState(Pressed, Normal);
    requestRepaint();
}

bool SvgButton::isChecked() const
{
    return m_checked;
}

void SvgButton::setCheckable(bool checkable)
{
    m_checkable = checkable;
    m_dirty = true;
}

void SvgButton::setChecked(bool checked, bool notify)
{
    // Returning on an equal value ends the loop when a listener answers toggled by calling
    // setChecked again.
    if (checked == m_checked)
        return;
    m_checked = checked;
    if (notify)
        emit toggled(checked);
    // A button that repaints at once shows the new state at once; a deferred one on the next tick.
    requestRepaint();
}

void SvgButton::requestRepaint()
{
    if (m_immediateRepaint)
        update();
    else
        m_dirty = true;
}

// Any number of deferred requests between two calls costs a single update.
void SvgButton::repaint_if_needed()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    update();
}

bool SvgButton::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && m_immediateRepaint)
        repaint();
    return QWidget::event(event);
}

void SvgButton::enterEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    m_hovered = true;
    emit hoveredSvg();
    // m_cursor appears in highlight mode only; otherwise the arrow set above stays.
    // showNormalState compares the current cursor with it.
    if (m_highlightMode)
        setCursor(m_cursor);
    requestRepaint();
    QWidget::enterEvent(event);
}

void SvgButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    if (m_highlightMode)
        unsetCursor();
    requestRepaint();
    setMouseTracking(false);
    QWidget::leaveEvent(event);
}

// While a mouse button is held, Qt keeps sending moves here even outside the widget. Leaving drops
// the press and coming back arms it again.
void SvgButton::mouseMoveEvent(QMouseEvent *event)
{
    const bool inside = rect().contains(event->pos());
    if (m_hovered && !inside) {
        m_hovered = false;
        m_pressed = false;
        requestRepaint();
    } else if (!m_hovered && inside) {
        m_hovered = true;
        m_pressed = true;
        emit hoveredSvg();
        requestRepaint();
    }
    QWidget::mouseMoveEvent(event);
}

void SvgButton::mousePressEvent(QMouseEvent *event)
{
    // In highlight mode the owner controls the lit look, so a press doesn't set the flag.
    if (!m_highlightMode) {
        m_pressed = true;
        requestRepaint();
    }
    event->accept();
    if (m_mouseSignals)
        emit pressedSvg(event);
}

void SvgButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged outside has been disarmed, so its release is ignored. Highlight mode skips
    // this test because mousePressEvent never arms it there.
    if (!m_pressed && !m_highlightMode)
        return;
    m_pressed = false;
    setMouseTracking(true);
    // A release emits either toggled or clicked, not both, and clickedSvg follows in each case.
    if (m_checkable && !m_highlightMode) {
        m_checked = !m_checked;
        emit toggled(m_checked);
        m_dirty = true;
        requestRepaint();
    } else {
        requestRepaint();
        emit clicked();
    }
    event->accept();
    // The event lives only while this handler runs, so listeners must use it during the emission
    // and not keep the pointer.
    emit clickedSvg(event);
}

void SvgButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_mouseSignals)
        emit doubleClicked(event);
    // QWidget's default handler calls mousePressEvent, so the second press arms the button too and
    // its release counts as another click.
    QWidget::mouseDoubleClickEvent(event);
}

// The first match wins, so a lit button keeps its highlight colour even while pressed or hovered.
QColor SvgButton::frameBackground() const
{
    if (!m_stateBackground)
        return QColor(0x1c, 0x1c, 0x1c);
    if (m_highlightMode && m_highlighted)
        return QColor(0x60, 0xb1, 0xd6);
    if (m_pressed)
        return QColor(0x14, 0x14, 0x14);
    if (m_hovered && isEnabled())
        return QColor(0x2b, 0x2b, 0x2b);
    if (m_renderer.isValid())
        return QColor(0x19, 0x19, 0x19);
    return QColor(0x02, 0x02, 0x02);
}

// The check flag picks the group of looks, then a press outranks hovering. A checked, enabled
// button under the pointer gives SelectedHover, and SelectedPressed once pressed. Hovering is
// ignored while disabled.
SvgButton::SvgState SvgButton::currentState() const
{
    const bool over = m_hovered && isEnabled();
    if (m_checked)
        return m_pressed ? SelectedPressed : over ? SelectedHover : Selected;
    if (m_pressed || (m_highlightMode && m_highlighted))
        return Pressed;
    return over ? Hover : Normal;
}

void SvgButton::paintEvent(QPaintEvent *)
{
    const bool valid = m_renderer.isValid();
    if (!valid && !m_framed)
        return;
    QPainter painter(this);
    // drawRect with a one pixel pen reaches one pixel past the given size, so a 40 pixel wide
    // button needs 39 to keep its right edge visible.
    const QRect frame(0, 0, width() - 1, height() - 1);
    if (m_framed)
        painter.fillRect(rect(), frameBackground());
    if (!valid) {
        painter.setPen(Qt::black);
        painter.drawRect(frame);
        return;
    }
    const SvgState state = currentState();
    // Without a frame the picture stays at its position in the document, plus any shift from
    // moveElements.
    if (!m_framed) {
        painter.drawImage(m_elementRects[state], m_images[state]);
        return;
    }
    QRectF target = m_elementRects[state];
    // The conversion to QRectF matters: a 40 pixel width has its centre at 20, while the integer
    // QRect would give 19.
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, m_images[state]);
    if (m_stateBackground) {
        painter.setPen(Qt::black);
        painter.drawRect(frame);
    }
}

} // namespace dj::view
