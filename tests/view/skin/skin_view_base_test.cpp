/*
 * Tests what skin views share: reading a definition string, routing engine properties to
 * listeners, and the display tick with its repaint flag. ProbeView stands in for a real view and
 * notes when it is connected and which properties arrive. A property goes from
 * SkinHarness::property() into the hub, through its router to the feeds listening for that code
 * and channel, and from there into ProbeView::received. The tick tests call harness.tick()
 * themselves instead of waiting for the timer.
 */
#include "tests/view/skin_harness.h"
#include "view/window/dj_widget.h"
#include "view/skin/property_router.h"
#include "view/skin/repaint_flag.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTimer>

namespace {

using dj::view::PropertyInterest;
using dj::view::SkinDefinition;

// A skin view that records what reaches it.
class ProbeView : public dj::view::DJWidget
{
public:
    // The order list is optional, is shared between probes and is not owned, so it has to outlive
    // them.
    explicit ProbeView(QWidget *parent, QVector<int> *order = nullptr, int id = 0)
        : DJWidget(parent)
        , m_order(order)
        , m_id(id)
    {
    }
    void connect_to_view(QObject *hub) override
    {
        if (m_order)
            m_order->append(m_id);
        feed.setInterests({PropertyInterest{dj::AUDIO_PLAY_STATE, channel}});
        feed.attach(hub, this, [this](dj::AUDIOEnum code, int ch, const QVariant &) { received.append({code, ch}); });
    }
    void set_deck(int ch) override
    {
        // Works before and after attach(): new interests replace the old ones, so a view that
        // changes deck stops hearing its former channel.
        channel = ch;
        feed.setInterests({PropertyInterest{dj::AUDIO_PLAY_STATE, channel}});
    }
    int channel = 1;
    dj::view::PropertyFeed feed;
    QVector<QPair<int, int>> received;

private:
    QVector<int> *m_order;
    int m_id;
};

} // namespace

TEST(SkinDefinition, PartsAreReadByPositionWithTheirDefaults)
{
    const SkinDefinition d(QStringLiteral("1; \"active\" ;DEFAULT;play_pause;auto temporary;#B3B3B3;"
                                          "Roboto,-1,11,5,75,0,0,0,0,0;x;center;;"));
    // The two semicolons after "center" add two empty parts, 9 and 10, which count like the
    // others.
    EXPECT_EQ(d.count(), 11);
    EXPECT_TRUE(d.flag(0, false));
    EXPECT_EQ(d.channel(1), -1);
    EXPECT_EQ(d.channel(2), 0);
    EXPECT_EQ(d.action(3), dj::UI_PLAY_PAUSE);
    EXPECT_EQ(d.value(4).kind, dj::CV_AUTO);
    EXPECT_TRUE(d.value(4).temporary);
    EXPECT_EQ(d.color(5).name(), QStringLiteral("#b3b3b3"));
    // The font part follows QFont::toString(): family, point size, pixel size, style hint, weight.
    // A point size of -1 leaves the size to the 11 pixels.
    EXPECT_EQ(d.font(6).pixelSize(), 11);
    EXPECT_EQ(d.font(6).weight(), 75);
    EXPECT_EQ(d.number(7, 42), 42);
    EXPECT_FALSE(d.flag(7, false));
    EXPECT_EQ(d.keyword(8, {"left", "right", "center", "vcenter"}, 2), 2);
    // Keywords match by case: "center" does not find "Center" at index 2, so the fallback 0 comes
    // back.
    EXPECT_EQ(d.keyword(8, {"left", "right", "Center"}, 0), 0);
    EXPECT_EQ(d.text(10), QString());
    EXPECT_EQ(d.text(99), QString());
    EXPECT_EQ(d.channel(9), 0);
    EXPECT_TRUE(d.requireParts(11, "probe"));
    EXPECT_FALSE(d.requireParts(12, "probe"));
}

TEST(SkinViews, ConnectWalkVisitsChildrenBeforeTheirParent)
{
    dj::test::SkinHarness harness;
    QVector<int> order;
    ProbeView top(nullptr, &order, 1);
    ProbeView middle(&top, &order, 2);
    // A plain widget between two skin views must not stop the walk from reaching the leaf.
    QWidget plain(&middle);
    ProbeView leaf(&plain, &order, 3);
    dj::view::connectSkinViews(&top, &harness.hub);
    EXPECT_EQ(order, (QVector<int>{3, 2, 1}));
}

TEST(SkinViews, PropertiesReachOnlyTheViewsListeningToTheirCodeAndChannel)
{
    dj::test::SkinHarness harness;
    QWidget root;
    ProbeView deck1(&root);
    ProbeView deck2(&root);
    deck2.set_deck(2);
    dj::view::connectSkinViews(&root, &harness.hub);

    harness.property(dj::AUDIO_PLAY_STATE, 2, true);
    // This is the first probe's channel but not a code it listens to, so it must stay empty.
    harness.property(dj::AUDIO_LENGTH, 1, 0);
    EXPECT_TRUE(deck1.received.isEmpty());
    ASSERT_EQ(deck2.received.size(), 1);

    deck2.set_deck(1);
    harness.property(dj::AUDIO_PLAY_STATE, 1, true);
    EXPECT_EQ(deck1.received.size(), 1);
    EXPECT_EQ(deck2.received.size(), 2);
    EXPECT_EQ(harness.hub.propertyRouter()->listenerCount(dj::AUDIO_PLAY_STATE, 1), 2);
}

TEST(SkinViews, ADestroyedViewLeavesTheRoutes)
{
    dj::test::SkinHarness harness;
    auto *view = new ProbeView(nullptr);
    view->connect_to_view(&harness.hub);
    EXPECT_EQ(harness.hub.propertyRouter()->listenerCount(dj::AUDIO_PLAY_STATE, 1), 1);
    delete view;
    EXPECT_EQ(harness.hub.propertyRouter()->listenerCount(dj::AUDIO_PLAY_STATE, 1), 0);
    // With a stale route this would call into the deleted view.
    harness.property(dj::AUDIO_PLAY_STATE, 1, true);
}

TEST(SkinViews, TheDisplayTickThinsOutUnderAudioLoad)
{
    dj::test::SkinHarness harness;
    QSignalSpy ticks(&harness.hub, &dj::view::GUIView::vsyncUpdate);
    // Counts the vsync signals among eight ticks. Eight is a multiple of both two and four, so the
    // count does not depend on where in its cycle the hub stands.
    const auto ticksAtLoad = [&](float load) {
        dj::VisualsSource visuals;
        visuals.load = load;
        harness.hub.received_audio_visual_changed(dj::AUDIO_VISUALS, 0, QVariant::fromValue(visuals));
        ticks.clear();
        for (int i = 0; i < 8; ++i)
            harness.tick();
        return ticks.size();
    };
    // The steps lie at exactly 0.5 and 0.75: below the first each tick passes, from there one in
    // two, and from the second one in four.
    EXPECT_EQ(ticksAtLoad(0.2f), 8);
    EXPECT_EQ(ticksAtLoad(0.49f), 8);
    EXPECT_EQ(ticksAtLoad(0.5f), 4);
    EXPECT_EQ(ticksAtLoad(0.74f), 4);
    EXPECT_EQ(ticksAtLoad(0.75f), 2);
    EXPECT_EQ(ticksAtLoad(0.8f), 2);
    // A load that is not a number counts as low.
    EXPECT_EQ(ticksAtLoad(std::nanf("")), 8);
}

// A paint of the whole view draws every change so far: the next tick has
// nothing left to repaint. A paint of a part leaves the rest to the tick.
TEST(SkinViews, AWholePaintLeavesTheNextTickNothingToRepaint)
{
    QWidget view;
    view.resize(40, 20);
    struct Case {
        QRegion painted;
        bool stillToRepaint;
    };
    // The regions are, in turn, the exact view, one reaching past its edges, two halves that cover
    // it together, its left half, and nothing.
    for (const Case &c : {Case{QRegion(0, 0, 40, 20), false}, Case{QRegion(-5, -5, 60, 30), false},
                          Case{QRegion(0, 0, 40, 10) + QRegion(0, 10, 40, 10), false},
                          Case{QRegion(0, 0, 20, 20), true}, Case{QRegion(), true}}) {
        dj::view::RepaintFlag flag;
        flag.set();
        const QPaintEvent event(c.painted);
        flag.painted(&event, &view);
        EXPECT_EQ(flag.take(), c.stillToRepaint) << c.painted.boundingRect().width();
    }
}

// The display tick sleeps from a second after the last repaint request on,
// and the next request starts it again.
TEST(SkinViews, TheDisplayTickSleepsUntilAViewHasSomethingToDraw)
{
    dj::test::SkinHarness harness;
    const QList<QTimer *> timers = harness.hub.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    QTimer *tick = timers.front();
    EXPECT_FALSE(tick->isActive()) << "nothing asked for a repaint yet";

    dj::view::RepaintFlag flag;
    flag.attach(&harness.hub);
    flag.set();
    EXPECT_TRUE(tick->isActive());
    EXPECT_TRUE(flag.take());
    EXPECT_FALSE(flag.take()) << "one repaint per change";

    // No event loop runs here, so the timer adds no ticks of its own: the 60th leaves it running
    // and the 61st stops it.
    for (int i = 0; i < 60; ++i)
        harness.tick();
    EXPECT_TRUE(tick->isActive());
    harness.tick();
    EXPECT_FALSE(tick->isActive());

    flag.set();
    EXPECT_TRUE(tick->isActive());
}
