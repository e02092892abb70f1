#pragma once

#include <QProxyStyle>
#include <QTabWidget>

// The tab widget of the effects page that holds one tab per filter of the
// edited effect; a tab dragged to a new place is reported as tabMoved.
class FilterTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit FilterTabWidget(QWidget *parent = nullptr);

signals:
    void tabMoved(int from, int to);
};

// A style that passes everything to the classic "windows" style.
class ProxyStyle : public QProxyStyle
{
public:
    ProxyStyle();
};

namespace dj::audio {

// Pins a tab widget's right corner widget (and its tab bar's origin) to the
// top right corner, so that the corner button shows also without tabs.
class AlwaysShowCornerWidgetStyle : public ProxyStyle
{
public:
    // The corner's square and how far its left edge stands from the widget's right edge.
    static constexpr int kCornerSize = 24;
    static constexpr int kCornerInset = 22;

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
};

} // namespace dj::audio
