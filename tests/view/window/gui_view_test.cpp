/*
 * Drives the main window from outside and checks what comes out of it: actions for the engine,
 * relayed signals, window states and a text file of the playing tracks. Input enters as actions,
 * engine properties, key events or window state reports, and the results are read from an action
 * recorder, signal spies or the window itself. The application settings are shared by the whole
 * process, so a test that changes them saves the old value, sets its own before it builds the
 * window and puts the old one back at the end. A close confirmation blocks its caller, so its
 * answer has to be queued before the close is triggered.
 */
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/window/gui_view.h"
#include "view/window/skin_shortcut.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

using dj::control_value;
using dj::UIActionEnum;

namespace {

// A value that carries text, as a load does. The temporary flag matters to the routing: the Qobuz
// request below is forwarded only when it is set.
control_value textValue(const QString &text, bool temporary = false)
{
    control_value value = control_value::auto_value();
    value.text = text;
    value.temporary = temporary;
    return value;
}

control_value numberValue(double number)
{
    control_value value = control_value::auto_value();
    value.value = number;
    return value;
}

// Finds the display timer by its 16 ms interval, the one thing that tells it from the hub's other
// timers. A change of that interval has to be made here too; until then the result is null and the
// caller's assertion fails.
QTimer *displayTimer(dj::view::GUIView &hub)
{
    for (QTimer *timer : hub.findChildren<QTimer *>()) {
        if (timer->interval() == 16)
            return timer;
    }
    return nullptr;
}

// Presses the close confirmation's button of this role once the box is open.
void answerCloseBoxWith(QMessageBox::ButtonRole role, int *boxesSeen)
{
    // The box runs its own event loop inside the close call, and this zero timer fires there. It
    // has to be queued before the close, and the counter has to live until it has fired.
    QTimer::singleShot(0, [role, boxesSeen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failure here leaves only this lambda. The counter then stays as it was, which the
        // caller's check of the box count also reports.
        ASSERT_NE(box, nullptr);
        ++*boxesSeen;
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == role)
                button->click();
        }
    });
}

} // namespace

// Which actions reach the engine, and how.
TEST(GuiViewHub, RoutesActionsByTheTable)
{
    dj::test::TempHome home;
    const QString track = home.path(QStringLiteral("track.mp3"));
    // The upper-case extension is deliberate: the file exists and would be forwarded like any
    // track if the archive check minded the case.
    const QString archive = home.path(QStringLiteral("pack.DJZ"));
    for (const QString &path : {track, archive}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // One action given to the hub. When forwarded is set, exactly one action must come out with
    // the same code, text and number; otherwise none may.
    struct Case
    {
        const char *what;
        UIActionEnum action;
        int channel;
        control_value value;
        bool forwarded;
    };
    const Case cases[] = {
        {"nothing", dj::UI_NOTHING, 0, control_value(), false},
        {"restart", dj::UI_CLOSE, 3, numberValue(221133), true},
        {"minimize", dj::UI_MINIMIZE, 0, control_value(), false},
        {"maximize", dj::UI_MAXIMIZE, 0, control_value(), false},
        {"full screen", dj::UI_FULL_SCREEN, 0, control_value(), false},
        {"about", dj::UI_ABOUT, 0, control_value(), false},
        {"settings", dj::UI_SETTINGS, 0, control_value(), false},
        {"play", dj::UI_PLAY_PAUSE, 2, numberValue(1), true},
        {"unknown code", UIActionEnum(9999), 1, control_value(), false},
        {"existing file", dj::UI_LOAD, 1, textValue(track), true},
        {"missing file", dj::UI_LOAD, 1, textValue(home.path(QStringLiteral("gone.mp3"))), false},
        {"qobuz cache name", dj::UI_LOAD, 2, textValue(QStringLiteral("QOBUZ~123.flac")), true},
        {"stream locator", dj::UI_LOAD, 2, textValue(QStringLiteral("TIDAL://42")), true},
        {"lower-case stream locator", dj::UI_LOAD, 2, textValue(QStringLiteral("beatport://42")), false},
        {"qobuz request", dj::UI_LOAD, 3, textValue(QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD"), true), true},
        {"qobuz request not temporary", dj::UI_LOAD, 3, textValue(QStringLiteral("UNIQUE_QOBUZ_TRACK_LOAD")), false},
        {"sample pack archive", dj::UI_LOAD, 1, textValue(archive), false},
        {"missing archive", dj::UI_LOAD, 1, textValue(home.path(QStringLiteral("gone.djz"))), false},
    };
    dj::test::SkinHarness harness;
    // A deck plays: a restart still goes out at once, without a question.
    harness.property(dj::AUDIO_PLAY_STATE, 2, 0);
    dj::test::HubActions actions(harness.hub);
    dj::test::LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts from zero, since the recorder otherwise keeps what the earlier cases
        // sent.
        actions.sent.clear();
        harness.hub.receive_action(c.action, c.channel, c.value);
        if (!c.forwarded) {
            EXPECT_TRUE(actions.sent.empty());
            continue;
        }
        ASSERT_EQ(actions.sent.size(), 1u);
        EXPECT_EQ(actions.sent[0].action, c.action);
        // A close always leaves on channel 0: the restart goes in on channel 3 and comes out on 0.
        // Other actions keep their channel.
        EXPECT_EQ(actions.sent[0].channel, c.action == dj::UI_CLOSE ? 0 : c.channel);
        EXPECT_EQ(actions.sent[0].value.text, c.value.text);
        EXPECT_EQ(actions.sent[0].value.value, c.value.value);
    }
    // The log is captured over the whole table, so this also shows that the unknown code was
    // reported a single time.
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Action 9999 is unknown")).size(), 1);
}

TEST(GuiViewHub, RelaysPropertiesAndErrorsUnchanged)
{
    dj::test::SkinHarness harness;
    QSignalSpy properties(&harness.hub, &dj::view::GUIView::send_audio_property_changed);
    QSignalSpy errors(&harness.hub, &dj::view::GUIView::send_error);
    harness.property(dj::AUDIO_GAIN, 7, 0.25);
    // The error number is arbitrary. The hub has to pass it on without interpreting it.
    harness.hub.received_error(dj::DJErrorEnum(3), 2, QStringLiteral("lost"));
    ASSERT_EQ(properties.size(), 1);
    EXPECT_EQ(properties.at(0).at(1).toInt(), 7);
    EXPECT_EQ(properties.at(0).at(2).toDouble(), 0.25);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(2).toString(), QStringLiteral("lost"));
}

// However often the settings window opens and closes, one timer expiry is one tick.
TEST(GuiViewHub, SettingsWindowStopsTheTickAndTenCyclesLeaveOneTickPerExpiry)
{
    dj::test::TempHome home;
    dj::settings_manager *store = dj::settings_manager::instance();
    dj::test::SkinHarness harness;
    // Ties the tick to the store's two signals: hideBar stops the display timer and
    // settings_closed starts it again. The loop below emits them directly, so no settings window
    // is needed.
    harness.hub.connect_settings_store(store);
    QTimer *timer = displayTimer(harness.hub);
    ASSERT_NE(timer, nullptr);
    QSignalSpy ticks(&harness.hub, &dj::view::GUIView::vsyncUpdate);
    for (int cycle = 0; cycle < 10; ++cycle) {
        emit store->hideBar();
        EXPECT_FALSE(timer->isActive());
        // A view asking for a repaint does not wake the tick behind the settings window.
        harness.hub.requestDisplayTick();
        EXPECT_FALSE(timer->isActive());
        emit store->settings_closed();
        EXPECT_TRUE(timer->isActive());
    }
    // The loop never returned to the event loop, so the timer had no chance to expire. A tick
    // counted here would have been sent directly by one of the calls.
    EXPECT_EQ(ticks.size(), 0);
    // Created only now, while the tick count is still zero, so both spies count over the same
    // period.
    QSignalSpy expiries(timer, &QTimer::timeout);
    // Room for about seven expiries at 16 ms. The test asks for just one, because a busy machine
    // may deliver fewer.
    QTest::qWait(120);
    EXPECT_GT(expiries.size(), 0);
    // A connection added by each cycle would show here as a multiple: ten extra ones would give
    // eleven ticks per expiry.
    EXPECT_EQ(ticks.size(), expiries.size());
}

TEST(GuiViewShortcuts, PressSendsEveryBindingAndReleaseEndsTheTemporaryOnes)
{
    dj::app_settings &settings = dj::app_settings::instance();
    const auto saved = settings.keyboardShortcuts.value();
    control_value temporary = numberValue(1);
    temporary.temporary = true;
    const QKeySequence ctrlL(Qt::CTRL | Qt::Key_L);
    // Three bindings on two keys. Ctrl+L carries a lasting action and a temporary one, so a single
    // key shows both behaviours on release.
    settings.keyboardShortcuts.set({
        {dj::UI_PLAY_PAUSE, 1, numberValue(1), ctrlL},
        {dj::UI_CUE_STOP, 1, temporary, ctrlL},
        {dj::UI_SYNC, 2, numberValue(1), QKeySequence(Qt::Key_S, Qt::Key_S)},
    });
    dj::test::SkinHarness harness;
    dj::test::HubActions actions(harness.hub);
    const QList<dj::view::SkinShortcut *> &shortcuts = harness.hub.keyboard_shortcuts();
    // Bindings with the same key share one shortcut. Two separate Qt shortcuts on one key would be
    // ambiguous, and neither would emit activated().
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_EQ(shortcuts[0]->key(), ctrlL);
    EXPECT_EQ(shortcuts[0]->bindings.size(), 2);
    // A double S is bound to the single key.
    EXPECT_EQ(shortcuts[1]->key(), QKeySequence(Qt::Key_S));

    // Emitted directly, so the test does not depend on the window having the keyboard focus.
    emit shortcuts[0]->activated();
    ASSERT_EQ(actions.sent.size(), 2u);
    EXPECT_EQ(actions.sent[0].action, dj::UI_PLAY_PAUSE);
    EXPECT_EQ(actions.sent[1].action, dj::UI_CUE_STOP);
    EXPECT_TRUE(actions.sent[0].value.pressed && actions.sent[1].value.pressed);

    actions.sent.clear();
    // The last argument marks the release as an auto-repeat. A held key produces such releases,
    // and they must not end the temporary action while the key is still down.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_L, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(&harness.hub, &repeat);
    EXPECT_TRUE(actions.sent.empty());
    QTest::keyRelease(&harness.hub, Qt::Key_L, Qt::ControlModifier);
    // Only the temporary binding is answered on release. Play was sent on the press and needs no
    // counterpart.
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].action, dj::UI_CUE_STOP);
    EXPECT_FALSE(actions.sent[0].value.pressed);
    // The shortcut is no longer pressed: a second release sends nothing.
    QTest::keyRelease(&harness.hub, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(actions.sent.size(), 1u);

    harness.hub.set_shortcuts_enabled(false);
    EXPECT_FALSE(shortcuts[0]->isEnabled());
    settings.keyboardShortcuts.set(saved);
}

// The close confirmation, answered as a user would.
TEST(GuiViewClose, AsksOnceWhileDecksPlayAndSendsCloseOnlyAfterOk)
{
    dj::test::SkinHarness harness;
    harness.hub.show();
    dj::test::HubActions actions(harness.hub);
    int boxes = 0;

    // No deck plays, so no box opens and the close goes out at once. It carries -1, which sets a
    // close of the window apart from the confirmed action below, which carries 1.
    harness.hub.close();
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].action, dj::UI_CLOSE);
    EXPECT_EQ(actions.sent[0].value.value, -1.0);
    EXPECT_EQ(boxes, 0);

    // Play state 0 means playing; the playing-file test uses 1 for a paused deck. Two decks play
    // here to show that the question is asked once and not per deck.
    harness.property(dj::AUDIO_PLAY_STATE, 2, 0);
    harness.property(dj::AUDIO_PLAY_STATE, 4, 0);
    actions.sent.clear();
    answerCloseBoxWith(QMessageBox::RejectRole, &boxes);
    harness.hub.close();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(actions.sent.empty());
    // A refused close must leave the window open as well as send nothing.
    EXPECT_TRUE(harness.hub.isVisible());

    // The close action of a skin button: number 1 once confirmed.
    answerCloseBoxWith(QMessageBox::AcceptRole, &boxes);
    // The number is replaced on the way: the action goes in with 0 and comes out with 1.
    harness.hub.receive_action(dj::UI_CLOSE, 0, numberValue(0));
    EXPECT_EQ(boxes, 2);
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].channel, 0);
    EXPECT_EQ(actions.sent[0].value.value, 1.0);
}

// Changes the library could not save make closing ask, until saving works again.
TEST(GuiViewClose, AsksWhileLibraryChangesWaitUnsaved)
{
    dj::test::TempHome home;
    dj::dbase::VPlaylistDatabase *library = dj::dbase::VPlaylistDatabase::instance();
    // The library is one shared instance, opened here by hand and shut down at the end of the
    // test, before the temporary home is removed.
    library->openDatabase(library->databaseFolder() + QLatin1String(dj::dbase::VPlaylistDatabase::DatabaseFileName));
    QDir().mkpath(home.path("Music"));
    QFile file(home.path("Music/a.mp3"));
    // The track is made from a real file, here of one byte, closed before its details are read.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    const auto track = dj::dbase::TrackPtr::create(QFileInfo(file.fileName()), false, false);
    dj::test::SkinHarness harness;
    harness.hub.show();
    dj::test::HubActions actions(harness.hub);
    int boxes = 0;
    {
        // While this object lives, files cannot grow and the library's writes fail. The end of the
        // block lifts the limit, which lets the retries succeed.
        dj::test::FileSizeLimit full;
        library->saveThread()->enqueueTrack(track);
        // Saving runs on its own thread, so the test waits until the failure is known. A close
        // before that could find nothing unsaved and would ask nothing.
        ASSERT_TRUE(dj::test::waitFor([library] { return library->saveThread()->hasUnsavedChanges(); }));
        answerCloseBoxWith(QMessageBox::RejectRole, &boxes);
        harness.hub.close();
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(actions.sent.empty());
    }
    // The retries save the track once files may grow again: closing asks no more.
    EXPECT_TRUE(dj::test::waitFor([&track] { return track->isStoredInDatabase(); }));
    // No answer is queued this time, so an unexpected box would hold the test here.
    harness.hub.close();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(actions.sent.size(), 1u);
    library->shutdown(nullptr, nullptr);
}

// A close bound to a key asks like every other close.
TEST(GuiViewClose, AKeyboardCloseAsksToo)
{
    dj::app_settings &settings = dj::app_settings::instance();
    const auto saved = settings.keyboardShortcuts.value();
    // The binding is stored before the window is built, since the shortcut is looked up right
    // after construction.
    settings.keyboardShortcuts.set({{dj::UI_CLOSE, 0, numberValue(0), QKeySequence(Qt::Key_Q)}});
    dj::test::SkinHarness harness;
    harness.hub.show();
    harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
    dj::test::HubActions actions(harness.hub);
    int boxes = 0;
    answerCloseBoxWith(QMessageBox::RejectRole, &boxes);
    // The route of a key press through the shortcut, not through the window's close(). The playing
    // deck must lead to the same question.
    emit harness.hub.keyboard_shortcuts().at(0)->activated();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(actions.sent.empty());
    settings.keyboardShortcuts.set(saved);
}

TEST(GuiViewWindowState, FullScreenReturnsToWhereItCameFrom)
{
    dj::test::SkinHarness harness;
    dj::view::GUIView &window = harness.hub;
    window.showNormal();
    // The second argument is true for a request that remembers where the window was, and false for
    // one from a shortcut. Starting from a normal window, the pair of calls here must end at
    // normal.
    window.change_window_state(dj::UI_FULL_SCREEN, true);
    EXPECT_TRUE(window.isFullScreen());
    window.change_window_state(dj::UI_FULL_SCREEN, true);
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_FALSE(window.isMaximized());
    // From a shortcut, full screen always returns to maximised.
    window.change_window_state(dj::UI_FULL_SCREEN, false);
    window.change_window_state(dj::UI_FULL_SCREEN, false);
    EXPECT_TRUE(window.isMaximized());
    // Maximise on a maximised window restores it.
    window.change_window_state(dj::UI_MAXIMIZE, true);
    EXPECT_FALSE(window.isMaximized());
}

// The window system's reports while it takes full screen away, as window
// managers send them: each step of the change, the maximise among them.
TEST(GuiViewWindowState, LeavingFullScreenTakesTheWindowSystemsStepsAsOneMaximise)
{
    using States = std::vector<Qt::WindowStates>;
    const Qt::WindowStates full = Qt::WindowFullScreen;
    const Qt::WindowStates maximised = Qt::WindowMaximized;
    const Qt::WindowStates normal = Qt::WindowNoState;
    // Each row is one series of reports, sent in order after full screen has been left. The rows
    // differ in whether full screen is reported again first and whether a normal state comes in
    // between, but each ends maximised.
    const States cases[] = {
        {maximised | full, maximised},
        {normal, maximised},
        {full, normal, maximised},
        {maximised | full, normal, maximised},
    };
    for (const States &reports : cases) {
        // A new window for each row, so that nothing remembered from one series affects the next.
        dj::test::SkinHarness harness;
        dj::view::GUIView &window = harness.hub;
        window.showNormal();
        // The first round enters full screen from a normal window, the later ones from the
        // maximised window that the round before left. Repeating also shows whether a change
        // leaves something behind.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            window.change_window_state(dj::UI_FULL_SCREEN, false);
            ASSERT_TRUE(window.isFullScreen());
            window.change_window_state(dj::UI_FULL_SCREEN, false);
            // overrideWindowState() records a state and sends the change event as if the window
            // system had reported it, without asking that system for anything.
            for (Qt::WindowStates state : reports)
                window.overrideWindowState(state);
            // The closing maximise belongs to the change under way. Taken as a new request, it
            // would send the window straight back to full screen.
            EXPECT_FALSE(window.isFullScreen());
            EXPECT_TRUE(window.isMaximized());
        }
        // Once there, a maximise of the window system from a normal window
        // is full screen again.
        window.overrideWindowState(normal);
        window.overrideWindowState(maximised);
        EXPECT_TRUE(window.isFullScreen());
    }
}

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
}

} // namespace

// The playing-tracks text file follows the decks' play states and the master deck.
TEST(GuiViewPlayingFile, OneLinePerPlayingDeckRewrittenOnlyOnChange)
{
    dj::test::TempHome home;
    // The two folders in this path are not created here; the window has to make them when it first
    // writes the file.
    const QString output = home.path(QStringLiteral("stream/now/playing.txt"));
    dj::app_settings &settings = dj::app_settings::instance();
    const auto saved = settings.recordSettings.value();
    settings.recordSettings.update([&](dj::audio::RecordSettings &record) {
        record.outputEnabled = true;
        // %ti% is the title, %AR% the artist, %De% the deck number and %% a plain percent sign.
        // "Song" by "Artist" on deck 3 gives "Song - Artist 100% on 3".
        record.outputFormat = QStringLiteral("%ti% - %AR% 100%% on %De%");
        record.outputFile = output;
    });
    // Static, so it serves every window of the process and has to be reset at the end. The second
    // title contains a placeholder to show that inserted text is not expanded again.
    dj::view::GUIView::setTrackInfoLookup([](const QString &path) {
        dj::AudioMediaInfo media;
        media.title = path == QLatin1String("/a.mp3") ? QStringLiteral("Song") : QStringLiteral("%AR% Other");
        media.artist = QStringLiteral("Artist");
        return media;
    });
    dj::test::SkinHarness harness;
    harness.property(dj::AUDIO_TRACK_OPENED, 3, QStringLiteral("/a.mp3"));
    harness.property(dj::AUDIO_TRACK_OPENED, 1, QStringLiteral("/b.mp3"));
    harness.property(dj::AUDIO_PLAY_STATE, 3, 0);
    EXPECT_EQ(readAll(output), QStringLiteral("Song - Artist 100% on 3\n"));
    harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
    // A placeholder inside a title stays as it is.
    EXPECT_EQ(readAll(output), QStringLiteral("%AR% Other - Artist 100% on 1\nSong - Artist 100% on 3\n"));

    // Removing the file makes a rewrite visible: if it exists again, the window has written it.
    // The repeated play state and the report of master deck 0 must not bring it back, while the
    // change to deck 3 must.
    QFile::remove(output);
    harness.property(dj::AUDIO_PLAY_STATE, 1, 0); // the same state again
    harness.property(dj::AUDIO_MASTER_DECK, 0, 0);
    EXPECT_FALSE(QFile::exists(output));
    harness.property(dj::AUDIO_MASTER_DECK, 3, 3);
    EXPECT_TRUE(QFile::exists(output));

    // A sampler slot that plays makes its deck a playing one, without a rewrite.
    QFile::remove(output);
    dj::AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(4);
    samplers.samplerSlots[1].playing = true;
    harness.property(dj::AUDIO_DECK_SAMPLERS, 2, samplers);
    EXPECT_TRUE(harness.hub.deck_playing(2));
    EXPECT_FALSE(QFile::exists(output));
    // A paused deck and an unloaded one stop playing.
    harness.property(dj::AUDIO_PLAY_STATE, 3, 1);
    harness.property(dj::AUDIO_DECK_CLOSED, 1, 1);
    // Deck 3 has stopped by its play state and deck 1 by being unloaded, with no play state sent
    // for it.
    EXPECT_FALSE(harness.hub.deck_playing(3) || harness.hub.deck_playing(1));

    dj::view::GUIView::setTrackInfoLookup(nullptr);
    settings.recordSettings.set(saved);
}

namespace {

// Collects the addresses that would otherwise open in a browser. QDesktopServices calls its
// handler by slot name, so this has to be a QObject with a declared slot, and the moc output is
// included at the end.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

TEST(GuiViewKeys, TheTenKeySequenceOpensItsPageOnce)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    dj::test::SkinHarness harness;
    QSignalSpy screens(&harness.hub, &dj::view::GUIView::sendScreen);
    // Ten keys make the sequence; the second A is an extra one. It must not open the page again,
    // as it would if the last ten keys were matched loosely. Only releases are sent, since the
    // window follows those.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Left,
                        Qt::Key_Right, Qt::Key_B, Qt::Key_A, Qt::Key_A})
        QTest::keyRelease(&harness.hub, key);
    // The handler is removed before the catcher goes out of scope, so that later https addresses
    // are not sent to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(screens.size(), 1);
}

#include "gui_view_test.moc"
