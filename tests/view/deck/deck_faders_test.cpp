#include "tests/view/hub_actions.h"
#include "tests/view/skin_harness.h"
#include "view/catalogue/slider_elements.h"
#include "view/deck/dj_deck.h"
#include "view/sliders/slider_view.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <memory>

namespace {

using dj::view::slider_view;

// How the pointer answers the fader putting the hidden cursor at the screen's
// centre: a mouse goes on from there; a tablet, a touch screen or a remote
// desktop goes on reporting where the hand is.
enum class Pointer { Mouse, Tablet };

// A window as big as the screen holding a panel, as a desktop shows it, so
// that the move of the recentred cursor reaches it; the engine answers each
// value a fader sends with its report, as the audio engine does.
class FaderWindow
{
public:
    FaderWindow()
    {
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        new QVBoxLayout(&window);
        QObject::connect(&harness.hub, &dj::view::GUIView::send_ui_action, &window,
                         [this](dj::UIActionEnum action, int channel, const dj::control_value &value) {
                             answer(action, channel, int(value.value));
                         });
    }

    void show(QWidget *panel, QSize size)
    {
        panel->setFixedSize(size);
        window.layout()->addWidget(panel);
        dj::view::connectSkinViews(panel, &harness.hub);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The engine's report of a fader's value.
    void answer(dj::UIActionEnum action, int channel, int value)
    {
        if (action == dj::UI_PITCH) {
            dj::FullPitchInfo info;
            info.blocks[channel].pitch.position = value;
            harness.property(dj::AUDIO_PITCH, channel, info);
        } else if (action == dj::UI_CROSSFADER) {
            dj::AudioProp prop;
            prop.position = value;
            harness.property(dj::AUDIO_CROSSFADER, channel, prop);
        }
    }

    QPoint inWindow(const QWidget *widget, QPoint local) const { return widget->mapTo(&window, local); }

    // A press at local, `steps` moves of one pixel by `step`, and the release,
    // as the window system delivers them for the pointer. A mouse moves from
    // wherever the program put the cursor; a tablet from where the hand is.
    void drag(const QWidget *fader, QPoint local, QPoint step, int steps, Pointer pointer)
    {
        QWindow *handle = window.windowHandle();
        QPoint hand = inWindow(fader, local);
        QPoint mouse = hand;
        QPoint placed = QCursor::pos();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, hand);
        for (int i = 0; i < steps; ++i) {
            if (QCursor::pos() != placed) {
                placed = QCursor::pos();
                mouse = window.mapFromGlobal(placed);
            }
            hand += step;
            mouse += step;
            QTest::mouseMove(handle, pointer == Pointer::Tablet ? hand : mouse);
            // The fader's own move of the cursor arrives as the window system's.
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, pointer == Pointer::Tablet ? hand : mouse);
        QCoreApplication::processEvents();
    }

    dj::test::SkinHarness harness;
    QWidget window;
};

struct DrawnThumb
{
    int centre = -1;
    int length = 0;
};

// The fader's thumb as drawn: the longest run of rows (or columns) that its
// painting covers from side to side (the track and its marks leave gaps).
DrawnThumb drawnThumb(slider_view &fader, Qt::Orientation orientation)
{
    QImage image(fader.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    fader.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const bool vertical = orientation == Qt::Vertical;
    const int length = vertical ? image.height() : image.width();
    const int across = vertical ? image.width() : image.height();
    const auto covered = [&](int along) {
        for (int side = 1; side < across - 1; ++side) {
            if (qAlpha(vertical ? image.pixel(side, along) : image.pixel(along, side)) < 128)
                return false;
        }
        return true;
    };
    DrawnThumb thumb;
    for (int along = 0, run = 0; along < length; ++along) {
        run = covered(along) ? run + 1 : 0;
        if (run > thumb.length)
            thumb = {along - (run - 1) / 2, run};
    }
    return thumb;
}

// Deck 1's panel, its pitch fader in the middle.
struct PitchDeck
{
    PitchDeck()
        : panel(new dj::view::DJDeck(nullptr, 1))
    {
        rig.show(panel, QSize(518, 282));
        fader = panel->findChild<slider_view *>(QStringLiteral("widget_18"));
        rig.answer(dj::UI_PITCH, 1, 16383);
    }
    FaderWindow rig;
    dj::view::DJDeck *panel;
    slider_view *fader = nullptr;
};

const char *pointerName(Pointer pointer)
{
    return pointer == Pointer::Mouse ? "mouse" : "tablet";
}

} // namespace

// The pitch fader grows downward: dragging it by some pixels changes the pitch
// by that share of the fader's height, whether the pointer follows the hidden
// cursor to the screen's centre or not, and its thumb goes with the pointer.
TEST(DeckFaders, APitchDragMovesThePitchByTheDistanceDraggedInItsDirection)
{
    for (Pointer pointer : {Pointer::Mouse, Pointer::Tablet}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::string(pointerName(pointer)) + (sign > 0 ? " down" : " up"));
            PitchDeck deck;
            ASSERT_NE(deck.fader, nullptr);
            const int height = deck.fader->height();
            const DrawnThumb before = drawnThumb(*deck.fader, Qt::Vertical);
            const int dragged = 30;
            deck.rig.drag(deck.fader, QPoint(deck.fader->width() / 2, before.centre), QPoint(0, sign), dragged,
                          pointer);
            EXPECT_NEAR(deck.fader->displayed_value(), 16383 + sign * dragged * 32766 / height, dragged);
            // The fader's height spans the scale and the thumb travels the
            // height less its own: it goes that share of the distance.
            const int moved = drawnThumb(*deck.fader, Qt::Vertical).centre - before.centre;
            EXPECT_NEAR(moved, sign * dragged * (height - before.length) / height, 1);
        }
    }
}

// A press beside the thumb and a hand that trembles by two pixels: the pitch
// moves by no more than those, and toward them.
TEST(DeckFaders, APressBesideThePitchThumbLeavesThePitchWhereItIs)
{
    for (Pointer pointer : {Pointer::Mouse, Pointer::Tablet}) {
        for (int beside : {12, -12}) {
            SCOPED_TRACE(std::string(pointerName(pointer)) + (beside > 0 ? " below" : " above"));
            PitchDeck deck;
            ASSERT_NE(deck.fader, nullptr);
            const int thumb = drawnThumb(*deck.fader, Qt::Vertical).centre;
            const QPoint at(deck.fader->width() / 2, thumb + beside);
            deck.rig.drag(deck.fader, at, QPoint(0, beside > 0 ? 1 : -1), 2, pointer);
            const int moved = deck.fader->displayed_value() - 16383;
            EXPECT_LE(std::abs(moved), 2 * (32766 / deck.fader->height() + 1));
            EXPECT_GE(moved * beside, 0);
        }
    }
}

// The crossfader goes the way the pointer goes, by the share of its width.
TEST(DeckFaders, ACrossfaderDragMovesItByTheDistanceDragged)
{
    for (Pointer pointer : {Pointer::Mouse, Pointer::Tablet}) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::string(pointerName(pointer)) + (sign > 0 ? " right" : " left"));
            FaderWindow rig;
            auto *fader = new dj::view::crossfader_slider(nullptr);
            // Where the mixer places it: off the screen's centre line.
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->addStretch(3);
            layout->addWidget(fader);
            layout->addStretch(1);
            rig.show(row, QSize(rig.window.width() - 20, 40));
            fader->setFixedSize(121, 28);
            QCoreApplication::processEvents();
            rig.answer(dj::UI_CROSSFADER, 0, 16383);
            const int dragged = 30;
            rig.drag(fader, QPoint(60, 14), QPoint(sign, 0), dragged, pointer);
            EXPECT_NEAR(fader->displayed_value(), 16383 + sign * dragged * 32766 / 121, dragged);
        }
    }
}
