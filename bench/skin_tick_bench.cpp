// One display tick of a shown window of 650 skin views of which 50 received an
// engine property since the last tick: the properties go through the hub, the
// tick asks the changed views to repaint, and the window paints them.

#include "display_tick_run.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/window/dj_widget.h"
#include "view/sliders/slider_view.h"
#include "view/textzones/textzone_view.h"

#include <benchmark/benchmark.h>

#include <QGridLayout>

#include <vector>

namespace {

constexpr int kViews = 650;
constexpr int kChangedButtons = 23;
constexpr int kChangedSliders = 23;
constexpr int kDecks = 4; // one BPM zone per deck changes: 23 + 23 + 4 = 50
constexpr int kPanelViews = 26;
constexpr int kColumns = 13;
constexpr int kPanelColumns = 5;
// Changed buttons and sliders listen on channels of their own, so each property reaches one view.
constexpr int kChangedChannel = 101;
constexpr int kQuietChannel = 201;

const QString kBpmZone = QStringLiteral("0;1;1;%Pbpm;#00ff00;Open Sans,-1,12,5,70,0,0,0,0,0;1;1;right;65;30;0;0");
// A loop button: its label shows the loop length the engine reports.
const QString kLoopButton =
    QStringLiteral("deck/loop_on_off;1;loop;0;%loop;#b3b3b3;Open Sans,-1,12,5,50,0,0,0,0,0;53;10;0;0;center");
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
    QStringLiteral("mixer/mixer_check_box_red;1;kill_high;0;high;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;"
                   "37;10;0;0;center;125;4"),
    QStringLiteral("#000000#000000;0;toggle_fx_panel;auto;FX;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125"),
};
const QString kQuietSliders[] = {
    QStringLiteral("eq_pot/2d_equalizer_potentiometer_center;29;400;up;gain;1;0;0;circle;;;reset;"),
    QStringLiteral("mixer/slider_crossfader;mixer/thumb_crossfader;10;up;crossfader;default;0;0;horizontal;;;reset;"),
};

// One view of the window: its kind, definition, channel and size.
struct ViewSpec
{
    enum Kind { Zone, Button, Slider } kind;
    QString definition;
    int channel;
    QSize size;

    dj::view::DJWidget *build(QWidget *parent) const
    {
        switch (kind) {
        case Zone:
            return new dj::view::textzone_view(parent, definition, true);
        case Button:
            return new dj::view::button_view(parent, definition);
        case Slider:
            break;
        }
        return new dj::view::slider_view(parent, definition);
    }
};

std::vector<ViewSpec> windowViews()
{
    std::vector<ViewSpec> changed;
    for (int deck = 1; deck <= kDecks; ++deck)
        changed.push_back({ViewSpec::Zone, kBpmZone, deck, QSize(65, 30)});
    for (int i = 0; i < kChangedButtons; ++i)
        changed.push_back({ViewSpec::Button, kLoopButton, kChangedChannel + i, QSize(41, 22)});
    for (int i = 0; i < kChangedSliders; ++i)
        changed.push_back({ViewSpec::Slider, kFader, kChangedChannel + i, QSize(28, 60)});

    // The changed views spread over the window between the quiet ones.
    std::vector<ViewSpec> all;
    int quiet = kQuietChannel;
    for (size_t i = 0; all.size() < size_t(kViews); ++i) {
        if (i % 13 == 0 && i / 13 < changed.size())
            all.push_back(changed[i / 13]);
        else if (i % 3 == 0)
            all.push_back({ViewSpec::Zone, kQuietZones[i % std::size(kQuietZones)], 0, QSize(48, 17)});
        else if (i % 3 == 1)
            all.push_back({ViewSpec::Button, kQuietButtons[i % std::size(kQuietButtons)], quiet++, QSize(41, 22)});
        else
            all.push_back({ViewSpec::Slider, kQuietSliders[i % std::size(kQuietSliders)], quiet++, QSize(28, 32)});
    }
    return all;
}

// The window: a hub whose views sit in panels of a few dozen, as the decks,
// mixer strips and effect units hold them, shown on the offscreen platform.
class SkinWindow : public dj::bench::SkinBenchWindow
{
public:
    SkinWindow()
    {
        QWidget *panel = nullptr;
        QGridLayout *grid = nullptr;
        for (const ViewSpec &spec : windowViews()) {
            const int index = int(m_views.size());
            if (index % kPanelViews == 0) {
                panel = new QWidget(m_central);
                grid = new QGridLayout(panel);
                grid->setSpacing(2);
                const int number = index / kPanelViews;
                m_panels->addWidget(panel, number / kPanelColumns, number % kPanelColumns);
            }
            dj::view::DJWidget *view = spec.build(panel);
            view->set_deck(spec.channel);
            view->setFixedSize(spec.size);
            grid->addWidget(view, (index % kPanelViews) / kColumns, index % kColumns);
            m_views.push_back(view);
        }
        show();
    }

    // The engine's reports of one tick: each changed view gets a value other than its last one.
    void deliverChanges(bool flip)
    {
        for (int deck = 1; deck <= kDecks; ++deck)
            m_harness->property(dj::AUDIO_MASTER_BPM, deck, flip ? 120.0 + deck : 127.5 + deck);
        dj::AUDIOLoop loop;
        loop.beats = flip ? 4.0 : 8.0;
        for (int i = 0; i < kChangedButtons; ++i)
            m_harness->property(dj::AUDIO_LOOP, kChangedChannel + i, loop);
        dj::AudioProp fader;
        fader.position = flip ? 8000.0 : 24000.0;
        for (int i = 0; i < kChangedSliders; ++i)
            m_harness->property(dj::AUDIO_DECK_VOLUME, kChangedChannel + i, fader);
    }
};

void BM_SkinTick650Views50Changed(benchmark::State &state)
{
    SkinWindow window;
    dj::bench::runDisplayTicks(state, window);
}
BENCHMARK(BM_SkinTick650Views50Changed)->Unit(benchmark::kMicrosecond);

} // namespace
