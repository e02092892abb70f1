// One display tick of a shown window of 650 skin views of which 50 received an
// engine property since the last tick: the properties go through the hub, the
// tick asks the changed views to repaint, and the window paints them.

#include "bench_application.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/skin_harness.h"
#include "view/button_view.h"
#include "view/dj_widget.h"
#include "view/slider_view.h"
#include "view/textzone_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

constexpr int kViews = 650;
constexpr int kChangedButtons = 23;
constexpr int kChangedSliders = 23;
constexpr int kDecks = 4; // one BPM zone per deck changes: 23 + 23 + 4 = 50
constexpr int kColumns = 26;
// Changed buttons and sliders listen on channels of their own, so each property reaches one view.
constexpr int kChangedChannel = 101;
constexpr int kQuietChannel = 201;

const QString kBpmZone = QStringLiteral("0;1;1;%Pbpm;#00ff00;Open Sans,-1,12,5,70,0,0,0,0,0;1;1;right;65;30;0;0");
const QString kKeyLock = QStringLiteral("deck/key;1;toggle_keylock;0;;;;;;;;");
const QString kFader = QStringLiteral("mixer/slider_mixer;mixer/thumb;10;up;level;1;0;0;vertical;;0 temporary;reset;");

// Views that take no property during the run, as most of a window's views on a given tick.
const QString kQuietZones[] = {
    QStringLiteral("0;2;1;MASTER;#b3b3b3;Roboto,-1,11,5,75,0,0,0,0,0;1;1;left;30;15;0;0;125"),
    QStringLiteral("0;1;0;%key;#00ff00;Open Sans,0,14,5,75,0,0,0,0,0;1;1;center;51;17;0;0"),
    QStringLiteral("0;1;1;%pitch_percent;#b3b3b3;Roboto,0,14,5,75,0,0,0,0,0;0;1;center;47;17;0;0"),
    QStringLiteral("0;default;1;VOL;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;0;0;center;48;10;0;0"),
};
const QString kQuietButtons[] = {
    QStringLiteral("deck/play;1;play_pause;0;;;;;;;;"),
    QStringLiteral("deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;"),
    QStringLiteral("deck/top/sync;1;sync;0;;;;;;;;"),
    QStringLiteral("mixer/mixer_check_box_red;1;kill_high;0;high;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;center;125;4"),
    QStringLiteral("#000000#000000;0;toggle_fx_panel;auto;FX;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125"),
};
const QString kQuietSliders[] = {
    QStringLiteral("eq_pot/2d_equalizer_potentiometer_center;29;400;up;gain;1;0;0;circle;;;reset;"),
    QStringLiteral("mixer/slider_crossfader;mixer/thumb_crossfader;10;up;crossfader;default;0;0;horizontal;;;reset;"),
};

// The window: a hub with the views in a grid, shown on the offscreen platform.
class SkinWindow
{
public:
    SkinWindow()
    {
        dj::bench::ensureBenchApplication(m_home);
        qInstallMessageHandler(dj::bench::quietMessages);
        m_harness = std::make_unique<dj::test::SkinHarness>();
        auto *central = new QWidget;
        auto *grid = new QGridLayout(central);
        grid->setSpacing(2);
        m_harness->hub.setCentralWidget(central);

        int quiet = kQuietChannel;
        for (int deck = 1; deck <= kDecks; ++deck)
            add(grid, new dj::view::textzone_view(central, kBpmZone, true), deck, QSize(65, 30));
        for (int i = 0; i < kChangedButtons; ++i)
            add(grid, new dj::view::button_view(central, kKeyLock), kChangedChannel + i, QSize(36, 22));
        for (int i = 0; i < kChangedSliders; ++i)
            add(grid, new dj::view::slider_view(central, kFader), kChangedChannel + i, QSize(28, 60));
        for (int i = 0; int(m_views.size()) < kViews; ++i) {
            switch (i % 3) {
            case 0:
                add(grid, new dj::view::textzone_view(central, kQuietZones[size_t(i) % std::size(kQuietZones)], true), 0,
                    QSize(48, 17));
                break;
            case 1:
                add(grid, new dj::view::button_view(central, kQuietButtons[size_t(i) % std::size(kQuietButtons)]), quiet++,
                    QSize(41, 22));
                break;
            default:
                add(grid, new dj::view::slider_view(central, kQuietSliders[size_t(i) % std::size(kQuietSliders)]), quiet++,
                    QSize(28, 32));
                break;
            }
        }
        dj::view::connectSkinViews(central, &m_harness->hub);
        m_harness->hub.show();
        settle();
    }

    // The engine's reports of one tick: each changed view gets a value other than its last one.
    void deliverChanges(bool flip)
    {
        for (int deck = 1; deck <= kDecks; ++deck)
            m_harness->property(dj::AUDIO_MASTER_BPM, deck, flip ? 120.0 + deck : 127.5 + deck);
        for (int i = 0; i < kChangedButtons; ++i)
            m_harness->property(dj::AUDIO_KEY_LOCK, kChangedChannel + i, flip);
        dj::AudioProp fader;
        fader.position = flip ? 8000.0 : 24000.0;
        for (int i = 0; i < kChangedSliders; ++i)
            m_harness->property(dj::AUDIO_DECK_VOLUME, kChangedChannel + i, fader);
    }

    // One display tick and the paints it asks for.
    void tick()
    {
        m_harness->tick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            tick();
            QCoreApplication::sendPostedEvents();
        }
    }

    const std::vector<QWidget *> &views() const { return m_views; }

private:
    void add(QGridLayout *grid, dj::view::DJWidget *view, int channel, QSize size)
    {
        view->set_deck(channel);
        view->setFixedSize(size);
        const int index = int(m_views.size());
        grid->addWidget(view, index / kColumns, index % kColumns);
        m_views.push_back(view);
    }

    QTemporaryDir m_home;
    std::unique_ptr<dj::test::SkinHarness> m_harness;
    std::vector<QWidget *> m_views;
};

void BM_SkinTick650Views50Changed(benchmark::State &state)
{
    SkinWindow window;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        window.deliverChanges(flip);
        window.tick();
    }
    state.SetItemsProcessed(state.iterations());

    // One more tick with every view's paints counted, to show what a tick repaints.
    std::vector<std::unique_ptr<dj::test::PaintCounter>> counters;
    for (QWidget *view : window.views())
        counters.push_back(std::make_unique<dj::test::PaintCounter>(view));
    window.deliverChanges(!flip);
    window.tick();
    int painted = 0;
    for (const auto &counter : counters)
        painted += counter->count;
    state.counters["views_painted_per_tick"] = painted;
}
BENCHMARK(BM_SkinTick650Views50Changed)->Unit(benchmark::kMicrosecond);

} // namespace
