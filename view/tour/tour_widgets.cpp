/*
 * Paints the small widgets of the guided help from state prepared beforehand: SVG files are
 * rendered to images once, when a button is built or a picture is set, and the paint events only
 * draw those images, fills and text. A picture's view box gives both its drawing area and, unless
 * the widget keeps its size, the widget's own size.
 */
#include "view/tour/tour_widgets.h"

#include "view/buttons/svg_button.h"

#include <QApplication>
#include <QFile>
#include <QPainter>

namespace dj::view {

namespace {

// The whole document over its view box, at the application's pixel ratio.
QImage renderWhole(QSvgRenderer &renderer)
{
    return SvgButton::renderElement(QString(), renderer.viewBoxF(), qApp->devicePixelRatio(), renderer);
}

} // namespace

ArrowButton::ArrowButton(const QString &caption, QWidget *parent)
    : QPushButton(parent)
    , m_caption(caption)
{
    // The caption is compared with translated text, so the caller has to pass it translated as
    // well. Size and arrow are settled here; a later setCaption() changes neither.
    setFixedSize(caption == tr("Click to test") ? QSize(190, 30) : QSize(80, 30));
    const QString back = QStringLiteral(":/help/res/help/arrow_back_help.svg");
    const QString next = QStringLiteral(":/help/res/help/arrow_next_help.svg");
    if (caption == tr("Back") && QFile::exists(back)) {
        m_arrowRenderer.load(back);
        // Back's arrow starts 10 pixels from the left edge; Next's ends at 63 + 7 = 70, which
        // leaves the same 10 on the right of the 80 pixel button.
        m_arrowRect = QRect(10, 11, 7, 8);
    } else if (caption == tr("Next") && QFile::exists(next)) {
        m_arrowRenderer.load(next);
        m_arrowRect = QRect(63, 11, 7, 8);
    }
    if (m_arrowRenderer.isValid())
        m_arrow = renderWhole(m_arrowRenderer);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
}

void ArrowButton::setCaption(const QString &caption)
{
    m_caption = caption;
}

void ArrowButton::hideArrow()
{
    m_arrowHidden = true;
}

void ArrowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The inset leaves a one pixel black frame: 78 x 28 of an 80 x 30 button is filled.
    painter.fillRect(rect().adjusted(1, 1, -1, -1), QColor(QStringLiteral("#191919")));
    if (!m_arrowHidden && m_arrowRenderer.isValid())
        painter.drawImage(m_arrowRect, m_arrow);
    painter.setPen(QColor(QStringLiteral("#B3B3B3")));
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}

EasyImage::EasyImage(QWidget *parent)
    : QWidget(parent)
{
}

void EasyImage::setSvg(const QString &path, bool keepSize)
{
    m_keepSize = keepSize;
    if (!QFile::exists(path))
        return;
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return;
    m_image = renderWhole(renderer);
    m_imageRect = renderer.viewBoxF().toRect();
    if (!keepSize)
        setFixedSize(m_imageRect.size());
    show();
}

void EasyImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || m_imageRect.size() == QSize(0, 0))
        return;
    QPainter painter(this);
    painter.setPen(Qt::black);
    if (!m_keepSize) {
        painter.drawImage(m_imageRect, m_image);
        return;
    }
    painter.fillRect(rect(), QColor(QStringLiteral("#171717")));
    // Centring works on a copy, so m_imageRect keeps the view box's own position for later paints.
    QRect centred = m_imageRect;
    centred.moveCenter(rect().center());
    painter.drawImage(centred, m_image);
    // drawRect() outlines one pixel beyond the width and height given, hence the -1 to keep the
    // right and bottom edges visible.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

EasyBackground::EasyBackground(QWidget *parent)
    : QWidget(parent)
{
}

void EasyBackground::setColor(const QColor &colour)
{
    m_fillColor = colour;
    update();
}

void EasyBackground::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_fillColor);
}

} // namespace dj::view
