/*
 * Drives a slider widget through synthetic mouse, wheel and window events and checks the control
 * values it sends. Each test builds a rig from a semicolon-separated definition, feeds engine
 * reports where a start value matters, acts on the widget, then reads `sent`, or `learned` while
 * learn mode is on. Two values are kept apart: the current value, which a drag moves at once, and
 * the displayed value, which waits for the engine's report. The scale runs from 0 to 32766 and
 * expected numbers are cut to whole numbers, not rounded. Reports come before the input, because
 * drags and wheel steps start from the last reported value.
 */
#include "common/ui_actions.h"
#include "tests/support/log_capture.h"
#include "tests/view/slider_rig.h"

#include <gtest/gtest.h>

#include <QCursor>

using dj::test::SliderRig;

namespace {

// A circle knob of width 100 whose sensitivity field is `sensitivity`.
QString knobWithSensitivity(const QString &sensitivity)
{
    // Only the third field varies. The rest makes a `circle` knob for `gain` on channel 1 with
    // empty press records, so the drag in the test sends plain set values.
    return QStringLiteral("knob;29;%1;up;gain;1;0;0;circle;;;reset;").arg(sensitivity);
}

} // namespace

// The field becomes a factor of 1 + field / 100, held at 1 from below: 400 gives 5, 10 gives 1.1,
// and -250, which would give -1.5, gives 1. Text that is no number also gives 1, but with an error
// logged. The factor stretches the travel, so a larger one turns the knob less for the same
// movement.
TEST(SliderDefinition, SensitivityScalesTheKnobsTravel)
{
    struct Case
    {
        const char *field;
        double sensitivity;
        bool logged;
    };
    const Case cases[] = {
        {"400", 5.0, false}, {"10", 1.1, false}, {"900", 10.0, false}, {"0", 1.0, false},
        {"-100", 1.0, false}, {"-250", 1.0, false}, {"fast", 1.0, true}, {"", 1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // The capture has to exist before the rig, because the field is read, and the error
        // logged, while the slider is being built.
        dj::test::LogCapture log;
        SliderRig rig(knobWithSensitivity(QLatin1String(c.field)));
        EXPECT_EQ(log.lines().contains(QStringLiteral("error converting thumb sensibility(slider_view)")), c.logged);
        // 50 pixels up on a knob 100 wide turns it by 50 / (100 x sensitivity) of the scale.
        rig.dragBy(QPoint(50, 50), QPoint(0, -50));
        // For the field 400 this is 0.5 / 5 x 32766 = 3276.6, expected as 3276; for 10 it is 0.5 /
        // 1.1 x 32766, expected as 14893.
        EXPECT_EQ(rig.lastSentNumber(), int(0.5 / c.sensitivity * 32766));
    }
}

// Shows which record each gesture sends. The seventh field is the main record; the tenth, eleventh
// and twelfth belong to the left press, the right press and the double click. An empty one takes
// over the main value, here 7, so the left press sends a plain set.
TEST(SliderDefinition, EachRecordTakesItsFieldOrACopyOfTheMainValue)
{
    SliderRig rig(QStringLiteral("track;thumb;10;up;level;3;7;0;vertical;;0 temporary;reset;"));
    rig.wheel(120);
    rig.press(QPoint(50, 50), Qt::RightButton);
    rig.release(QPoint(50, 50), Qt::RightButton);
    rig.doubleClick(QPoint(50, 50));
    rig.release(QPoint(50, 50));
    rig.press(QPoint(50, 50));
    // The indices below follow the order of the gestures: wheel, right press and release, double
    // click and its release, left press. A different count stops the test here, so that no index
    // runs past the list.
    ASSERT_EQ(rig.sent.size(), 6);
    for (const auto &sent : rig.sent) {
        EXPECT_EQ(sent.action, dj::UI_LEVEL);
        EXPECT_EQ(sent.channel, 3);
        // `level` addresses no item, so the 7 in the main record must not travel as an extra.
        EXPECT_FALSE(sent.value.extra.isValid());
    }
    EXPECT_EQ(rig.sent[0].value.kind, dj::CV_SET); // the wheel sends the main record
    EXPECT_FALSE(rig.sent[0].value.temporary);
    EXPECT_EQ(rig.sent[1].value.kind, dj::CV_SET); // right press: "0 temporary"
    EXPECT_TRUE(rig.sent[1].value.temporary);
    EXPECT_TRUE(rig.sent[1].value.pressed);
    EXPECT_TRUE(rig.sent[2].value.temporary);
    EXPECT_FALSE(rig.sent[2].value.pressed);
    EXPECT_EQ(rig.sent[3].value.kind, dj::CV_RESET); // double click: "reset"
    EXPECT_TRUE(rig.sent[3].value.pressed);
    EXPECT_EQ(rig.sent[4].value.kind, dj::CV_RESET);
    EXPECT_FALSE(rig.sent[4].value.pressed);
    EXPECT_EQ(rig.sent[5].value.kind, dj::CV_SET); // left press: empty field copies "7"
    EXPECT_FALSE(rig.sent[5].value.temporary);
}

// For these actions the number in a record names the addressed item and goes out as `extra`: 3
// from the main record, 5 from `5 temporary` and 2 from `reset:2`. A new action of this sort
// belongs in the list below.
TEST(SliderDefinition, ItemAddressingActionsCarryTheirRecordsNumberAsExtra)
{
    const dj::UIActionEnum addressing[] = {dj::UI_SAMPLE_VOLUME,     dj::UI_SET_EFFECT_PARAM1, dj::UI_SET_EFFECT_PARAM2,
                                           dj::UI_SET_EFFECT_PARAM3, dj::UI_SET_EFFECT_PARAM4, dj::UI_SET_EFFECT_PARAM5,
                                           dj::UI_SET_LIMITS_PARAM1, dj::UI_SET_LIMITS_PARAM2};
    for (dj::UIActionEnum action : addressing) {
        SCOPED_TRACE(action);
        SliderRig rig(QStringLiteral("knob;29;0;up;%1;1;3;0;circle;;5 temporary;reset:2;")
                          .arg(dj::common::uiActionKeyword(action)));
        rig.wheel(120);
        rig.press(QPoint(50, 50), Qt::RightButton);
        rig.release(QPoint(50, 50), Qt::RightButton);
        rig.doubleClick(QPoint(50, 50));
        ASSERT_EQ(rig.sent.size(), 4);
        EXPECT_EQ(rig.sent[0].action, action);
        EXPECT_EQ(rig.sent[0].value.extra.toDouble(), 3.0);
        EXPECT_EQ(rig.sent[1].value.extra.toDouble(), 5.0);
        EXPECT_EQ(rig.sent[3].value.extra.toDouble(), 2.0);

        // The list still ends with the double click's record, whose extra is 2, so a 4 in the last
        // entry can only come from the wheel. The value set by hand takes the place of the main
        // record's 3.
        rig.slider.set_value_extra(4);
        rig.wheel(120);
        EXPECT_EQ(rig.sent.last().value.extra.toInt(), 4);
    }
}

// A definition that cannot be used must still give a slider that exists and takes events. It logs
// a warning while it is built and then sends nothing for a press, a move, a release or the wheel.
TEST(SliderDefinition, MalformedDefinitionsBuildASilentSlider)
{
    const char *definitions[] = {
        "track;thumb;10;up;level;1;0;0;vertical;;0 temporary", // eleven fields
        "frames;many;400;up;gain;1;0;0;round;;;reset;",       // round without a frame count
    };
    for (const char *definition : definitions) {
        SCOPED_TRACE(definition);
        dj::test::LogCapture log;
        // With round brackets this line would declare a function with a QLatin1String parameter
        // named `definition`; the braces make it an object.
        SliderRig rig{QLatin1String(definition)};
        EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
        rig.press(QPoint(50, 50));
        rig.moveTo(QPoint(10, 10));
        rig.release(QPoint(50, 50));
        rig.wheel(120);
        EXPECT_TRUE(rig.sent.isEmpty());
        // Nothing is compared here; the call only has to come back for a slider without a usable
        // definition.
        rig.image();
    }
}

// The press sends the last reported value, 1000, and not one read from the cursor's place, so
// touching a fader does not make it jump. The release repeats the value with `pressed` cleared.
TEST(SliderInput, APressWithoutMovementSendsTheCurrentValuePressedThenReleased)
{
    SliderRig rig(QStringLiteral("track;thumb;10;up;level;1;0;0;vertical;;0 temporary;reset;"));
    QVector<dj::control_value> forwarded;
    // This list is filled from the hub's signal, so its size shows that both records get past the
    // hub. The slider is the connection's context object, so the lambda is disconnected when the
    // slider goes.
    QObject::connect(&rig.harness.hub, &dj::view::GUIView::send_ui_action, &rig.slider,
                     [&](dj::UIActionEnum, int, const dj::control_value &value) { forwarded.append(value); });
    rig.report(dj::AUDIO_DECK_VOLUME, 1, dj::test::audioProp(1000));
    rig.press(QPoint(50, 50));
    rig.release(QPoint(50, 50));
    ASSERT_EQ(rig.sent.size(), 2);
    EXPECT_EQ(forwarded.size(), 2); // through the hub to the engine
    EXPECT_EQ(rig.sent[0].value.value, 1000);
    EXPECT_TRUE(rig.sent[0].value.pressed);
    EXPECT_EQ(rig.sent[1].value.value, 1000);
    EXPECT_FALSE(rig.sent[1].value.pressed);
}

// From 16383 the drag takes 0.2 x 32766 = 6553.2, which leaves 9829.8, sent as 9829. The release
// comes at the starting point and still sends 9829: it repeats the last dragged value and does not
// read the cursor.
TEST(SliderInput, ARightDragSendsTemporaryValuesAndReleasesThem)
{
    SliderRig rig(QStringLiteral("track;thumb;10;up;level;1;0;0;vertical;;0 temporary;reset;"));
    rig.report(dj::AUDIO_DECK_VOLUME, 1, dj::test::audioProp(16383));
    rig.dragBy(QPoint(50, 50), QPoint(0, 20), Qt::RightButton);
    rig.release(QPoint(50, 50), Qt::RightButton);
    // The count is only bounded from below, as a drag may send more than one value. The last
    // dragged value is therefore found by counting back from the release.
    ASSERT_GE(rig.sent.size(), 3);
    for (const auto &sent : rig.sent)
        EXPECT_TRUE(sent.value.temporary);
    // 20 pixels down on a fader 100 high: a fifth of the scale less.
    EXPECT_EQ(rig.sent[rig.sent.size() - 2].value.value, 9829);
    EXPECT_TRUE(rig.sent[rig.sent.size() - 2].value.pressed);
    EXPECT_EQ(rig.sent.last().value.value, 9829);
    EXPECT_FALSE(rig.sent.last().value.pressed);
}

// Qt delivers a double click as press, release, double click, release, so the knob first sends an
// ordinary pair and then the reset pair. A double range drops the gesture together with its
// release, although its definition names `reset` too.
TEST(SliderInput, DoubleClickSendsTheResetRecordExceptOnADoubleRange)
{
    SliderRig knob(QStringLiteral("knob;29;400;up;gain;1;0;0;circle;;;reset;"));
    knob.press(QPoint(50, 50));
    knob.release(QPoint(50, 50));
    knob.doubleClick(QPoint(50, 50));
    knob.release(QPoint(50, 50));
    ASSERT_EQ(knob.sent.size(), 4);
    EXPECT_EQ(knob.sent[2].value.kind, dj::CV_RESET);
    EXPECT_TRUE(knob.sent[2].value.pressed);
    EXPECT_EQ(knob.sent[3].value.kind, dj::CV_RESET);
    EXPECT_FALSE(knob.sent[3].value.pressed);

    SliderRig range(QStringLiteral("test/slider_track;test/slider_thumb;400;up;set_limits_param1;1;1;0;"
                                   "horizontal_double;;0 temporary;reset;"),
                    QSize(120, 20));
    range.doubleClick(QPoint(5, 5));
    range.release(QPoint(5, 5));
    EXPECT_TRUE(range.sent.isEmpty());
}

// Movement over the length of the travel gives the share of the scale to add or take away: 10 of
// 100 pixels are 3276.6, so 0 becomes 3276 and 16383 becomes 13106. In these rows the sensitivity
// stretches the `circle` knobs and the hidden slider, while the plain faders with 10 or 400 ignore
// it. Results are held within the scale, as 1000 - 16383 gives 0.
TEST(SliderInput, AbsoluteDragsFollowTheCursorAlongTheirAxis)
{
    struct Case
    {
        const char *definition;
        QSize size;
        QPoint by;
        int start;
        int expected;
    };
    const Case cases[] = {
        // 10 % of the width to the right adds 10 % of the scale.
        {"t;t;10;up;crossfader;0;0;0;horizontal;;;reset;", {100, 20}, {10, 0}, 0, 3276},
        {"t;t;10;left;crossfader;0;0;0;horizontal;;;reset;", {100, 20}, {10, 0}, 16383, 13106},
        {"t;t;10;up;level;1;0;0;vertical;;;reset;", {20, 100}, {0, -10}, 0, 3276},
        // The pitch fader grows downward.
        {"t;t;400;down;pitch;1;0;0;vertical;;;reset;", {20, 100}, {0, 10}, 0, 3276},
        {"t;t;400;down;pitch;1;0;0;vertical;;;reset;", {20, 100}, {0, -10}, 16383, 13106},
        // The hidden pitch slider spreads its travel over height x sensitivity.
        {";;900;down;pitch;1;0;0;vertical_hidden;;;reset;", {20, 100}, {0, 100}, 0, 3276},
        // Knobs turn by the vertical movement over width x sensitivity; direction has no effect.
        {"k;29;400;up;gain;1;0;0;circle;;;reset;", {100, 100}, {0, -50}, 0, 3276},
        {"k;29;400;down;gain;1;0;0;circle;;;reset;", {100, 100}, {0, -50}, 0, 3276},
        {"k;29;400;down;gain;1;0;0;circle;;;reset;", {100, 100}, {0, 50}, 16383, 13106},
        {"test/slider_round;5;0;up;gain;1;0;0;round;;;reset;", {8, 8}, {0, -4}, 0, 16383},
        // Knobs stop at the ends of the scale.
        {"k;29;0;up;gain;1;0;0;circle;;;reset;", {100, 100}, {0, 50}, 1000, 0},
        {"k;29;0;up;gain;1;0;0;circle;;;reset;", {100, 100}, {0, -150}, 1000, 32766},
        {"t;t;10;up;crossfader;0;0;0;horizontal;;;reset;", {100, 20}, {-50, 0}, 1000, 0},
    };
    // Every case gets all these reports, and its slider has to pick the one that belongs to its
    // action. The crossfader belongs to no deck and is reported on channel 0, the others on
    // channel 1.
    const dj::AUDIOEnum reports[] = {dj::AUDIO_CROSSFADER, dj::AUDIO_DECK_VOLUME, dj::AUDIO_GAIN};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        SliderRig rig(QLatin1String(c.definition), c.size);
        for (dj::AUDIOEnum code : reports)
            rig.report(code, code == dj::AUDIO_CROSSFADER ? 0 : 1, dj::test::audioProp(c.start));
        // A pitch report goes out on channel 0 with one block per deck, so the start value sits in
        // block 1 for the sliders on channel 1.
        const dj::FullPitchInfo pitch = [&] {
            dj::FullPitchInfo info;
            info.blocks[1].pitch.position = c.start;
            return info;
        }();
        rig.report(dj::AUDIO_PITCH, 0, pitch);
        rig.dragBy(QPoint(c.size.width() / 2, c.size.height() / 2), c.by);
        EXPECT_EQ(rig.lastSentNumber(), c.expected);
        EXPECT_EQ(rig.slider.current_value(), c.expected);
        // The engine's report, not the drag, moves what is shown.
        EXPECT_EQ(rig.slider.displayed_value(), c.start);
    }
}

// During the drag the cursor is blank and goes back to the screen's centre after a move, which
// leaves room to go on in either direction. On release the displayed value decides where it
// reappears: no report has come, so it is the thumb's place for 0 and not the release point.
TEST(SliderInput, TheCursorIsHiddenRecentredAndPutBackAfterTheDrag)
{
    SliderRig rig(QStringLiteral("t;test/slider_thumb;10;up;level;1;0;0;vertical;;;reset;"), QSize(20, 100));
    rig.press(QPoint(7, 40));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    rig.moveTo(rig.slider.mapToGlobal(QPoint(7, 30)));
    EXPECT_EQ(QCursor::pos(), SliderRig::screenCentre());
    rig.release(QPoint(7, 30));
    // Back beside the thumb, which sits at the bottom for value 0.
    EXPECT_EQ(QCursor::pos(), rig.slider.mapToGlobal(QPoint(7, 94)));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // The arrow set on release is an override too, and an override cursor applies to the whole
    // application. Leaving the slider has to remove it, or the other widgets could not show their
    // own cursors.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rig.slider, &leave);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A relative fader sends steps, not positions. Position x stands for (x - 5) / 90 x 32766, cut to
// a whole number: 55 gives 18203, 64 gives 21479 and 50 gives 16383. Each step is the difference
// between the value before and the value now, with the kind turned round, so that a rise goes out
// as a decrement.
TEST(SliderInput, RelativeFadersTakeThePositionAlongTheTrackAndWrapAtTheEnds)
{
    // Thumb 10 wide: positions 5..95 of the width map onto the scale.
    SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;10;up;crossfader;0;0;1;horizontal;;;reset;"),
                  QSize(100, 20));
    const QPoint origin = rig.slider.mapToGlobal(QPoint(0, 0));
    rig.press(QPoint(55, 10));
    // The press takes over 18203 as the current value but sends a step of size 0.
    ASSERT_EQ(rig.sent.size(), 1);
    EXPECT_EQ(rig.sent[0].value.kind, dj::CV_INCREMENT);
    EXPECT_EQ(rig.sent[0].value.value, 0);

    // A move event has no button that changed, only buttons that are held, hence `NoButton`
    // followed by `LeftButton`.
    const auto moveAlong = [&](int x) {
        rig.mouse(QEvent::MouseMove, {x, 10}, origin + QPoint(x, 10), Qt::NoButton, Qt::LeftButton);
    };
    moveAlong(55); // recentres the cursor
    moveAlong(64);
    // An increase travels as a decrement step.
    EXPECT_EQ(rig.sent.last().value.kind, dj::CV_DECREMENT);
    EXPECT_EQ(rig.sent.last().value.value, 21479 - 18203);
    moveAlong(50);
    EXPECT_EQ(rig.sent.last().value.kind, dj::CV_INCREMENT);
    EXPECT_EQ(rig.sent.last().value.value, 21479 - 16383);

    // The cursor lands one pixel inside the range 5 to 95, at 6 or 94, so its new place does not
    // count as past an end again.
    moveAlong(99); // past the right end: back to the minimum, the cursor to the left end
    EXPECT_EQ(rig.slider.current_value(), 0);
    EXPECT_EQ(QCursor::pos().x(), origin.x() + 6);
    moveAlong(2); // past the left end: the maximum, the cursor to the right end
    EXPECT_EQ(rig.slider.current_value(), 32766);
    EXPECT_EQ(QCursor::pos().x(), origin.x() + 94);
}

// The press reads 18203 in each row: at 55 where the value grows along the axis, (55 - 5) / 90,
// and at 45 where it grows against it, (95 - 45) / 90. Passing the maximum end sets 0, passing the
// minimum end sets 32766. The cursor goes to 6 after the maximum end in every row, also where that
// end lies at the low side.
TEST(SliderInput, RelativeFadersWrapTowardTheirOwnDirection)
{
    struct Case
    {
        const char *kind;
        const char *direction;
        const char *sensitivity;
        bool horizontal;
        int press;      // along the track, where the value is 18203
        int over;       // past the maximum end
        int under;      // past the minimum end
        int overJump;   // where the cursor goes after passing each end
        int underJump;
    };
    // The last row jumps to 994 because the field 900 gives a factor of 10 and so a track of 1000,
    // less the same 6 that makes 94 out of 100.
    const Case cases[] = {
        {"horizontal", "up", "10", true, 55, 99, 2, 6, 94},
        {"horizontal", "left", "10", true, 45, 2, 98, 6, 94},
        {"vertical", "up", "10", false, 45, 1, 98, 6, 94},
        {"vertical", "down", "10", false, 55, 99, 2, 6, 94},
        // The hidden pitch slider's track is sensitivity times its height.
        {"vertical_hidden", "up", "900", false, 45, 1, 98, 6, 994},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.direction);
        SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;%1;%2;level;1;0;1;%3;;;reset;")
                          .arg(QLatin1String(c.sensitivity), QLatin1String(c.direction), QLatin1String(c.kind)),
                      c.horizontal ? QSize(100, 20) : QSize(20, 100));
        const QPoint origin = rig.slider.mapToGlobal(QPoint(0, 0));
        const auto at = [&](int along) { return c.horizontal ? QPoint(along, 10) : QPoint(10, along); };
        const auto moveAlong = [&](int along) {
            rig.mouse(QEvent::MouseMove, at(along), origin + at(along), Qt::NoButton, Qt::LeftButton);
        };
        const auto cursorAlong = [&] {
            const QPoint offset = QCursor::pos() - origin;
            return c.horizontal ? offset.x() : offset.y();
        };
        // No release comes between the moves, so the second one starts from the value and the
        // cursor that the first wrap left behind.
        rig.press(at(c.press));
        EXPECT_EQ(rig.slider.current_value(), 18203);
        moveAlong(c.over);
        EXPECT_EQ(rig.slider.current_value(), 0);
        EXPECT_EQ(cursorAlong(), c.overJump);
        moveAlong(c.under);
        EXPECT_EQ(rig.slider.current_value(), 32766);
        EXPECT_EQ(cursorAlong(), c.underJump);
    }
}

// Both handles send the same action; the sign of `extra` tells them apart and its size is the main
// record's number 1. For `up` the low handle stands for (x - 9) % of the scale and the high one
// for (x - 10) %, so x 60 gives 16710 or 16383. For `down` they count back from 109 and 110: 109 -
// 60 = 49 % gives 16055 and 110 - 35 = 75 % gives 24574.
TEST(SliderInput, DoubleRangeHandlesSendSignedLimits)
{
    struct Case
    {
        const char *direction;
        QPoint press;  // inside a handle
        int moveTo;    // global x of the drag
        int expected;  // value sent by the drag
        double extra;  // negative for the low handle
        int cursorX;   // where a drag past the end leaves the cursor, or -1
    };
    // Width 120 with 10-wide thumbs: 100 pixels of travel.
    const Case cases[] = {
        {"up", {5, 10}, 60, 16710, -1, -1},
        {"up", {5, 10}, 300, 32766, -1, 111},
        {"up", {5, 10}, -40, 0, -1, 9},
        {"up", {115, 10}, 60, 16383, 1, -1},
        {"up", {115, 10}, 300, 32766, 1, 110},
        {"up", {115, 10}, -40, 0, 1, 10},
        {"down", {115, 10}, 60, 16055, -1, -1}, // inverted: the handle at the left is the low one
        {"down", {5, 10}, 35, 24574, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " " + std::to_string(c.press.x()) + " " + std::to_string(c.moveTo));
        SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;400;%1;set_limits_param1;1;1;0;"
                                     "horizontal_double;;0 temporary;reset;")
                          .arg(QLatin1String(c.direction)),
                      QSize(120, 20));
        const QPoint origin = rig.slider.mapToGlobal(QPoint(0, 0));
        // No report is fed, so the handles rest at the two ends of the track and a press at 5 or
        // 115 lands inside one of them.
        rig.press(c.press);
        ASSERT_EQ(rig.sent.size(), 1);
        EXPECT_TRUE(rig.sent[0].value.pressed);
        rig.moveTo(origin + QPoint(c.moveTo, 10));
        EXPECT_EQ(rig.lastSentNumber(), c.expected);
        EXPECT_EQ(rig.sent.last().value.extra.toDouble(), c.extra);
        // Rows with -1 stay within the travel, and the cursor is not checked for them.
        if (c.cursorX >= 0) {
            EXPECT_EQ(QCursor::pos(), origin + QPoint(c.cursorX, 0));
        }
        // The release comes at the press point, away from where the drag ended, and must still
        // send the last dragged value.
        rig.release(c.press);
        EXPECT_FALSE(rig.sent.last().value.pressed);
        EXPECT_EQ(rig.lastSentNumber(), c.expected);
    }
}

// Press, move and release send one record each. The choice of the right button's record has to end
// with the release; if it stayed, the wheel would send temporary values as well.
TEST(SliderInput, TheDoubleRangesRightDragIsReleased)
{
    SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;400;up;set_limits_param1;1;1;0;"
                                 "horizontal_double;;0 temporary;reset;"),
                  QSize(120, 20));
    rig.press(QPoint(115, 10), Qt::RightButton);
    rig.moveTo(rig.slider.mapToGlobal(QPoint(60, 10)), Qt::RightButton);
    rig.release(QPoint(60, 10), Qt::RightButton);
    ASSERT_EQ(rig.sent.size(), 3);
    EXPECT_TRUE(rig.sent.last().value.temporary);
    EXPECT_FALSE(rig.sent.last().value.pressed);
    // The wheel afterwards uses the main record again.
    rig.wheel(120);
    EXPECT_FALSE(rig.sent.last().value.temporary);
}

// A press belongs to the button that began it, so another button going down or up meanwhile
// changes nothing. Losing or hiding the window ends it too, because the real release may then not
// reach the slider and the temporary value would stay pressed.
TEST(SliderInput, ThePressEndsWithItsOwnButtonOrWhenTheWindowLetsGo)
{
    const char *definition = "k;29;0;up;gain;1;0;0;circle;;0 temporary;reset;";
    {
        SliderRig rig{QLatin1String(definition)};
        rig.press(QPoint(50, 50), Qt::RightButton);
        rig.press(QPoint(50, 50), Qt::LeftButton); // ignored while pressed
        rig.release(QPoint(50, 50), Qt::LeftButton);
        EXPECT_EQ(rig.sent.size(), 1);
        rig.release(QPoint(50, 50), Qt::RightButton);
        ASSERT_EQ(rig.sent.size(), 2);
        EXPECT_TRUE(rig.sent.last().value.temporary);
        EXPECT_FALSE(rig.sent.last().value.pressed);
    }
    for (QEvent::Type ending : {QEvent::WindowDeactivate, QEvent::Hide}) {
        SCOPED_TRACE(ending);
        SliderRig rig{QLatin1String(definition)};
        rig.dragBy(QPoint(50, 50), QPoint(0, -10), Qt::RightButton);
        // `sendEvent` runs the handler before it returns and does not take ownership, so the event
        // may live on the stack.
        QEvent event(ending);
        QCoreApplication::sendEvent(&rig.slider, &event);
        ASSERT_FALSE(rig.sent.isEmpty());
        EXPECT_TRUE(rig.sent.last().value.temporary);
        EXPECT_FALSE(rig.sent.last().value.pressed);
        EXPECT_EQ(QCursor::pos(), rig.slider.mapToGlobal(QPoint(50, 50)));
        // The late release must find no press left to end, otherwise one press would be closed
        // twice.
        const int sent = rig.sent.size();
        rig.release(QPoint(50, 50), Qt::RightButton);
        EXPECT_EQ(rig.sent.size(), sent);
    }
}

// The wheel's delta is itself the step: 120 from 1000 gives 1120 for `up` and 880 for `down` and
// `cw`. The sensitivity of 400 does not scale it. Steps past an end stop there, as 32700 + 120
// gives 32766 and 50 - 120 gives 0.
TEST(SliderInput, TheWheelStepsFromTheCurrentValueWithinTheScale)
{
    struct Case
    {
        const char *direction;
        int start;
        int delta;
        int expected;
    };
    const Case cases[] = {
        {"up", 1000, 120, 1120},   {"up", 1000, -240, 760},  {"down", 1000, 120, 880},
        {"cw", 1000, 120, 880},    {"up", 32700, 120, 32766}, {"down", 50, 120, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " " + std::to_string(c.delta));
        SliderRig rig(QStringLiteral("k;29;400;%1;gain;1;0;0;circle;;;reset;").arg(QLatin1String(c.direction)));
        rig.report(dj::AUDIO_GAIN, 1, dj::test::audioProp(c.start));
        rig.wheel(c.delta);
        EXPECT_EQ(rig.lastSentNumber(), c.expected);
        EXPECT_FALSE(rig.sent.last().value.pressed);
        EXPECT_EQ(rig.slider.current_value(), c.start); // until the engine reports it
    }
}

// Learn mode reports each input as a step instead of sending a value. Ten pixels on a width of 100
// add 3276 to the reported 10000, and the wheel then goes from 13276 to 13156, so the slider keeps
// the result of the drag after the release.
TEST(SliderInput, InLearnModeTheSliderOnlyReportsItsAction)
{
    SliderRig rig(QStringLiteral("k;29;0;up;gain;2;0;0;circle;;;reset;"));
    rig.report(dj::AUDIO_GAIN, 2, dj::test::audioProp(10000));
    dj::app_settings::instance().learnModeActive = true;
    rig.dragBy(QPoint(50, 50), QPoint(0, -10));
    rig.release(QPoint(50, 50));
    rig.wheel(-120);
    EXPECT_TRUE(rig.sent.isEmpty());
    ASSERT_EQ(rig.learned.size(), 4); // press, recentring move, drag, wheel; the release is silent
    for (const auto &learned : rig.learned) {
        EXPECT_EQ(learned.action, dj::UI_GAIN);
        EXPECT_EQ(learned.channel, 2);
    }
    EXPECT_EQ(rig.learned[2].value.kind, dj::CV_DECREMENT); // turned up
    EXPECT_EQ(rig.learned[2].value.value, 3276);
    EXPECT_EQ(rig.learned[3].value.kind, dj::CV_INCREMENT); // turned down
    EXPECT_EQ(rig.learned[3].value.value, 13276 - 13156);
}

// An action that addresses an item reports the item's number, 2 from the main record, where `gain`
// would report the size of the step, here 120.
TEST(SliderInput, LearnModeReportsTheAddressedItemInPlaceOfTheStep)
{
    SliderRig rig(QStringLiteral("k;29;0;down;set_effect_param3;1;2;0;circle;;;reset:2;"));
    dj::app_settings::instance().learnModeActive = true;
    rig.wheel(-120);
    ASSERT_EQ(rig.learned.size(), 1);
    EXPECT_EQ(rig.learned[0].action, dj::UI_SET_EFFECT_PARAM3);
    EXPECT_EQ(rig.learned[0].value.value, 2);
}
