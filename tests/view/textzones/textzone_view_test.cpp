/*
 * Builds text zones from semicolon-separated definitions and checks what they show, when they
 * repaint and which actions they send. Many tests put a zone in a ShownZone, feed it properties,
 * engine reports or mouse and key events, call settle() to run the pending ticks and paints, then
 * read the zone's accessors, a paint count or a signal spy. Reports enter through the harness,
 * whose hub the zone is connected to, and actions leave through the hub's send_ui_action signal.
 * Paint counts are compared with a value taken after an earlier settle(), because showing the
 * window paints as well. Tests that need no window events build a bare zone without a parent.
 */
#include "common/app_settings.h"
#include "common/utilities.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"
#include "tests/support/wait_for.h"
#include "tests/view/definition_fuzz.h"
#include "tests/view/skin_harness.h"
#include "tests/view/textzone_fixtures.h"
#include "view/skin/skin_definition.h"
#include "view/textzones/textzone_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDoubleValidator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cmath>

namespace {

using dj::view::textzone_view;

// A window whose presses that reach it are counted.
class PressCounter : public QWidget
{
public:
    int presses = 0;

protected:
    // The zone is a child of this window, and Qt offers a press that the child ignores to its
    // parent. The count therefore stays at zero while the zone uses the click itself.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A zone shown in a window and wired to a hub; the window counts the presses
// the zone passes on.
struct ShownZone
{
    // The zone is connected to the hub before the window appears, and the constructor returns only
    // after the window is exposed and settled. Paints caused by the first showing are thus over
    // before a test takes its starting count.
    explicit ShownZone(const QString &definition, QSize size = QSize(120, 20))
        : zone(&window, definition, true)
        , paints(&zone)
    {
        // The window is 20 pixels larger than the zone in both directions: a zone of 120 by 20
        // sits in the top left corner of a window of 140 by 40.
        window.resize(size.width() + 20, size.height() + 20);
        zone.setGeometry(QRect(QPoint(0, 0), size));
        zone.connect_to_view(&harness.hub);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Delivers the pending ticks and paints.
    void settle()
    {
        // A widget's update() only queues a paint, so events are processed after each tick.
        // Repeating the pair picks up work that an earlier round left queued.
        for (int i = 0; i < 3; ++i) {
            harness.tick();
            QCoreApplication::processEvents();
        }
    }

    // The order of these members matters. The hub must exist before the zone connects to it and
    // outlive it, and the zone, a child of the window but not on the heap, must be destroyed
    // before the window would try to delete it. Members are destroyed in reverse order, which
    // gives both.
    dj::test::SkinHarness harness;
    PressCounter window;
    textzone_view zone;
    dj::test::PaintCounter paints;
};

// Fills the fields the tests vary: texts separated by bars, the alignment keyword and the width.
// The tail is appended with no separator, so it must bring its own semicolon, as in ";125" for the
// letter spacing.
QString zoneDefinition(const QString &texts, const QString &alignment = QStringLiteral("left"),
                       const QString &width = QStringLiteral("60"), const QString &tail = QString())
{
    // One arg() call with four arguments replaces the markers in a single pass, so percent signs
    // inside a text such as "%key" are not searched again. The font string gives -1 as point size
    // and 12 as pixel size, hence the pixel size the tests expect.
    return QStringLiteral("0;1;0;%1;#B3B3B3;Roboto,-1,12,5,75,0,0,0,0,0;1;1;%2;%3;15;0;0%4")
        .arg(texts, alignment, width, tail);
}

} // namespace

TEST(TextZone, TheDefinitionSetsTextColourAlignmentSizeAndSpacing)
{
    dj::test::SkinHarness harness;
    const QFont plain;
    struct Case
    {
        QString definition;
        QString text;
        int alignment;
        // A default QSize is invalid and stands for a zone that must report no valid size hint, as
        // when the width is "wide" and not a number.
        QSize sizeHint;
        int letterSpacing;
    };
    // The expected alignment numbers are 0 for left, 1 for right, 2 for centre and 3 for vcenter.
    // A leading empty alternative is passed over, so "|A" starts with "A", and a spacing that is
    // not a number leaves the font's default in place.
    const Case cases[] = {
        {zoneDefinition("A|B", "right"), "A", 1, QSize(60, 15), int(plain.letterSpacing())},
        {zoneDefinition("A", "vcenter"), "A", 3, QSize(60, 15), int(plain.letterSpacing())},
        // Keywords are case-sensitive: an unknown one centres.
        {zoneDefinition("A", "Left"), "A", 2, QSize(60, 15), int(plain.letterSpacing())},
        {zoneDefinition("A", "left", "wide"), "A", 0, QSize(), int(plain.letterSpacing())},
        {zoneDefinition("|A", "left", "60", ";125"), "A", 0, QSize(60, 15), 125},
        {zoneDefinition("A", "left", "60", ";wide"), "A", 0, QSize(60, 15), int(plain.letterSpacing())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition.toStdString());
        textzone_view zone(nullptr, c.definition, true);
        EXPECT_EQ(zone.currentText(), c.text);
        EXPECT_EQ(zone.currentAlignment(), c.alignment);
        EXPECT_EQ(zone.currentColor().name(), QStringLiteral("#b3b3b3"));
        EXPECT_EQ(zone.currentFont().pixelSize(), 12);
        if (c.sizeHint.isValid())
            EXPECT_EQ(zone.sizeHint(), c.sizeHint);
        else
            EXPECT_FALSE(zone.sizeHint().isValid());
        EXPECT_EQ(zone.currentFont().letterSpacing(), c.letterSpacing);
        EXPECT_EQ(zone.lineEditor(), nullptr);
    }
}

TEST(TextZone, PointSizesAreScaledToTheScreenAndPixelSizesKept)
{
    dj::test::SkinHarness harness;
    textzone_view points(nullptr, QStringLiteral("0;1;0;A;#ffffff;Arial,10,-1,5,75,0,0,0,0,0;1;1;left;30;15;0;0"),
                         true);
    // The definition asks for 10 points, so at a scale of 1.5 the font would have 15. The
    // pixel-sized font below must stay at 12 whatever the scale is.
    EXPECT_DOUBLE_EQ(points.currentFont().pointSizeF(), 10 * dj::common::getDpiScale());
    EXPECT_TRUE(points.currentFont().styleStrategy() & QFont::PreferAntialias);
    EXPECT_TRUE(points.currentFont().styleStrategy() & QFont::PreferQuality);
    textzone_view pixels(nullptr, zoneDefinition("A"), true);
    EXPECT_EQ(pixels.currentFont().pixelSize(), 12);
}

TEST(TextZone, AShortDefinitionOrNoTextLogsAndBuildsAnInertZone)
{
    // The first definition ends after the height and so lacks the last fields; the second has them
    // all, but its three alternatives are empty.
    for (const QString &definition :
         {QStringLiteral("0;1;0;A;#ffffff;Roboto,-1,12,5,75,0,0,0,0,0;1;1;left;30;15"), zoneDefinition("||")}) {
        SCOPED_TRACE(definition.toStdString());
        // The capture must start before the zone is built, because the warning can come from the
        // constructor.
        dj::test::LogCapture log;
        ShownZone shown(definition);
        EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
        EXPECT_EQ(shown.zone.currentText(), QString());
        // The clicks, the property change and the grab have no expected result beyond the zone
        // surviving them and still producing an image.
        QTest::mouseClick(&shown.zone, Qt::LeftButton);
        QTest::mouseDClick(&shown.zone, Qt::LeftButton);
        shown.harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
        shown.settle();
        EXPECT_FALSE(shown.zone.grab().isNull());
    }
}

TEST(TextZone, ClicksCycleThroughTheAlternativesSkippingEmptyOnes)
{
    // The split gives "first", an empty text and "second". One click must go from the first to the
    // third, and the next must wrap round to the start.
    ShownZone shown(zoneDefinition("first||second"));
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("first"));
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("second"));
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("first"));
    EXPECT_EQ(shown.window.presses, 0);
}

TEST(TextZone, AClickOnARunningCounterRestartsItInsteadOfSwitching)
{
    ShownZone shown(zoneDefinition("%counter|other"));
    // grab() paints the zone at once, without waiting for a tick, so the counter has been drawn
    // before the click arrives.
    shown.zone.grab();
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("other"));
    shown.zone.grab();
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("%counter"));
    shown.zone.grab();
    // This wait lets the counter run for more than a second. The click after it must keep
    // "%counter", whereas the very first click, made right after the zone was shown, moved on to
    // "other".
    QTest::qWait(1100);
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("%counter"));
    // The counter's text is refreshed at most every 100 ms.
    QTest::qWait(150);
    shown.zone.grab();
    // Only the beginning is compared, as some time has passed since the restart. The 150 ms wait
    // is longer than the refresh interval, so the grab can draw the restarted value and not the
    // old one.
    EXPECT_TRUE(shown.zone.drawnText().startsWith(QStringLiteral("00:00:00"))) << shown.zone.drawnText().toStdString();
}

TEST(TextZone, AZoneWithOneTextPassesTheClickOn)
{
    ShownZone shown(zoneDefinition("only"));
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("only"));
    // With nothing to switch to, the zone leaves the press to its parent, so that a click on a
    // plain label still reaches whatever lies behind it.
    EXPECT_EQ(shown.window.presses, 1);
}

TEST(TextZone, DoubleClickOnAKeyZoneResetsTheKeyAndElsewhereSendsNothing)
{
    struct Case
    {
        QString texts;
        bool sends;
    };
    // The last case is the plain word "key" without the percent sign: it is ordinary text and must
    // not reset anything.
    for (const Case &c : {Case{"%key", true}, Case{"%pkey", true}, Case{"%title", false}, Case{"key", false}}) {
        SCOPED_TRACE(c.texts.toStdString());
        ShownZone shown(zoneDefinition(c.texts));
        // A deck number set after construction must be the one that the action carries.
        shown.zone.set_deck(3);
        QSignalSpy sent(&shown.harness.hub, &dj::view::GUIView::send_ui_action);
        QTest::mouseDClick(&shown.zone, Qt::LeftButton);
        // This has to be an ASSERT, because the lines below index the first recorded signal and
        // must not run when there is none.
        ASSERT_EQ(sent.size(), c.sends ? 1 : 0);
        if (c.sends) {
            EXPECT_EQ(sent.at(0).at(0).value<dj::UIActionEnum>(), dj::UI_KEY);
            EXPECT_EQ(sent.at(0).at(1).toInt(), 3);
            EXPECT_EQ(sent.at(0).at(2).value<dj::control_value>().kind, dj::CV_RESET);
        }
    }
}

TEST(TextZone, ScrollOffsetFollowsTheCounter)
{
    struct Case
    {
        int counter;
        int offset;
        int nextCounter;
    };
    // A row 100 pixels wider than its zone.
    const Case cases[] = {{0, 0, 0},      {37, 0, 37},     {38, 1, 38},   {137, 100, 137}, {138, 100, 213},
                          {214, 99, 214}, {312, 1, 312},   {313, 0, 313}, {387, 0, 387},   {388, 1, 388},
                          {487, 100, 487}, {488, 100, 563}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.counter);
        const dj::view::ScrollPosition position = dj::view::scrollPosition(100, c.counter);
        EXPECT_EQ(position.offset, c.offset);
        EXPECT_EQ(position.counter, c.nextCounter);
    }
}

TEST(TextZone, ScrollingRowRestsAtBothEndsAndNeverLeavesTheRow)
{
    // The largest value cannot reach its end in 2000 ticks. It is there for the range checks,
    // since sums such as twice the overflow would no longer fit in an int and could give a
    // negative offset.
    for (int overflow : {1, 40, 100, INT_MAX - 10}) {
        SCOPED_TRACE(overflow);
        int counter = 0;
        int restAtStart = 0;
        int restAtEnd = 0;
        bool reachedEnd = false;
        for (int tick = 0; tick < 2000; ++tick) {
            const dj::view::ScrollPosition position = dj::view::scrollPosition(overflow, counter);
            ASSERT_GE(position.offset, 0);
            ASSERT_LE(position.offset, overflow);
            // Offset 0 is counted only on the way out, so the rest after the return is not added
            // to the first one.
            if (position.offset == 0 && !reachedEnd)
                ++restAtStart;
            if (position.offset == overflow) {
                reachedEnd = true;
                ++restAtEnd;
            } else if (reachedEnd) {
                break;
            }
            // Does what a scrolling zone needs from tick to tick: take the returned counter, which
            // may have jumped ahead, and add one.
            counter = position.counter + 1;
        }
        if (overflow < 1000) {
            // Counters 0 to 37 make 38 ticks at the start. The end lasts two ticks, one for
            // arriving and one for the jump: with an overflow of 40 these are counters 77 and 78.
            EXPECT_EQ(restAtStart, 38);
            EXPECT_EQ(restAtEnd, 2);
        }
    }
}

// The clock's second timer repaints only when its minute changed.
TEST(TextZone, TheClockAsksForARepaintOnlyWhenItsTextChanged)
{
    dj::test::SkinHarness harness;
    dj::test::stopDisplayTimer(harness);
    dj::view::textzone_view clock(nullptr,
                                  QStringLiteral("0;default;1;%hour;#b3b3b3;Open Sans,-1,12,5,75,0,0,0,0,0;1;1;center;"
                                                 "50;15;0;0"),
                                  true);
    clock.setFixedSize(50, 12);
    clock.connect_to_view(&harness.hub);
    clock.show();
    harness.tick();
    QCoreApplication::processEvents();
    // The hub's timer serves as the sign of a repaint request. It is stopped after the first
    // drawing, and if the clock asked for a repaint although its text is the same, the timer would
    // be running again.
    QTimer *tick = harness.hub.findChild<QTimer *>();
    ASSERT_NE(tick, nullptr);
    tick->stop();
    ASSERT_FALSE(clock.drawnText().isEmpty());
    clock.update_time_timedout();
    EXPECT_FALSE(tick->isActive());
}

TEST(TextZone, AnOverflowingRowScrollsOnTheSharedTimerAndAShortOneDoesNot)
{
    ShownZone longRow(zoneDefinition("a text far too long to fit into this small zone"), QSize(30, 20));
    const int before = longRow.paints.count;
    // The harness ticks inside the condition, so each check also drives the row on. Three further
    // paints show continued movement, not a single late repaint.
    EXPECT_TRUE(dj::test::waitFor([&] {
        longRow.harness.tick();
        return longRow.paints.count >= before + 3;
    }));

    ShownZone shortRow(zoneDefinition("ok"), QSize(120, 20));
    const int settled = shortRow.paints.count;
    QElapsedTimer clock;
    clock.start();
    // The ticks go on for 300 ms so that a wrongly scheduled scroll step has time to show up as an
    // extra paint.
    while (clock.elapsed() < 300) {
        shortRow.harness.tick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(shortRow.paints.count, settled);
}

// An idle window must not wake fifteen times a second for zones that do not scroll.
TEST(TextZone, TheSharedScrollTimerRunsOnlyWhileSomeZoneScrolls)
{
    // The scroll timer is looked for among the direct children of the application object, as it
    // belongs to no single zone. Timers deeper in the object tree are left out.
    const auto scrollTimerRuns = [] {
        const auto timers = QCoreApplication::instance()->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(timers.begin(), timers.end(), [](QTimer *timer) { return timer->isActive(); });
    };
    ShownZone shortRow(zoneDefinition("ok"), QSize(120, 20));
    EXPECT_FALSE(scrollTimerRuns());
    {
        ShownZone longRow(zoneDefinition("a text far too long to fit into this small zone"), QSize(30, 20));
        longRow.settle();
        EXPECT_TRUE(scrollTimerRuns());
        // A second scrolling zone joins while the first is still running. Both are destroyed at
        // the closing brace, and the timer must then stop even though the short row is still
        // alive.
        ShownZone secondLongRow(zoneDefinition("another text far too long for this zone"), QSize(30, 20));
        secondLongRow.settle();
    }
    EXPECT_FALSE(scrollTimerRuns());
}

TEST(TextZone, ChangesBetweenTwoTicksPaintOnceAndNoChangeNeverPaints)
{
    ShownZone shown(zoneDefinition("%title"));
    dj::AudioMediaInfo media;
    media.path = QStringLiteral("/music/one.mp3");
    media.title = QStringLiteral("One");
    shown.settle();
    const int before = shown.paints.count;
    shown.harness.property(dj::AUDIO_MEDIA_INFO, 1, media);
    media.title = QStringLiteral("Two");
    shown.harness.property(dj::AUDIO_MEDIA_INFO, 1, media);
    shown.zone.set_text_offset(1, 0);
    // Events are processed here without a tick. The three changes above must only have been noted,
    // so the paint count has not moved yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.paints.count, before);
    shown.settle();
    // The next ticks draw all changes in one paint, with the latest title. A further settle()
    // without changes must add nothing.
    EXPECT_EQ(shown.paints.count, before + 1);
    EXPECT_EQ(shown.zone.drawnText(), QStringLiteral("Two"));
    shown.settle();
    EXPECT_EQ(shown.paints.count, before + 1);
}

TEST(TextZone, HoverAndHighlightChangeTheColourAndLeaveRestoresIt)
{
    ShownZone shown(zoneDefinition("text"));
    shown.zone.set_hover_color(QStringLiteral("#ff0000"));
    // The enter and leave events are sent directly, which runs the handlers at once and does not
    // depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&shown.zone, &enter);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#ff0000"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&shown.zone, &leave);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#b3b3b3"));

    shown.zone.set_highlighted(true);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#ffffff"));
    shown.zone.set_highlighted(false);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#b3b3b3"));

    // The second argument decides whether the shown colour changes now: with false the zone keeps
    // its grey, with true it turns green.
    shown.zone.set_color(QStringLiteral("#00ff00"), false);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#b3b3b3"));
    shown.zone.set_color(QStringLiteral("#00ff00"), true);
    EXPECT_EQ(shown.zone.currentColor().name(), QStringLiteral("#00ff00"));
}

TEST(TextZone, HighlightingRepaintsOnlyWhenItChanges)
{
    ShownZone shown(zoneDefinition("label"));
    const int before = shown.paints.count;
    // The zone is not highlighted to begin with, so switching it off is no change and must cost no
    // paint. Of the two calls with true below, only the first changes anything.
    shown.zone.set_highlighted(false);
    shown.settle();
    EXPECT_EQ(shown.paints.count, before);
    shown.zone.set_highlighted(true);
    shown.zone.set_highlighted(true);
    shown.settle();
    EXPECT_EQ(shown.paints.count, before + 1);
}

TEST(TextZone, ReplaceTextAndSampleCellRewriteEveryAlternative)
{
    ShownZone shown(zoneDefinition("%cue|at %cue"));
    shown.zone.replace_text(QStringLiteral("%cue"), QStringLiteral("%namecue3"));
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("%namecue3"));
    // An empty search text must leave the zone alone. QString::replace would otherwise insert the
    // "x" before and after every character.
    shown.zone.replace_text(QString(), QStringLiteral("x"));
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    EXPECT_EQ(shown.zone.currentText(), QStringLiteral("at %namecue3"));

    ShownZone cell(zoneDefinition("%sampleX_Y|%sampleX_Y!"));
    // X and Y are replaced by the second and third arguments, 3 and 4; the first argument does not
    // appear in the text.
    cell.zone.set_sample_cell(2, 3, 4);
    EXPECT_EQ(cell.zone.currentText(), QStringLiteral("%sample3_4"));
    QTest::mouseClick(&cell.zone, Qt::LeftButton);
    EXPECT_EQ(cell.zone.currentText(), QStringLiteral("%sample3_4!"));
}

TEST(TextZone, UpperCaseZonesDrawTheirTextInCapitals)
{
    ShownZone upper(QStringLiteral("0;2;1;mixing;#808080;Roboto,-1,11,5,75,0,0,0,0,0;0;0;left;30;15;0;0;125"));
    // drawnText() reports what the last paint drew, so the zone has to be painted before it is
    // read.
    upper.zone.grab();
    EXPECT_EQ(upper.zone.drawnText(), QStringLiteral("MIXING"));
    ShownZone plain(zoneDefinition("mixing"));
    plain.zone.grab();
    EXPECT_EQ(plain.zone.drawnText(), QStringLiteral("mixing"));
}

TEST(TextZone, APitchFlashZoneShowsItsTextForASecondAfterATempoReport)
{
    ShownZone shown(QStringLiteral("0;1;1;%Pbpm;#ffffff;Roboto,-1,12,5,70,0,0,0,0,0;0;1;right;70;30;1;0"));
    EXPECT_FALSE(shown.zone.isTextVisible());
    dj::FullPitchInfo pitch;
    pitch.blocks[1].ratio = 1.0;
    pitch.blocks[1].tempo = 128.0;
    // No settle() follows, so the text must become visible as soon as the report is handled and
    // not at the next tick.
    shown.harness.property(dj::AUDIO_PITCH, 0, pitch);
    EXPECT_TRUE(shown.zone.isTextVisible());
    // Calling the timeout handler directly ends the display period without waiting for the timer.
    shown.zone.show_text_timer_timeout();
    EXPECT_FALSE(shown.zone.isTextVisible());

    // Differs from the first definition only in the second field from the end, 0 in place of 1.
    // That field chooses between text that flashes and text that stays visible.
    ShownZone steady(QStringLiteral("0;1;1;%Pbpm;#ffffff;Roboto,-1,12,5,70,0,0,0,0,0;0;1;right;70;30;0;0"));
    EXPECT_TRUE(steady.zone.isTextVisible());
    steady.harness.property(dj::AUDIO_PITCH, 0, pitch);
    EXPECT_TRUE(steady.zone.isTextVisible());
}

TEST(TextZone, ThePositionFeedFollowsTheShownAlternative)
{
    ShownZone shown(zoneDefinition("%Pspent|plain"));
    dj::AUDIOLength length;
    length.length = 300;
    shown.harness.property(dj::AUDIO_LENGTH, 1, length);
    shown.settle();
    dj::AudioSongPos positions;
    // The positions are an array that starts at zero, while the properties number the deck from
    // one: entry 0 reaches the zone whose length was sent to deck 1.
    positions.deckPositions[0] = 5.0;
    int before = shown.paints.count;
    shown.harness.engine.emitPositions(positions);
    shown.settle();
    EXPECT_EQ(shown.paints.count, before + 1);

    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    shown.settle();
    // The click itself causes a repaint, so the count is taken again after settling. Only then
    // does an unchanged count prove that the plain text ignores the new position.
    before = shown.paints.count;
    positions.deckPositions[0] = 9.0;
    shown.harness.engine.emitPositions(positions);
    shown.settle();
    EXPECT_EQ(shown.paints.count, before);
}

TEST(TextZone, AProcessorLoadZoneFollowsTheEngineLoad)
{
    ShownZone shown(QStringLiteral("0;default;1;CPU|%cpu;#b3b3b3;Roboto,-1,12,5,50,0,0,0,0,0;0;0;center;48;10;0;0"));
    // The zone starts with the fixed label "CPU"; the click brings up "%cpu", which turns a load
    // of 0.5 into "50%".
    QTest::mouseClick(&shown.zone, Qt::LeftButton);
    dj::VisualsSource visuals;
    visuals.load = 0.5f;
    shown.harness.engine.emitVisuals(visuals);
    shown.settle();
    EXPECT_EQ(shown.zone.drawnText(), QStringLiteral("50%"));
}

TEST(TextZone, ATypedBpmIsSentWithTheLoadedTrack)
{
    ShownZone shown(dj::test::kEditableBpmZone, QSize(65, 30));
    QLineEdit *editor = shown.zone.lineEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 6);
    dj::AudioMediaInfo media;
    media.path = QStringLiteral("/music/track.mp3");
    media.bpm = 120.0f;
    shown.harness.property(dj::AUDIO_MEDIA_INFO, 1, media);

    QSignalSpy sent(&shown.harness.hub, &dj::view::GUIView::send_ui_action);
    editor->setFocus();
    editor->clear();
    // Below the lowest tempo of 40. A QLineEdit does not report Return while its validator finds
    // the text unacceptable, so no action may leave the zone.
    QTest::keyClicks(editor, QStringLiteral("30"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(sent.size(), 0);

    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("128.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).at(0).value<dj::UIActionEnum>(), dj::UI_EDIT_BPM);
    EXPECT_EQ(sent.at(0).at(1).toInt(), 1);
    const auto value = sent.at(0).at(2).value<dj::control_value>();
    EXPECT_EQ(value.kind, dj::CV_AUTO);
    // The track's path travels with the tempo, which ties the edit to the track that was loaded in
    // the deck when it was typed.
    EXPECT_EQ(value.text, media.path);
    EXPECT_DOUBLE_EQ(value.extra.toDouble(), 128.5);
}

TEST(TextZone, TheBpmEditorAcceptsOnlyTempiFrom40To300)
{
    textzone_view zone(nullptr, dj::test::kEditableBpmZone, true);
    const QValidator *validator = zone.lineEditor()->validator();
    ASSERT_NE(validator, nullptr);
    struct Case
    {
        QString text;
        bool acceptable;
    };
    // Both limits are allowed, while 39.9 and 301 lie just outside. A decimal comma is refused,
    // and so is "1e2", although as a number it would be 100 and within the range.
    for (const Case &c : {Case{"40", true}, Case{"300", true}, Case{"128.5", true}, Case{"39.9", false},
                          Case{"301", false}, Case{"128,5", false}, Case{"1e2", false}, Case{"abc", false}}) {
        SCOPED_TRACE(c.text.toStdString());
        // validate() takes its text and cursor position by non-const reference and may change
        // them, so it gets copies.
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(validator->validate(text, position) == QValidator::Acceptable, c.acceptable);
    }
    textzone_view cue(nullptr, dj::test::kCueZone, true);
    EXPECT_EQ(cue.lineEditor()->maxLength(), 30);
    EXPECT_EQ(cue.lineEditor()->validator(), nullptr);
}

TEST(TextZone, ARenamedCueIsHandedToTheOwnerAndTheEditorCloses)
{
    ShownZone shown(dj::test::kCueZone, QSize(60, 15));
    shown.zone.replace_text(QStringLiteral("%cue"), QStringLiteral("%namecue3"));
    QSignalSpy finished(&shown.zone, &textzone_view::sendEditFinished);
    QSignalSpy sent(&shown.harness.hub, &dj::view::GUIView::send_ui_action);
    shown.zone.set_editing(true);
    QLineEdit *editor = shown.zone.lineEditor();
    EXPECT_TRUE(editor->isVisible());
    // The whole text is selected when editing starts, so that typing replaces the old name.
    EXPECT_EQ(editor->selectedText(), editor->text());
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("Drop"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("Drop"));
    EXPECT_FALSE(editor->isVisible());
    // The new name goes to the owner through sendEditFinished; the zone itself must not send an
    // action to the hub for it.
    EXPECT_EQ(sent.size(), 0);
    // A hidden editor losing its focus sends nothing more.
    shown.zone.editFinished();
    EXPECT_EQ(finished.size(), 1);
}

TEST(TextZone, TheHubConnectionsAllResolve)
{
    // Connections given as signal and slot strings are checked only at run time, and a wrong one
    // merely logs a QObject::connect warning. The capture therefore has to be in place before the
    // zone is built and connected.
    dj::test::LogCapture log;
    ShownZone shown(dj::test::kAlertZone);
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("QObject::connect"))) << line.toStdString();
    QSignalSpy sent(&shown.harness.hub, &dj::view::GUIView::send_ui_action);
    // Emitting the zone's own signal shows that it is really forwarded: one action in, one out of
    // the hub.
    emit shown.zone.do_action(dj::UI_KEY, 1, dj::control_value());
    EXPECT_EQ(sent.size(), 1);
}

// A malformed definition, or one without a text, builds a zone that logs why
// and sends nothing; what a zone sends carries a finite value.
TEST(TextZone, FuzzedDefinitionsBuildInertOrSoundZones)
{
    dj::test::SkinHarness harness;
    const quint32 seed = dj::test::testSeed(20261215);
    QWidget window;
    window.resize(200, 60);
    window.show();
    const QStringList definitions =
        dj::test::fuzzedDefinitions(dj::test::catalogueTextZones(), dj::test::fuzzCases(300), seed);
    int malformed = 0;
    for (const QString &definition : definitions) {
        SCOPED_TRACE(definition.toStdString());
        // A fresh capture for each definition lets the warning be counted per zone. It starts
        // before the constructor runs so that messages from there are included.
        dj::test::LogCapture log;
        auto *zone = new textzone_view(&window, definition, true);
        // The spy listens to the zone and not to the hub, so it records what this one zone sends.
        QSignalSpy sent(zone, &textzone_view::do_action);
        zone->setGeometry(0, 0, 40, 20);
        zone->show();
        zone->connect_to_view(&harness.hub);
        zone->set_deck(2);
        zone->set_sample_cell(1, 2, 3);
        harness.property(dj::AUDIO_MEDIA_INFO, 2, dj::AudioMediaInfo());
        harness.property(dj::AUDIO_PITCH, 0, dj::FullPitchInfo());
        harness.property(dj::AUDIO_ANALYZE, 2, dj::AudioAnalyzeData());
        harness.property(dj::AUDIO_RECORD, 0, dj::AudioRecord{QString(), 1});
        harness.error(dj::DJ_ERROR_OUTPUT_SETUP, 0, dj::UIDJError{3, QStringLiteral("lost"), 2, 0});
        harness.engine.emitPositions(dj::AudioSongPos());
        harness.engine.emitVisuals(dj::VisualsSource());
        harness.tick();
        zone->grab();
        QTest::mouseClick(zone, Qt::LeftButton);
        QTest::mouseDClick(zone, Qt::LeftButton);
        // Called on zones with and without an editor, so both calls must cope with a zone that has
        // none.
        zone->set_editing(true);
        zone->editFinished();
        zone->set_highlighted(true);
        zone->grab();

        const dj::view::SkinDefinition parts(definition);
        QString warning = dj::test::missingPartsWarning("textzone_view", definition, 12);
        // Removing the bars leaves nothing when all alternatives are empty: "||" becomes an empty
        // string and counts as no text.
        const bool noText = parts.text(3).split(QLatin1Char('|')).join(QString()).isEmpty();
        // Missing parts take precedence, so a definition that is both too short and without text
        // is expected to log the first reason.
        if (warning.isEmpty() && noText)
            warning = QStringLiteral("textzone_view definition has no text: ") + parts.text(3);
        if (!warning.isEmpty()) {
            ++malformed;
            // Exactly one matching line is required: the reason must be logged, and must not be
            // repeated by the calls made after construction.
            EXPECT_EQ(log.lines().count(warning), 1);
            EXPECT_EQ(sent.size(), 0);
        }
        for (const QList<QVariant> &action : qAsConst(sent))
            EXPECT_TRUE(std::isfinite(action.at(2).value<dj::control_value>().value));
        // Without this the zones would pile up as children of the shared window and go on reacting
        // to the reports sent for later definitions.
        delete zone;
    }
    // Both kinds must occur among the generated definitions; otherwise one half of the checks
    // above would never have been put to use.
    EXPECT_GT(malformed, 0);
    EXPECT_LT(malformed, definitions.size());
}
