/*
 * Checks how a skin button turns a semicolon-separated definition into actions, a painted look and
 * a label, and how it reacts to the pointer, to a link and to reports from the hub. One table of
 * states drives the flat, bitmap, vector and paint hook tests: a fresh button is staged into a
 * row's state, painted, and judged by the colour of a pixel. Tests about repainting go through a
 * harness whose ticks they trigger themselves, after the first paint has been drained. The fuzz
 * test near the end runs mutated definitions through the same steps and accepts two outcomes, an
 * inert button with one warning or a button that sends just what it names.
 */
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"
#include "tests/support/wait_for.h"
#include "tests/view/button_test_support.h"
#include "tests/view/definition_fuzz.h"
#include "tests/view/skin_harness.h"
#include "view/skin/skin_definition.h"
#include "view/textzones/textzone_view.h"

#include <QPainter>

using dj::test::ButtonTest;
using dj::view::button_view;
using dj::view::ButtonLink;

namespace {

// Each look gets its own colour, so a single pixel tells which look was painted. Hex c8 is 200,
// which makes the first six match the entries of sixColours; orange and violet are expected only
// while a sync button blinks.
const QColor red(200, 0, 0);
const QColor green(0, 200, 0);
const QColor blue(0, 0, 200);
const QColor yellow(200, 200, 0);
const QColor cyan(0, 200, 200);
const QColor magenta(200, 0, 200);
const QColor orange(255, 128, 0);
const QColor violet(128, 0, 255);

// Six flat colours in definition order: normal, selected, hover, selected hover, pressed, selected pressed.
const char *const sixColours = "#c80000#c8c800#00c800#00c8c8#0000c8#c800c8";

// Pointer and selection states a look depends on; link flags come from a mirrored button.
struct LookCase
{
    bool selected;
    bool over;
    bool pressed;
    // The three link flags stand for the mirrored button's state, not this one's. A mirrored
    // button that is pressed or selected makes an unselected button look pressed, and a hovered
    // one makes it look hovered.
    bool linkPressed;
    bool linkSelected;
    bool linkHovered;
    // Expected centre colour for each kind of image. The three agree in the unselected rows and
    // part in some selected ones: selected, hovered and pressed gives magenta for flat colours and
    // bitmaps but cyan for a vector image, and selected with hover alone gives magenta only for
    // the bitmap.
    QColor flat;
    QColor bitmap;
    QColor vector;
};

// The look each rule picks for a selectable button with six distinct looks.
const LookCase lookCases[] = {
    // selected, over, pressed, link pressed, link selected, link hovered: flat, PNG, SVG
    {false, false, false, false, false, false, red, red, red},
    {false, true, false, false, false, false, green, green, green},
    {false, false, true, false, false, false, blue, blue, blue},
    {false, true, true, false, false, false, blue, blue, blue},
    {false, false, false, true, false, false, blue, blue, blue},
    {false, false, false, false, true, false, blue, blue, blue},
    {false, false, false, false, false, true, green, green, green},
    {true, false, false, false, false, false, magenta, magenta, magenta},
    {true, true, false, false, false, false, cyan, magenta, cyan},
    {true, true, true, false, false, false, magenta, magenta, cyan},
    {true, true, false, true, false, false, magenta, magenta, cyan},
    {true, false, false, false, false, true, cyan, magenta, cyan},
};

// The flags a staged button mirrors through its link.
struct LinkFlags
{
    bool pressed = false;
    bool selected = false;
    bool hovered = false;
    // Stands in for the mirrored button as the object the link is tied to; the mirror link test
    // shows a link going inert once its button is deleted.
    QObject owner;
};

// Puts a button into a case's state; flags must live as long as the button.
void stage(button_view &button, const LookCase &c, LinkFlags &flags)
{
    flags.pressed = c.linkPressed;
    flags.selected = c.linkSelected;
    flags.hovered = c.linkHovered;
    // The link gets the addresses of the flags rather than their values, so the button reads them
    // through the link when it picks a look.
    button.set_link(new ButtonLink{&flags.pressed, &flags.selected, &flags.hovered, &flags.owner});
    button.set_selected(c.selected);
    // No real pointer enters the widget in these tests, so the attribute Qt keeps for hovering is
    // set by hand.
    button.setAttribute(Qt::WA_UnderMouse, c.over);
    // The press is sent without a release, which keeps the button held down while it is painted.
    if (c.pressed)
        dj::test::sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
}

// The colour a fresh button in a case's state paints at its centre.
QColor paintedLook(const QString &definition, QSize size, const LookCase &c)
{
    // The parent is declared before the button so that the button is destroyed first and detaches
    // itself. In the other order the parent would try to delete a child that lives on the stack.
    QWidget parent;
    button_view button(&parent, definition);
    button.resize(size);
    LinkFlags flags;
    stage(button, c, flags);
    // QRect::center rounds down, so a 20 by 10 button is sampled at (9, 4) and an 8 by 6 one at
    // (3, 2).
    return dj::test::pixelAt(button, QRect(QPoint(0, 0), size).center());
}

// Names the table row in a failure message, since one test loops over the whole table and the
// colours alone would not tell which state went wrong.
QString describe(const LookCase &c)
{
    return QStringLiteral("selected %1 over %2 pressed %3 link pressed %4 selected %5 hovered %6")
        .arg(c.selected)
        .arg(c.over)
        .arg(c.pressed)
        .arg(c.linkPressed)
        .arg(c.linkSelected)
        .arg(c.linkHovered);
}

} // namespace

TEST_F(ButtonTest, DefinitionColumnsGiveTheFourActionsChannelAndValue)
{
    // The spaces around the channel must be dropped, and the single action column must fill each
    // slot. The value column carries two things at once: "auto" gives the kind and "temporary"
    // sets the momentary flag.
    button_view button(nullptr, QStringLiteral("deck/cue_btn; 2 ;cue_stop;auto temporary;;;;;;;;"));
    for (int slot = 0; slot < button_view::ActionCount; ++slot) {
        const dj::view::ButtonAction &record = button.button_action(button_view::ActionSlot(slot));
        EXPECT_EQ(record.action, dj::UI_CUE_STOP);
        EXPECT_EQ(record.channel, 2);
        EXPECT_EQ(record.value.kind, dj::CV_AUTO);
        EXPECT_TRUE(record.value.temporary);
    }
    EXPECT_EQ(button.action(), dj::UI_CUE_STOP);

    // A value that is neither a number nor a keyword is kept as text, with the caret between the
    // two panel names left in place.
    button_view text(nullptr,
                     QStringLiteral("fx/on_toggle_btn;1;toggle_macro_fx_panel;panel_macro_fx1_A^panel_macro_fx2_A;;"));
    EXPECT_EQ(text.button_action(button_view::LeftPressAction).value.text,
              QStringLiteral("panel_macro_fx1_A^panel_macro_fx2_A"));

    // A hot cue is an exception to filling each slot with the same action: its right press stays
    // empty.
    button_view pad(nullptr, QStringLiteral("#000000;1;hot_cue;3;;;;;;;;"));
    EXPECT_EQ(pad.button_action(button_view::LeftPressAction).action, dj::UI_HOT_CUE);
    EXPECT_EQ(pad.button_action(button_view::RightPressAction).action, dj::UI_NOTHING);
}

TEST_F(ButtonTest, ShortOrUnknownDefinitionsLeaveAnInertButton)
{
    dj::test::LogCapture log;
    // The first definition stops after three columns, the second has its columns but names an
    // unknown action. Both must ignore left and right clicks.
    const QStringList inert = {QStringLiteral("#000000;1;play"), QStringLiteral("#000000;1;no_such_action;0;;;;;;;;")};
    for (const QString &definition : inert) {
        QWidget parent;
        button_view button(&parent, definition);
        button.resize(10, 10);
        dj::test::ActionRecorder recorder(button);
        dj::test::click(button);
        dj::test::click(button, Qt::RightButton);
        EXPECT_TRUE(recorder.sent.empty()) << definition.toStdString();
        EXPECT_EQ(button.action(), dj::UI_NOTHING);
    }
    // The capture spans both definitions, so one warning is allowed for the pair, not one for
    // each.
    EXPECT_EQ(log.lines(QtWarningMsg).size(), 1);
}

TEST_F(ButtonTest, FlatColourStrings)
{
    // With a single colour there is no second look to show for a selected state, so the button is
    // not selectable; the pair below is, even though its two colours are equal.
    button_view single(nullptr, QStringLiteral("#000000;1;nothing;1;DRY/WET;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;"
                                               "0;0;center"));
    EXPECT_FALSE(single.selectable());
    EXPECT_EQ(single.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);

    QWidget parent;
    button_view pair(&parent, QStringLiteral("#000000#000000;0;toggle_fx_panel;auto;FX;#b3b3b3;"
                                             "Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125"));
    EXPECT_TRUE(pair.selectable());
    pair.resize(20, 10);
    // Only selection and hover are taken from each row here. Both colours are black, so the
    // expected pixel is black in every state, which would expose a look painted from anything but
    // the two given colours.
    for (const LookCase &c : lookCases) {
        pair.set_selected(c.selected);
        pair.setAttribute(Qt::WA_UnderMouse, c.over);
        EXPECT_EQ(dj::test::pixelAt(pair, QPoint(10, 5)), QColor(Qt::black)) << describe(c).toStdString();
    }
}

TEST_F(ButtonTest, FlatLookFollowsSelectionPointerAndLink)
{
    const QString definition = QString::fromLatin1(sixColours) + QStringLiteral(";1;play;0;;;;;;;;");
    for (const LookCase &c : lookCases)
        EXPECT_EQ(paintedLook(definition, QSize(20, 10), c), c.flat) << describe(c).toStdString();
}

// The size passed in equals the size of the bitmap frames, which the button takes as its fixed
// size.
TEST_F(ButtonTest, BitmapLookFollowsSelectionPointerAndLink)
{
    for (const LookCase &c : lookCases)
        EXPECT_EQ(paintedLook(QStringLiteral("test/six;1;play;0;;;;;;;;"), QSize(8, 6), c), c.bitmap)
            << describe(c).toStdString();
}

TEST_F(ButtonTest, VectorLookFollowsSelectionPointerAndLink)
{
    for (const LookCase &c : lookCases)
        EXPECT_EQ(paintedLook(QStringLiteral("test/looks_full;1;play;0;;;;;;;;"), QSize(40, 20), c), c.vector)
            << describe(c).toStdString();
}

TEST_F(ButtonTest, MissingLooksFallBack)
{
    struct Case
    {
        const char *image;
        QSize size;
        bool selectable;
        QColor hover;
        // A missing pressed look falls back to the hover look if there is one and to the normal
        // look otherwise: test/hover_only expects green when pressed, test/two expects red. A
        // missing hover look goes straight to normal, so test/pressed_only stays red under the
        // pointer.
        QColor pressed;
        QColor selected; // shown selected and hovered
    };
    const Case cases[] = {
        {"test/two", {8, 6}, true, red, red, yellow},
        {"test/pressed_only", {8, 6}, false, red, blue, QColor()},
        {"test/hover_only", {8, 6}, false, green, green, QColor()},
        {"test/looks_normal", {40, 20}, false, red, red, QColor()},
        {"test/looks_hover", {40, 20}, false, green, green, QColor()},
        {"test/looks_pressed", {40, 20}, false, red, blue, QColor()},
        {"test/looks_selected", {40, 20}, true, red, red, yellow},
    };
    for (const Case &c : cases) {
        const QString definition = QLatin1String(c.image) + QStringLiteral(";1;play;0;;;;;;;;");
        SCOPED_TRACE(definition.toStdString());
        button_view probe(nullptr, definition);
        EXPECT_EQ(probe.selectable(), c.selectable);
        // The colours are left unset because paintedLook reads only the state part of a case.
        const LookCase hover{false, true, false, false, false, false, {}, {}, {}};
        const LookCase pressed{false, false, true, false, false, false, {}, {}, {}};
        EXPECT_EQ(paintedLook(definition, c.size, hover), c.hover);
        EXPECT_EQ(paintedLook(definition, c.size, pressed), c.pressed);
        // A button that cannot be selected has no selected colour to compare, and its entry in the
        // table is an invalid QColor.
        if (c.selectable) {
            // With a single selected look, each selected row must show it, whatever hover, press
            // and link flags the row adds.
            for (const LookCase &state : lookCases) {
                if (state.selected) {
                    EXPECT_EQ(paintedLook(definition, c.size, state), c.selected) << describe(state).toStdString();
                }
            }
        }
    }
}

// Equal minimum and maximum sizes keep a layout from stretching the frames. A vector image can be
// drawn at other sizes, so its button keeps a minimum of zero.
TEST_F(ButtonTest, BitmapFramesFixTheButtonSize)
{
    button_view button(nullptr, QStringLiteral("test/two;1;play;0;;;;;;;;"));
    EXPECT_EQ(button.minimumSize(), QSize(8, 6));
    EXPECT_EQ(button.maximumSize(), QSize(8, 6));

    button_view vector(nullptr, QStringLiteral("test/looks_full;1;play;0;;;;;;;;"));
    EXPECT_EQ(vector.minimumSize(), QSize(0, 0));
}

TEST_F(ButtonTest, AVectorImageWinsOverBitmapFrames)
{
    const LookCase idle{false, false, false, false, false, false, {}, {}, {}};
    EXPECT_EQ(paintedLook(QStringLiteral("test/both;1;play;0;;;;;;;;"), QSize(40, 20), idle), red);
}

TEST_F(ButtonTest, VectorElementsKeepTheirDocumentPlace)
{
    QWidget parent;
    button_view button(&parent, QStringLiteral("test/looks_full;1;sync;0;;;;;;;;"));
    button.resize(40, 20);
    // The normal element covers only the middle of the 40 by 20 button: x 15 is red while x 5 and
    // x 35 stay transparent. An element stretched over the whole widget would colour all three
    // points.
    const QImage idle = dj::test::rendered(button);
    EXPECT_EQ(idle.pixelColor(15, 10), red);
    EXPECT_EQ(idle.pixelColor(5, 10).alpha(), 0);
    EXPECT_EQ(idle.pixelColor(35, 10).alpha(), 0);

    // Blink elements cover the whole button.
    button.set_blink(true, true);
    const QImage blink = dj::test::rendered(button);
    EXPECT_EQ(blink.pixelColor(5, 10), orange);
    EXPECT_EQ(blink.pixelColor(35, 10), orange);
    // The first argument turns blinking on and the second chooses the phase: true shows orange,
    // false shows violet.
    button.set_blink(true, false);
    EXPECT_EQ(dj::test::pixelAt(button, QPoint(5, 10)), violet);
}

TEST_F(ButtonTest, SyncBlinkFramesReplaceTheNormalLook)
{
    QWidget parent;
    // No resize is needed, since the bitmap frames already fix the button at 8 by 6 and (4, 3)
    // lies near its centre.
    button_view sync(&parent, QStringLiteral("test/sync;1;sync;0;;;;;;;;"));
    EXPECT_FALSE(sync.selectable());
    const QPoint centre(4, 3);
    EXPECT_EQ(dj::test::pixelAt(sync, centre), red);
    sync.set_blink(true, true);
    EXPECT_EQ(dj::test::pixelAt(sync, centre), orange);
    sync.set_blink(true, false);
    EXPECT_EQ(dj::test::pixelAt(sync, centre), violet);
    // Turning blinking off must bring back the normal look rather than leave the last blink frame
    // in place.
    sync.set_blink(false, false);
    EXPECT_EQ(dj::test::pixelAt(sync, centre), red);

    // Only a sync button loads them.
    button_view play(&parent, QStringLiteral("test/sync;1;play;0;;;;;;;;"));
    play.set_blink(true, true);
    // The blink state still applies to this button, so the expected result is a transparent pixel,
    // not the red or orange of the sync button.
    EXPECT_EQ(dj::test::pixelAt(play, centre).alpha(), 0);
}

TEST_F(ButtonTest, BrokenVectorImageDrawsNothing)
{
    dj::test::LogCapture log;
    QWidget parent;
    button_view button(&parent, QStringLiteral("test/broken;1;play;0;;;;;;;;"));
    button.resize(40, 20);
    EXPECT_FALSE(button.selectable());
    EXPECT_EQ(dj::test::pixelAt(button, QPoint(15, 10)).alpha(), 0);
    // The image fails with at least one warning; the exact number is left open, as is the wording.
    EXPECT_FALSE(log.lines(QtWarningMsg).isEmpty());
}

TEST_F(ButtonTest, PaintHooksRunForTheFlatRuleLook)
{
    const QString definition = QString::fromLatin1(sixColours) + QStringLiteral(";1;play;0;;;;;;;;");
    for (const LookCase &c : lookCases) {
        QWidget parent;
        button_view button(&parent, definition);
        button.resize(20, 10);
        std::vector<int> hooked;
        // A hook is set on every look, each capturing its own number by value, so that whichever
        // look is chosen reports itself once.
        for (int look = 0; look < button_view::LookCount; ++look) {
            button.set_paint_hook(button_view::Look(look), [&hooked, look](button_view *, QPainter *painter) {
                hooked.push_back(look);
                EXPECT_TRUE(painter->isActive());
            });
        }
        LinkFlags flags;
        stage(button, c, flags);
        const QImage image = dj::test::rendered(button);
        // Exactly one entry means that a single look was resolved for the paint, with no second
        // one drawn over or under it. The hooks draw nothing, so the centre colour checked next
        // comes from the button itself.
        ASSERT_EQ(hooked.size(), 1u) << describe(c).toStdString();
        EXPECT_EQ(image.pixelColor(10, 5), c.flat) << describe(c).toStdString();
        // A hooked look leaves a one-pixel edge for the hook's frame.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

TEST_F(ButtonTest, MirrorLinkFollowsTheOtherButtonAndGoesInertWithIt)
{
    QWidget parent;
    const QString definition = QString::fromLatin1(sixColours) + QStringLiteral(";1;play;0;;;;;;;;");
    // Created on the heap so that it can be deleted halfway through while the linked button lives
    // on.
    auto *pad = new button_view(&parent, definition);
    button_view arrow(&parent, definition);
    arrow.resize(20, 10);
    arrow.set_link(pad->mirror_link());
    EXPECT_EQ(dj::test::pixelAt(arrow, QPoint(10, 5)), red);
    pad->set_selected(true);
    // A selected pad shows as pressed on the linked button, hence blue, the same result as the
    // link selected row of the table.
    EXPECT_EQ(dj::test::pixelAt(arrow, QPoint(10, 5)), blue);
    delete pad;
    // The pad was still selected when it was deleted, so red shows that its flags no longer count
    // and are not read through pointers to a dead object.
    EXPECT_EQ(dj::test::pixelAt(arrow, QPoint(10, 5)), red);
}

TEST_F(ButtonTest, LabelDefinitionTakesTheLabelColumns)
{
    using dj::view::labelDefinition;
    using dj::view::SkinDefinition;
    // The label keeps the channel, text, colour, font, alignment and size, but in another order:
    // 37 and 10 move behind "center". Column 12, here 125, is appended when present, and the 4
    // after it is dropped.
    EXPECT_EQ(labelDefinition(SkinDefinition(QStringLiteral(
                  "mixer/mixer_check_box_green;1;toggle_autogain;0;gain;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;0;0;"
                  "center;125;4"))),
              QStringLiteral("0;1;1;gain;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;0;1;center;37;10;0;0;125"));
    EXPECT_EQ(labelDefinition(SkinDefinition(
                  QStringLiteral("#000000;1;show_macrofx_range;1;MACRO FX   ;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;"
                                 "10;0;0;center"))),
              QStringLiteral("0;1;1;MACRO FX   ;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;0;1;center;53;10;0;0"));
    // Missing columns read as empty.
    EXPECT_EQ(labelDefinition(SkinDefinition(QStringLiteral(";4001;sample_play;1;%sample"))),
              QStringLiteral("0;4001;1;%sample;;;0;1;;;;0;0"));
}

TEST_F(ButtonTest, LabelIsPlacedByItsColumnsUntilTheFirstResize)
{
    QWidget parent;
    // The four numbers after the font are width, height, x and y, so 37;10;3;2 becomes a 37 by 10
    // label at (3, 2).
    auto *button = new button_view(&parent, QStringLiteral("mixer/mixer_check_box_green;1;toggle_autogain;0;gain;"
                                                           "#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;3;2;center;125;4"));
    ASSERT_NE(button->label(), nullptr);
    EXPECT_EQ(button->label()->parent(), button);
    EXPECT_EQ(button->label()->geometry(), QRect(3, 2, 37, 10));
    // Qt holds back the resize event of a hidden widget until it is shown, so the label fills the
    // button only after parent.show().
    button->resize(53, 21);
    parent.show();
    EXPECT_EQ(button->label()->geometry(), QRect(0, 0, 53, 21));

    // Picker actions and empty label columns make no label.
    const char *const unlabelled[] = {"#000000;1;effect_select;1;%effect1;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0",
                                      "mixer/mixer_check_box;1;browse_filter_fx;0;x;#b3b3b3;;37;10;0;0;center;125;4",
                                      "deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;"};
    for (const char *definition : unlabelled)
        EXPECT_EQ(button_view(&parent, QLatin1String(definition)).label(), nullptr) << definition;
}

TEST_F(ButtonTest, DefinitionsOutOfRangeStayWithinWidgetLimits)
{
    QWidget parent;
    // The size is the largest int by -5, and the position is the largest int and the smallest one.
    button_view button(&parent, QStringLiteral("#000000;1;play;0;x;#fff;;2147483647;-5;2147483647;-2147483648"));
    ASSERT_NE(button.label(), nullptr);
    // A negative height must end up as 0, and x must not exceed the largest size Qt allows a
    // widget. Without limits, adding x and width inside QRect would overflow an int.
    const QRect geometry = button.label()->geometry();
    EXPECT_GE(geometry.width(), 0);
    EXPECT_EQ(geometry.height(), 0);
    EXPECT_LE(geometry.x(), QWIDGETSIZE_MAX);
}

TEST_F(ButtonTest, SeveralChangesWithinOneTickRepaintOnce)
{
    dj::test::SkinHarness harness;
    QWidget parent;
    auto *button = new button_view(&parent, QString::fromLatin1(sixColours) + QStringLiteral(";1;play;0;;;;;;;;"));
    button->resize(20, 10);
    dj::view::connectSkinViews(&parent, &harness.hub);
    // With the display timer stopped, ticks come from the harness when the test asks for them, so
    // a stray one cannot split the changes over two repaints.
    dj::test::stopDisplayTimer(harness);
    parent.show();
    ASSERT_TRUE(dj::test::waitFor([&] { return button->isVisible(); }));
    // Showing the window causes paints of its own. They are flushed here, before the counter is
    // attached, so that they are not counted.
    harness.tick();
    QApplication::processEvents();
    dj::test::PaintCounter paints(button);

    // An odd number of changes leaves the button selected, unlike at the start, so a repaint is
    // really due on the tick.
    button->set_selected(true);
    button->set_selected(false);
    button->set_selected(true);
    harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
    dj::test::expectOneRepaintOnTheNextTick(harness, paints);
}

TEST_F(ButtonTest, SetDeckAndValueRetargetsEveryAction)
{
    button_view button(nullptr, QStringLiteral("deck/close_tab;1;delete_cue;0;;;;;;;;"));
    // The record is copied, changed and written back through set_button_action, which gives the
    // right press an action of its own before the button is retargeted.
    dj::view::ButtonAction right = button.button_action(button_view::RightPressAction);
    right.action = dj::UI_AUTOLOOP;
    button.set_button_action(button_view::RightPressAction, right);
    // Replaces the channel and value in each slot but leaves the actions alone, so the right press
    // keeps its loop action and the others keep deleting a cue.
    button.set_deck_and_value(3, 5, true);
    for (int slot = 0; slot < button_view::ActionCount; ++slot) {
        const dj::view::ButtonAction &record = button.button_action(button_view::ActionSlot(slot));
        EXPECT_EQ(record.channel, 3);
        EXPECT_EQ(record.value.kind, dj::CV_SET);
        EXPECT_EQ(record.value.value, 5);
        EXPECT_TRUE(record.value.temporary);
    }
    EXPECT_EQ(button.button_action(button_view::RightPressAction).action, dj::UI_AUTOLOOP);
    EXPECT_EQ(button.action(), dj::UI_DELETE_CUE);
}

TEST_F(ButtonTest, SetSelectedReportsOnlyChanges)
{
    button_view button(nullptr, QStringLiteral("#000000#ffffff;1;play;0;;;;;;;;"));
    std::vector<bool> toggles;
    QObject::connect(&button, &button_view::toggled, [&toggles](bool on) { toggles.push_back(on); });
    button.set_selected(true);
    // Repeating the current state must not emit the signal, so three calls give two entries.
    button.set_selected(true);
    button.set_selected(false);
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    EXPECT_EQ(button.saved_loop(), -1);
    EXPECT_FALSE(button.cue_has_loop());
}

TEST_F(ButtonTest, ActionSelectabilityOverridesLooks)
{
    // For some actions the action decides and the image is ignored: close is selectable with a
    // single colour, while settings is not even with two colours or a full set of vector looks.
    struct Case
    {
        const char *definition;
        bool selectable;
    };
    const Case cases[] = {
        {"#000000;0;close;0;;;;;;;;", true},
        {";1;reset_first_beat_notPlaying;0;;;;;;;;", true},
        {"test/two;1;BPM_tap_listen_toggle;0;;;;;;;;", true},
        {"#000000#ffffff;0;settings;0;;;;;;;;", false},
        {"test/looks_full;0;settings;0;;;;;;;;", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(button_view(nullptr, QLatin1String(c.definition)).selectable(), c.selectable) << c.definition;
}

TEST_F(ButtonTest, OwnersConfigureAButtonBuiltEmpty)
{
    QWidget parent;
    button_view button(&parent, QString());
    dj::test::ActionRecorder recorder(button);
    dj::test::click(button);
    EXPECT_TRUE(recorder.sent.empty());
    // A button built from an empty string accepts its definition later and then takes its action
    // and channel from it just as one built with it does.
    button.parse_definition(QStringLiteral("deck/top/deck2;2;set_deck_mode;1;;;;;;;;"));
    EXPECT_EQ(button.action(), dj::UI_SET_DECK_MODE);
    EXPECT_EQ(button.button_action(button_view::LeftPressAction).channel, 2);
    EXPECT_EQ(button.label(), nullptr);
}

// A malformed definition builds a button that logs why and does nothing; one
// with all its parts sends only the action and channel it names, and a
// momentary press always gets its release.
TEST_F(ButtonTest, FuzzedDefinitionsBuildInertOrSoundButtons)
{
    const QStringList seeds = {
        QStringLiteral("#000000#000000;0;toggle_fx_panel;auto;FX;#b3b3b3;Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center;125"),
        QStringLiteral("rec/rec;default;record;0;;;;;;;;"),
        QStringLiteral("title/midi;0;midi_signal;0;;;;;;;;"),
        QStringLiteral("mixer/mixer_check_box_green;1;toggle_autogain;0;gain;#b3b3b3;Roboto,-1,10,5,75,0,0,0,0,0;37;10;"
                       "0;0;center;125;4"),
        QStringLiteral("mixer/mixer_check_box;1;browse_filter_fx;0;;#b3b3b3;Roboto Medium,-1,9,5,75,0,0,0,0,0;37;10;0;"
                       "0;center;125;4"),
        QStringLiteral("#000000;1;effect_select;1;%effect1;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0;center"),
        QStringLiteral("deck/top/sync;1;sync;0;;;;;;;;"),
        QStringLiteral("deck/edit/left_fast;1;moveGrid;-20;;;;;;;;"),
        QStringLiteral("deck/edit/set_downbeat;1;reset_first_beat_notPlaying;0;;;;;;;;"),
        QStringLiteral("deck/loop_on_off;1;loop;0;%loop;#b3b3b3;Open Sans,-1,12,5,50,0,0,0,0,0;53;10;0;0;center"),
        QStringLiteral("deck/cue_btn;1;cue_stop;auto temporary;;;;;;;;"),
        QStringLiteral(";default;pitch_range;-1;%pitchrange%;#ffffff;Open Sans,-1,12,5,75,0,0,0,0,0;38;17;0;0;center"),
        QStringLiteral("deck/sampler/no_selector;3;set_number_of_sampler_pages;0;%samplers_per_page;#b3b3b3;"
                       "Open Sans,10,-1,5,75,0,0,0,0,0;38;17;0;0;left"),
        QStringLiteral(";4001;sample_load_play;1 temporary;;;;;;;;;"),
        QStringLiteral("deck/arrow_next;0;nothing;0;;;;;;;;"),
        QStringLiteral("test/six;1;hot_cue;3;;;;;;;;"),
        QStringLiteral("test/sync;1;sync;0;;;;;;;;"),
        QStringLiteral("test/looks_full;1;pitch;+1;;;;;;;;"),
        QStringLiteral("test/broken;1;sample_load;0;;;;;;;;"),
    };
    // The mutations come from a seeded generator, and the seeds cover flat, bitmap, vector and
    // broken images as well as default, plain and sampler channels.
    const QStringList definitions = dj::test::fuzzedDefinitions(seeds, dj::test::fuzzCases(300), dj::test::testSeed(2318));
    dj::test::SkinHarness harness;
    // Presses may open menus and file dialogs; they are dismissed as soon as they show.
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    // A zero interval fires whenever an event loop is idle, including the nested loop of an open
    // menu or modal dialog. Without it a press that opens one would block the test.
    dismisser.start(0);
    int index = 0;
    int malformed = 0;
    for (const QString &definition : definitions) {
        SCOPED_TRACE(definition.toStdString());
        // Every third definition, starting with the first, runs in learn mode.
        const bool learning = index++ % 3 == 0;
        setLearnMode(learning);
        // A new capture for each definition keeps the warning count below from including lines of
        // earlier ones.
        dj::test::LogCapture log;
        QWidget parent;
        auto *button = new button_view(&parent, definition);
        dj::test::ActionRecorder recorder(*button);
        button->resize(30, 12);
        button->connect_to_view(&harness.hub);
        harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
        harness.property(dj::AUDIO_DECK_SAMPLERS, 4, dj::AUDIODeckSamplersInfo());
        // The play state is a number in the report above; here text arrives on the button's own
        // channel, and the button must get through it.
        harness.property(dj::AUDIO_PLAY_STATE, button->button_action(button_view::DefinitionAction).channel,
                         QStringLiteral("x"));
        button->set_selected(true);
        harness.tick();
        button->grab();
        for (Qt::MouseButton mouse : {Qt::LeftButton, Qt::RightButton}) {
            dj::test::sendMouse(*button, QEvent::MouseButtonPress, mouse);
            dj::test::sendMouse(*button, QEvent::MouseButtonDblClick, mouse);
            button->grab();
            // Each press is interrupted before its release, the left one by the pointer leaving
            // and the right one by the window losing focus. Both are moments at which a momentary
            // action could be left held.
            dj::test::sendEvent(*button, mouse == Qt::LeftButton ? QEvent::Leave : QEvent::WindowDeactivate);
            dj::test::sendMouse(*button, QEvent::MouseButtonRelease, mouse);
        }
        // The timer handlers are called directly, so the test covers them without waiting for the
        // timers to run out.
        button->pitch_timer_timedout();
        button->midi_signal_timer_timedout();
        button->grab();

        // An empty definition builds a button its owner configures later, without a word.
        const QString warning =
            definition.isEmpty() ? QString() : dj::test::missingPartsWarning("button", definition, 4);
        if (!warning.isEmpty()) {
            ++malformed;
            EXPECT_EQ(log.lines().count(warning), 1);
            EXPECT_TRUE(recorder.sent.empty());
            EXPECT_TRUE(recorder.learned.empty());
            EXPECT_EQ(button->label(), nullptr);
            EXPECT_FALSE(button->selectable());
        } else {
            // The definition is parsed again on its own to get the expected action from column 2
            // and channel from column 1.
            const dj::view::SkinDefinition parts(definition);
            std::vector<dj::test::SentAction> all = recorder.sent;
            all.insert(all.end(), recorder.learned.begin(), recorder.learned.end());
            for (const dj::test::SentAction &sent : all) {
                EXPECT_EQ(sent.action, parts.action(2));
                EXPECT_EQ(sent.channel, parts.channel(1));
            }
            // Counts momentary presses against releases. A press with its release gives 0, a
            // release whose press was refused gives -1, and a press left hanging gives 1, which
            // fails outside learn mode.
            int held = 0;
            for (const dj::test::SentAction &sent : recorder.sent) {
                if (sent.value.temporary)
                    held += sent.value.pressed ? 1 : -1;
            }
            // A press taught in learn mode is sent, its release is not; a press
            // refused before it is sent (a downbeat on a playing deck) still ends
            // with its release.
            if (!learning)
                EXPECT_LE(held, 0) << "a momentary press was left without its release";
        }
        // Retargeting the button afterwards (a sampler cell's deck and number) is safe too.
        button->set_deck_and_value(4002, 2, true);
        button->grab();
    }
    // Both kinds of definition must occur, or one branch of the checks above would never have run.
    EXPECT_GT(malformed, 0);
    EXPECT_LT(malformed, definitions.size());
}

TEST_F(ButtonTest, TheLabelTakesTheReportsOfTheButtonsChannel)
{
    dj::test::SkinHarness harness;
    dj::test::stopDisplayTimer(harness);
    QWidget parent;
    // The text uses both the title and the pitch range, so a report of either kind can change what
    // the label shows.
    auto *button = new button_view(&parent, QStringLiteral("#000000;2;play;0;%title %pitchrange;#ffffff;"
                                                           "Roboto,-1,11,5,50,0,0,0,0,0;53;10;0;0;center"));
    button->resize(53, 10);
    dj::view::connectSkinViews(&parent, &harness.hub);
    parent.show();
    ASSERT_TRUE(dj::test::waitFor([&] { return button->label()->isVisible(); }));
    harness.tick();
    QApplication::processEvents();
    dj::test::PaintCounter paints(button->label());
    // Whether the label repaints on the tick after a report.
    const auto repaintsAfter = [&harness, &paints](dj::AUDIOEnum code, int channel, const QVariant &value) {
        harness.hub.received_audio_property_changed(code, channel, value);
        // The count is taken after the report but before the tick, so only paints from the tick
        // onwards are measured.
        const int before = paints.count;
        harness.tick();
        QApplication::processEvents();
        // The second pass gives a repaint queued during the first one a chance to run before the
        // count is read.
        QApplication::processEvents();
        return paints.count > before;
    };
    dj::AudioMediaInfo media;
    media.title = QStringLiteral("Title");
    const QVariant title = QVariant::fromValue(media);
    EXPECT_TRUE(repaintsAfter(dj::AUDIO_MEDIA_INFO, 2, title));
    EXPECT_FALSE(repaintsAfter(dj::AUDIO_MEDIA_INFO, 1, title));
    // Codes a zone takes from every deck reach a label from its button's channel only.
    EXPECT_FALSE(repaintsAfter(dj::AUDIO_PITCH_RANGE, 1, 3));
    EXPECT_TRUE(repaintsAfter(dj::AUDIO_PITCH_RANGE, 2, 3));
    // Moving the button to another deck must move its label too: reports for deck 3 now count and
    // those for deck 2 no longer do.
    button->set_deck(3);
    EXPECT_TRUE(repaintsAfter(dj::AUDIO_MEDIA_INFO, 3, title));
    EXPECT_FALSE(repaintsAfter(dj::AUDIO_MEDIA_INFO, 2, title));
}
