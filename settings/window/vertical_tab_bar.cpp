/*
 * Paints the settings tabs in two passes: the style draws the shape of a tab without its text,
 * then the bar writes the title and marks the active tab. The mark follows the class-wide index
 * that currentChanged and setTabBarClicked set, not currentIndex(). Mouse movement is turned into
 * a row number, and the bar repaints only when that number changes.
 */
#include "settings/window/vertical_tab_bar.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionTab>

namespace dj {

namespace {
const QColor activeColour(0x60, 0xb1, 0xd6);
const QColor hoverColour(0xff, 0xff, 0xff);
const QColor titleColour(0xb3, 0xb3, 0xb3);
constexpr int titleIndent = 25;
} // namespace

int VerticalTabBar::s_activeTab = 0;
int VerticalTabBar::s_halfTabHeight = -1;

VerticalTabBar::VerticalTabBar(QWidget *parent)
    : QTabBar(parent)
{
    connect(this, &QTabBar::currentChanged, &VerticalTabBar::setTabBarClicked);
}

void VerticalTabBar::setTabBarClicked(int index)
{
    s_activeTab = index;
}

void VerticalTabBar::setHovered(int index)
{
    m_hoveredTab = index;
    repaint();
}

bool VerticalTabBar::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove) {
        const QRect first = tabRect(0);
        // Every tab is taken as high as the first, less its bottom pixel.
        if (!first.isNull() && first.height() != 1) {
            // A first tab 41 pixels high gives rows of 40, so y = 85 is row 2. A row past the last
            // tab matches none in paintEvent. The check above keeps out an empty bar and a
            // division by zero.
            const int index = mapFromGlobal(QCursor::pos()).y() / (first.height() - 1);
            if (index != m_hoveredTab)
                setHovered(index);
        }
    } else if (event->type() == QEvent::HoverLeave) {
        setHovered(-1);
    }
    return QTabBar::event(event);
}

void VerticalTabBar::paintEvent(QPaintEvent *)
{
    for (int i = 0; i < count(); ++i) {
        if (s_halfTabHeight < 0)
            s_halfTabHeight = (tabRect(i).height() - 1) / 2;

        QStyleOptionTab option;
        initStyleOption(&option, i);
        const QString title = option.text;
        // With the text left in, the style would write the title as well, under the bar's own.
        option.text.clear();
        QFont font;
        {
            // The inner block ends this painter before the next one starts, since a widget allows
            // only one active painter at a time. Its font is kept as the base for the title.
            QPainter shape(this);
            style()->drawControl(QStyle::CE_TabBarTab, &option, &shape, this);
            font = shape.font();
        }

        QPainter painter(this);
        QRect r = tabRect(i);
        if (i == s_activeTab) {
            // This pen also colours the title below, so the active tab stays blue even under the
            // mouse.
            painter.setPen(activeColour);
            painter.setBrush(activeColour);
            const int middle = r.top() + s_halfTabHeight;
            const QPointF points[] = {{qreal(r.right() - 44), qreal(middle - 3)},
                                      {qreal(r.right() - 40), qreal(middle)},
                                      {qreal(r.right() - 44), qreal(middle + 3)}};
            painter.drawPolygon(points, 3);
        } else {
            painter.setPen(i == m_hoveredTab ? hoverColour : titleColour);
        }
        font.setWeight(87);
        font.setFamily(QStringLiteral("roboto"));
        font.setPixelSize(14);
        font.setLetterSpacing(QFont::PercentageSpacing, 125);
        painter.setFont(font);
        r.setLeft(r.left() + titleIndent);
        r.setHeight(2 * s_halfTabHeight);
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, title.toUpper());
    }
}

VerticalTabWidget::~VerticalTabWidget() = default;

} // namespace dj
