/*
 * Keeps a check box and its SvgButton child in the same state and paints the caption itself. A
 * change on either side reaches the other through a signal, and the echo stops because both sides
 * ignore a value they already hold. setSvg loads and places the child's picture, while paintEvent
 * draws only the caption and its keyboard focus frame.
 */
#include "view/buttons/svg_check_box.h"

#include "view/buttons/svg_button.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPainter>

namespace dj::view {

SvgCheckBox::SvgCheckBox(QWidget *parent)
    : QCheckBox(parent)
    , m_yesText(tr("YES"))
    , m_noText(tr("NO"))
{
    // Translations may carry the captions under the older shared context.
    if (m_yesText == QLatin1String("YES") && m_noText == QLatin1String("NO")) {
        // This runs only if both captions came back untranslated; a translation of just one keeps
        // the first context.
        m_yesText = QCoreApplication::translate("SvgBox", "YES");
        m_noText = QCoreApplication::translate("SvgBox", "NO");
    }
    m_svgButton = new SvgButton(this);
    // The child's toggled signal comes straight back from here, but isChecked already has the new
    // value, so the second connection does nothing. A partially checked state is not passed on.
    connect(
        this, &QCheckBox::stateChanged, m_svgButton,
        [this](int state) {
            if (state == Qt::Unchecked)
                m_svgButton->setChecked(false);
            else if (state == Qt::Checked)
                m_svgButton->setChecked(true);
        },
        Qt::DirectConnection);
    connect(
        m_svgButton, &SvgButton::toggled, this,
        [this](bool on) {
            if (on != isChecked())
                setChecked(on);
        },
        Qt::DirectConnection);
    connect(m_svgButton, &SvgButton::clickedSvg, this, &SvgCheckBox::clickedSvg);
}

SvgButton *SvgCheckBox::setSvg(const QString &path, bool centreVertically, float dx, float dy)
{
    m_svgButton->setSvg(path, true, false, 1.0f, true, false);
    // The height is read at this moment, so the check box needs its final size first. A 30 pixel
    // box with a 16 pixel picture adds 7 to dy.
    if (centreVertically)
        dy += float((rect().height() - m_svgButton->elementRect(SvgButton::Normal).height()) * 0.5);
    if (dx != 0.0f || dy != 0.0f)
        m_svgButton->moveElements(QPointF(dx, dy));
    return m_svgButton;
}

void SvgCheckBox::setLabels(const QString &yes, const QString &no, int left)
{
    m_yesText = yes;
    m_noText = no;
    // Sends the current state out through the child's signal without changing it, so listeners on
    // toggled hear it again.
    emit m_svgButton->toggled(isChecked());
    m_textLeft = left;
}

SvgButton *SvgCheckBox::svgButton() const
{
    return m_svgButton;
}

void SvgCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(0xb3, 0xb3, 0xb3));
    QFont font(QStringLiteral("roboto"));
    font.setWeight(QFont::Black);
    font.setPixelSize(11);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    painter.setFont(font);
    QRect area = rect();
    area.setLeft(m_textLeft);
    QRect drawn;
    painter.drawText(area, Qt::AlignVCenter, isChecked() ? m_yesText : m_noText, &drawn);
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QColor(0x60, 0xb1, 0xd6));
        // The intersection keeps the widened frame inside the widget, less one pixel for the pen.
        painter.drawRect(drawn.adjusted(-3, -2, 2, 1) & rect().adjusted(0, 0, -1, -1));
    }
}

void SvgCheckBox::focusInEvent(QFocusEvent *event)
{
    // Focus gained by a mouse click leaves the flag off, so no frame is drawn.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QCheckBox::focusInEvent(event);
}

void SvgCheckBox::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QCheckBox::focusOutEvent(event);
}

} // namespace dj::view
