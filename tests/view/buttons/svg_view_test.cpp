/*
 * Tests SvgView, the widget that puts an SvgButton between an engine action and its look. Rig
 * wires a view to a test hub and records the actions it sends. Tests either click the child button
 * and read the recorded actions, or push an engine property and read the colour of the child. The
 * two directions stay separate: a click sends an action, and a toggle's look changes when the
 * engine answers.
 */
#include "tests/support/wait_for.h"
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_view.h"

#include <QSignalSpy>
#include <QTest>

using dj::test::ButtonTest;
using dj::view::SvgView;

namespace {

// Six looks in six colours: normal red, hover green, pressed blue, selected yellow ...
const QString kLooks = QStringLiteral(":/ResSkin/res/res_skin/vectorial/test/looks_full.svg");
const QColor kRed(200, 0, 0);
const QColor kYellow(200, 200, 0);

// Members are destroyed in reverse order, so the recorder goes first, then the window with the
// view it owns, and the harness last. The view is created in the initialiser list, which works
// because window is declared before it.
struct Rig
{
    Rig(int action, const QString &value, bool checkable)
        : view(new SvgView(&window))
    {
        view->set_svg_action(kLooks, action, value, checkable);
        view->resize(53, 22);
        view->connect_to_view(&harness.hub);
        window.show();
        // Created last, so that it records nothing from the setup.
        recorder = std::make_unique<dj::test::ActionRecorder>(*view);
    }
    dj::view::SvgButton &child() const { return *view->svg_button(); }
    QColor childCentre() const { return dj::test::pixelAt(child(), child().rect().center()); }

    dj::test::SkinHarness harness;
    QWidget window;
    SvgView *view;
    std::unique_ptr<dj::test::ActionRecorder> recorder;
};

bool isGrey(const QColor &c)
{
    // Wants a fairly bright colour whose channels lie within 10 of each other. The flat look
    // colours fail this, for example (200, 0, 0) with a gap of 200.
    return c.red() > 120 && std::abs(c.red() - c.green()) < 10 && std::abs(c.green() - c.blue()) < 10;
}

bool isBlack(const QColor &c)
{
    return c.red() < 12 && c.green() < 12 && c.blue() < 12;
}

// Whether any pixel inside the view's frame is of a kind.
bool anyInside(const QImage &image, bool (*kind)(const QColor &))
{
    // Leaves out two pixels on each side, so a dark frame cannot pass for black text.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (kind(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

} // namespace

TEST_F(ButtonTest, AToggleSvgViewLightsItsChildOnlyWhenTheEngineDoes)
{
    Rig rig(dj::UI_PLAY_PAUSE, QStringLiteral("0"), true);
    EXPECT_EQ(rig.childCentre(), kRed);
    rig.harness.property(dj::AUDIO_PLAY_STATE, 1, 0);
    // Play state 0 on deck 1 lights the child, and state 2 further down puts it out.
    EXPECT_EQ(rig.childCentre(), kYellow);
    rig.harness.property(dj::AUDIO_PLAY_STATE, 2, 1);
    // The change was for deck 2, and this view listens to deck 1.
    EXPECT_EQ(rig.childCentre(), kYellow);
    rig.harness.property(dj::AUDIO_PLAY_STATE, 1, 2);
    EXPECT_EQ(rig.childCentre(), kRed);

    // A click sends the action once and leaves the look to the engine.
    dj::test::click(rig.child());
    EXPECT_EQ(rig.childCentre(), kRed);
    // The child would normally toggle itself on a click; here its own state must stay off, since
    // the engine has not answered.
    EXPECT_FALSE(rig.child().isChecked());
    ASSERT_EQ(rig.recorder->sent.size(), 1u);
    EXPECT_EQ(rig.recorder->sent[0].action, dj::UI_PLAY_PAUSE);
    EXPECT_EQ(rig.recorder->sent[0].channel, 1);
    EXPECT_TRUE(rig.recorder->sent[0].value.pressed);
}

TEST_F(ButtonTest, SvgViewsSendTheirValueAtPressAndReleaseForMomentaryValues)
{
    Rig rig(dj::UI_CUE_STOP, QStringLiteral("auto temporary"), true);
    dj::test::click(rig.child());
    // The word "temporary" in the value asks for a second action at the release, marked as not
    // pressed, so one click gives two.
    ASSERT_EQ(rig.recorder->sent.size(), 2u);
    EXPECT_TRUE(rig.recorder->sent[0].value.pressed);
    EXPECT_FALSE(rig.recorder->sent[1].value.pressed);
    EXPECT_EQ(rig.recorder->sent[1].value.kind, dj::CV_AUTO);
}

TEST_F(ButtonTest, AHeldGridViewRepeatsItsMoveUntilReleased)
{
    Rig rig(dj::UI_MOVEGRID, QStringLiteral("+20"), false);
    dj::test::sendMouse(rig.child(), QEvent::MouseButtonPress, Qt::LeftButton);
    // One press without a release must give at least three sends, so the extra ones can only come
    // from repetition.
    EXPECT_TRUE(dj::test::waitFor([&] { return rig.recorder->sent.size() >= 3; }));
    dj::test::sendMouse(rig.child(), QEvent::MouseButtonRelease, Qt::LeftButton);
    const size_t sent = rig.recorder->sent.size();
    // Waits long enough for a repeat that was still running to show up as a new entry.
    QTest::qWait(120);
    EXPECT_EQ(rig.recorder->sent.size(), sent);
    for (const dj::test::SentAction &move : rig.recorder->sent) {
        EXPECT_EQ(move.action, dj::UI_MOVEGRID);
        EXPECT_EQ(move.value.kind, dj::CV_INCREMENT);
        EXPECT_EQ(move.value.value, 20);
    }
}

TEST_F(ButtonTest, TheLoopSvgViewsLabelTurnsBlackWhileTheLoopIsLit)
{
    Rig rig(dj::UI_LOOP, QStringLiteral("0"), true);
    ASSERT_NE(rig.view->label(), nullptr);
    QImage dark = dj::test::rendered(*rig.view);
    // Makes sure that the label can be seen in grey first; otherwise its absence later would mean
    // nothing.
    EXPECT_TRUE(anyInside(dark, isGrey));
    dj::AUDIOLoop loop;
    loop.start = 1;
    loop.length = 2;
    loop.beats = 4;
    rig.harness.property(dj::AUDIO_LOOP, 1, loop);
    EXPECT_TRUE(rig.view->selected());
    // The button paints before its label, so one rendering carries the new colour.
    const QImage lit = dj::test::rendered(*rig.view);
    EXPECT_FALSE(anyInside(lit, isGrey));
    EXPECT_TRUE(anyInside(lit, isBlack));
}

TEST_F(ButtonTest, TheHelpViewSendsAboutGloballyAndNeverLights)
{
    Rig rig(dj::UI_ABOUT, QStringLiteral("0"), false);
    QSignalSpy hovered(rig.view, &SvgView::hoveredHelp);
    for (int i = 0; i < 2; ++i) {
        dj::test::sendEvent(rig.child(), QEvent::Enter);
        dj::test::click(rig.child());
        dj::test::sendEvent(rig.child(), QEvent::Leave);
    }
    // One signal for each of the two Enter events.
    EXPECT_EQ(hovered.count(), 2);
    EXPECT_FALSE(rig.child().isChecked());
    ASSERT_EQ(rig.recorder->sent.size(), 2u);
    EXPECT_EQ(rig.recorder->sent[0].action, dj::UI_ABOUT);
    // Channel 0 means that the action belongs to no deck.
    EXPECT_EQ(rig.recorder->sent[0].channel, 0);

    // The window switches the help view to its notification document and back.
    rig.view->set_svg_action(QStringLiteral(":/ResSkin/res/res_skin/vectorial/title/help_notif.svg"), dj::UI_ABOUT,
                             QStringLiteral("0"), false);
    dj::test::click(rig.child());
    // Loading another document must not connect the child twice: one more click gives exactly one
    // more action, 2 + 1 = 3.
    EXPECT_EQ(rig.recorder->sent.size(), 3u);
    EXPECT_EQ(rig.recorder->sent[2].channel, 0);
}
