#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace dj {

// The settings window's tab bar, tabs one below the other on the west side.
// The style draws each tab's shape; the bar writes the title itself,
// horizontally and in capitals, lighter under the mouse, and marks the active
// tab with a small blue triangle. The active tab is one for the whole class:
// the program has a single bar.
class VerticalTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit VerticalTabBar(QWidget *parent = nullptr);

    int hoveredTab() const { return m_hoveredTab; }
    static int activeTab() { return s_activeTab; }
    // Half the first tab's height, less a pixel, from the first paint of any
    // bar with tabs; -1 before.
    static int halfTabHeight() { return s_halfTabHeight; }

public slots:
    static void setTabBarClicked(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(int index);

    int m_hoveredTab = 0;
    static int s_activeTab;
    static int s_halfTabHeight;
};

class VerticalTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
    ~VerticalTabWidget() override;

    using QTabWidget::setTabBar;
};

} // namespace dj
