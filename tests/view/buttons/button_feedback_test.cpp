// Engine reports through the hub: which buttons they light, darken, show or
// hide, and the values the buttons keep for their presses.
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"

#include <QSignalSpy>
#include <QTest>

using dj::test::ButtonTest;
using dj::view::button_view;

namespace {

using Wired = dj::test::WiredButton;

// A flat button with a lit colour, so that it follows the lit rules.
QString lighting(const QString &channel, const QString &action, const QString &value)
{
    // The first field carries two colours, and the second one gives the button its lit look: the
    // table's row with only #000000 stays dark under the same report that lights its twin. The
    // three-argument arg() fills all the places in one pass, so the text of one field cannot be
    // taken for a place of another.
    return QStringLiteral("#000000#ffffff;%1;%2;%3;;;;;;;;").arg(channel, action, value);
}

// Wraps the engine's structs for report(), since QVariant has no converting constructor for them.
// Plain numbers, flags and strings go to report() as they are and convert by themselves.
template<typename T>
QVariant var(const T &value)
{
    return QVariant::fromValue(value);
}

// A loopLength above 0 makes the cue one with a saved loop: cue(3, 4.0f) sets cue_has_loop() on
// the pad of cue 3, while the table's cues leave it at 0.
dj::AudioCue cue(int number, float loopLength = 0)
{
    dj::AudioCue c;
    c.number = number;
    c.loopLength = loopLength;
    return c;
}

// Length and beats are independent here. A loop button compares its size with beats, so loop(1, 2,
// 4.001) lights the button of size 4, while a length of 0 means that no loop is running: loop(1,
// 0, 4) darkens that same button. Slicer reports reuse the struct for the start and length of a
// slice.
dj::AUDIOLoop loop(double start, double length, double beats)
{
    dj::AUDIOLoop l;
    l.start = start;
    l.length = length;
    l.beats = beats;
    return l;
}

// A fader report with only its position filled in; the table uses 0, 16383 and 32766. A fader
// button lights when the position is its own value, so one with value 0 goes dark at 16383.
dj::AudioProp at(double position)
{
    dj::AudioProp p;
    p.position = position;
    return p;
}

// The digits in the parameter names are bank numbers, not deck numbers: deck2 is bank 2 of the
// reporting deck, and all2 is bank 2 for all decks. So banks(false, true, false, false) lights the
// button of bank 2 on deck 1, and a button on channel 0 looks at the last two flags alone.
dj::AUDIOEffectBankActivationStatus banks(bool deck1, bool deck2, bool all1, bool all2)
{
    dj::AUDIOEffectBankActivationStatus status;
    status.deckBank[0] = deck1;
    status.deckBank[1] = deck2;
    status.allDecksBank[0] = all1;
    status.allDecksBank[1] = all2;
    return status;
}

// Only controllerPosition is set, and it is compared with the button's value: zoom(2) lights the
// button with value 2 and zoom(3) darkens it.
dj::AUDIOWaveformZoomLevel zoom(double position)
{
    dj::AUDIOWaveformZoomLevel level;
    level.controllerPosition = position;
    return level;
}

// A deck's sampler report: per slot its playing cell (-1 for none) and whether it records.
dj::AUDIODeckSamplersInfo samplers(std::initializer_list<std::pair<int, bool>> slotList)
{
    dj::AUDIODeckSamplersInfo info;
    // Slots are numbered from 1 in list order, while cells count from 0. In samplers({{-1, false},
    // {1, false}}) slot 2 plays cell 1, which is the cell of the pad numbered 2.
    int number = 0;
    for (const auto &[cell, recording] : slotList) {
        dj::SamplerSlotInfo slot;
        slot.slot = ++number;
        slot.currentCell = cell;
        // Playing follows from the cell, so a slot given as {-1, true} records without playing.
        slot.playing = cell >= 0;
        slot.recording = recording;
        info.samplerSlots.append(slot);
    }
    // The changed slot is 1 whatever the list holds, yet the table expects pads of slots 2 and 3
    // to react, so a pad has to read its own slot from every report of its deck.
    info.changedSlot = 1;
    return info;
}

// One row of the table: a button, the lit state it starts from, a single report and the lit state
// it must end in. Rows where before and after are equal prove that the report leaves the button
// alone, for instance because it comes from another deck.
struct LitCase
{
    QString definition;
    // Forced with set_selected() and not reached through earlier reports, so a row tests one
    // report by itself.
    bool before;
    dj::AUDIOEnum code;
    int channel;
    QVariant value;
    bool after;
};

// Builds the rows anew on each call. To cover another action, add a row that changes the state
// and, where the action belongs to a deck or a number, one with a foreign deck or number that must
// change nothing.
std::vector<LitCase> litCases()
{
    using namespace dj;
    const auto L = [](const char *channel, const char *action, const char *value) {
        return lighting(QLatin1String(channel), QLatin1String(action), QLatin1String(value));
    };
    AudioRecord recording;
    // Any row that needs the recorder running shares this one report.
    recording.running = 1;
    SamplerPageInfo page;
    page.pageCount = 4;
    // The page is compared with the button's value without an offset, unlike the cells of a
    // sampler slot: page 1 lights the button with value 1.
    page.currentPage = 1;
    // How some values are read: a play state of 0 lights play, 1 pause and 2 stop. A pitch bend
    // lights the button of its sign, so 0.02 lights +1 but not -1, and 0.0 darkens both. A snap of
    // 0.25 counts as on and 0.0 as off. Link peers light the button from 0 upwards, and -1 darkens
    // it. A sampler pad with slot 0 and value 0 is not tied to one cell: it lights while slot 1
    // plays cell 2.
    return {
        // Transport, on the button's own deck only.
        {L("2", "play", "0"), false, AUDIO_PLAY_STATE, 2, 0, true},
        {L("2", "play", "0"), true, AUDIO_PLAY_STATE, 2, 1, false},
        {L("2", "play", "0"), true, AUDIO_PLAY_STATE, 2, 2, false},
        {L("2", "play", "0"), false, AUDIO_PLAY_STATE, 1, 0, false},
        {L("2", "play", "0"), true, AUDIO_TRACK_OPENED, 2, QStringLiteral("/a.mp3"), false},
        {L("2", "play", "0"), true, AUDIO_DECK_CLOSED, 2, QVariant(), false},
        {L("1", "play_pause", "0"), false, AUDIO_PLAY_STATE, 1, 0, true},
        {L("1", "pause", "0"), false, AUDIO_PLAY_STATE, 1, 1, true},
        {L("1", "stop", "0"), false, AUDIO_PLAY_STATE, 1, 2, true},
        {L("1", "cue_stop", "auto temporary"), false, AUDIO_CUE_HELD, 1, true, true},
        {L("1", "cue_stop", "auto temporary"), true, AUDIO_TRACK_OPENED, 1, QString(), false},
        // A button without a lit look stays dark.
        {QStringLiteral("#000000;2;play;0;;;;;;;;"), false, AUDIO_PLAY_STATE, 2, 0, false},
        // Cues: the button's number is its cue.
        {L("1", "goto_cue", "3"), false, AUDIO_CUE, 1, var(cue(3)), true},
        {L("1", "goto_cue", "3"), false, AUDIO_CUE, 1, var(cue(4)), false},
        {L("1", "goto_cue", "3"), true, AUDIO_CUE_REMOVED, 1, 3, false},
        {L("1", "hot_cue", "3"), false, AUDIO_CUE, 1, var(cue(3)), true},
        {L("1", "hot_cue", "3"), true, AUDIO_CUE_REMOVED, 1, 5, true},
        {L("1", "hot_cue", "3"), true, AUDIO_CUE_REMOVED, 1, 3, false},
        // Master deck: lit on its own deck, dark when another deck takes over.
        {L("1", "select", "auto"), false, AUDIO_MASTER_DECK, 1, QVariant(), true},
        {L("1", "select", "auto"), true, AUDIO_MASTER_DECK, 2, QVariant(), false},
        // Sync lights from its own deck's report only.
        {L("1", "sync", "0"), false, AUDIO_IN_SYNC, 1, true, true},
        {L("1", "sync", "0"), false, AUDIO_IN_SYNC, 2, true, false},
        {L("1", "sync_on", "0"), true, AUDIO_IN_SYNC, 1, false, false},
        // Switches that follow a flag or a number of their own report.
        {L("1", "toggle_keylock", "0"), false, AUDIO_KEY_LOCK, 1, true, true},
        {L("1", "pitch_reset", "0"), false, AUDIO_PITCH_RESET_STARTED, 1, QVariant(), true},
        {L("1", "pitch_reset", "0"), true, AUDIO_PITCH_RESET_STOPPED, 1, QVariant(), false},
        {L("1", "kill_bass", "0"), false, AUDIO_KILL_BASS, 1, 1, true},
        {L("1", "kill_medium", "0"), false, AUDIO_KILL_MID, 1, 1, true},
        {L("1", "kill_high", "0"), true, AUDIO_KILL_TREBLE, 1, 0, false},
        {L("0", "record", "0"), false, AUDIO_RECORD, 0, var(recording), true},
        {L("1", "reverse", "0"), false, AUDIO_REVERSE, 1, 1, true},
        {L("1", "pfl_select", "0"), false, AUDIO_PFL, 1, true, true},
        {L("1", "crossfader_toggle_source_left", "1"), false, AUDIO_XFADER_LEFT, 1, true, true},
        {L("1", "crossfader_toggle_source_right", "1"), true, AUDIO_XFADER_RIGHT, 1, false, false},
        {L("0", "toggle_snap", "0"), false, AUDIO_SNAP, 0, 0.25, true},
        {L("0", "toggle_snap", "0"), true, AUDIO_SNAP, 0, 0.0, false},
        {L("1", "pitch_bend", "+1"), false, AUDIO_PITCH_BEND, 1, 0.02, true},
        {L("1", "pitch_bend", "+1"), false, AUDIO_PITCH_BEND, 1, -0.02, false},
        {L("1", "pitch_bend", "-1"), false, AUDIO_PITCH_BEND, 1, -0.02, true},
        {L("1", "pitch_bend", "-1"), true, AUDIO_PITCH_BEND, 1, 0.0, false},
        {L("1", "zoom", "2"), false, AUDIO_WAVEFORM_ZOOM, 1, var(zoom(2)), true},
        {L("1", "zoom", "2"), true, AUDIO_WAVEFORM_ZOOM, 1, var(zoom(3)), false},
        // Effect banks: channel 0 switches a bank for all decks.
        {L("0", "toggle_effect_bank", "1"), false, AUDIO_EFFECT_BANK_ASSIGN, 0, var(banks(false, false, true, false)),
         true},
        {L("0", "toggle_effect_bank", "1"), false, AUDIO_EFFECT_BANK_ASSIGN, 0, var(banks(true, true, false, true)),
         false},
        {L("1", "toggle_effect_bank", "2"), false, AUDIO_EFFECT_BANK_ASSIGN, 1, var(banks(false, true, false, false)),
         true},
        {L("1", "enable_macro_fx_panel", "0"), false, AUDIO_MACRO_PANEL, 1, true, true},
        {L("1", "toggle_macro_fx_panel", "0"), false, AUDIO_MACRO_PANEL, 1, true, true},
        {L("1", "disable_macro_fx_panel", "0"), true, AUDIO_MACRO_PANEL, 1, true, false},
        {L("1", "toggle_pass_filter", "0"), false, AUDIO_FILTER_ON, 1, true, true},
        {L("1", "toggle_key", "0"), false, AUDIO_KEY_MATCH, 1, true, true},
        {L("1", "toggle_autogain", "0"), false, AUDIO_AUTO_GAIN, 1, true, true},
        {L("1", "BPM_tap_listen_toggle", "0"), false, AUDIO_TAP_LISTEN, 1, true, true},
        {L("1", "slip_mode", "auto"), false, AUDIO_SLIP, 1, true, true},
        {L("1", "deck_record", "0"), false, AUDIO_DECK_RECORDING, 1, true, true},
        {L("1", "magic_fade", "0"), false, AUDIO_MAGIC_FADE, 1, true, true},
        {L("1", "toggle_deck_samplers", "0"), false, AUDIO_DECK_SAMPLERS_ON, 1, true, true},
        {L("0", "toggle_quantization", "auto"), false, AUDIO_QUANTIZE, 0, true, true},
        {L("0", "toggle_auto_master", "0"), false, AUDIO_AUTO_MASTER, 0, true, true},
        {L("1", "show_macrofx_range", "0"), false, AUDIO_MACRO_RANGE, 1, true, true},
        {L("0", "toggle_fx_panel", "auto"), false, AUDIO_FX_PANEL, 0, true, true},
        {L("0", "toggle_mixer_panel", "auto"), false, AUDIO_MIXER_PANEL, 0, true, true},
        {L("0", "toggle_recording_panel", "auto"), true, AUDIO_RECORDING_PANEL, 0, false, false},
        {L("1", "link_mixers", "0"), false, AUDIO_MIXER_LINK, 1, true, true},
        {L("3", "toggle_sampler_quantization", "0"), false, AUDIO_SAMPLER_QUANTIZE, 3, 0.5, true},
        {L("1", "show_track_tab", "2"), false, AUDIO_TRACK_TAB, 1, 2, true},
        {L("1", "show_track_tab", "2"), true, AUDIO_TRACK_TAB, 1, 1, false},
        {L("0", "show_layout_id", "1"), false, AUDIO_LAYOUT, 0, 1, true},
        {L("0", "toggle_ableton_link", "0"), false, AUDIO_LINK_PEERS, 0, 0, true},
        {L("0", "toggle_ableton_link", "0"), true, AUDIO_LINK_PEERS, 0, -1, false},
        // Loops: a sized loop button lights for a loop of its size, 0 for any loop.
        {L("1", "loop", "4"), false, AUDIO_LOOP, 1, var(loop(1, 2, 4.001)), true},
        {L("1", "loop", "4"), false, AUDIO_LOOP, 1, var(loop(1, 2, 8)), false},
        {L("1", "loop", "0"), false, AUDIO_LOOP, 1, var(loop(1, 2, 8)), true},
        {L("1", "loop", "4"), true, AUDIO_LOOP, 1, var(loop(1, 0, 4)), false},
        {L("1", "loop_roll", "4"), false, AUDIO_LOOP, 1, var(loop(1, 2, 4)), true},
        {L("1", "loop_in", "auto"), false, AUDIO_LOOP, 1, var(loop(3, 0, 1)), true},
        {L("1", "loop_in", "auto"), true, AUDIO_LOOP, 1, var(loop(3, 2, 1)), false},
        {L("1", "loop_out", "auto"), false, AUDIO_LOOP, 1, var(loop(3, 2, 1)), true},
        {L("3", "set_current_sampler_page", "1"), false, AUDIO_SAMPLER_PAGES, 3, var(page), true},
        // Reports of every channel.
        {L("0", "bassfader", "0"), false, AUDIO_BASS_FADER, 2, var(at(0)), true},
        {L("0", "mediumfader", "0"), true, AUDIO_MEDIUM_FADER, 1, var(at(16383)), false},
        {L("0", "highfader", "32766"), false, AUDIO_HIGH_FADER, 3, var(at(32766)), true},
        {L("0", "mic_start", "0"), false, AUDIO_MIC_ACTIVE, 0, 1, true},
        {L("0", "mic_start_stop", "0"), true, AUDIO_MIC_ACTIVE, 0, 0, false},
        {L("0", "mic_stop", "0"), false, AUDIO_MIC_ACTIVE, 0, 0, true},
        {L("0", "midi_signal", "0"), false, AUDIO_CONTROLLER_ACTION, 5, QVariant(), true},
        // Sampler pads: 1000 × deck + slot, the cell in the number; the deck's report names the deck.
        {L("4002", "sample_play", "2"), false, AUDIO_DECK_SAMPLERS, 4, var(samplers({{-1, false}, {1, false}})),
         true},
        {L("4002", "sample_play", "2"), true, AUDIO_DECK_SAMPLERS, 4, var(samplers({{-1, false}, {0, false}})),
         false},
        {L("4002", "sample_play", "2"), false, AUDIO_DECK_SAMPLERS, 3, var(samplers({{-1, false}, {1, false}})),
         false},
        {L("4002", "sample_play_now", "1"), false, AUDIO_DECK_SAMPLERS, 4, var(samplers({{-1, false}, {0, false}})),
         true},
        {L("4000", "sample_play", "0"), false, AUDIO_DECK_SAMPLERS, 4, var(samplers({{2, false}})), true},
        {L("2003", "sample_record", "1"), false, AUDIO_DECK_SAMPLERS, 2,
         var(samplers({{-1, false}, {-1, false}, {-1, true}})), true},
    };
}

QString describe(const LitCase &c)
{
    // The report appears as its enum number and the state before as 0 or 1. The chained arg()
    // calls work only while a definition holds no percent sign followed by a digit, because later
    // calls would fill that place too.
    return QStringLiteral("%1 from %2: report %3 on %4").arg(c.definition).arg(c.before).arg(c.code).arg(c.channel);
}

} // namespace

TEST_F(ButtonTest, EngineReportsLightAndDarkenTheButtonsTheyConcern)
{
    for (const LitCase &c : litCases()) {
        SCOPED_TRACE(describe(c).toStdString());
        // Each row gets its own button and hub, so nothing a report leaves behind reaches the next
        // row.
        Wired w(c.definition);
        w.button->set_selected(c.before);
        // The spy is attached after the starting state is set, so that a signal from
        // set_selected() is not counted as an answer to the report.
        QSignalSpy toggles(w.button, &button_view::toggled);
        w.report(c.code, c.channel, c.value);
        EXPECT_EQ(w.button->selected(), c.after);
        // A change must be announced exactly once and an unchanged state not at all; checking
        // selected() alone would miss a repeated signal.
        EXPECT_EQ(toggles.count(), c.before == c.after ? 0 : 1);
    }
}

// Blue or dark alone does not say which one is heard: the headphone cue
// button's tip says whether its deck is in the headphones.
TEST_F(ButtonTest, TheHeadphoneCueButtonSaysWhetherItsDeckIsInTheHeadphones)
{
    Wired w(QStringLiteral("mixer/cue_btn;2;pfl_select;0;;;;;;;;"));
    // The last step returns to the first state, which shows that the tip is rewritten on each
    // report and not only the first time it changes.
    for (const bool cued : {true, false, true}) {
        SCOPED_TRACE(cued);
        w.report(dj::AUDIO_PFL, 2, cued);
        EXPECT_EQ(w.button->selected(), cued);
        // Only the beginning of the tip is fixed; what follows it may change freely, and the whole
        // tip is printed on failure.
        EXPECT_TRUE(w.button->toolTip().startsWith(cued ? QLatin1String("Deck 2 is in the headphones")
                                                        : QLatin1String("Deck 2 is not in the headphones")))
            << w.button->toolTip().toStdString();
    }
}

TEST_F(ButtonTest, ALitButtonRepaintsOnceOnTheNextTick)
{
    Wired w(lighting(QStringLiteral("1"), QStringLiteral("toggle_keylock"), QStringLiteral("0")));
    // With the display timer stopped, a tick happens only where the test asks for one; a stray
    // tick would repaint early and spoil the count.
    dj::test::stopDisplayTimer(w.harness);
    dj::test::PaintCounter paints(w.button);
    // Flushes the paints left over from building and showing the button. The helper below takes
    // its starting count first and then expects no paint until the tick, so a pending one would
    // fail it.
    w.harness.tick();
    QApplication::processEvents();
    // Three changes within one tick must give one repaint. They end lit, unlike the start, so
    // there is something new to paint.
    w.report(dj::AUDIO_KEY_LOCK, 1, true);
    w.report(dj::AUDIO_KEY_LOCK, 1, false);
    w.report(dj::AUDIO_KEY_LOCK, 1, true);
    dj::test::expectOneRepaintOnTheNextTick(w.harness, paints);
}

TEST_F(ButtonTest, TheControllerSignalLampGoesDarkAfterTheLastSignal)
{
    Wired w(lighting(QStringLiteral("0"), QStringLiteral("midi_signal"), QStringLiteral("0")));
    // The lamp sits on channel 0 but answers signals of other channels, here 1 and then 2.
    w.report(dj::AUDIO_CONTROLLER_ACTION, 1, QVariant());
    EXPECT_TRUE(w.button->selected());
    // Signals keep it lit; it goes dark once they stop.
    QTest::qWait(60);
    w.report(dj::AUDIO_CONTROLLER_ACTION, 2, QVariant());
    QTest::qWait(60);
    // At least 120 ms after the first signal but about 60 ms after the second: the lamp's time has
    // to start again with each signal, or it could already be dark here.
    EXPECT_TRUE(w.button->selected());
    // Polls instead of sleeping, so the test does not depend on the exact time the lamp stays lit.
    EXPECT_TRUE(dj::test::waitFor([&] { return !w.button->selected(); }));
}

TEST_F(ButtonTest, CueReportsShowAndHideTheDeleteButtonAndMarkSavedLoops)
{
    Wired remove(QStringLiteral("deck/close_tab;1;delete_cue;3;;;;;;;;"));
    // Before any cue report the button is visible; it takes a removal to hide it.
    EXPECT_TRUE(remove.button->isVisible());
    remove.report(dj::AUDIO_CUE_REMOVED, 1, 3);
    EXPECT_FALSE(remove.button->isVisible());
    remove.report(dj::AUDIO_CUE, 1, var(cue(3)));
    EXPECT_TRUE(remove.button->isVisible());
    remove.report(dj::AUDIO_CUE, 1, var(cue(2)));
    // This report names no cue, so it hides the button whatever its number is.
    remove.report(dj::AUDIO_CUES_CLEARED, 1, QVariant());
    EXPECT_FALSE(remove.button->isVisible());

    Wired pad(lighting(QStringLiteral("1"), QStringLiteral("hot_cue"), QStringLiteral("3")));
    pad.report(dj::AUDIO_CUE, 1, var(cue(3, 4.0f)));
    // The pad knows of the loop from the cue report itself, and the removal of the cue has to
    // clear that again.
    EXPECT_TRUE(pad.button->cue_has_loop());
    pad.report(dj::AUDIO_CUE_REMOVED, 1, 3);
    EXPECT_FALSE(pad.button->cue_has_loop());
    // -1 stands for no armed saved loop.
    EXPECT_EQ(pad.button->saved_loop(), -1);
    dj::AUDIOLoop saved;
    saved.armedSavedLoop = 3;
    // Deck 2 arms a loop with the pad's number, but the pad belongs to deck 1 and must ignore it;
    // the same report from deck 1 then counts.
    pad.report(dj::AUDIO_ARMED_SAVED_LOOP, 2, var(saved));
    EXPECT_EQ(pad.button->saved_loop(), -1);
    pad.report(dj::AUDIO_ARMED_SAVED_LOOP, 1, var(saved));
    EXPECT_EQ(pad.button->saved_loop(), 3);
}

TEST_F(ButtonTest, SamplerCellButtonsShowOnlyForLoadedCellsAndLightByPlayMode)
{
    // Slot 2 of deck 1; its cells 1-3 hold samples of play modes 0, 2 and 3, cell 4 is empty.
    dj::AUDIODeckSamplersInfo info = samplers({{-1, false}, {-1, false}});
    // Index 1 is slot 2. The reference points into info, so no slot may be appended while it is in
    // use.
    dj::SamplerSlotInfo &slot = info.samplerSlots[1];
    // samples and cellValues run in parallel, one entry per cell. An empty name marks an empty
    // cell, whose play mode of 0 therefore must not light anything.
    slot.samples = QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav"), QString()};
    slot.cellValues = {0, 2, 3, 0};
    struct Case
    {
        const char *action;
        int cell;
        bool shown;
        bool lit;
    };
    // sample_loop lights for modes 0 and 2, sample_mode for modes 2 and 3. Cell 3 holds mode 3, so
    // its loop button is dark and its mode button lit; cell 2 lights both. Cell 5 lies past the
    // end of the lists and is hidden like the empty cell 4.
    const Case cases[] = {
        {"sample_loop", 1, true, true},  {"sample_loop", 2, true, true},   {"sample_loop", 3, true, false},
        {"sample_loop", 4, false, false}, {"sample_loop", 5, false, false}, {"sample_mode", 1, true, false},
        {"sample_mode", 2, true, true},  {"sample_mode", 3, true, true},   {"sample_mode", 4, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.action) + " cell " + std::to_string(c.cell));
        Wired w(lighting(QStringLiteral("1002"), QLatin1String(c.action), QString::number(c.cell)));
        // Starting from the opposite state makes the report do the work; a button that ignored it
        // would fail, the hidden ones included.
        w.button->set_selected(!c.lit);
        w.report(dj::AUDIO_DECK_SAMPLERS, 1, var(info));
        EXPECT_EQ(w.button->isVisible(), c.shown);
        EXPECT_EQ(w.button->selected(), c.lit);
    }
}

TEST_F(ButtonTest, SyncBlinkFramesFollowTheirDeckAtOnce)
{
    Wired w(QStringLiteral("test/sync;1;sync;0;;;;;;;;"));
    const QPoint centre(4, 3);
    // Two flags choose the picture: with sync on, being in sync or not gives two different frames,
    // and with sync off there is a third. The colour of one pixel tells them apart.
    w.report(dj::AUDIO_SYNC, 1, true);
    w.report(dj::AUDIO_IN_SYNC, 1, true);
    // pixelAt() renders the widget directly, so no tick is awaited: the new frame must be there as
    // soon as the report has arrived.
    EXPECT_EQ(dj::test::pixelAt(*w.button, centre), QColor(255, 128, 0));
    w.report(dj::AUDIO_IN_SYNC, 1, false);
    EXPECT_EQ(dj::test::pixelAt(*w.button, centre), QColor(128, 0, 255));
    // Deck 2 coming into sync must not change the frame of deck 1's button.
    w.report(dj::AUDIO_IN_SYNC, 2, true);
    EXPECT_EQ(dj::test::pixelAt(*w.button, centre), QColor(128, 0, 255));
    w.report(dj::AUDIO_SYNC, 1, false);
    EXPECT_EQ(dj::test::pixelAt(*w.button, centre), QColor(200, 0, 0));
}

TEST_F(ButtonTest, SliceButtonsFollowThePlayPositionWithinBlocksOfEightSlices)
{
    // Slice 3 of deck 1; slices are one second long from 0 s; slices 2-4 are on.
    Wired w(lighting(QStringLiteral("1"), QStringLiteral("loop_slice"), QStringLiteral("3")));
    w.report(dj::AUDIO_SLICER_LOOP, 1, var(loop(0, 1, 1)));
    // The slices that are on come in no particular order, so the button has to look for its number
    // in the whole list.
    w.report(dj::AUDIO_SLICER, 1, var(dj::AUDIOSlicer{{4, 2, 3}}));
    struct Case
    {
        double position;
        bool inSlice;
    };
    // Slice 3 runs from 2 s up to but not including 3 s, so 2.0 is inside and 3.0 is not.
    // Positions wrap after eight slices: 10.5 - 8 = 2.5 falls in slice 3, and 12.5 - 8 = 4.5 falls
    // in slice 5.
    const Case cases[] = {{2.5, true}, {2.0, true}, {3.0, false}, {1.9, false}, {10.5, true}, {12.5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        dj::AudioSongPos positions;
        // Positions are indexed from 0, so this is deck 1. They reach the button through the
        // engine's position signal and not through report().
        positions.deckPositions[0] = c.position;
        w.harness.engine.emitPositions(positions);
        EXPECT_EQ(w.button->in_slice(), c.inSlice);
        // Lit means that the slice is on, wherever the track is playing; the position changes only
        // the fill, which is blue inside the slice and otherwise the white lit colour of the
        // definition.
        EXPECT_TRUE(w.button->selected());
        const QColor fill = dj::test::pixelAt(*w.button, QPoint(10, 10));
        EXPECT_EQ(fill, c.inSlice ? QColor(0x60b1d6) : QColor(Qt::white));
    }
    // Slice 3 off: the button darkens on the next position.
    w.report(dj::AUDIO_SLICER, 1, var(dj::AUDIOSlicer{{5, 6}}));
    w.harness.engine.emitPositions(dj::AudioSongPos());
    EXPECT_FALSE(w.button->selected());
    // Without a region nothing is in a slice.
    w.report(dj::AUDIO_SLICER_LOOP, 1, var(loop(0, 0, 1)));
    dj::AudioSongPos positions;
    // The same 2.5 s counted as inside slice 3 above; with a slice length of 0 it must not.
    positions.deckPositions[0] = 2.5;
    w.harness.engine.emitPositions(positions);
    EXPECT_FALSE(w.button->in_slice());
}

TEST_F(ButtonTest, BeatGridButtonsSendTheTrackAndTheBpmTheAnalysisFound)
{
    Wired w(QStringLiteral("#000000;1;double_bpm;0;;;;;;;;"));
    const dj::test::ActionRecorder &recorder = w.recorder;
    dj::AudioMediaInfo track;
    track.path = QStringLiteral("/music/a.mp3");
    // Differs from both analysed tempos, so the value that is sent shows where it came from.
    track.bpm = 120.0f;
    w.report(dj::AUDIO_MEDIA_INFO, 1, var(track));
    dj::AudioAnalyzeData analysis;
    analysis.state = 2;
    analysis.path = track.path;
    analysis.bpm = 124.0f;
    // The report comes on channel 3 while the button is on deck 1: an analysis is matched by its
    // path, not by its channel.
    w.report(dj::AUDIO_ANALYZE, 3, var(analysis));
    analysis.path = QStringLiteral("/music/other.mp3");
    analysis.bpm = 90.0f;
    // The reverse case: the button's own channel but another track's path, so 90 must not replace
    // 124.
    w.report(dj::AUDIO_ANALYZE, 1, var(analysis));
    dj::test::click(*w.button);
    w.report(dj::AUDIO_DECK_CLOSED, 1, QVariant());
    // A click on a closed deck still sends the action, now with an empty path, since closing makes
    // the button forget its track.
    dj::test::click(*w.button);
    // Stops the test if an action is missing, because the lines below index both entries.
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[0].value.text, track.path);
    EXPECT_EQ(recorder.sent[0].value.extra.toFloat(), 124.0f);
    EXPECT_EQ(recorder.sent[1].value.text, QString());
}
