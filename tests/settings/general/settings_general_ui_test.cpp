// The general page: every visible setting reaches its store key, its reader
// (the engine on the no-sound device, a waveform, a text zone) and survives a
// restart of the store; Cancel keeps everything; broken stored values load as
// their defaults.

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "online/usage/tracking_manager.h"
#include "settings/general/settings_general_ui.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/temp_home.h"
#include "tests/view/shipped_translations.h"
#include "tests/view/skin_harness.h"
#include "view/textzones/text_placeholders.h"
#include "view/waveform/rhythm_view.h"
#include "view/waveform/waveform_display.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>

#include <functional>
#include <memory>
#include <tuple>

namespace dj {
namespace {

using test::ShippedTranslations;

// Drives the real settings page through its named controls and compares three places afterwards:
// the text in the store, the values published in app_settings, and what a deck, waveform or text
// zone makes of them. The engine-backed fixture builds a page, lets table rows change it, applies
// or reverts, then rebuilds the page from the written store. The lighter fixture writes store text
// first and looks at what a newly built page loads. Store and hub are shared by the whole process,
// so the fixtures close the store and HubRestorer puts the hub's values back.
auto fields(const cfg_general &g)
{
    return std::make_tuple(g.max_file_size_decompression, g.skin_resizing_fast, g.pitch_reset, g.eq_reset, g.fx_reset,
                           g.auto_pitch_matching, g.auto_headphones, g.cpu_optimization, g.song_end_alert,
                           g.auto_cue_first_beat, g.load_demo_songs, g.snap_size, g.waveform_color_matrix,
                           g.use_intro_outro, g.segmented_vumeter, g.show_notifications);
}

// What readers elsewhere see of the general settings.
struct Applied
{
    // Held by value: the snapshot keeps its numbers when a later save publishes another record.
    cfg_general record;
    bool standard;
    bool precise;
    int range;
    bool slip;

    static Applied now()
    {
        const app_settings &hub = app_settings::instance();
        return {*hub.current_cfg_general.get(), hub.tonality_standard_notation.load(), hub.bpm_high_precision.load(),
                hub.bpm_range.load(), hub.show_slip_position.load()};
    }
    // Compares the record only through the list in fields(), so a member added to cfg_general
    // takes part in the restart and Cancel checks only once it is listed there too.
    bool operator==(const Applied &o) const
    {
        return fields(record) == fields(o.record) && standard == o.standard && precise == o.precise
               && range == o.range && slip == o.slip;
    }
};

// Asks for the instance on each call instead of keeping a pointer, because the tests close the
// store between steps. An empty result is how they recognise a key that was not written.
QString stored(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_GENERAL, QLatin1String(key));
}

// Writes straight to the store, past the page and the hub. The tests call it before they construct
// a page, since it is the page's constructor that reads the text and publishes it.
void store(const char *key, const char *value)
{
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QLatin1String(key), QLatin1String(value));
}

// A control of the page's form, which is built first.
template <typename T>
T *control(settings_general_ui &page, const char *name)
{
    page.ensureForm();
    // Matches both the object name and the widget type, so a control that keeps its name but
    // changes its class is reported as missing too.
    T *widget = page.findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(widget) << name;
    return widget;
}

// A click flips a check box, it does not set a value. What a row gets therefore depends on the
// state left before it: "slip off" and "slip on" click the same button one after the other.
void click(settings_general_ui &page, const char *name)
{
    control<QAbstractButton>(page, name)->click();
}

// Selects by position in the list, so reordering a box's entries changes what the rows pick. In
// the snap box, for example, index 2 is stored as 0.5 and index 0 as 0.
void choose(settings_general_ui &page, const char *name, int index)
{
    control<QComboBox>(page, name)->setCurrentIndex(index);
}

// Presses the button of that text on the next message box.
void answerNextBox(const QString &button)
{
    // The zero timer fires in the next event loop that runs, which is the box's own modal loop. It
    // must therefore be armed before the action that opens the box; afterwards the caller would
    // already be blocked in it.
    QTimer::singleShot(0, [button] {
        // Null when no message box is open as the timer fires, which fails the test: the expected
        // question was not asked.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QAbstractButton *candidate : box->buttons()) {
            // The whole caption has to be equal, so a translated caption or one with a shortcut
            // mark would not be pressed.
            if (candidate->text() == button)
                candidate->click();
        }
    });
}

// The hub's values as the program starts; every test leaves them so.
class HubRestorer
{
public:
    // Takes the snapshot on construction. As a fixture member it is built before SetUp runs, so it
    // holds the values from before the test's first page loads its own.
    HubRestorer()
        : m_applied(Applied::now())
    {
    }
    // Runs after TearDown, when the fixture is destroyed, and so also after a test that stopped at
    // a failed ASSERT. Only the hub is put back; the store is closed separately by the fixtures.
    ~HubRestorer()
    {
        app_settings &hub = app_settings::instance();
        hub.current_cfg_general.set(m_applied.record);
        hub.tonality_standard_notation.store(m_applied.standard);
        hub.bpm_high_precision.store(m_applied.precise);
        hub.bpm_range.store(m_applied.range);
        hub.show_slip_position.store(m_applied.slip);
    }

private:
    Applied m_applied;
};

// Joins the page with a running engine, whose decks read the published settings, and a skin
// harness that feeds a waveform by hand. The members used by the rows' lambdas are public, as
// those lambdas are not part of the class.
class GeneralPageReaders : public audio::test::EngineWithTracks
{
protected:
    // With English at 0, these three give the language box the indexes 1 to 3. The language test
    // counts on "it" being at 2 and "pt" at 3, so adding a language here can shift its cases.
    ShippedTranslations translations{"fr", "it", "pt"};

    // The page comes before the engine, as at start-up, with a store of this test's home.
    void SetUp() override
    {
        // A store still open from an earlier test would keep that test's values; once closed, the
        // next instance() call opens a new one.
        settings_manager::save_and_close();
        page = std::make_unique<settings_general_ui>();
        EngineWithTracks::SetUp();
    }

    void TearDown() override
    {
        // As a member the page would live until the fixture's destructor, after the engine is
        // down; resetting it here ends it first.
        page.reset();
        EngineWithTracks::TearDown();
    }

    // Plays the restart: the page goes, the store is written and closed, and the new page's
    // constructor loads it and publishes to the hub again. The engine keeps running throughout.
    // Pointers to controls and spies on the old page are dead afterwards, so callers must fetch
    // them anew.
    void rebuild()
    {
        page.reset();
        settings_manager::save_and_close();
        page = std::make_unique<settings_general_ui>();
    }

public:
    using EngineWithTracks::ask;

    // Deck 1's waveform at 20 s of 100 s, playing, in SLIP mode with the
    // decoder 20 s ahead.
    std::unique_ptr<view::rhythm_view> waveform()
    {
        // A new view for each call, made after the row was saved, so it shows the settings as they
        // are then.
        auto view = std::make_unique<view::rhythm_view>(
            nullptr, QStringLiteral("misc/d2_track_rhythm;1;Open Sans,-1,15,5,50,0,0,0,0,0;#FF0000;color;;;"));
        view->resize(400, 80);
        // Connected before the properties are sent, so that track, length, play state and SLIP
        // pass through the hub with this view already attached.
        view->connect_to_view(&skin.hub);
        skin.property(AUDIO_TRACK_OPENED, 1, QStringLiteral("/nowhere/track.mp3"));
        AUDIOLength length;
        length.length = 100.0;
        skin.property(AUDIO_LENGTH, 1, length);
        skin.property(AUDIO_PLAY_STATE, 1, 0);
        skin.property(AUDIO_SLIP, 1, true);
        skin.engine.setDeckPosition(1, 20.0, 40.0);
        skin.tick();
        return view;
    }

    // A deck text zone's key and BPM.
    static QString keyAndBpm()
    {
        // Scans and fills a zone of its own on each call, so notation and precision are those in
        // the hub at that moment and no text from an earlier row can linger.
        view::TextPlaceholders zone;
        const QString text = QStringLiteral("%key %bpm");
        zone.scan(text);
        view::ZoneState state;
        state.channel = 1;
        AudioMediaInfo media;
        media.path = QStringLiteral("/music/a.mp3");
        // Tells the two precisions apart: two digits give 123.46, rounded, while one digit gives
        // 123.4, cut off, not rounded up to 123.5.
        media.bpm = 123.456f;
        media.keyResults.key = 12;
        zone.takeProperty(AUDIO_MEDIA_INFO, 1, QVariant::fromValue(media), state);
        return zone.substitute(text, state).text;
    }

    // Deck 1 holds a track; its library record gets a grid from 0.5 s and bar
    // cues, and the analysis of it ends. Returns deck 1's cue 0 then, or -1.
    double cueAfterAnalysis(const QString &name)
    {
        // The two automatic-cue rows pass different names, so the second one does not meet the
        // track and library record that the first has already worked on.
        const QString path = track(name);
        EXPECT_TRUE(load(1, path));
        dbase::TrackPtr record = dbase::VPlaylistDatabase::instance()->getTrack(path);
        QVector<double> grid;
        for (double t = 0.5; t < 20.0; t += kBeat)
            grid.append(t);
        // The first beat, 0.5 s, is the position the automatic cue is expected to take.
        record->setBeatGrid(grid);
        AudioCue bar;
        bar.number = 1000;
        // Deliberately away from the first beat: a cue 0 at 2.5 would mean that the bar was taken
        // in place of the grid's start.
        bar.position = 2.5;
        record->setCues({{1000, bar}});
        AudioAnalyzeData analysis;
        analysis.state = ANALYZE_DONE;
        // The same path as the track on deck 1, which ties the finished analysis to what the deck
        // holds.
        analysis.path = path;
        control_value value;
        value.kind = CV_AUTO;
        value.text = path;
        value.extra = QVariant::fromValue(analysis);
        audio::test::dispatch(engine, UI_DATABASE, 1, value);
        // Read through ask() after the dispatch. With no cue 0 the answer is -1, which no position
        // in the track can equal.
        return ask(1, [](audio::BassStream &deck) {
            return deck.isCueSet(0) ? deck.getCuePositionInSeconds(0) : -1.0;
        });
    }

    // Deck 2 holds a track of 20 s at 120 BPM whose last phrase starts at 12 s,
    // and places a song-end alert of 2 s. Whether the alert comes at the last
    // phrase: while it plays from 11.5 s to 12.7 s.
    bool alertAtTheLastPhrase(const QString &name)
    {
        EXPECT_TRUE(load(2, track(name)));
        audio::BassStream *deck = engine->getDeck(2);
        // Attached before the deck plays, so that a report made right after the start is caught as
        // well.
        audio::test::EngineRecorder reports(deck);
        // The deck is set up in one piece on the engine's thread, so cues, alert time and position
        // are in place before play begins.
        audio::test::onEngine(engine, [deck] {
            for (const auto &[number, seconds] : {std::pair{1000, 1.0}, {1001, 2.0}, {1002, 12.1}}) {
                AudioCue cue;
                cue.number = number;
                cue.position = seconds;
                deck->storeCue(cue);
            }
            // Two seconds before the end of 20 s would be 18 s, far outside the stretch played
            // here. A report between 11.5 s and 12.7 s can therefore only come from the bar cue at
            // 12.1 s.
            deck->setSongEndAlertTime(2.0);
            deck->setPositionSeconds(11.5, false, true);
            deck->play(false);
        });
        // 11.5 s plus 1.2 s ends at 12.7 s, just past that cue.
        playOn(1.2);
        audio::test::onEngine(engine, [deck] { deck->stop(); });
        return !reports.of(AUDIO_AUTOMIX_OUT_POINT).isEmpty();
    }

protected:
    // Declared before the page and therefore destroyed after it, so no page is left that could
    // publish over the restored values.
    HubRestorer restorer;
    test::SkinHarness skin;
    std::unique_ptr<settings_general_ui> page;
};

// The rows run in order on one store and build on each other. The row for one BPM digit still
// expects standard key notation from the row before, and the Open Key row still expects one digit.
// Moving, adding or removing a row can change what the later ones start from.
TEST_F(GeneralPageReaders, EachSettingReachesItsKeyItsReaderAndTheNextStart)
{
    using Reader = std::function<void(GeneralPageReaders &)>;
    const struct
    {
        const char *name;
        // Only moves controls, as a user would; applying or reverting is left to the loop.
        std::function<void(settings_general_ui &)> change;
        const char *key; // null: nothing is written
        const char *value;
        // Runs after the save and before the restart, so it sees the live change and not a
        // reloaded value.
        Reader reader;
        // True applies the page with check_settings(), false takes the changes back with
        // revert_settings().
        bool ok;
        // The categories of settings_changed in the order they are sent. A theme change sends two,
        // the waveform theme first and the general settings after it.
        QList<int> announced;
        int notificationUpdates;
    } rows[] = {
        {"song-end alert", [](auto &p) { control<QSlider>(p, "slider_song_end_alert")->setValue(75); },
         "song-end-alert", "75",
         [](GeneralPageReaders &t) {
             const auto view = t.waveform();
             // An alert 75 s before the end of 100 s starts at 25 s, which is 0.25 of the track.
             EXPECT_DOUBLE_EQ(view->display()->alertStart(), 0.25);
         },
         true, {SETTINGS_GENERAL}, 0},
        {"slip off", [](auto &p) { click(p, "_slipDisplayButton"); }, "slip-display", "0",
         [](GeneralPageReaders &t) { EXPECT_FALSE(t.waveform()->display()->slipVisible()); }, true,
         {SETTINGS_GENERAL}, 0},
        {"slip on", [](auto &p) { click(p, "_slipDisplayButton"); }, "slip-display", "1",
         [](GeneralPageReaders &t) { EXPECT_TRUE(t.waveform()->display()->slipVisible()); }, true,
         {SETTINGS_GENERAL}, 0},
        {"standard key notation", [](auto &p) { click(p, "radio_standard"); }, "tonality-standard-notation", "1",
         [](GeneralPageReaders &) { EXPECT_EQ(keyAndBpm(), view::keyName(12, true) + QStringLiteral(" 123.46")); },
         true, {SETTINGS_GENERAL}, 0},
        {"one BPM digit", [](auto &p) { click(p, "radio_bpm1"); }, "bpm-high-precision", "0",
         [](GeneralPageReaders &) { EXPECT_EQ(keyAndBpm(), view::keyName(12, true) + QStringLiteral(" 123.4")); },
         true, {SETTINGS_GENERAL}, 0},
        {"Open Key notation", [](auto &p) { click(p, "radio_clock"); }, "tonality-standard-notation", "0",
         [](GeneralPageReaders &) { EXPECT_EQ(keyAndBpm(), view::keyName(12, false) + QStringLiteral(" 123.4")); },
         true, {SETTINGS_GENERAL}, 0},
        {"Ocean waveforms", [](auto &p) { choose(p, "waveform_theme_combobox", 5); }, "waveform-color-theme", "Ocean",
         [](GeneralPageReaders &t) {
             // The box and the table share their order: index 5 is Ocean in both. The store keeps
             // the theme's name while the record carries its matrix, so both the view and the
             // record are compared with the table.
             const QMatrix4x4 ocean(waveformThemes[5].matrix.data());
             EXPECT_EQ(t.waveform()->display()->colorMatrix(), ocean);
             EXPECT_EQ(app_settings::instance().current_cfg_general.get()->waveform_color_matrix, ocean);
         },
         true, {SETTINGS_WAVEFORM_THEME, SETTINGS_GENERAL}, 0},
        {"notifications off", [](auto &p) { click(p, "showNotificationsCheckBox"); }, "show-notifications", "0",
         [](GeneralPageReaders &) {}, true, {SETTINGS_GENERAL}, 1},
        {"snap 1/2", [](auto &p) { choose(p, "_comboSNAPValue", 2); }, "snap-size", "0.5",
         [](GeneralPageReaders &t) {
             EXPECT_DOUBLE_EQ(t.ask(1, [](audio::BassStream &deck) { return deck.snapSize(); }), 0.5);
         },
         true, {SETTINGS_GENERAL}, 0},
        {"snap off", [](auto &p) { choose(p, "_comboSNAPValue", 0); }, "snap-size", "0",
         [](GeneralPageReaders &t) {
             // Asks deck 3, where the row before asked deck 1, so the two rows together show that
             // the value is not kept for one deck alone.
             EXPECT_DOUBLE_EQ(t.ask(3, [](audio::BassStream &deck) { return deck.snapSize(); }), 0.0);
         },
         true, {SETTINGS_GENERAL}, 0},
        {"BPM range 98-195", [](auto &p) { choose(p, "_comboBPMrange", 5); }, "bpm-range", "5",
         [](GeneralPageReaders &) { EXPECT_EQ(app_settings::instance().bpm_range.load(), 5); }, true,
         {SETTINGS_GENERAL}, 0},
        {"no automatic cue", [](auto &p) { click(p, "radioAutoCueFirstBeatYes"); }, "auto_cue_first_beat", "0",
         [](GeneralPageReaders &t) { EXPECT_EQ(t.cueAfterAnalysis(QStringLiteral("plain.wav")), -1.0); }, true, {SETTINGS_GENERAL}, 0},
        {"automatic cue", [](auto &p) { click(p, "radioAutoCueFirstBeatYes"); }, "auto_cue_first_beat", "1",
         [](GeneralPageReaders &t) { EXPECT_DOUBLE_EQ(t.cueAfterAnalysis(QStringLiteral("cued.wav")), 0.5); }, true, {SETTINGS_GENERAL}, 0},
        {"no mix-in and mix-out areas", [](auto &p) { click(p, "_useIntroOutroRadioButton"); }, "use_intro_outro",
         "0",
         [](GeneralPageReaders &t) { EXPECT_FALSE(t.alertAtTheLastPhrase(QStringLiteral("plain.wav"))); }, true,
         {SETTINGS_GENERAL}, 0},
        {"mix-in and mix-out areas", [](auto &p) { click(p, "_useIntroOutroRadioButton"); }, "use_intro_outro", "1",
         [](GeneralPageReaders &t) { EXPECT_TRUE(t.alertAtTheLastPhrase(QStringLiteral("phrased.wav"))); }, true,
         {SETTINGS_GENERAL}, 0},
        {"cancel", [](auto &p) {
             // The first row left 75 in force, so 5 is a real change that Cancel has to undo.
             control<QSlider>(p, "slider_song_end_alert")->setValue(5);
             choose(p, "waveform_theme_combobox", 1);
             click(p, "showNotificationsCheckBox");
             // The waveforms follow the SLIP box at once, and Cancel takes it back.
             click(p, "_slipDisplayButton");
             EXPECT_FALSE(app_settings::instance().show_slip_position.load());
         },
         nullptr, nullptr, [](GeneralPageReaders &) {}, false, {}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Applied before = Applied::now();
        // The Cancel row has no key of its own. The stored texts of two settings it touches,
        // joined together, stand for "nothing was written".
        const QString storedBefore = row.key ? QString() : stored("song-end-alert") + stored("waveform-color-theme");
        // New spies for each row start at zero, and the one on the page has to be new anyway
        // because rebuild() replaced the page at the end of the last row.
        QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
        QSignalSpy notifications(page.get(), &settings_general_ui::updateNotifications);
        row.change(*page);
        if (row.ok)
            ASSERT_TRUE(page->check_settings());
        else
            page->revert_settings();
        // Called after a revert as well: saving a page whose changes were taken back must write
        // and announce nothing.
        page->save_settings();

        QList<int> categories;
        for (const QList<QVariant> &signal : announced)
            categories << signal.at(0).value<SettingsCategory_enum>();
        EXPECT_EQ(categories, row.announced);
        EXPECT_EQ(notifications.count(), row.notificationUpdates);
        if (row.key) {
            EXPECT_EQ(stored(row.key), QLatin1String(row.value));
        } else {
            EXPECT_EQ(stored("song-end-alert") + stored("waveform-color-theme"), storedBefore);
            EXPECT_TRUE(Applied::now() == before);
            // The form itself has to show the old value again, not only the hub and the store.
            EXPECT_EQ(control<QSlider>(*page, "slider_song_end_alert")->value(), before.record.song_end_alert);
        }
        row.reader(*this);

        // Taken after the save, so the comparison below asks whether loading the written text
        // gives exactly the values that were applied, theme matrix included.
        const Applied applied = Applied::now();
        rebuild();
        EXPECT_TRUE(Applied::now() == applied);
    }
}

// Choosing a language opens a question at once, without waiting for OK on the page. Save and
// Restart both store the code and clear the cache once, but only Restart also sends an action.
// Cancel comes first, while no code is stored yet, so an empty text proves that nothing was
// written.
TEST_F(GeneralPageReaders, ALanguageIsStoredOnlyWhenTheDialogSaysSo)
{
    const struct
    {
        int language;
        const char *answer;
        // Empty means that nothing is stored; the checks below also use it to tell a refused
        // change from an accepted one.
        const char *code;
        int restarts;
    } cases[] = {
        {1, "Cancel", "", 0},
        {3, "Save", "pt", 0},
        {2, "Restart", "it", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // Fetched in each case because rebuild() closes the store, and the spies below must listen
        // to the instance now in use.
        settings_manager *settings = settings_manager::instance();
        QSignalSpy clears(settings, &settings_manager::send_clearCache);
        QSignalSpy actions(settings, &settings_manager::do_action);
        auto *languages = control<QComboBox>(*page, "comboBox");
        const int before = languages->currentIndex();
        answerNextBox(QLatin1String(c.answer));
        // Returns only once the box has been answered, so the results can be checked directly
        // after it.
        languages->setCurrentIndex(c.language);
        EXPECT_EQ(stored("lang-file-sufix"), QLatin1String(c.code));
        EXPECT_EQ(clears.count(), *c.code ? 1 : 0);
        EXPECT_EQ(actions.count(), c.restarts);
        // After Cancel the box goes back to the entry it showed before, so it does not display a
        // language that was not stored.
        EXPECT_EQ(languages->currentIndex(), *c.code ? c.language : before);
        // The next start shows the stored language.
        if (*c.code) {
            rebuild();
            EXPECT_EQ(control<QComboBox>(*page, "comboBox")->currentIndex(), c.language);
        }
    }
}

// Needs no engine: these tests look only at the page, the store and the hub, each in a home folder
// of its own.
class GeneralPageLoading : public ::testing::Test
{
protected:
    void SetUp() override { settings_manager::save_and_close(); }
    // Members outlive TearDown, so the store is written and closed while the temporary home still
    // exists.
    void TearDown() override { settings_manager::save_and_close(); }

    HubRestorer restorer;
    test::TempHome home;
};

// Each case starts without a file, puts in at most one key and builds a page. Loading both
// publishes the cleaned value and writes it back to the store, so a broken text is replaced there
// as well: "500" for the alert becomes 120 in the record and "120" in the store.
TEST_F(GeneralPageLoading, StoredValuesLoadAndBrokenOnesBecomeTheirDefaults)
{
    const struct
    {
        const char *name;
        const char *key;
        const char *value; // null: the key is missing
        // The text after loading, in its normal form: "2" for a switch comes back as "1".
        const char *saved;
        std::function<void(const Applied &)> check;
    } cases[] = {
        {"empty element", "song-end-alert", nullptr, "30",
         [](const Applied &a) {
             EXPECT_TRUE(fields(a.record) == fields(generalDefaults().record));
             EXPECT_TRUE(a.precise);
             // A missing range loads as 3, but one outside the table, such as the 9 below, becomes
             // -1. The two cases are not the same and must not be merged.
             EXPECT_EQ(a.range, 3);
         }},
        {"2 is true", "segmented-vumeter", "2", "1", [](const Applied &a) { EXPECT_TRUE(a.record.segmented_vumeter); }},
        {"yes is missing", "auto-headphones", "yes", "1", [](const Applied &a) { EXPECT_TRUE(a.record.auto_headphones); }},
        {"broken number", "song-end-alert", "abc", "30", [](const Applied &a) { EXPECT_EQ(a.record.song_end_alert, 30); }},
        {"alert beyond the slider", "song-end-alert", "500", "120",
         [](const Applied &a) { EXPECT_EQ(a.record.song_end_alert, 120); }},
        {"memory below the slider", "max-file-size-decompression", "-4", "0",
         [](const Applied &a) { EXPECT_EQ(a.record.max_file_size_decompression, 0); }},
        {"bpm range outside the table", "bpm-range", "9", "-1", [](const Applied &a) { EXPECT_EQ(a.range, -1); }},
        {"snap of no entry", "snap-size", "0.3", "0", [](const Applied &a) { EXPECT_EQ(a.record.snap_size, 0.0f); }},
        {"quarter snap", "snap-size", "0.25", "0.25",
         [](const Applied &a) { EXPECT_EQ(a.record.snap_size, 0.25f); }},
        {"theme of no name", "waveform-color-theme", "Lagoon", "QUAVEX",
         [](const Applied &a) { EXPECT_TRUE(a.record.waveform_color_matrix.isIdentity()); }},
        {"Cherry", "waveform-color-theme", "Cherry", "Cherry",
         [](const Applied &a) {
             EXPECT_EQ(a.record.waveform_color_matrix, QMatrix4x4(waveformThemes[4].matrix.data()));
         }},
        {"demo songs are only read", "load_demo_songs", "0", "0",
         [](const Applied &a) { EXPECT_FALSE(a.record.load_demo_songs); }},
    };
    // Hyphens, underscores and capitals are part of the stored names. Respelling one would make
    // the value in an existing file count as missing.
    const char *const keys[] = {"max-file-size-decompression", "skin-resizing-fast", "pitch-reset", "EQ-reset",
                                "FX-reset", "auto-pitch-matching", "auto_cue_first_beat", "auto-headphones",
                                "cpu-optimization", "song-end-alert", "tonality-standard-notation",
                                "bpm-high-precision", "bpm-range", "snap-size", "load_demo_songs",
                                "use_intro_outro", "segmented-vumeter", "show-notifications", "slip-display",
                                "waveform-color-theme"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Close first, delete second: closing writes config.xml, so the other order would bring
        // the last case's values back.
        settings_manager::save_and_close();
        QFile::remove(home.dataFolder() + QStringLiteral("/config.xml"));
        if (c.value)
            store(c.key, c.value);
        // Listens before the page exists, because the loading happens in its constructor.
        QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
        settings_general_ui page;
        EXPECT_EQ(announced.count(), 0);
        // Loading fills in what was missing, so after one start the store holds a text for each of
        // these keys.
        for (const char *key : keys)
            EXPECT_FALSE(stored(key).isEmpty()) << key;
        // The language is the exception: without a choice by the user it stays unset.
        EXPECT_TRUE(stored("lang-file-sufix").isEmpty());
        EXPECT_EQ(stored(c.key), QLatin1String(c.saved));
        c.check(Applied::now());
    }
}

TEST_F(GeneralPageLoading, TheLanguageBoxShowsTheStoredLanguage)
{
    const struct
    {
        const char *code;
        const char *shown;
    } cases[] = {{"pt", "Português"}, {"ja", "日本語"}, {"xx", "English"}, {"de", "English"}};
    // "de" is left out on purpose. It is a language the page knows, as the next test shows, but
    // with no translation here it falls back to English just like the unknown "xx".
    const ShippedTranslations translations{"pt", "ja"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        store("lang-file-sufix", c.code);
        settings_general_ui page;
        EXPECT_EQ(control<QComboBox>(page, "comboBox")->currentText(), QString::fromUtf8(c.shown));
        // The fallback is for display only; the stored code is not overwritten by English.
        EXPECT_EQ(stored("lang-file-sufix"), QLatin1String(c.code));
    }
}

// The box offers the languages a translation ships for, English always: a
// build without translations offers English alone.
TEST_F(GeneralPageLoading, TheLanguageBoxOffersOnlyTheLanguagesThatShip)
{
    const struct
    {
        std::initializer_list<const char *> shipped;
        // Given as "ja", "de" but offered with Deutsch before 日本語: the order in which the
        // translations are named does not decide the order of the box.
        QStringList offered;
    } cases[] = {
        {{}, {QStringLiteral("English")}},
        {{"ja", "de"}, {QStringLiteral("English"), QStringLiteral("Deutsch"), QString::fromUtf8("日本語")}},
    };
    for (const auto &c : cases) {
        // Has to exist before the page, which works out its list of languages from what ships at
        // that time.
        const ShippedTranslations translations(c.shipped);
        settings_general_ui page;
        const auto *box = control<QComboBox>(page, "comboBox");
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        EXPECT_EQ(offered, c.offered);
        settings_manager::save_and_close();
    }
}

TEST_F(GeneralPageLoading, OkSendsTheDecksPendingBrakingEvent)
{
    settings_general_ui page;
    TrackingManager *tracker = TrackingManager::instance();
    tracker->setEnabled(true);
    // The tracker is one object for the whole process and the test counts its events exactly, so
    // it is closed before and after.
    tracker->Close();
    tracker->SetVinylBreakingStart(5);
    EXPECT_TRUE(page.check_settings());
    // Copied out so that the tracker can be closed and disabled before the first ASSERT; a failure
    // there would otherwise leave it enabled for later tests.
    const QList<TrackingManager::Event> events = tracker->pendingEvents();
    tracker->Close();
    tracker->setEnabled(false);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().code, 23);
}

TEST_F(GeneralPageLoading, DefaultsAndTheHiddenSwitchesAnnounceNothingUntilOk)
{
    // Both values differ from the defaults, so that going back to them is a change worth
    // announcing.
    store("song-end-alert", "90");
    store("waveform-color-theme", "Macaw");
    settings_general_ui page;
    QSignalSpy announced(&app_settings::instance(), &app_settings::settings_changed);
    // Changes only the page: values() and the controls show the defaults while the store still
    // says 90. Only the check and save below carry them over.
    page.default_settings();
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(page.values().record.song_end_alert, 30);
    EXPECT_EQ(control<QComboBox>(page, "waveform_theme_combobox")->currentIndex(), 0);
    EXPECT_EQ(stored("song-end-alert"), QStringLiteral("90"));
    page.check_settings();
    page.save_settings();
    EXPECT_EQ(stored("song-end-alert"), QStringLiteral("30"));
    EXPECT_EQ(stored("waveform-color-theme"), QStringLiteral("QUAVEX"));
    // Two signals, as the theme changed along with a general value. The ASSERT also guards the
    // access to the first entry below.
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(announced.at(0).at(0).value<SettingsCategory_enum>(), SETTINGS_WAVEFORM_THEME);
}

} // namespace
} // namespace dj
