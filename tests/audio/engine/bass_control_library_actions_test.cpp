// The library family's deck actions through the dispatcher: waveform zoom,
// track tab (with the slicer it starts and stops), grid edit, deck recording
// and the track database's notices, with the engine's master output on the
// no-sound device.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// Sends browser, deck view, zoom, slicer and database actions through the engine's dispatcher,
// then checks the recorded reports and asks the decks for their own state. The recorder keeps
// collecting, so the tests clear it after their preparations to see only what the next action
// caused. Reports are compared per channel, and several tests also count them over all channels to
// prove that no other deck answered. A database notice carries a path rather than the new data, so
// the track's record has to be changed before the notice is sent.
class LibraryActions : public test::EngineWithTracks
{
protected:
    // The values reported for code on channel, in order.
    QVector<QVariant> valuesOn(AUDIOEnum code, int channel) const
    {
        QVector<QVariant> values;
        for (const test::EngineReport &report : recorder->of(code)) {
            if (report.channel == channel)
                values.append(report.value);
        }
        return values;
    }

    bool slicing(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isSlicing() != 0; });
    }

    // The tab is shown on deck 1, the deck that the slicer tests load and question.
    void showTab(int tab)
    {
        dispatch(engine, UI_SHOW_TRACK_TAB, 1, buttonValue(true, tab));
    }

    // The database's notice about the track at path, as its tag reader (extra
    // 0) or its analysis (extra the analysis report) sends it.
    void notice(int channel, const QString &path, const QVariant &extra = QVariant(0), bool temporary = false)
    {
        // The automatic kind marks this as a notice and not a user's press. The extra tells the
        // two senders apart: a plain 0 for new tags, an AudioAnalyzeData for an analysis.
        control_value value;
        value.kind = CV_AUTO;
        value.text = path;
        value.extra = extra;
        value.temporary = temporary;
        dispatch(engine, UI_DATABASE, channel, value);
    }
};

// A file asked for is pre-listened on deck 1's headphone path, whatever the
// channel the browser sent it on.
TEST_F(LibraryActions, AFileIsPrelistenedOnDeckOnesHeadphonePath)
{
    // The stream handle has to be 0 beforehand, or the later check could pass on an old stream.
    ASSERT_EQ(ask(1, [](BassStream &d) { return d.prelistenStream(); }), 0u);
    dispatch(engine, UI_FILE_PRELISTEN, 2, control_value::text_value(track(QStringLiteral("listen.wav"), 2.0)));
    EXPECT_NE(ask(1, [](BassStream &d) { return d.prelistenStream(); }), 0u);
    EXPECT_EQ(ask(2, [](BassStream &d) { return d.prelistenStream(); }), 0u);
    // A reset is reported only when asked for; starting to listen must not send one.
    EXPECT_TRUE(recorder->of(AUDIO_PRELISTEN_RESET).isEmpty());
}

// A controller's status line reaches the interface as a message of its own.
TEST_F(LibraryActions, AControllersStatusIsRelayedAsAMessage)
{
    dispatch(engine, UI_MIDI_STATUS, 2, control_value::text_value(QStringLiteral("Controller connected")));
    ASSERT_EQ(recorder->errors().size(), 1);
    const test::EngineError error = recorder->errors().first();
    EXPECT_EQ(error.signalCode, 1);
    // The status was sent on channel 2, but the message goes out on channel 0.
    EXPECT_EQ(error.channel, 0);
    EXPECT_EQ(error.record.code, 1);
    EXPECT_EQ(error.record.text, QStringLiteral("Controller connected"));
    EXPECT_EQ(error.record.priority, 20);
}

// The browsing actions come back to the browser as properties on their channel.
TEST_F(LibraryActions, BrowsingActionsAreHandedBackAsProperties)
{
    // Steps are whole numbers signed by the kind: an increment of 5.8 moves by 5, a decrement of
    // 3.0 by -3. A folder-files press reports its number 1.0, while its release reports 3.0.
    // Loading a deck reports the channel itself as the value.
    const struct
    {
        UIActionEnum action;
        int channel;
        control_value value;
        AUDIOEnum property;
        QVariant reported;
    } cases[] = {
        {UI_BROWSER_UP_DOWN, 0, buttonValue(true, 1.0, CV_INCREMENT), AUDIO_BROWSER_MOVE, 1},
        {UI_BROWSER_UP_DOWN, 0, buttonValue(true, 1.0, CV_DECREMENT), AUDIO_BROWSER_MOVE, -1},
        {UI_BROWSER_STEP_UP_DOWN, 0, buttonValue(true, 5.8, CV_INCREMENT), AUDIO_BROWSER_MOVE, 5},
        {UI_BROWSER_STEP_UP_DOWN, 0, buttonValue(true, 3.0, CV_DECREMENT), AUDIO_BROWSER_MOVE, -3},
        {UI_BROWSER_FOLDER_FILES, 0, buttonValue(true, 1.0), AUDIO_BROWSER_FOLDER_FILES, 1.0},
        {UI_BROWSER_FOLDER_FILES, 0, buttonValue(false, 1.0), AUDIO_BROWSER_FOLDER_FILES, 3.0},
        {UI_BROWSER_LOAD_DECK, 3, buttonValue(true), AUDIO_BROWSER_LOAD_DECK, 3},
        {UI_BROWSER_LOAD_DECK_OR_EXPAND, 2, buttonValue(true, 1.0), AUDIO_BROWSER_LOAD_DECK_OR_EXPAND, 1.0},
        {UI_BROWSER_TOGGLE_FOLDER_OR_FILES, 0, buttonValue(true, 1.0), AUDIO_BROWSER_TOGGLE_FOLDER_OR_FILES, 1.0},
        {UI_BROWSER_MAIN_FOLDERS, 0, buttonValue(true, 1.0), AUDIO_BROWSER_MAIN_FOLDERS, 1.0},
        {UI_FILE_PRELISTEN, 0, buttonValue(true, 0.0, CV_RESET), AUDIO_PRELISTEN_RESET, 1},
        {UI_FILE_PRELISTEN, 0, control_value::auto_value(), AUDIO_PRELISTEN_RESET, 1},
        {UI_UPDATE_TRACKS_INDEXES, 0, control_value::text_value(QStringLiteral("250")), AUDIO_UPDATE_TRACK_INDEXES,
         QStringLiteral("250")},
        {UI_EXTEND_BROWSER, 0, buttonValue(true), AUDIO_EXTEND_BROWSER, 0},
        {UI_SHIFT_CUE_PANEL, 2, buttonValue(true, 1.0, CV_DECREMENT), AUDIO_SHIFT_CUE_PANEL, -1},
        {UI_SHIFT_CUE_PANEL, 2, buttonValue(true, 1.0, CV_INCREMENT), AUDIO_SHIFT_CUE_PANEL, 1},
        {UI_SCAN_FILES_FINISHED, 0, control_value::text_value(QStringLiteral("done")), AUDIOEnum(106),
         QStringLiteral("done")},
        {UI_TAGS_TO_READ_NUMBER, 0, control_value::text_value(QStringLiteral("12")), AUDIOEnum(107),
         QStringLiteral("12")},
    };
    for (const auto &c : cases) {
        // Several rows share an action, so the value is needed to tell which one failed.
        SCOPED_TRACE(testing::Message() << common::uiActionKeyword(c.action).toStdString() << " "
                                        << c.value.toString().toStdString());
        recorder->clear();
        dispatch(engine, c.action, c.channel, c.value);
        // Comparing the whole list also demands that the property is reported exactly once on that
        // channel.
        EXPECT_EQ(valuesOn(c.property, c.channel), QVector<QVariant>{c.reported});
    }
}

TEST_F(LibraryActions, DeckViewActionsReachTheirDeckAndToggle)
{
    const struct
    {
        UIActionEnum action;
        int channel;
        double number;
        AUDIOEnum property;
        int deck; // the deck that changes and reports on its channel
        QVector<QVariant> reported; // after two presses
    } cases[] = {
        {UI_SHOW_TRACK_TAB, 2, 1.0, AUDIO_TRACK_TAB, 2, {1, 1}},
        {UI_SHOW_TRACK_TAB, 4, 3.7, AUDIO_TRACK_TAB, 4, {3, 3}},
        {UI_SHOW_GRID_EDIT, 3, 0.0, AUDIO_GRID_EDIT, 3, {true, false}},
        {UI_SHOW_GRID_EDIT, 200000, 0.0, AUDIO_GRID_EDIT, 2, {true, false}},
        {UI_DECK_RECORD, 1, 0.0, AUDIO_DECK_RECORDING, 1, {true, false}},
        {UI_DECK_RECORD, 400000, 0.0, AUDIO_DECK_RECORDING, 4, {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << common::uiActionKeyword(c.action).toStdString() << " on " << c.channel);
        recorder->clear();
        // Two equal presses tell the two kinds of action apart: a tab is simply shown again,
        // whereas grid edit and recording switch on and then off.
        dispatch(engine, c.action, c.channel, buttonValue(true, c.number));
        dispatch(engine, c.action, c.channel, buttonValue(true, c.number));
        EXPECT_EQ(valuesOn(c.property, c.deck), c.reported);
        // No other deck heard it.
        EXPECT_EQ(recorder->of(c.property).size(), c.reported.size());
    }
}

// Showing a tab has to clear the deck's grid-edit flag, not just hide the editor. If the flag
// stayed set, the next press would toggle it off and report false.
TEST_F(LibraryActions, ATrackTabEndsTheGridEdit)
{
    dispatch(engine, UI_SHOW_GRID_EDIT, 1);
    ASSERT_TRUE(ask(1, [](BassStream &d) { return d.isGridEditMode(); }));
    showTab(1);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isGridEditMode(); }));
    // The next grid-edit press starts it again rather than ending it.
    recorder->clear();
    dispatch(engine, UI_SHOW_GRID_EDIT, 1);
    EXPECT_EQ(valuesOn(AUDIO_GRID_EDIT, 1), QVector<QVariant>{true});
}

TEST_F(LibraryActions, DeckActionsWithoutADeckAreDropped)
{
    // Channel 500 names no deck.
    for (const UIActionEnum action : {UI_SHOW_TRACK_TAB, UI_SHOW_GRID_EDIT, UI_DECK_RECORD}) {
        SCOPED_TRACE(common::uiActionKeyword(action).toStdString());
        dispatch(engine, action, 500, buttonValue(true, 2));
    }
    // The recorder is not cleared in the loop, so this covers all three actions together.
    EXPECT_TRUE(recorder->reports().isEmpty());
    for (int deck = 1; deck <= 4; ++deck) {
        EXPECT_EQ(ask(deck, [](BassStream &d) { return d.trackTab(); }), 0) << deck;
        EXPECT_FALSE(ask(deck, [](BassStream &d) { return d.isGridEditMode(); })) << deck;
    }
}

TEST_F(LibraryActions, ZoomMovesEveryDecksWaveformWhateverTheChannel)
{
    // The steps build on each other. The first goes from the starting level 6 to 7, a full-scale
    // set gives 10, one more increment stays at 10 without a report, and a reset returns to 6.
    const struct
    {
        int channel;
        control_value value;
        int level;
        bool reported;
    } steps[] = {
        {1, buttonValue(true, 1, CV_INCREMENT), 7, true},
        {3, buttonValue(true, common::controlScaleMaximum, CV_SET), 10, true},
        {500, buttonValue(true, 1, CV_INCREMENT), 10, false},
        {0, buttonValue(true, 0, CV_RESET), 6, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << "channel " << step.channel << " kind " << step.value.kind);
        recorder->clear();
        dispatch(engine, UI_ZOOM, step.channel, step.value);
        for (int deck = 1; deck <= 4; ++deck) {
            EXPECT_EQ(ask(deck, [](BassStream &d) { return d.zoomLevel(); }), step.level) << deck;
            const QVector<QVariant> zooms = valuesOn(AUDIO_WAVEFORM_ZOOM, deck);
            // One report per deck is expected, or none if the level did not move. Asserting the
            // size also guards the first() below.
            ASSERT_EQ(zooms.size(), step.reported ? 1 : 0) << deck;
            if (step.reported) {
                EXPECT_EQ(zooms.first().value<AUDIOWaveformZoomLevel>().index, step.level) << deck;
            }
        }
    }
}

TEST_F(LibraryActions, TheSlicerTabStartsAndStopsTheSlicer)
{
    ASSERT_TRUE(load(1, track(QStringLiteral("slices.wav"))));
    // Read before the slicer starts, so that the slice length is measured against the deck's
    // ordinary loop length.
    const double loopBeats = ask(1, [](BassStream &d) { return d.GetLoopLengthBeats(); });
    const struct
    {
        int tab;
        // The state after the step. Tab 2 toggles the slicer, so showing it twice running stops it
        // again, and showing another tab stops it as well.
        bool slicing;
    } steps[] = {{1, false}, {2, true}, {0, false}, {2, true}, {2, false}, {2, true}, {1, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << "tab " << step.tab);
        // Whether a loop report is due depends on a change of state, so the state before the step
        // is needed too.
        const bool before = slicing(1);
        recorder->clear();
        showTab(step.tab);
        EXPECT_EQ(slicing(1), step.slicing);
        EXPECT_EQ(valuesOn(AUDIO_TRACK_TAB, 1), QVector<QVariant>{step.tab});
        const QVector<QVariant> slicerLoops = valuesOn(AUDIO_SLICER_LOOP, 1);
        // Without a change there must be no loop report, and the checks below would have no last
        // one to look at.
        if (before == step.slicing) {
            EXPECT_TRUE(slicerLoops.isEmpty());
            continue;
        }
        ASSERT_FALSE(slicerLoops.isEmpty());
        // The last report describes the final state if a step sends more than one.
        const AUDIOLoop window = slicerLoops.last().value<AUDIOLoop>();
        if (step.slicing) {
            // Eight slices over the loop's length, from the play position.
            EXPECT_DOUBLE_EQ(window.beats, loopBeats / 8.0);
            // The start is compared with a tolerance of 0.05 because it is set against the deck's
            // current position.
            EXPECT_NEAR(window.start, position(1), 0.05);
        } else {
            // A start of -1 says that the slicer has no window.
            EXPECT_DOUBLE_EQ(window.start, -1.0);
        }
    }
}

// Showing the slicer tab is itself a toggle. An action that started the slicer and then showed the
// tab in the ordinary way would stop it again, so the test checks both the tab and that slicing
// goes on.
TEST_F(LibraryActions, TheSlicerActionShowsItsTabAndKeepsSlicing)
{
    ASSERT_TRUE(load(1, track(QStringLiteral("slices.wav"))));
    dispatch(engine, UI_TOGGLE_SLICER, 1, buttonValue(true, 4));
    EXPECT_TRUE(slicing(1));
    EXPECT_EQ(valuesOn(AUDIO_TRACK_TAB, 1), QVector<QVariant>{BassStream::kSlicerTab});
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.trackTab(); }), BassStream::kSlicerTab);
}

// The tab is still shown and reported when no track is loaded; only the slicer stays off.
TEST_F(LibraryActions, TheSlicerTabWithoutATrackStartsNothing)
{
    showTab(BassStream::kSlicerTab);
    EXPECT_FALSE(slicing(1));
    EXPECT_EQ(valuesOn(AUDIO_TRACK_TAB, 1), QVector<QVariant>{BassStream::kSlicerTab});
    // The slicer reports that it has no window.
    const QVector<QVariant> slicerLoops = valuesOn(AUDIO_SLICER_LOOP, 1);
    ASSERT_EQ(slicerLoops.size(), 1);
    EXPECT_DOUBLE_EQ(slicerLoops.first().value<AUDIOLoop>().start, -1.0);
}

// The library's new tags and analysis results reach every deck holding the
// track (and only those), once: a notice that changes nothing applies nothing.
TEST_F(LibraryActions, DecksHoldingAChangedTrackTakeItsNewRecord)
{
    const QString path = track(QStringLiteral("notice.wav"));
    // Decks 1 and 3 share the file and deck 2 holds another, so one notice has to find two decks
    // and pass over the third.
    ASSERT_TRUE(load(1, path));
    ASSERT_TRUE(load(3, path));
    ASSERT_TRUE(load(2, track(QStringLiteral("other.wav"))));
    const dbase::TrackPtr record = dbase::VPlaylistDatabase::instance()->getTrack(path);
    ASSERT_TRUE(record);
    // These values go into the library's record, which the decks do not yet reflect. The notice
    // only names the path, so the engine has to fetch them from there.
    record->setValue(dbase::TrackField::title, QStringLiteral("Retitled"));
    record->setValue(dbase::TrackField::bpm, QStringLiteral("126"));
    record->setValue(dbase::TrackField::key, QStringLiteral("5"));

    recorder->clear();
    notice(0, path);
    // The notice came on channel 0, so the decks are picked by the track they hold and not by the
    // channel.
    EXPECT_EQ(recorder->channelsOf(AUDIO_MEDIA_INFO), (QVector<int>{1, 3}));
    for (const QVariant &value : valuesOn(AUDIO_MEDIA_INFO, 3)) {
        const AudioMediaInfo media = value.value<AudioMediaInfo>();
        EXPECT_EQ(media.title, QStringLiteral("Retitled"));
        EXPECT_FLOAT_EQ(media.bpm, 126.0f);
        EXPECT_EQ(media.keyResults.key, 5);
        // The owner is the reporting deck: deck 3's report must not carry deck 1's number,
        // although both hold the same track.
        EXPECT_EQ(media.owner, 3);
    }
    // The new tempo must reach the deck's beat data too, not just the information sent to the
    // interface.
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.trackInfo().beats.bpm; }), 126.0);
    // An extra of 0 is no analysis, so nothing is passed on as one.
    EXPECT_TRUE(recorder->of(AUDIO_ANALYZE).isEmpty());

    recorder->clear();
    // The record is unchanged since the first notice, so the decks already match it and stay
    // silent.
    notice(0, path);
    EXPECT_TRUE(recorder->of(AUDIO_MEDIA_INFO).isEmpty());
}

TEST_F(LibraryActions, AFinishedAnalysisOfADecksTrackReportsItsKey)
{
    const QString path = track(QStringLiteral("analysed.wav"));
    ASSERT_TRUE(load(1, path));
    ASSERT_TRUE(load(2, track(QStringLiteral("elsewhere.wav"))));
    // The key is set in the library alone and the analysis below leaves its own untouched, so a
    // reported 7 can only come from the track's record.
    dbase::VPlaylistDatabase::instance()->getTrack(path)->setValue(dbase::TrackField::key, QStringLiteral("7"));
    // A key is reported once the analysis is done, provided that the channel's deck holds the
    // track or the notice is temporary. That is why the last row reports one on deck 2, which
    // holds another track.
    const struct
    {
        int channel;
        int state;
        bool temporary;
        bool keyReported;
    } cases[] = {
        {1, ANALYZE_PROGRESS, false, false}, // still running
        {1, ANALYZE_DONE, false, true},      // the deck's own analysis
        {2, ANALYZE_DONE, false, false},     // a deck holding another track
        {2, ANALYZE_DONE, true, true},       // a library analysis
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " state " << c.state << " temporary "
                                        << c.temporary);
        AudioAnalyzeData analysis;
        analysis.state = c.state;
        analysis.path = path;
        recorder->clear();
        notice(c.channel, path, QVariant::fromValue(analysis), c.temporary);
        const QVector<QVariant> reports = valuesOn(AUDIO_ANALYZE, c.channel);
        // The analysis itself is passed on in all four cases, even where no key follows.
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports.first().value<AudioAnalyzeData>().state, c.state);
        const QVector<QVariant> keys = valuesOn(AUDIO_KEY_RESULTS, c.channel);
        ASSERT_EQ(keys.size(), c.keyReported ? 1 : 0);
        if (c.keyReported) {
            EXPECT_EQ(keys.first().value<AUDIOKeyResults>().key, 7);
            EXPECT_EQ(keys.first().value<AUDIOKeyResults>().path, path);
        }
    }
}

// While no energy target is set, the end of an analysis of the master deck's
// track reports that track's energy on the master's channel.
TEST_F(LibraryActions, AFinishedAnalysisOfTheMasterDecksTrackReportsItsEnergy)
{
    // With the clock held, the playback that makes deck 1 the master is driven by the playOn calls
    // in the wait below.
    holdClock();
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // An energy target of -1 means that none is set, the condition for an energy report.
    library->setAutomixEnergy(-1);
    const QString master = track(QStringLiteral("master.wav"));
    const QString other = track(QStringLiteral("other.wav"));
    ASSERT_TRUE(load(1, master));
    ASSERT_TRUE(load(2, other));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        // The master index counts from 0, so 0 is deck 1. The deck becomes master only after some
        // sound has been played, hence the wait.
        return engineAsk([&] { return engine->masterDeckIndex(); }) == 0;
    }));
    library->getTrack(master)->setEnergy(5);
    // The energy is reported only if the analysed track is on the master deck and there is no
    // target. Each of the last two rows breaks one of these conditions and keeps the other.
    const struct
    {
        const char *what;
        QString path;
        int channel;
        int target;
        QVector<QVariant> reported; // on channel 1
    } cases[] = {
        {"the master's track", master, 1, -1, {5}},
        {"another deck's track", other, 2, -1, {}},
        {"an energy target is set", master, 1, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        library->setAutomixEnergy(c.target);
        AudioAnalyzeData analysis;
        analysis.state = ANALYZE_DONE;
        analysis.path = c.path;
        recorder->clear();
        notice(c.channel, c.path, QVariant::fromValue(analysis));
        EXPECT_EQ(valuesOn(AUDIO_MASTER_ENERGY, 1), c.reported);
        // The count over all channels shows that the energy is not reported on the other deck's
        // channel instead.
        EXPECT_EQ(recorder->of(AUDIO_MASTER_ENERGY).size(), c.reported.size());
    }
    // The target sits in the shared library instance, so it is put back for whatever uses it next.
    library->setAutomixEnergy(-1);
}

// A newly shown window asks for everything it shows: the refresh reports the
// engine's present state, not its defaults.
TEST_F(LibraryActions, TheInterfaceRefreshReportsTheEnginesState)
{
    // Three settings are moved away from their starting values first, so that a refresh reporting
    // mere defaults would be caught.
    dispatch(engine, UI_PFL_SELECT, 2, buttonValue(true, 1));
    dispatch(engine, UI_SHOW_MACROFX_RANGE, 2, buttonValue(true));
    dispatch(engine, UI_SHOW_GRID_EDIT, 3);
    recorder->clear();

    dispatch(engine, UI_REFRESH_UI, 0, control_value::auto_value());
    const QVector<test::EngineReport> reports = recorder->reports();
    ASSERT_FALSE(reports.isEmpty());
    // The order matters here: the master deck is reported before the rest.
    EXPECT_EQ(reports.first().code, AUDIO_MASTER_DECK);

    const QVector<QVariant> cueOn2 = valuesOn(AUDIO_PFL, 2);
    ASSERT_EQ(cueOn2.size(), 1);
    // The cue report is compared with what the deck itself says, so the test does not depend on
    // how the action turned its number into a state.
    EXPECT_EQ(cueOn2.first().toBool(), ask(2, [](BassStream &d) { return d.headphoneCue(); }));
    EXPECT_EQ(valuesOn(AUDIO_GRID_EDIT, 3), QVector<QVariant>{true});
    // Decks 3 and 4 start as sampler decks.
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_EQ(valuesOn(AUDIO_DECK_MODE, deck), QVector<QVariant>{deck <= 2 ? 0 : 1}) << "deck " << deck;
    // Only unit 2 had its range shown, so the two units have to report different values.
    EXPECT_EQ(valuesOn(AUDIO_MACRO_RANGE, 1), QVector<QVariant>{false});
    EXPECT_EQ(valuesOn(AUDIO_MACRO_RANGE, 2), QVector<QVariant>{true});
    // Both ends of the three ranged slots of both units.
    EXPECT_EQ(recorder->of(AUDIO_EFFECT_LIMIT).size(), 12);
    for (AUDIOEnum code : {AUDIO_MASTER_VOLUME, AUDIO_CROSSFADER, AUDIO_HEADPHONE_MIX, AUDIO_XFADER_MODE})
        EXPECT_EQ(valuesOn(code, 0).size(), 1) << code;
    EXPECT_EQ(recorder->channelsOf(AUDIO_MIXER_PANEL), QVector<int>{0});
    // The fixture plays on the no-sound device alone: the refresh says so, and nothing else goes wrong.
    const QVector<test::EngineError> errors = recorder->errors();
    // Exactly one error is allowed, so any further one raised by the refresh fails the test.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front().signalCode, DJ_ERROR_OUTPUT_SETUP);
    EXPECT_TRUE(errors.front().record.text.contains(QStringLiteral("plays without sound")));
}

} // namespace
} // namespace dj::audio
