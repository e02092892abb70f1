#pragma once

// What the display tick benchmarks share: a shown window of skin views on the
// tests' hub and fake engine, and the measuring loop, in which each iteration
// delivers one tick's engine reports to the window and runs the tick.

#include "bench_application.h"
#include "tests/view/skin_harness.h"
#include "view/window/dj_widget.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

namespace dj::bench {

// A main window whose views sit in panels on its central widget, shown on the
// offscreen platform. A derived window builds its panels, then calls show().
class SkinBenchWindow
{
public:
    SkinBenchWindow()
    {
        ensureBenchApplication(m_home);
        qInstallMessageHandler(quietMessages);
        m_harness = std::make_unique<test::SkinHarness>();
        m_central = new QWidget;
        m_panels = new QGridLayout(m_central);
        m_harness->hub.setCentralWidget(m_central);
    }

    // One display tick and the paints it asks for, as the event loop delivers them.
    void tick()
    {
        m_harness->tick();
        QCoreApplication::processEvents();
    }

    const std::vector<QWidget *> &views() const { return m_views; }

protected:
    // Wires the views to the hub as the main window does, shows the window and lets it settle.
    void show()
    {
        view::connectSkinViews(m_central, &m_harness->hub);
        m_harness->hub.show();
        for (int i = 0; i < 3; ++i)
            tick();
    }

    QTemporaryDir m_home;
    std::unique_ptr<test::SkinHarness> m_harness;
    QWidget *m_central;
    QGridLayout *m_panels;
    std::vector<QWidget *> m_views;
};

// Window: deliverChanges(bool flip), tick() and views(). Reports the views
// each tick repaints as "views_painted_per_tick".
template<class Window>
void runDisplayTicks(benchmark::State &state, Window &window)
{
    // Counts what the ticks repaint; a filter call per paint costs little beside the paint.
    std::vector<std::unique_ptr<test::PaintCounter>> counters;
    for (QWidget *view : window.views())
        counters.push_back(std::make_unique<test::PaintCounter>(view));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        window.deliverChanges(flip);
        window.tick();
    }
    state.SetItemsProcessed(state.iterations());
    double painted = 0;
    for (const auto &counter : counters)
        painted += counter->count;
    state.counters["views_painted_per_tick"] = painted / double(state.iterations());
}

} // namespace dj::bench
