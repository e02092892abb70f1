/*
 * Drives real songpos_view widgets, bars and rings, through a skin harness: property reports and
 * position snapshots go in, and the actions sent, the view's state and its painted pixels are
 * checked. Tests build a view with make(), report a track length, which seeking needs, and then
 * send mouse or menu events straight to it. Sent actions gather in actions.sent. Menus and dialogs
 * block inside the event that opens them, so their answers are queued beforehand with whenReady().
 */
#include "common/app_settings.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "common/ui_actions.h"
#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/positions/rename_cue_window.h"
#include "view/positions/songpos_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace dj::view {
namespace {

const QString kColourBar = QStringLiteral("misc/d2_track_songpos;waveform_color;1;487;14;1000;");
const QString kPlainBar = QStringLiteral(";waveform;1");
const QString kRing = QStringLiteral("wheel2/2d_track_wheel_position;circular;1;;;;");

// Sends one left-button event and returns once the view has handled it, so results can be checked
// at once. A move names no button but has the left one held; a release names it with none held any
// more.
void mouse(QWidget &view, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

AudioCue cue(int number, double position, const QString &name = QString())
{
    AudioCue c;
    c.number = number;
    c.position = position;
    c.name = name;
    return c;
}

AUDIOLength length(double seconds)
{
    AUDIOLength l;
    l.length = seconds;
    return l;
}

// Runs step from the event loop every 10 ms until it returns true, so that a
// test can answer a menu or a dialog that runs its own loop. After 3 s it
// closes whatever popup or dialog is open and fails.
void whenReady(std::function<bool()> step, int tries = 300)
{
    // step is copied into each timer call, but what it captures by reference is not, so such
    // locals must outlive the polling. A false result arms a new timer with one try less: 300
    // tries of 10 ms make the 3 s.
    QTimer::singleShot(10, [step, tries] {
        if (step())
            return;
        if (tries > 0) {
            whenReady(step, tries - 1);
            return;
        }
        ADD_FAILURE() << "no menu or dialog to answer";
        // Closing what is open ends its inner loop; without this the event that opened it would
        // not return and the test would hang instead of failing.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

// Picks the entry of the open context menu.
void chooseMenuEntry(const QString &entry)
{
    whenReady([entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        for (QAction *action : menu->actions()) {
            if (action->text() == entry)
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    });
}

// Gives each test its own harness and action record. actions is built from harness.hub, so it must
// stay declared after harness; views are locals of the tests and go before both.
class SongPosView : public ::testing::Test
{
protected:
    // Sizes the view before connecting it, so reports meet a view of its final size. The ring does
    // not take the size given: it is 160 by 160 even with the default here.
    std::unique_ptr<songpos_view> make(const QString &definition, QSize size = QSize(487, 24))
    {
        auto view = std::make_unique<songpos_view>(nullptr, definition);
        view->resize(size);
        view->connect_to_view(&harness.hub);
        return view;
    }

    // Reports a snapshot in which only this channel is set. Deck 2 goes to index 1, and sampler
    // cell 3002 to (3 - 1) * 4 + 2 - 1 = 9. Channels like 100001 have no entry and must not be
    // passed.
    void positions(int channel, double seconds)
    {
        AudioSongPos snapshot;
        if (channel <= AudioSongPos::kDecks)
            snapshot.deckPositions[channel - 1] = seconds;
        else
            snapshot.samplerProgress[(channel / 1000 - 1) * 4 + channel % 1000 - 1] = seconds;
        harness.engine.emitPositions(snapshot);
    }

    test::SkinHarness harness;
    test::HubActions actions{harness.hub};
};

// A drag sends a single action, taken from where the button is let go. Places beyond either edge
// are held to 0 or 32766, and 243 of 487 gives 16349 after cutting the fraction.
TEST_F(SongPosView, ABarSeeksWhereItIsReleasedWithinTheScale)
{
    const struct
    {
        int press;
        int release;
        int value;
    } cases[] = {
        {0, 0, 0},
        {487, 487, 32766},
        {100, -50, 0},
        {100, 900, 32766},
        {243, 243, int(243.0f / 487.0f * 32766.0f)},
    };
    for (const QString &definition : {kColourBar, kPlainBar}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(definition.toStdString() + " " + std::to_string(c.press) + "->" + std::to_string(c.release));
            auto view = make(definition);
            harness.property(AUDIO_LENGTH, 1, length(200.0));
            actions.sent.clear();
            mouse(*view, QEvent::MouseButtonPress, QPoint(c.press, 5));
            mouse(*view, QEvent::MouseMove, QPoint(c.release, 5));
            mouse(*view, QEvent::MouseButtonRelease, QPoint(c.release, 5));
            ASSERT_EQ(actions.sent.size(), 1u);
            EXPECT_EQ(actions.sent[0].action, UI_SONG_POS);
            EXPECT_EQ(actions.sent[0].channel, 1);
            EXPECT_EQ(actions.sent[0].value.kind, CV_SET);
            EXPECT_EQ(actions.sent[0].value.value, c.value);
        }
    }
}

// The press decides whether a drag belongs to the ring: (100, 100) is about 28 pixels from the
// centre and misses it, so releasing on the ring sends nothing. A press 72 pixels out hits it, and
// the release then sets the time.
TEST_F(SongPosView, TheRingSeeksToWholeSecondsFromPressesOnTheRingOnly)
{
    const double seconds = 200.5;
    // At 9 o'clock three quarters of the track is 150.375 s, which is first cut to 150 s and then
    // scaled to 24513.
    const auto valueAt = [&](int s) { return int(float(s) * 32766.0f / float(seconds)); };
    const struct
    {
        QPoint press;
        QPoint release;
        int value; // -1: nothing is sent
    } cases[] = {
        {{152, 80}, {152, 80}, valueAt(50)},   // 3 o'clock
        {{80, 152}, {80, 152}, valueAt(100)},  // 6 o'clock
        {{152, 80}, {8, 80}, valueAt(150)},    // dragged round to 9 o'clock
        {{80, 80}, {80, 80}, -1},              // the centre of the wheel is not the ring
        {{100, 100}, {152, 80}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.press.x()) + "," + std::to_string(c.press.y()));
        auto view = make(kRing);
        ASSERT_EQ(view->size(), QSize(160, 160));
        harness.property(AUDIO_LENGTH, 1, length(seconds));
        actions.sent.clear();
        mouse(*view, QEvent::MouseButtonPress, c.press);
        mouse(*view, QEvent::MouseMove, c.release);
        mouse(*view, QEvent::MouseButtonRelease, c.release);
        if (c.value < 0) {
            EXPECT_TRUE(actions.sent.empty());
            continue;
        }
        ASSERT_EQ(actions.sent.size(), 1u);
        EXPECT_EQ(actions.sent[0].action, UI_SONG_POS);
        EXPECT_EQ(actions.sent[0].value.value, c.value);
    }
}

TEST_F(SongPosView, NoSeekWithoutATrackOrOnASamplerCell)
{
    const struct
    {
        QString definition;
        int channel;
        double length;
    } cases[] = {
        {kColourBar, 1, 0.0},
        {QStringLiteral("misc/d2_track_sample;waveform_color;3001;114;42;500;"), 3001, 20.0},
        {kRing, 1, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.definition.toStdString());
        auto view = make(c.definition);
        harness.property(AUDIO_LENGTH, c.channel, length(c.length));
        harness.property(AUDIO_CUE, c.channel, cue(1, 1.0));
        mouse(*view, QEvent::MouseButtonPress, QPoint(2, 5));
        mouse(*view, QEvent::MouseButtonRelease, QPoint(2, 5));
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 5), view->mapToGlobal(QPoint(2, 5)));
        QApplication::sendEvent(view.get(), &menu);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(actions.sent.empty());
    }
}

// Quotes and spaces around a number are dropped, and text without a number falls back to deck 1. A
// sampler cell such as 3001 keeps its number and does not follow a deck, whereas 100001 does.
TEST_F(SongPosView, ChannelTextsThatNameNoDeckServeDeckOne)
{
    const struct
    {
        const char *channel;
        int served;
        bool followsDeck;
    } cases[] = {
        {"active", 1, true}, {"default", 1, true}, {"", 1, true}, {"x", 1, true}, {"\" 2 \"", 2, true},
        {"3001", 3001, false}, {"100001", 100001, true},
    };
    for (const auto &c : cases) {
        auto view = make(QStringLiteral("misc/d2_track_songpos;waveform_color;%1;487;14;1000;").arg(c.channel));
        EXPECT_EQ(view->channel(), c.served) << c.channel;
        EXPECT_EQ(view->follows_deck(), c.followsDeck) << c.channel;
    }
    auto ring = make(QStringLiteral("wheel2/2d_track_wheel_position;circular;2"));
    EXPECT_EQ(ring->mode(), songpos_view::Circular);
    EXPECT_EQ(ring->channel(), 2);
}

// The first length reported for a track holds, so 50.0 is ignored after 100.0. A cue with a known
// number replaces its entry in place; another channel's cue, an unknown number to remove and a
// value of the wrong type change nothing.
TEST_F(SongPosView, CueReportsReplaceAppendAndRemoveUntilTheTrackChanges)
{
    auto view = make(kPlainBar);
    harness.property(AUDIO_LENGTH, 1, length(100.0));
    harness.property(AUDIO_LENGTH, 1, length(50.0)); // a later report for the same track
    harness.property(AUDIO_CUE, 1, cue(1, 10.0));
    harness.property(AUDIO_CUE, 1, cue(2, 20.0));
    harness.property(AUDIO_CUE, 1, cue(1, 15.0));
    harness.property(AUDIO_CUE, 2, cue(3, 30.0)); // another deck's
    harness.property(AUDIO_CUE_REMOVED, 1, 2);
    harness.property(AUDIO_CUE_REMOVED, 1, 7);
    harness.property(AUDIO_CUE, 1, QStringLiteral("not a cue"));
    EXPECT_EQ(view->track_length(), 100.0);
    ASSERT_EQ(view->cues().size(), 2);
    EXPECT_EQ(view->cues()[0].number, 1);
    EXPECT_EQ(view->cues()[0].position, 15.0);
    // A removed cue leaves an empty entry with number -1, position -1.0 and type 4 rather than
    // shortening the list, so the entries of other cues keep their indexes.
    EXPECT_EQ(view->cues()[1].number, -1);
    EXPECT_EQ(view->cues()[1].position, -1.0);
    EXPECT_EQ(view->cues()[1].type, 4);

    // Each of these reports drops the cues and sets the length back to 0, which is what lets the
    // next length be taken.
    for (AUDIOEnum code : {AUDIO_TRACK_OPENING, AUDIO_TRACK_OPENED, AUDIO_DECK_CLOSED}) {
        harness.property(AUDIO_LENGTH, 1, length(100.0));
        harness.property(AUDIO_CUE, 1, cue(1, 10.0));
        harness.property(code, 1, QStringLiteral("/music/next.mp3"));
        EXPECT_TRUE(view->cues().isEmpty()) << code;
        EXPECT_EQ(view->track_length(), 0.0) << code;
    }
    harness.property(AUDIO_LENGTH, 1, length(80.0));
    EXPECT_EQ(view->track_length(), 80.0);
}

// Steps and columns are cut, not rounded: 50 s of 200 s on 487 pixels is 121.75 and gives 121, and
// 1 s of 4 s on 114 pixels is 28.5 and gives 28.
TEST_F(SongPosView, PositionSnapshotsMoveTheRingAndTheBars)
{
    const struct
    {
        QString definition;
        int channel;
        double length;
        double position;
        int step; // the ring's step, or the bar's pixel column
    } cases[] = {
        {kRing, 1, 96.0, 48.0, 48},
        {kRing, 1, 96.0, -1.0, 0},    // nothing playing: the ring stays
        {kRing, 1, 96.0, 96.0, 0},    // past the end
        {kColourBar, 1, 200.0, 50.0, 121},
        {QStringLiteral("misc/d2_track_sample;waveform_color;3002;114;42;500;"), 3002, 4.0, 1.0, 28},
        {kPlainBar, 1, 200.0, -1.0, 0},
        {QStringLiteral("misc/d2_track_songpos;waveform_color;100001;487;14;1000;"), 100001, 200.0, 50.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.definition.toStdString() + " at " + std::to_string(c.position));
        const bool ring = c.definition == kRing;
        auto view = make(c.definition, ring ? QSize() : (c.channel == 3002 ? QSize(114, 42) : QSize(487, 24)));
        harness.property(AUDIO_LENGTH, c.channel, length(c.length));
        // Channel 100001 has no entry in the snapshot, so deck 1 is reported instead and the bar
        // must stay at 0 although it follows a deck.
        positions(c.channel < 100000 ? c.channel : 1, c.position);
        EXPECT_EQ(ring ? view->position_step() : view->position_x(), c.step);
    }
}

// A bar made while its deck stands, after the engine's last position report,
// shows where the deck is as soon as it knows the track's length; the next
// report takes over.
TEST_F(SongPosView, ABarMadeAfterThePositionReportShowsWhereItsDeckIs)
{
    // This snapshot goes out before the bar exists, so the bar can only learn 50.0 from the deck
    // position set on the engine next.
    positions(1, 50.0);
    harness.engine.setDeckPosition(1, 50.0);
    auto bar = make(kColourBar);
    harness.property(AUDIO_LENGTH, 1, length(200.0));
    EXPECT_EQ(bar->position_x(), 121);
    positions(1, 100.0);
    EXPECT_EQ(bar->position_x(), 243);
}

TEST_F(SongPosView, ACueIsRenamedOrDeletedFromItsContextMenu)
{
    const struct
    {
        const char *entry;
        const char *typed;   // nullptr: the dialog is cancelled
        bool cueGone;        // the cue is removed while the dialog is open
        UIActionEnum action; // UI_NOTHING: nothing is sent
    } cases[] = {
        {"Delete", nullptr, false, UI_DELETE_CUE},
        {"Rename", "Drop", false, UI_SET_CUE_NAME},
        {"Rename", nullptr, false, UI_NOTHING},
        {"Rename", "Drop", true, UI_NOTHING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.cueGone ? ", cue gone" : ""));
        auto view = make(kPlainBar, QSize(400, 20));
        harness.property(AUDIO_LENGTH, 1, length(100.0));
        harness.property(AUDIO_CUE, 1, cue(1, 25.0, QStringLiteral("Intro")));
        harness.property(AUDIO_CUE, 1, cue(2, 50.0, QStringLiteral("Break")));
        actions.sent.clear();

        // Queued before the event is sent, because sendEvent() below does not return until the
        // menu, and any dialog after it, is closed.
        chooseMenuEntry(QString::fromLatin1(c.entry));
        QString shownName;
        if (qstrcmp(c.entry, "Rename") == 0) {
            // Polls alongside the menu's answer and returns false until the dialog is the active
            // modal widget. Capturing by reference works because shownName and c live until
            // sendEvent() has returned.
            whenReady([&] {
                auto *dialog = qobject_cast<rename_cue_window *>(QApplication::activeModalWidget());
                if (!dialog)
                    return false;
                auto *edit = dialog->findChild<QLineEdit *>();
                shownName = edit->selectedText();
                if (c.cueGone)
                    harness.property(AUDIO_CUE_REMOVED, 1, 1);
                if (c.typed)
                    edit->setText(QString::fromLatin1(c.typed));
                QTest::keyClick(edit, c.typed ? Qt::Key_Return : Qt::Key_Escape);
                return true;
            });
        }
        // 25 s of 100 s on 400 pixels puts the first cue at x = 100; the other one is at 200, well
        // away.
        const QPoint onCue(100, 10);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, onCue, view->mapToGlobal(onCue));
        QApplication::sendEvent(view.get(), &menu);

        if (qstrcmp(c.entry, "Rename") == 0) {
            EXPECT_EQ(shownName, QStringLiteral("Intro"));
        }
        if (c.action == UI_NOTHING) {
            EXPECT_TRUE(actions.sent.empty());
            continue;
        }
        ASSERT_EQ(actions.sent.size(), 1u);
        EXPECT_EQ(actions.sent[0].action, c.action);
        EXPECT_EQ(actions.sent[0].channel, 1);
        EXPECT_EQ(actions.sent[0].value.kind, CV_AUTO);
        EXPECT_EQ(actions.sent[0].value.value, 1);
        EXPECT_EQ(actions.sent[0].value.text, c.typed ? QString::fromLatin1(c.typed) : QString());
    }
}

// On 400 pixels for 100 s the cue lies at x = 200. The press already sends the jump, and the
// release must not add a seek, so the whole click gives one action.
TEST_F(SongPosView, APressOnACueJumpsToItAndAClickBesideCuesOpensNoMenu)
{
    auto view = make(kPlainBar, QSize(400, 20));
    harness.property(AUDIO_LENGTH, 1, length(100.0));
    harness.property(AUDIO_CUE, 1, cue(3, 50.0));
    mouse(*view, QEvent::MouseMove, QPoint(200, 10));
    mouse(*view, QEvent::MouseButtonPress, QPoint(200, 10));
    mouse(*view, QEvent::MouseButtonRelease, QPoint(200, 10));
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].action, UI_GOTO_CUE);
    EXPECT_EQ(actions.sent[0].value.kind, CV_AUTO);
    EXPECT_EQ(actions.sent[0].value.value, 3);

    actions.sent.clear();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(300, 10), view->mapToGlobal(QPoint(300, 10)));
    QApplication::sendEvent(view.get(), &menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(actions.sent.empty());
}

// The cues lie at x = 100, 200 and 300, and the pointer rests on the second. Removing the first
// must not shift which cue that is, so the press still jumps to cue 2.
TEST_F(SongPosView, ACueRemovedBesideThePointerLeavesThePointerOnItsCue)
{
    auto view = make(kPlainBar, QSize(400, 20));
    harness.property(AUDIO_LENGTH, 1, length(100.0));
    for (int number : {1, 2, 3})
        harness.property(AUDIO_CUE, 1, cue(number, number * 25.0));
    mouse(*view, QEvent::MouseMove, QPoint(200, 10));
    harness.property(AUDIO_CUE_REMOVED, 1, 1);
    mouse(*view, QEvent::MouseButtonPress, QPoint(200, 10));
    ASSERT_EQ(actions.sent.size(), 1u);
    EXPECT_EQ(actions.sent[0].action, UI_GOTO_CUE);
    EXPECT_EQ(actions.sent[0].value.value, 2);
}

TEST_F(SongPosView, ScrubbingPastTheLeftEdgeShowsNothingPlayed)
{
    AudioMediaInfo info;
    // Each column takes four bytes for its bounds, here 65535 and 0; the band colours follow in a
    // second block after all bounds. The length is given because the literal holds zero bytes.
    for (int column = 0; column < 1024; ++column)
        info.waveform.append("\xff\xff\x00\x00", 4); // loud from top to bottom
    info.waveform.append(QByteArray(1024 * 4, char(0xe0)));
    auto view = make(kColourBar);
    harness.property(AUDIO_MEDIA_INFO, 1, info);
    harness.property(AUDIO_LENGTH, 1, length(100.0));
    // The colour at x = 400 before any drag. A drag to -50 must leave it so, while one to 450
    // passes it and must change it, even though nothing has been released.
    const QColor unplayed = view->grab().toImage().pixelColor(400, 12);
    mouse(*view, QEvent::MouseButtonPress, QPoint(100, 12));
    mouse(*view, QEvent::MouseMove, QPoint(-50, 12));
    EXPECT_EQ(view->grab().toImage().pixelColor(400, 12), unplayed);
    mouse(*view, QEvent::MouseMove, QPoint(450, 12));
    EXPECT_NE(view->grab().toImage().pixelColor(400, 12), unplayed);
}

TEST_F(SongPosView, ABarRepaintsOnTheTickAfterAChangeOnly)
{
    stopDisplayTimer(harness);
    auto view = make(kColourBar);
    harness.property(AUDIO_LENGTH, 1, length(200.0));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    test::PaintCounter paints(view.get());
    const auto tick = [&] {
        harness.tick();
        QApplication::processEvents();
        return paints.count;
    };
    // Takes in the repaint owed to the length report, so the next tick, with nothing changed, must
    // leave the running total as it is.
    const int first = tick();
    EXPECT_EQ(tick(), first);
    positions(1, 100.0);
    EXPECT_EQ(tick(), first + 1);
    EXPECT_EQ(tick(), first + 1);
}

TEST_F(SongPosView, TheSongEndAlertShowsNearTheEndWhilePlaying)
{
    // The settings object is shared, so the old settings are kept here and put back at the end.
    // The loop uses EXPECT only, since a failed ASSERT would return before that.
    const auto general = app_settings::instance().current_cfg_general.get();
    cfg_general alert = *general;
    alert.song_end_alert = 10;
    app_settings::instance().current_cfg_general.set(alert);
    // With 100.5 s of track and a limit of 10 s, 90.2 leaves 10.3 s and still shows the alert,
    // while 89.9 leaves 10.6 s and does not. That fits a start at 90, the whole seconds less the
    // limit.
    const struct
    {
        double position;
        int playState;
        bool shown;
    } cases[] = {
        {95.0, 0, true},
        {90.2, 0, true},   // the alert counts the track's part second too
        {89.9, 0, false},
        {95.0, 1, false},  // paused
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        auto view = make(kPlainBar, QSize(200, 20));
        emit app_settings::instance().settings_changed(SETTINGS_GENERAL);
        harness.property(AUDIO_LENGTH, 1, length(100.5));
        harness.property(AUDIO_PLAY_STATE, 1, c.playState);
        positions(1, c.position);
        const QImage shot = view->grab().toImage();
        EXPECT_EQ(view->alert_visible(), c.shown);
        const QColor left = shot.pixelColor(5, 10);
        EXPECT_EQ(left.red() > 150, c.shown) << left.name().toStdString();
    }
    app_settings::instance().current_cfg_general.set(*general);
}

// An image that is missing or cannot be read loads as a null QImage of size 0 by 0, so the size
// check also catches a wrong path.
TEST(SongPosArtwork, TheBitmapsTheViewsReadAreThereAtTheirSizes)
{
    const struct
    {
        const char *path;
        QSize size;
    } images[] = {
        {":/ResSkin/res/res_skin/misc/d2_track_songpos_indicator.png", {7, 24}},
        {":/ResSkin/res/res_skin/misc/cue_mark.png", {9, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_blue.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_cyan.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_green.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_lime.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_red.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_fuchsia.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_white.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_orange.png", {14, 24}},
        {":/ResSkin/res/res_skin/misc/cue_hot_yellow.png", {14, 24}},
        {":/ResSkin/res/res_skin/wheel2/2d_track_wheel_position_normal.png", {160, 160}},
        {":/ResSkin/res/res_skin/wheel2/2d_track_wheel_position_selected.png", {160, 160}},
        {":/ResSkin/res/res_skin/wheel2/2d_track_wheel_position_hotcue.png", {14, 15}},
        {":/closeDialog/res/btn_normal.png", {63, 28}},
        {":/closeDialog/res/btn_hover.png", {63, 28}},
        {":/closeDialog/res/btn_pressed.png", {63, 28}},
        {":/closeDialog/res/btn_disabled.png", {63, 28}},
    };
    for (const auto &image : images)
        EXPECT_EQ(QImage(QString::fromLatin1(image.path)).size(), image.size) << image.path;
}

} // namespace
} // namespace dj::view
