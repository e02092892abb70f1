/*
 * Passes the tab bar's move signal on as the tab widget's own, and gives the corner button a fixed
 * place that the tabs may not cover.
 */
#include "settings/effects/filter_tab_widget.h"

#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

FilterTabWidget::FilterTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    connect(tabBar(), SIGNAL(tabMoved(int, int)), this, SIGNAL(tabMoved(int, int)));
}

// The proxy takes ownership of the style it is given.
ProxyStyle::ProxyStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("windows")))
{
}

namespace dj::audio {

QRect AlwaysShowCornerWidgetStyle::subElementRect(SubElement element, const QStyleOption *option,
                                                  const QWidget *widget) const
{
    QRect rect = ProxyStyle::subElementRect(element, option, widget);
    // A widget 400 wide gives 378: the button's square starts there, and a tab bar reaching to 399
    // is cut to end at 377. Without a widget the option's rectangle supplies the width.
    const int cornerLeft = (widget ? widget->rect().width() : option->rect.width()) - kCornerInset;
    if (element == SE_TabWidgetRightCorner)
        return QRect(cornerLeft, 0, kCornerSize, kCornerSize);
    // The tabs end where the corner button begins.
    if (element == SE_TabWidgetTabBar && rect.right() >= cornerLeft)
        rect.setRight(cornerLeft - 1);
    return rect;
}

} // namespace dj::audio
