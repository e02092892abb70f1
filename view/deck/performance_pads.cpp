/*
 * Composes the pads of the performance pages and of the preparation strip. Each pad is described
 * by one definition string, joined from a colour list, an action with its value, a label and a
 * font; then its deck is set and paintLooks() installs its painters. The page decides the action,
 * while the pad's index gives its value and its place in the grid. Hot cue pads of the page and
 * the strip come from one maker, which varies only font size and looks.
 */
#include "view/deck/performance_pads.h"

#include "view/buttons/button_view.h"
#include "view/deck/hot_cue_button.h"
#include "view/deck/jump_beat_button.h"
#include "view/deck/prepare.h"
#include "view/textzones/textzone_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPen>

namespace dj::view {

namespace {

// The loop roll pads' lengths in beats, as their values write them, and their labels.
const std::array<const char *, 8> loopRollValues = {"0.0625", "0.1250", "0.2500", "0.5000",
                                                     "1.0000", "2.0000", "4.0000", "8.0000"};
// Matched to loopRollValues by index, so both lists must change together: entry 3 pairs "0.5000"
// with "1/2".
const std::array<const char *, 8> loopRollLabels = {"1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8"};

const QString kPadColours = QStringLiteral("#212121#333333#282828#373737#141414");
// Begins with the separator, so it can be appended straight after a label; %1 takes the font size.
const QString kPadFont = QStringLiteral(";#ffffff;Open Sans,-1,%1,5,50,0,0,0,0,0;53;10;0;0;center");
// Listed in the order of PerformancePage, since the index is also the number written into the
// selector's action.
const QString kSelectorLabels[] = {QStringLiteral("HOT CUE"), QStringLiteral("LOOP ROLL"), QStringLiteral("SLICER"),
                                   QStringLiteral("BEAT JUMP")};

// The frame and label colour of one look; an invalid frame colour draws no frame.
struct LookColours
{
    const char *frame;
    const char *label;
};

struct GroupLooks
{
    LookColours normal, hover, pressed, selectedHover, selectedPressed;
};

const GroupLooks kSelectorLooks{{"#1f1f1f", "#999999"},
                                {"#3f3f3f", "#cccccc"},
                                {"#333333", "#ffffff"},
                                {"#333333", "#ffffff"},
                                {"#333333", "#ffffff"}};
const GroupLooks kPadLooks{{"#212121", "#666666"},
                           {"#2b2b2b", "#b3b3b3"},
                           {"#0c0c0c", "#4c4c4c"},
                           {"#252525", "#ffffff"},
                           {"#252525", "#ffffff"}};
const GroupLooks kStripPadLooks{{"black", "#666666"},
                                {"black", "#b3b3b3"},
                                {"black", "#4c4c4c"},
                                {"black", "#ffffff"},
                                {"black", "#ffffff"}};

// Gives the button's label a colour of its own and installs painters that
// frame the button and colour the label for each look; the plain selected look
// keeps the colour the last painter set.
void paintLooks(button_view *button, const GroupLooks &looks)
{
    textzone_view *label = button->label();
    QColor *colour = nullptr;
    // Stays null for a button without a label; the hooks then draw the frame alone.
    if (label) {
        colour = new QColor;
        label->set_override_color(colour);
    }
    const auto painter = [colour](LookColours look) {
        const QColor frame{QLatin1String(look.frame)};
        const QColor text{QLatin1String(look.label)};
        // Holds the two look colours by value, since the hook runs after the look is gone. The
        // label's colour is held by pointer, so all five hooks write to the same one.
        return [colour, frame, text](button_view *target, QPainter *painter) {
            QPen pen(frame);
            pen.setWidth(int(qApp->devicePixelRatio()));
            painter->save();
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // With a one pixel pen, drawRect() covers one pixel more than the size it is given. A
            // pad of 100 by 40 therefore passes 99 by 39, which keeps the right and bottom lines
            // inside.
            painter->drawRect(target->rect().adjusted(0, 0, -1, -1));
            painter->restore();
            if (colour)
                *colour = text;
        };
    };
    button->set_paint_hook(button_view::Normal, painter(looks.normal));
    button->set_paint_hook(button_view::Hover, painter(looks.hover));
    button->set_paint_hook(button_view::Pressed, painter(looks.pressed));
    button->set_paint_hook(button_view::SelectedHover, painter(looks.selectedHover));
    button->set_paint_hook(button_view::SelectedPressed, painter(looks.selectedPressed));
}

QString hotCueDefinition(int number, int fontSize)
{
    // Number 3 gives ";1;hot_cue;1;3" after the colours, followed by the font part with its size
    // filled in.
    return kPadColours + QStringLiteral(";1;hot_cue;1;") + QString::number(number) + kPadFont.arg(fontSize);
}

HotCueButton *makeHotCuePad(QWidget *parent, int deck, int number, bool strip)
{
    auto *pad = new HotCueButton(parent, hotCueDefinition(number, strip ? 15 : 18), deck, number);
    pad->set_deck_and_value(deck, number, true);
    paintLooks(pad, strip ? kStripPadLooks : kPadLooks);
    return pad;
}

QWidget *makePad(QWidget *parent, int deck, PerformancePage page, int i)
{
    switch (page) {
    case HotCuePage:
        return makeHotCuePad(parent, deck, i + 1, false);
    case LoopRollPage: {
        // Pad 3 gets "loop_roll;0.5000 temporary;1/2". The length is already in the definition, so
        // only the deck is set afterwards.
        auto *pad = new button_view(parent, kPadColours + QStringLiteral(";1;loop_roll;") + loopRollValues[size_t(i)]
                                                + QStringLiteral(" temporary;") + loopRollLabels[size_t(i)]
                                                + kPadFont.arg(18));
        pad->set_deck(deck);
        paintLooks(pad, kPadLooks);
        return pad;
    }
    case SlicerPage: {
        auto *pad = new button_view(parent, kPadColours + QStringLiteral(";1;loop_slice;1 temporary;")
                                                + QString::number(i + 1) + kPadFont.arg(18));
        // Slices count from 1, so the same i + 1 serves as label and as value.
        pad->set_deck_and_value(deck, i + 1, false);
        paintLooks(pad, kPadLooks);
        return pad;
    }
    case BeatJumpPage: {
        // Pads come in pairs of one length, backward then forward: i = 4 and i = 5 both give 1 <<
        // 2 = 4 beats, as "-4" and "+4". The label drops the sign, as the arrow shows the
        // direction.
        const QString beats = QString::number(1 << (i / 2));
        const bool forward = i % 2;
        auto *pad = new JumpBeatButton(parent, kPadColours + QStringLiteral(";1;skip_beat;")
                                                   + (forward ? QLatin1Char('+') : QLatin1Char('-')) + beats
                                                   + QLatin1Char(';') + beats + kPadFont.arg(18),
                                       forward);
        pad->set_deck(deck);
        paintLooks(pad, kPadLooks);
        return pad;
    }
    }
    return nullptr;
}

} // namespace

// The grid must already be installed on the page's widget; otherwise parentWidget() is null and
// the pads are made without a parent.
void build_performance_page(int deck, PerformancePage page, QGridLayout *grid)
{
    // Each pad is made in the page it shows on: moved there later, its whole
    // tree would be styled again.
    QWidget *parent = grid->parentWidget();
    // Each page carries its own row of all four selectors, so the others can be reached from it.
    for (int i = 0; i < 4; ++i) {
        auto *selector = new button_view(parent, QStringLiteral("#0f0f0f#333333#1f1f1f;1;show_track_tab;")
                                                     + QString::number(i) + QLatin1Char(';') + kSelectorLabels[i]
                                                     + QStringLiteral(";#ffffff;Roboto,-1,14,5,50,0,0,0,0,0;53;10;0;0;center"));
        paintLooks(selector, kSelectorLooks);
        selector->set_deck(deck);
        grid->addWidget(selector, 0, i);
    }
    // Row 0 holds the selectors, so the pads fill rows 1 and 2: i = 5 lands in row 2, column 1.
    for (int i = 0; i < 8; ++i)
        grid->addWidget(makePad(parent, deck, page, i), i / 4 + 1, i % 4);
}

void build_strip_pads(int deck, Prepare *prepare)
{
    // Cues count from 1 but columns from 0, hence the n - 1 below: cue 5 goes to row 2, column 0.
    for (int n = 1; n <= 8; ++n) {
        HotCueButton *pad = makeHotCuePad(prepare->hotCueGroup(), deck, n, true);
        if (pad->label())
            pad->label()->set_text_offset(0, -2);
        prepare->addHotCuePad(pad, (n - 1) / 4 + 1, (n - 1) % 4);
    }
}

} // namespace dj::view
