// One display tick of a shown four-deck window built from the element
// catalogues, as many of each element as the window's panels place, of which
// about 50 received an engine property since the last tick: the properties go
// through the hub, the tick asks the changed views to repaint, and the window
// paints them. The families come from the tests' catalogue list
// (tests/view/catalogue_fixtures.h); the rows below place every element of a
// four-deck window.

#include "display_tick_run.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "tests/view/catalogue_fixtures.h"

#include <benchmark/benchmark.h>

#include <QGridLayout>

namespace {

// The panels of a four-deck window and how many of each it holds.
enum Panel { MainWindow, MixerUnit, EffectsUnit, EffectSlot, Deck, HotCuePad, JumpPad, PanelKinds };
constexpr int kPanelCount[PanelKinds] = {1, 4, 2, 6, 4, 32, 32};
// Panels of a kind per deck or effect unit: panel n retargets its elements to
// n / this + 1; the main window's keep the channels their strings name.
constexpr int kPanelsPerChannel[PanelKinds] = {0, 1, 1, 3, 1, 8, 8};

// Which panel places an element, and how many times.
struct Placement
{
    const char *element;
    Panel panel;
    int perPanel;
};

const Placement kPlacements[] = {
    // The main window.
    {"toggle_fx_panel", MainWindow, 1},
    {"toggle_mixer_panel", MainWindow, 1},
    {"toggle_recording_panel", MainWindow, 1},
    {"toggle_ableton_link", MainWindow, 1},
    {"record_button", MainWindow, 1},
    {"midi_signal_title", MainWindow, 1},
    {"fullscreen_title", MainWindow, 1},
    {"setting_title", MainWindow, 1},
    {"zoom_in", MainWindow, 2},
    {"zoom_reset", MainWindow, 2},
    {"zoom_out", MainWindow, 2},
    {"crossfader_switch_left_deck1", MainWindow, 1},
    {"crossfader_switch_left_deck2", MainWindow, 1},
    {"crossfader_switch_left_deck3", MainWindow, 1},
    {"crossfader_switch_left_deck4", MainWindow, 1},
    {"crossfader_switch_right_deck1", MainWindow, 1},
    {"crossfader_switch_right_deck2", MainWindow, 1},
    {"crossfader_switch_right_deck3", MainWindow, 1},
    {"crossfader_switch_right_deck4", MainWindow, 1},
    {"crossfader_slider", MainWindow, 1},
    {"main_vol_slider_title", MainWindow, 1},
    {"headphones_slider", MainWindow, 1},
    {"cue_mix_slider", MainWindow, 1},
    {"quavex40_logo", MainWindow, 1},
    {"headphones_image", MainWindow, 1},
    {"main_browser", MainWindow, 1},
    {"title_master", MainWindow, 1},
    {"title_midi", MainWindow, 1},
    {"title_time", MainWindow, 1},
    {"level_text", MainWindow, 1},
    {"mixing_text", MainWindow, 1},
    {"record_text", MainWindow, 1},
    {"recording_time_text", MainWindow, 1},
    {"textzone_alert", MainWindow, 1},
    {"textzone_total_info", MainWindow, 1},
    {"progress_visual", MainWindow, 1},
    {"visual_battery_title", MainWindow, 1},
    {"visual_cpu_title", MainWindow, 1},
    {"visual_level_left_title", MainWindow, 1},
    {"visual_level_right_title", MainWindow, 1},
    // A mixer strip.
    {"autogain_button_mixer", MixerUnit, 1},
    {"kill_high_mixer", MixerUnit, 1},
    {"kill_mid_mixer", MixerUnit, 1},
    {"kill_low_mixer", MixerUnit, 1},
    {"filter_button_mixer", MixerUnit, 1},
    {"filter_browse_button_mixer", MixerUnit, 1},
    {"pfl_select_mixer", MixerUnit, 1},
    {"link_deck_left", MixerUnit, 1},
    {"link_deck_right", MixerUnit, 1},
    {"deck1_gain_slider", MixerUnit, 1},
    {"deck1_high_slider", MixerUnit, 1},
    {"deck1_mid_slider", MixerUnit, 1},
    {"deck1_low_slider", MixerUnit, 1},
    {"deck1_filter_slider", MixerUnit, 1},
    {"deck_volume_fader", MixerUnit, 1},
    {"textzone_mixer_deck_number", MixerUnit, 1},
    {"visual_level_mixer", MixerUnit, 1},
    // An effect unit and its three slots.
    {"dry_wet_text", EffectsUnit, 1},
    {"effect_toggle_macro_fx_text", EffectsUnit, 1},
    {"show_efect_doubleslider", EffectsUnit, 1},
    {"toggle_macro_fx_sliders", EffectsUnit, 1},
    {"fx_switch_deck1", EffectsUnit, 1},
    {"fx_switch_deck2", EffectsUnit, 1},
    {"fx_switch_deck3", EffectsUnit, 1},
    {"fx_switch_deck4", EffectsUnit, 1},
    {"fx_switch_deckM", EffectsUnit, 1},
    {"bank_wetness_slider", EffectsUnit, 1},
    {"deck_macro_slider", EffectsUnit, 1},
    {"textzone_effect_deck", EffectsUnit, 1},
    {"textzone_effect_value", EffectsUnit, 2},
    {"fx_image", EffectsUnit, 1},
    {"effect_select_deck_text", EffectSlot, 1},
    {"effect_toggle_button", EffectSlot, 1},
    {"deck_effect_slider", EffectSlot, 1},
    {"deck_effect_double_slider", EffectSlot, 1},
    {"textzone_effect_value", EffectSlot, 1},
    // A deck with its sampler section.
    {"select_deck_mode", Deck, 1},
    {"key_down_button", Deck, 1},
    {"key_up_button", Deck, 1},
    {"key_lock_deck", Deck, 3},
    {"deck_master_button", Deck, 1},
    {"deck_master_small_button", Deck, 1},
    {"sync_deck", Deck, 1},
    {"sync_small_deck", Deck, 1},
    {"moveGrid_backward_deck", Deck, 1},
    {"moveGrid_slow_backward_deck", Deck, 1},
    {"moveGrid_slow_forward_deck", Deck, 1},
    {"moveGrid_forward_deck", Deck, 1},
    {"reset_first_beat_notPlaying_deck", Deck, 1},
    {"resetBPM_deck", Deck, 1},
    {"undo_edit_button_deck", Deck, 1},
    {"modify_bpm_minus_deck", Deck, 1},
    {"modify_bpm_plus_deck", Deck, 1},
    {"tap_button_deck", Deck, 1},
    {"double_bpm_deck", Deck, 1},
    {"divide_bpm_deck", Deck, 1},
    {"deck_loop_in", Deck, 1},
    {"deck_loop_out", Deck, 1},
    {"deck_loop_half", Deck, 1},
    {"deck_loop_double", Deck, 1},
    {"deck_loop_on_off", Deck, 1},
    {"deck_cue_button", Deck, 1},
    {"deck_play_button", Deck, 1},
    {"slip_mode_deck", Deck, 1},
    {"quantize_button", Deck, 1},
    {"pitch_range_deck", Deck, 1},
    {"sampler_number_of_samplers_deck", Deck, 1},
    {"sampler_quantization_toggle_deck", Deck, 1},
    {"sampler_quantization_select_deck", Deck, 1},
    {"sampler_go_to_page1", Deck, 1},
    {"sampler_go_to_page2", Deck, 1},
    {"sampler_go_to_page3", Deck, 1},
    {"sampler_go_to_page4", Deck, 1},
    {"sampler_edit_deck", Deck, 2},
    {"sampler_save_deck", Deck, 2},
    {"sampler_export_deck", Deck, 2},
    {"sample_play_button", Deck, 4},
    {"deck_pitch_slider", Deck, 1},
    {"deck_pitch_slider_hidden", Deck, 1},
    {"deck_sample_volume", Deck, 1},
    {"bpm_edit_bg", Deck, 1},
    {"external_source_logo", Deck, 1},
    {"textzone_song_title_deck", Deck, 1},
    {"textzone_song_author_deck", Deck, 1},
    {"textzone_general_info_deck", Deck, 1},
    {"textzone_general_text_deck", Deck, 1},
    {"textzone_key_val_deck", Deck, 1},
    {"textzone_key_bend_deck", Deck, 1},
    {"textzone_bpm_deck_wheel", Deck, 1},
    {"textzone_bpm_subunits_deck_wheel", Deck, 1},
    {"textzone_pitch_percent_deck_wheel", Deck, 1},
    {"textzone_bpm_editable_deck", Deck, 1},
    {"textzone_sample_page", Deck, 1},
    {"textzone_sample_vol", Deck, 1},
    {"album_art_deck", Deck, 1},
    {"wheel_deck", Deck, 1},
    {"sampler_loop_mode", Deck, 4},
    {"deck1_linear_songpos", Deck, 1},
    // The performance pads of a deck.
    {"hot_cue_delete", HotCuePad, 1},
    {"cue_position_text", HotCuePad, 1},
    {"visual_deck_cue_loop", HotCuePad, 1},
    {"arrow_to_right", JumpPad, 1},
    {"arrow_to_left", JumpPad, 1},
};

dj::AudioProp position(double value)
{
    dj::AudioProp prop;
    prop.position = value;
    return prop;
}

// The window: a hub whose elements sit in their panels, shown on the offscreen platform.
class CatalogueWindow : public dj::bench::SkinBenchWindow
{
public:
    CatalogueWindow()
    {
        int panelIndex = 0;
        for (int kind = 0; kind < PanelKinds; ++kind) {
            for (int n = 0; n < kPanelCount[kind]; ++n)
                buildPanel(Panel(kind), n, panelIndex++);
        }
        show();
    }

    // The engine's reports of one tick: the four decks play with their pitch
    // moving, the DJ works the mixer, two decks change their loop, and each
    // report moves what it names: 4 + 4 x 6 mixer controls, 4 pitch faders, 4 x
    // 4 tempo texts and 2 loop buttons make 50 views.
    void deliverChanges(bool flip)
    {
        dj::AUDIOLoop loop;
        loop.beats = flip ? 4.0 : 8.0;
        for (int deck = 1; deck <= 2; ++deck)
            m_harness->property(dj::AUDIO_LOOP, deck, loop);
        const double turn = flip ? 9000.0 : 23000.0;
        dj::FullPitchInfo pitch;
        for (int deck = 1; deck <= 4; ++deck) {
            pitch.blocks[deck].pitch = position(turn + deck);
            pitch.blocks[deck].ratio = flip ? 1.01 : 0.99;
            pitch.blocks[deck].tempo = 124.0 * pitch.blocks[deck].ratio;
            m_harness->property(dj::AUDIO_MASTER_BPM, deck, pitch.blocks[deck].tempo);
            for (dj::AUDIOEnum code : {dj::AUDIO_DECK_VOLUME, dj::AUDIO_GAIN, dj::AUDIO_EQ_BASS, dj::AUDIO_EQ_MID,
                                       dj::AUDIO_EQ_TREBLE, dj::AUDIO_FILTER})
                m_harness->property(code, deck, position(turn));
        }
        m_harness->property(dj::AUDIO_PITCH, 0, pitch);
        for (dj::AUDIOEnum code : {dj::AUDIO_CROSSFADER, dj::AUDIO_MASTER_VOLUME, dj::AUDIO_HEADPHONE_VOLUME,
                                   dj::AUDIO_HEADPHONE_MIX})
            m_harness->property(code, 0, position(turn));
    }

private:
    void buildPanel(Panel kind, int index, int panelIndex)
    {
        auto *panel = new QWidget(m_central);
        auto *grid = new QGridLayout(panel);
        grid->setSpacing(2);
        m_panels->addWidget(panel, panelIndex / 10, panelIndex % 10);
        int cell = 0;
        for (const Placement &placement : kPlacements) {
            if (placement.panel != kind)
                continue;
            const dj::view::CatalogueElement &element = dj::test::catalogueElement(placement.element);
            for (int copy = 0; copy < placement.perPanel; ++copy) {
                QWidget *view = element.create(panel);
                view->setFixedSize(dj::test::catalogueSize(element, view));
                grid->addWidget(view, cell / 8, cell % 8);
                ++cell;
                m_views.push_back(view);
            }
        }
        if (kPanelsPerChannel[kind] > 0) {
            for (auto *view : panel->findChildren<dj::view::DJWidget *>())
                view->set_deck(index / kPanelsPerChannel[kind] + 1);
        }
    }
};

void BM_CatalogueTickFourDecks50Changed(benchmark::State &state)
{
    CatalogueWindow window;
    dj::bench::runDisplayTicks(state, window);
    state.counters["views"] = double(window.views().size());
}
BENCHMARK(BM_CatalogueTickFourDecks50Changed)->Unit(benchmark::kMicrosecond);

} // namespace
