/*
 * Puts a deck panel into prepare mode and checks the strip it shows for preparing a track. One
 * test clicks each listed button and compares the first action it sends, with its channel and
 * value, to a table; the other reads the cells of the hot cue grid. Both get the strip from the
 * panel with prepare_view() after switching the mode on, and find its parts by object name.
 */
#include "tests/view/button_test_support.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_view.h"
#include "view/deck/dj_deck.h"
#include "view/deck/prepare.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLayout>

using dj::view::DJDeck;
using dj::view::SvgView;

TEST(PreparationStrip, ButtonsSendTheirActionsToDeckOne)
{
    // The value is the text form that control_value::fromString parses, and toggle is what the
    // button's selectable() must return.
    struct Case
    {
        const char *button;
        dj::UIActionEnum action;
        const char *value;
        bool toggle;
    };
    const Case cases[] = {{"shrink", dj::UI_MODIFY_BPM, "-1", false},
                          {"expand", dj::UI_MODIFY_BPM, "+1", false},
                          {"halfPrepare", dj::UI_DIVIDE_BPM, "0", false},
                          {"doublePrepare", dj::UI_DOUBLE_BPM, "0", false},
                          {"leftFast", dj::UI_MOVEGRID, "-20", false},
                          {"rightSlow", dj::UI_MOVEGRID, "+1", false},
                          {"setDownbeat", dj::UI_RESET_FIRST_BEAT_NOTPLAYING, "0", false},
                          {"tap", dj::UI_BPM_TAP_LISTEN_TOGGLE, "0", true},
                          {"undo", dj::UI_UNDO_BEATGRID, "0", false},
                          {"reanalyse", dj::UI_RESETBPM, "0", false},
                          {"loopIn", dj::UI_LOOP_IN, "0", true},
                          {"loopSet", dj::UI_LOOP, "0", true},
                          {"loopOut", dj::UI_LOOP_OUT, "0", true},
                          {"leftLoop", dj::UI_LOOP_HALF, "0", false},
                          {"rightLoop", dj::UI_LOOP_DOUBLE, "0", false},
                          {"leftJump", dj::UI_SKIP_BEAT, "-1", false},
                          {"rightJump", dj::UI_SKIP_BEAT, "+1", false},
                          {"leftFastJump", dj::UI_SEEK_LOOP, "-1", false},
                          {"rightFastJump", dj::UI_SEEK_LOOP, "+1", false},
                          {"cue", dj::UI_CUE_STOP, "auto temporary", true},
                          {"play", dj::UI_PLAY_PAUSE, "0", true},
                          {"q", dj::UI_TOGGLE_QUANTIZATION, "auto", true}};
    dj::test::SkinHarness harness;
    // The second argument is the deck number, which comes back below as the channel of every
    // recorded action.
    DJDeck panel(nullptr, 1);
    panel.resize(1280, 240);
    panel.show();
    panel.set_prepare_mode(true);
    dj::view::Prepare *strip = panel.prepare_view();
    EXPECT_EQ(strip->objectName(), QStringLiteral("prepare"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        SvgView *button = strip->button(QLatin1String(c.button));
        // Stops the test on a name the strip doesn't know, since the next lines dereference the
        // button.
        ASSERT_NE(button, nullptr);
        // A new recorder for each button, so that front() is this button's own first action and
        // not one left from the row before.
        dj::test::ActionRecorder recorder(*button);
        // The mouse events go to the inner svg_button, while the recorder listens on the SvgView
        // around it; the action has to pass from one to the other.
        dj::test::sendMouse(*button->svg_button(), QEvent::MouseButtonPress, Qt::LeftButton);
        dj::test::sendMouse(*button->svg_button(), QEvent::MouseButtonRelease, Qt::LeftButton);
        // Just the first action is compared. A button may send more, for instance on the release,
        // without failing here.
        ASSERT_FALSE(recorder.sent.empty());
        EXPECT_EQ(recorder.sent.front().action, c.action);
        EXPECT_EQ(recorder.sent.front().channel, 1);
        // Both sides go through toString(), and the expected text through fromString() first, so
        // "+1" is compared in its parsed form and not as typed in the table.
        EXPECT_EQ(recorder.sent.front().value.toString(), dj::control_value::fromString(QLatin1String(c.value)).toString());
        EXPECT_EQ(button->selectable(), c.toggle);
    }
    // One height whatever the panel's, the song position bar on top.
    EXPECT_EQ(strip->height(), 146);
    // The waveform is looked up by name among all descendants of the strip, so it may sit at any
    // depth.
    EXPECT_NE(strip->findChild<QWidget *>(QStringLiteral("deckWaveform")), nullptr);
}

// The hot cue group: title over columns 0-2, pads at rows 2 and 4, odd columns.
TEST(PreparationStrip, HotCuePadsFillEveryOtherCell)
{
    dj::test::SkinHarness harness;
    DJDeck panel(nullptr, 1);
    panel.set_prepare_mode(true);
    // The cast gives null when the group has a layout of another kind, which the assertion below
    // catches.
    auto *grid = qobject_cast<QGridLayout *>(panel.prepare_view()->findChild<QWidget *>(QStringLiteral("hHotcue"))->layout());
    ASSERT_NE(grid, nullptr);
    // Two rows of four odd columns make the eight pads.
    for (int row : {2, 4})
        for (int column : {1, 3, 5, 7})
            EXPECT_NE(grid->itemAtPosition(row, column), nullptr) << row << "," << column;
    // The rows between stay free over all eight columns. An item spanning into one of these cells
    // would be found too, since itemAtPosition() also reports spanned cells.
    for (int row : {1, 3})
        for (int column = 0; column < 8; ++column)
            EXPECT_EQ(grid->itemAtPosition(row, column), nullptr) << row << "," << column;
    int row, column, rows, columns;
    // The position is read through the layout index of the title, so the title must lie directly
    // in this grid and not in a nested layout. Of the four numbers just the column span is
    // checked: 3 covers columns 0 to 2.
    grid->getItemPosition(grid->indexOf(panel.prepare_view()->findChild<QWidget *>(QStringLiteral("hotcue"))), &row,
                          &column, &rows, &columns);
    EXPECT_EQ(columns, 3);
}
