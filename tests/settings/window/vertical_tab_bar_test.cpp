/*
 * Drives a vertical tab bar with synthetic hover events and reads back the hovered tab, the active
 * tab and the painted pixels. A subclass fixes the tab heights, so the expected indexes can be
 * worked out by hand. The active tab and the half tab height belong to the class, not to one bar,
 * and outlive each test. The tests that change the active tab therefore end by setting it to 0,
 * and the painting test allows for a half height left by earlier painting.
 */
#include "settings/window/vertical_tab_bar.h"

#include <QCursor>
#include <QHoverEvent>
#include <QImage>
#include <gtest/gtest.h>

using dj::VerticalTabBar;

namespace {

// A bar whose tabs are 200 pixels wide, the first as high as asked and the
// others 40 pixels, as the settings window's style makes them.
class SizedTabBar : public VerticalTabBar
{
public:
    SizedTabBar(int tabs, int firstHeight)
        : m_firstHeight(firstHeight)
    {
        setShape(QTabBar::RoundedWest);
        setExpanding(false);
        for (int i = 0; i < tabs; ++i)
            addTab(QStringLiteral("tab %1").arg(i));
        // qMax keeps a bar without tabs at the first height instead of 40 pixels less.
        resize(200, firstHeight + 40 * qMax(tabs - 1, 0));
    }

    // Hover with the cursor at the given height in the bar.
    void hoverAt(int y)
    {
        // The real cursor moves too, so that QCursor and the event agree on the place. event() is
        // called directly, so the hovered tab can be read on return.
        QCursor::setPos(mapToGlobal(QPoint(10, y)));
        QHoverEvent move(QEvent::HoverMove, QPointF(10, y), QPointF(10, y));
        event(&move);
    }
    void leave()
    {
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(10, 10));
        event(&leave);
    }

protected:
    QSize tabSizeHint(int index) const override { return {200, index == 0 ? m_firstHeight : 40}; }

private:
    int m_firstHeight;
};

TEST(VerticalTabBar, HoverIndexIsTheHeightOverTheFirstTabLessOnePixel)
{
    // The index is y / (firstHeight - 1) in whole numbers: 400 / 39 gives 10 and 429 / 39 gives
    // 11. A height of 1 would make the divisor 0, and index 0 is expected there.
    const struct
    {
        int firstHeight;
        int y;
        int hovered;
    } cases[] = {
        {40, 40, 1},  // the top of the second tab
        {40, 400, 10},
        {40, 429, 11},  // still over tab 10, already counted as 11
        {40, 5, 0},
        {1, 400, 0},  // a first tab of one pixel never moves the index
        {1, 40, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstHeight << " " << c.y);
        SizedTabBar bar(12, c.firstHeight);
        bar.show();
        bar.hoverAt(c.y);
        EXPECT_EQ(bar.hoveredTab(), c.hovered);
        bar.leave();
        EXPECT_EQ(bar.hoveredTab(), -1);
    }
}

TEST(VerticalTabBar, TheCurrentTabIsTheActiveOneForTheWholeClass)
{
    SizedTabBar bar(3, 40);
    SizedTabBar other(3, 40);
    bar.setCurrentIndex(2);
    EXPECT_EQ(VerticalTabBar::activeTab(), 2);
    // Changes the shared value alone: bar keeps its own current index of 2.
    VerticalTabBar::setTabBarClicked(0);
    EXPECT_EQ(VerticalTabBar::activeTab(), 0);
    EXPECT_EQ(bar.currentIndex(), 2);
    other.setCurrentIndex(1);
    EXPECT_EQ(VerticalTabBar::activeTab(), 1);
    VerticalTabBar::setTabBarClicked(0);
}

bool hasColour(const QImage &image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

TEST(VerticalTabBar, PaintsTheTriangleOnTheActiveTabAndTheHoverColourOnlyOnATab)
{
    SizedTabBar empty(0, 40);
    // Negative while no painting has set it yet; painting a bar without tabs must leave it as it
    // was.
    const int before = VerticalTabBar::halfTabHeight();
    empty.grab();
    EXPECT_EQ(VerticalTabBar::halfTabHeight(), before);

    SizedTabBar bar(3, 40);
    bar.show();
    VerticalTabBar::setTabBarClicked(1);
    bar.hoverAt(5);
    const QImage hovered = bar.grab().toImage();
    const int half = VerticalTabBar::halfTabHeight();
    EXPECT_EQ(half, before < 0 ? 19 : before);
    const QRect active = bar.tabRect(1);
    EXPECT_EQ(hovered.pixelColor(active.right() - 43, active.top() + half), QColor(0x60, 0xb1, 0xd6));
    EXPECT_TRUE(hasColour(hovered, Qt::white));

    // 390 / 39 is 10, past the last of the three tabs, so the white hover colour may appear
    // nowhere.
    bar.hoverAt(10 * 39);
    EXPECT_EQ(bar.hoveredTab(), 10);
    EXPECT_FALSE(hasColour(bar.grab().toImage(), Qt::white));
    VerticalTabBar::setTabBarClicked(0);
}

} // namespace
