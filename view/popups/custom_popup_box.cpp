/*
 * Draws a combo box as one of three prepared SVG images and places its list by its own rules. The
 * constructor fetches the images, the mouse and popup handlers pick the current look through
 * showLook, and paintEvent draws it. m_open ties these together: while the list is open, entering
 * or leaving the box does not change the selected look.
 */
#include "view/popups/custom_popup_box.h"

#include "common/ui_actions.h"
#include "view/buttons/svg_button.h"
#include "view/skin/skin_images.h"

#include <QFile>
#include <QPainter>

namespace dj::view {

CustomPopupBox::CustomPopupBox(const QString &svgPath, QWidget *parent, int action, bool checkMarks)
    : SuperBox(parent, action, 0, checkMarks)
    , m_deckModeNames{{0, tr("Track Player")}, {1, tr("Edit beat grid")}, {2, tr("External Source")},
                      {3, tr("Sampler")}}
    , m_quantizationTexts{QStringLiteral("1 / 4"), QStringLiteral("1 / 2"), QStringLiteral("1"), QStringLiteral("2"),
                          QStringLiteral("4"),     QStringLiteral("8"),     QStringLiteral("16"), QStringLiteral("32")}
    , m_rightAligned(action == UI_SAMPLER_QUANTIZATION_SIZE)
{
    m_popupBelow = false;
    const qreal ratio = devicePixelRatioF();
    // The pixel ratio is part of the key because the images are rendered for it. A file that is
    // missing or does not load gives faces marked invalid, and paintEvent then draws nothing.
    m_faces = sharedLook<Faces>(lookKey(svgPath, QStringLiteral("faces"), ratio), [&] {
        Faces faces;
        QSvgRenderer renderer;
        if (!QFile::exists(svgPath) || !renderer.load(svgPath))
            return faces;
        faces.valid = renderer.isValid();
        const QString normal = QStringLiteral("normal");
        loadLook(faces, NormalLook, {normal}, renderer);
        loadLook(faces, HoverLook, {QStringLiteral("hover"), normal}, renderer);
        loadLook(faces, SelectedLook, {QStringLiteral("selected"), QStringLiteral("pressed"), normal}, renderer);
        return faces;
    });
}

// Takes the first listed element the document has. A face with just "normal" and "pressed" uses
// "normal" for hovering and "pressed" for selected; if none exists, the image stays null and that
// look is not painted.
void CustomPopupBox::loadLook(Faces &faces, Look look, const QStringList &ids, QSvgRenderer &renderer) const
{
    for (const QString &id : ids) {
        if (!renderer.elementExists(id))
            continue;
        faces.rects[look] = renderer.boundsOnElement(id);
        faces.images[look] = SvgButton::renderElement(id, faces.rects[look], devicePixelRatioF(), renderer);
        return;
    }
}

const QMap<int, QString> &CustomPopupBox::deckModeNames() const
{
    return m_deckModeNames;
}

const QStringList &CustomPopupBox::quantizationTexts() const
{
    return m_quantizationTexts;
}

void CustomPopupBox::computePopupSize()
{
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = qMax(widest, fontMetrics().horizontalAdvance(itemText(row)));
    // Eight rows give a height of 8 * 20 + 2 = 162. The width is at least 35 even without rows, so
    // a width of 0 can stand for not yet computed in showPopup.
    m_popupWidth = widest + 35;
    m_popupHeight = count() * 20 + 2;
}

bool CustomPopupBox::isOpen() const
{
    return m_open;
}

QSize CustomPopupBox::popupSize() const
{
    return QSize(m_popupWidth, m_popupHeight);
}

void CustomPopupBox::showPopup()
{
    // Nothing to open: the face keeps its look rather than waiting for a close that never comes.
    if (popup()->isVisible() || count() == 0)
        return;
    // Set before the list opens, so that a leave event caused by the opening does not reset the
    // look.
    m_open = true;
    if (m_popupWidth == 0)
        computePopupSize();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // Right-aligned, a box at x = 100 that is 40 wide puts a 75 wide list at 65, where both right
    // edges meet, one pixel below the box. Otherwise the list starts at the box's right edge,
    // level with its top.
    const QPoint at = m_rightAligned ? QPoint(topLeft.x() + width() - m_popupWidth, topLeft.y() + height() + 1)
                                     : QPoint(topLeft.x() + width(), topLeft.y());
    popup()->move(at);
    popup()->setFixedSize(m_popupWidth, m_popupHeight);
    SuperBox::showPopup();
    showLook(SelectedLook);
}

void CustomPopupBox::hidePopup()
{
    m_open = false;
    SuperBox::hidePopup();
    showLook(NormalLook);
}

void CustomPopupBox::popupClosed()
{
    // Must be cleared here as well as in hidePopup: left true, it would make the box ignore the
    // mouse entering and leaving.
    m_open = false;
    showLook(NormalLook);
}

void CustomPopupBox::showLook(Look look)
{
    m_look = look;
    update();
}

void CustomPopupBox::enterEvent(QEvent *event)
{
    if (!m_open)
        showLook(HoverLook);
    QComboBox::enterEvent(event);
}

void CustomPopupBox::leaveEvent(QEvent *event)
{
    if (!m_open)
        showLook(NormalLook);
    QComboBox::leaveEvent(event);
}

// Replaces the combo box's own painting completely, so neither the current text nor an arrow
// appears. Each image is drawn at its element's bounds in the SVG document.
void CustomPopupBox::paintEvent(QPaintEvent *)
{
    if (!m_faces.valid || m_faces.images[m_look].isNull())
        return;
    QPainter painter(this);
    painter.drawImage(m_faces.rects[m_look], m_faces.images[m_look]);
}

} // namespace dj::view
