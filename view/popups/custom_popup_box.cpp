#include "view/popups/custom_popup_box.h"

#include "common/ui_actions.h"
#include "view/buttons/svg_button.h"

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
    if (!QFile::exists(svgPath) || !m_renderer.load(svgPath))
        return;
    const QString normal = QStringLiteral("normal");
    loadLook(NormalLook, {normal});
    loadLook(HoverLook, {QStringLiteral("hover"), normal});
    loadLook(SelectedLook, {QStringLiteral("selected"), QStringLiteral("pressed"), normal});
}

void CustomPopupBox::loadLook(Look look, const QStringList &ids)
{
    for (const QString &id : ids) {
        if (!m_renderer.elementExists(id))
            continue;
        m_rects[look] = m_renderer.boundsOnElement(id);
        m_images[look] = SvgButton::renderElement(id, m_rects[look], devicePixelRatioF(), m_renderer);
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
    m_open = true;
    if (m_popupWidth == 0)
        computePopupSize();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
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
    popup()->hide();
    showLook(NormalLook);
}

void CustomPopupBox::popupClosed()
{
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

void CustomPopupBox::paintEvent(QPaintEvent *)
{
    if (!m_renderer.isValid() || m_images[m_look].isNull())
        return;
    QPainter painter(this);
    painter.drawImage(m_rects[m_look], m_images[m_look]);
}

} // namespace dj::view
