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
const std::array<const char *, 8> loopRollLabels = {"1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8"};

const QString kPadColours = QStringLiteral("#212121#333333#282828#373737#141414");
const QString kPadFont = QStringLiteral(";#ffffff;Open Sans,-1,%1,5,50,0,0,0,0,0;53;10;0;0;center");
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
    if (label) {
        colour = new QColor;
        label->set_override_color(colour);
    }
    const auto painter = [colour](LookColours look) {
        const QColor frame{QLatin1String(look.frame)};
        const QColor text{QLatin1String(look.label)};
        return [colour, frame, text](button_view *target, QPainter *painter) {
            QPen pen(frame);
            pen.setWidth(int(qApp->devicePixelRatio()));
            painter->save();
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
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

void place(QGridLayout *page, QWidget *pad, int index)
{
    page->addWidget(pad, index / 4 + 1, index % 4);
}

QString hotCueDefinition(int number, int fontSize)
{
    return kPadColours + QStringLiteral(";1;hot_cue;1;") + QString::number(number) + kPadFont.arg(fontSize);
}

} // namespace

void build_performance_pads(int deck, const std::array<QGridLayout *, 4> &pages, Prepare *prepare)
{
    // Each pad is made in the page it shows on: moved there later, its whole
    // tree would be styled again.
    for (QGridLayout *page : pages) {
        for (int i = 0; i < 4; ++i) {
            auto *selector = new button_view(page->parentWidget(), QStringLiteral("#0f0f0f#333333#1f1f1f;1;show_track_tab;")
                                                        + QString::number(i) + QLatin1Char(';') + kSelectorLabels[i]
                                                        + QStringLiteral(";#ffffff;Roboto,-1,14,5,50,0,0,0,0,0;53;10;0;0;center"));
            paintLooks(selector, kSelectorLooks);
            selector->set_deck(deck);
            page->addWidget(selector, 0, i);
        }
    }
    for (QWidget *parent : {prepare ? prepare->hotCueGroup() : nullptr, pages[0]->parentWidget()}) {
        if (!parent)
            continue;
        const bool strip = parent != pages[0]->parentWidget();
        for (int n = 1; n <= 8; ++n) {
            auto *pad = new HotCueButton(parent, hotCueDefinition(n, strip ? 15 : 18), deck, n);
            pad->set_deck_and_value(deck, n, true);
            paintLooks(pad, strip ? kStripPadLooks : kPadLooks);
            if (strip) {
                if (pad->label())
                    pad->label()->set_text_offset(0, -2);
                prepare->addHotCuePad(pad, (n - 1) / 4 + 1, (n - 1) % 4);
            } else {
                place(pages[0], pad, n - 1);
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        auto *pad = new button_view(pages[1]->parentWidget(), kPadColours + QStringLiteral(";1;loop_roll;") + loopRollValues[size_t(i)]
                                               + QStringLiteral(" temporary;") + loopRollLabels[size_t(i)]
                                               + kPadFont.arg(18));
        pad->set_deck(deck);
        paintLooks(pad, kPadLooks);
        place(pages[1], pad, i);
    }
    for (int n = 1; n <= 8; ++n) {
        auto *pad = new button_view(pages[2]->parentWidget(), kPadColours + QStringLiteral(";1;loop_slice;1 temporary;")
                                               + QString::number(n) + kPadFont.arg(18));
        pad->set_deck_and_value(deck, n, false);
        paintLooks(pad, kPadLooks);
        place(pages[2], pad, n - 1);
    }
    for (int i = 0; i < 8; ++i) {
        const QString beats = QString::number(1 << (i / 2));
        const bool forward = i % 2;
        auto *pad = new JumpBeatButton(pages[3]->parentWidget(), kPadColours + QStringLiteral(";1;skip_beat;")
                                                  + (forward ? QLatin1Char('+') : QLatin1Char('-')) + beats
                                                  + QLatin1Char(';') + beats + kPadFont.arg(18),
                                       forward);
        pad->set_deck(deck);
        paintLooks(pad, kPadLooks);
        place(pages[3], pad, i);
    }
}

} // namespace dj::view
