/*
 * Drives SvgButton and SvgCheckBox with synthetic events, then checks the pixels they paint and
 * the signals they emit. The test documents draw each look in one flat colour, so reading a single
 * pixel tells which look is on show. Helpers in the anonymous namespace build a button of known
 * size, forge mouse moves and releases that may lie outside the widget, and render a check box's
 * caption apart from its inner button. Caption tests compare whole images, so both sides must be
 * painted at the same size. Each test creates its own widgets and carries no state over to the
 * next.
 */
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/svg_button.h"
#include "view/buttons/svg_check_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>

using dj::test::pixelAt;
using dj::test::sendEvent;
using dj::test::sendMouse;
using dj::view::SvgButton;
using dj::view::SvgCheckBox;

namespace {

// The spies below record signals that carry the mouse event.
const int mouseEventType = qRegisterMetaType<QMouseEvent *>("QMouseEvent*");

// Red is the normal look, green the hover look, blue the pressed look and yellow the selected
// look. Comparisons are exact, so a sampled point has to lie inside a flat area, away from blended
// edges.
const QColor red(200, 0, 0);
const QColor green(0, 200, 0);
const QColor blue(0, 0, 200);
const QColor yellow(200, 200, 0);

// Only builds the path and does not check that it exists; the tests for invalid documents depend
// on that when they pass "broken" and "missing".
QString looks(const char *name)
{
    return QStringLiteral(":/ResSkin/res/res_skin/vectorial/test/") + QLatin1String(name) + QStringLiteral(".svg");
}

// A plain button: immediate repaint, no highlight, drawn where the document places its elements.
std::unique_ptr<SvgButton> plainButton(const char *name)
{
    auto button = std::make_unique<SvgButton>(looks(name), nullptr, true, false);
    // The size is wider than the picture on purpose. In looks_selected the elements lie at (10, 0)
    // and measure 20 by 20, so the tests' usual point (15, 10) is inside them, while x from 0 to 9
    // and from 30 to 39 stays clear.
    button->resize(40, 20);
    return button;
}

// Forges a drag step: no button caused the event, but the left one is still held. The point may
// lie outside the widget, because the event goes straight to it and no hit test takes place.
void moveTo(QWidget &widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so an event on the stack is enough and its effect
    // can be checked on the next line.
    QApplication::sendEvent(&widget, &move);
}

void releaseAt(QWidget &widget, QPoint at)
{
    // At a release the left button is the cause and is already missing from the set of held
    // buttons, which is how Qt reports a real one.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The caption a check box paints: its own painting, without the inner button.
QImage captionOf(SvgCheckBox &box)
{
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without the fill, two captions could differ in
    // pixels that neither box painted.
    image.fill(Qt::transparent);
    // Passing empty flags drops render()'s defaults, which would draw the window background and
    // the children as well, and the inner button is a child.
    box.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Gives the reference image for the caption tests. The 100 by 30 size has to match the boxes it is
// compared with, since images of different sizes are never equal.
QImage captionWith(const QString &yes, const QString &no, int left, bool checked)
{
    SvgCheckBox box;
    box.resize(100, 30);
    box.setLabels(yes, no, left);
    box.setChecked(checked);
    return captionOf(box);
}

// Counts exact matches, alpha included, so antialiased pixels that blend the colour with something
// else do not count.
int pixelsOf(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

// Answers for one translation context.
class ContextTranslator : public QTranslator
{
public:
    // The context is kept as a bare pointer and not copied, so the string must outlive the
    // translator. The test passes literals, which do.
    ContextTranslator(const char *context, QString yes, QString no)
        : m_context(context)
        , m_yes(std::move(yes))
        , m_no(std::move(no))
    {
    }
    // A QTranslator with no file loaded calls itself empty, and installTranslator() reports
    // failure for an empty one. This one answers from its members, so it has to say otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Compares the text and not the addresses. The null string for a foreign context means "no
        // translation here", which lets Qt fall back to another translator or to the source text.
        if (qstrcmp(context, m_context) != 0)
            return QString();
        return qstrcmp(source, "YES") == 0 ? m_yes : qstrcmp(source, "NO") == 0 ? m_no : QString();
    }

private:
    const char *m_context;
    QString m_yes;
    QString m_no;
};

} // namespace

// A document without a selected look gives a push button: one click emits clicked and clickedSvg
// once each, never toggled, and leaves the button unchecked.
TEST(SvgButton, NormalAndPressedOnly)
{
    auto button = plainButton("looks_pressed");
    QSignalSpy clicked(button.get(), &SvgButton::clicked);
    QSignalSpy clickedSvg(button.get(), &SvgButton::clickedSvg);
    QSignalSpy toggled(button.get(), &SvgButton::toggled);
    EXPECT_EQ(pixelAt(*button, {15, 10}), red);
    sendEvent(*button, QEvent::Enter);
    // This document brings no hover look of its own, so the normal one stays on show under the
    // pointer.
    EXPECT_EQ(pixelAt(*button, {15, 10}), red);
    sendMouse(*button, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(pixelAt(*button, {15, 10}), blue);
    sendMouse(*button, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(pixelAt(*button, {15, 10}), red);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(clickedSvg.size(), 1);
    EXPECT_EQ(toggled.size(), 0);
    // Elements keep their place in the document.
    EXPECT_EQ(pixelAt(*button, {5, 10}).alpha(), 0);
}

// A selected look turns the same class into a toggle, which reports through toggled in place of
// clicked. The state flips at the release and not at the press.
TEST(SvgButton, ASelectedElementMakesAToggle)
{
    auto button = plainButton("looks_selected");
    QSignalSpy clicked(button.get(), &SvgButton::clicked);
    QSignalSpy toggled(button.get(), &SvgButton::toggled);
    sendEvent(*button, QEvent::Enter);
    dj::test::click(*button);
    // Has to be an ASSERT, because the next line reads the first recorded signal and would run out
    // of range on an empty spy.
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(pixelAt(*button, {15, 10}), yellow);
    sendMouse(*button, QEvent::MouseButtonPress, Qt::LeftButton);
    // Pressing a selected button goes on showing the selected look, so the pixel cannot tell that
    // the button is down; the change to red comes with the release.
    EXPECT_EQ(pixelAt(*button, {15, 10}), yellow);
    sendMouse(*button, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(pixelAt(*button, {15, 10}), red);
}

TEST(SvgButton, DraggingOffDropsThePressedLook)
{
    auto button = plainButton("looks_pressed");
    QSignalSpy clicked(button.get(), &SvgButton::clicked);
    QSignalSpy clickedSvg(button.get(), &SvgButton::clickedSvg);
    QSignalSpy hovered(button.get(), &SvgButton::hoveredSvg);
    sendEvent(*button, QEvent::Enter);
    sendMouse(*button, QEvent::MouseButtonPress, Qt::LeftButton);
    // The button is 40 wide, so x = 60 is outside while the left button is still held.
    moveTo(*button, {60, 10});
    EXPECT_EQ(pixelAt(*button, {15, 10}), red);
    moveTo(*button, {15, 10});
    EXPECT_EQ(pixelAt(*button, {15, 10}), blue);
    // One signal comes from the Enter event and one from the drag coming back inside.
    EXPECT_EQ(hovered.size(), 2);
    moveTo(*button, {60, 10});
    // The release is outside, so neither click signal may follow even though the press began on
    // the button.
    releaseAt(*button, {60, 10});
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_EQ(clickedSvg.size(), 0);
}

TEST(SvgButton, HighlightModeLeavesTheLitLookToItsOwner)
{
    for (const char *name : {"looks_pressed", "looks_selected"}) {
        SCOPED_TRACE(name);
        SvgButton button(looks(name), nullptr, true, true);
        // In highlight mode the button takes its size from the element, 20 by 20, without a
        // resize() call.
        EXPECT_EQ(button.size(), QSize(20, 20));
        QSignalSpy clicked(&button, &SvgButton::clicked);
        QSignalSpy toggled(&button, &SvgButton::toggled);
        button.showNormalState();

        // A release without a press still clicks; the press shows nothing by itself.
        releaseAt(button, {5, 5});
        EXPECT_EQ(clicked.size(), 1);
        sendEvent(button, QEvent::Enter);
        EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
        sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
        EXPECT_EQ(pixelAt(button, {15, 10}), red);
        sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
        EXPECT_EQ(clicked.size(), 2);
        // Holds for looks_selected too: a document that makes a toggle in plain mode acts as a
        // push button here, with two releases giving two clicks and no change of state.
        EXPECT_EQ(toggled.size(), 0);
        EXPECT_FALSE(button.isChecked());
        sendEvent(button, QEvent::Leave);
        EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);

        button.showHoverState();
        // Neither document has a hover look. The lit state then falls back to the selected look
        // where there is one, which gives yellow, and otherwise to the normal look, which gives
        // red.
        EXPECT_EQ(pixelAt(button, {15, 10}), qstrcmp(name, "looks_selected") == 0 ? yellow : red);
        button.showNormalState();
        EXPECT_EQ(pixelAt(button, {15, 10}), red);
    }

    SvgButton hover(looks("looks_hover"), nullptr, true, true);
    hover.showHoverState();
    EXPECT_EQ(pixelAt(hover, {15, 10}), green);

    // Outside highlight mode the switches do nothing.
    auto plain = plainButton("looks_selected");
    plain->showHoverState();
    EXPECT_EQ(pixelAt(*plain, {15, 10}), red);
}

// Checks how scale turns document units into pixels, both in the rectangles a button reports and
// in the images that renderElement() makes.
TEST(SvgButton, ElementsAreRenderedAtTheirScale)
{
    SvgButton button;
    button.setSvg(looks("looks_offset"), true, false, 0.5f, false, false);
    // The element is 41 by 21 at (10, 10). At scale 0.5 that gives 20.5 by 10.5 at (5, 5), and the
    // size is cut down to 20 by 10. Asking for the hover look gives the same rectangle, while
    // svgSize() keeps the unscaled 60 by 40.
    EXPECT_EQ(button.elementRect(SvgButton::Normal), QRectF(5, 5, 20, 10));
    EXPECT_EQ(button.elementRect(SvgButton::Hover), QRectF(5, 5, 20, 10));
    EXPECT_EQ(button.svgSize(), QSize(60, 40));

    QSvgRenderer renderer(looks("looks_offset"));
    const QRectF bounds = renderer.boundsOnElement(QStringLiteral("normal"));
    ASSERT_EQ(bounds, QRectF(10, 10, 41, 21));
    // Scale 0.5 on a screen of pixel ratio 2.
    const QImage dense = SvgButton::renderElement(QStringLiteral("normal"), bounds, 0.5 * 2, renderer);
    // 0.5 * 2 is a factor of 1, so the odd size 41 by 21 survives whole. The factor 0.5 below cuts
    // the fraction off again.
    EXPECT_EQ(dense.size(), QSize(41, 21));
    EXPECT_EQ(dense.format(), QImage::Format_ARGB32);
    EXPECT_EQ(dense.pixelColor(20, 10), red);
    EXPECT_EQ(SvgButton::renderElement(QStringLiteral("normal"), bounds, 0.5, renderer).size(), QSize(20, 10));
    // An empty id renders the whole document; sizes beyond any image give a null one.
    const QImage whole = SvgButton::renderElement(QString(), QRectF(0, 0, 60, 40), 1.0, renderer);
    // (30, 20) lies inside the element, which covers x from 10 to 51 and y from 10 to 31; (2, 2)
    // lies outside it and stays transparent.
    EXPECT_EQ(whole.pixelColor(30, 20), red);
    EXPECT_EQ(whole.pixelColor(2, 2).alpha(), 0);
    EXPECT_TRUE(SvgButton::renderElement(QString(), QRectF(0, 0, 1e300, -1), 1.0, renderer).isNull());
}

TEST(SvgButton, ElementRectsMoveAndReload)
{
    auto button = plainButton("looks_selected");
    EXPECT_EQ(button->elementRect(SvgButton::SelectedPressed), QRectF(10, 0, 20, 20));
    // An index below the first state or at StateCount gives an empty rectangle and reads no table
    // entry.
    EXPECT_EQ(button->elementRect(-1), QRectF(0, 0, 0, 0));
    EXPECT_EQ(button->elementRect(SvgButton::StateCount), QRectF(0, 0, 0, 0));
    button->moveElements(QPointF(3, 4));
    // The offset adds to the place in the document, (10, 0) + (3, 4) = (13, 4), and applies to the
    // selected look as well as the normal one.
    EXPECT_EQ(button->elementRect(SvgButton::Normal), QRectF(13, 4, 20, 20));
    EXPECT_EQ(button->elementRect(SvgButton::Selected), QRectF(13, 4, 20, 20));

    button->setChecked(true);
    button->setSvg(looks("looks_selected"), true, false, 1.0f, false, false);
    // Loading a document starts afresh, even when it is the same one: the check state and the
    // earlier offset are both gone.
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->elementRect(SvgButton::Normal), QRectF(10, 0, 20, 20));
}

// Uses one document that cannot be read and one that does not exist; both must leave an invalid
// size and no picture.
TEST(SvgButton, AnInvalidDocumentPaintsOnlyItsFrame)
{
    dj::test::LogCapture quiet;
    for (const char *name : {"broken", "missing"}) {
        SCOPED_TRACE(name);
        SvgButton button;
        button.resize(20, 10);
        button.setSvg(looks(name), true, false, 1.0f, false, false);
        EXPECT_FALSE(button.svgSize().isValid());
        EXPECT_EQ(pixelAt(button, {5, 5}).alpha(), 0);

        // The last argument turns the frame on. With it off, as above, the button paints nothing
        // at (5, 5).
        button.setSvg(looks(name), true, false, 1.0f, false, true);
        const QImage framed = dj::test::rendered(button);
        EXPECT_EQ(framed.pixelColor(0, 0), QColor(Qt::black));
        EXPECT_EQ(framed.pixelColor(19, 9), QColor(Qt::black));
        // The inside is two levels off pure black, so the exact comparison tells it from the
        // border at (0, 0) and (19, 9).
        EXPECT_EQ(framed.pixelColor(5, 5), QColor(0x02, 0x02, 0x02));
    }
}

TEST(SvgButton, AButtonWithoutAPictureReadsNoFileAndWarnsOfNone)
{
    dj::test::LogCapture log;
    SvgButton button;
    button.resize(20, 10);
    button.setSvg(QString(), true, true, 1.0f, false, true);
    // No level is named, so a debug message would fail the test as well as a warning.
    EXPECT_EQ(log.lines(), QStringList());
    EXPECT_FALSE(button.svgSize().isValid());
    EXPECT_EQ(dj::test::rendered(button).pixelColor(0, 0), QColor(Qt::black));
}

TEST(SvgButton, FramedButtonsCentreTheirImageOnAStateBackground)
{
    SvgButton button;
    button.resize(60, 30);
    button.setSvg(looks("looks_pressed"), true, false, 1.0f, false, true);
    QImage image = dj::test::rendered(button);
    EXPECT_EQ(image.pixelColor(30, 15), red);
    // The picture is 20 by 20, so centring puts its corner at x = (60 - 20) / 2 = 20 and y = (30 -
    // 20) / 2 = 5. (21, 6) is just inside that corner, and (5, 15) shows the background alone.
    EXPECT_EQ(image.pixelColor(21, 6), red);
    EXPECT_EQ(image.pixelColor(5, 15), QColor(0x19, 0x19, 0x19));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));

    sendEvent(button, QEvent::Enter);
    EXPECT_EQ(pixelAt(button, {5, 15}), QColor(0x2b, 0x2b, 0x2b));
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    image = dj::test::rendered(button);
    EXPECT_EQ(image.pixelColor(5, 15), QColor(0x14, 0x14, 0x14));
    EXPECT_EQ(image.pixelColor(30, 15), blue);
    sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
    button.setEnabled(false);
    // No Leave event was sent, yet a disabled button goes back to the background it has at rest,
    // not the hover one.
    EXPECT_EQ(pixelAt(button, {5, 15}), QColor(0x19, 0x19, 0x19));

    button.setStateBackground(false);
    image = dj::test::rendered(button);
    EXPECT_EQ(image.pixelColor(5, 15), QColor(0x1c, 0x1c, 0x1c));
    // With the state background off, one flat colour reaches the corner, so the black border is
    // gone too.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x1c, 0x1c, 0x1c));

    SvgButton lit;
    lit.resize(60, 30);
    // The third argument is on here, which gives a lit background without any event.
    lit.setSvg(looks("looks_pressed"), true, true, 1.0f, false, true);
    EXPECT_EQ(pixelAt(lit, {5, 15}), QColor(0x60, 0xb1, 0xd6));
}

TEST(SvgButton, PressAndDoubleClickSignalsWaitForTheirSwitch)
{
    auto button = plainButton("looks_pressed");
    QSignalSpy pressed(button.get(), &SvgButton::pressedSvg);
    QSignalSpy doubled(button.get(), &SvgButton::doubleClicked);
    QSignalSpy clickedSvg(button.get(), &SvgButton::clickedSvg);
    QSignalSpy hovered(button.get(), &SvgButton::hoveredSvg);
    // Follows the order in which Qt reports a double click: press, release, then a double-click
    // event in place of the second press, then the second release.
    const auto doubleClick = [&button] {
        sendEvent(*button, QEvent::Enter);
        dj::test::click(*button);
        sendMouse(*button, QEvent::MouseButtonDblClick, Qt::LeftButton);
        sendMouse(*button, QEvent::MouseButtonRelease, Qt::LeftButton);
        sendEvent(*button, QEvent::Leave);
    };
    doubleClick();
    EXPECT_EQ(pressed.size(), 0);
    EXPECT_EQ(doubled.size(), 0);
    // Each of the two releases counts as a click, whether or not the extra signals are switched
    // on.
    EXPECT_EQ(clickedSvg.size(), 2);
    EXPECT_EQ(hovered.size(), 1);
    button->enableMouseSignals();
    doubleClick();
    // A lower bound only, so the test does not settle whether the double-click event also counts
    // as a press.
    EXPECT_GE(pressed.size(), 1);
    EXPECT_EQ(doubled.size(), 1);
    EXPECT_EQ(clickedSvg.size(), 4);
}

TEST(SvgButton, SetCheckedNotifiesOnlyChangesWhenAsked)
{
    auto button = plainButton("looks_selected");
    QSignalSpy toggled(button.get(), &SvgButton::toggled);
    button->setChecked(true);
    button->setChecked(true);
    button->setChecked(false, false);
    // Three calls give one signal: the first changes the state, the second repeats it, and the
    // third passes false to change it silently.
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(button->isChecked());
}

// A button built without immediate repaint only marks itself and waits for repaint_if_needed(),
// which is tied to the display tick here.
TEST(SvgButton, DeferredButtonsRepaintOnTheTick)
{
    dj::test::SkinHarness harness;
    // With the timer stopped, ticks come only from harness.tick(), so the count cannot be upset by
    // the clock.
    dj::test::stopDisplayTimer(harness);
    QWidget window;
    auto *button = new SvgButton(&window);
    button->setSvg(looks("looks_selected"), false, false, 1.0f, false, false);
    button->resize(40, 20);
    QObject::connect(&harness.hub, &dj::view::GUIView::vsyncUpdate, button, &SvgButton::repaint_if_needed);
    window.show();
    // Uses up the painting caused by showing the window before the counter is attached, so that it
    // starts from a settled button.
    harness.tick();
    QApplication::processEvents();
    dj::test::PaintCounter paints(button);

    // Three changes in a row must collapse into one repaint.
    sendEvent(*button, QEvent::Enter);
    button->setChecked(true);
    sendEvent(*button, QEvent::Leave);
    dj::test::expectOneRepaintOnTheNextTick(harness, paints);
}

TEST(SvgButton, OwnsItsMenu)
{
    auto button = std::make_unique<SvgButton>();
    // Without a menu this call has to do nothing.
    button->showMenu();
    // The menu has no parent, so only the button can delete it. QPointer turns null when that
    // happens, which makes the deletion visible.
    QPointer<QMenu> menu = new QMenu;
    button->setMenu(menu);
    button.reset();
    EXPECT_TRUE(menu.isNull());
}

TEST(SvgCheckBox, CheckStateAndInnerToggleFollowEachOther)
{
    SvgCheckBox box;
    SvgButton *inner = box.setSvg(looks("looks_selected"), false, 0, 0);
    ASSERT_EQ(inner, box.svgButton());
    QSignalSpy innerToggled(inner, &SvgButton::toggled);
    QSignalSpy stateChanged(&box, &QCheckBox::stateChanged);

    box.setChecked(true);
    EXPECT_TRUE(inner->isChecked());
    // One signal on each side shows that the two do not keep answering each other when they
    // synchronise.
    EXPECT_EQ(innerToggled.size(), 1);
    EXPECT_EQ(stateChanged.size(), 1);

    inner->resize(40, 20);
    dj::test::click(*inner);
    EXPECT_FALSE(inner->isChecked());
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(innerToggled.size(), 2);
    EXPECT_EQ(stateChanged.size(), 2);

    box.setTristate(true);
    box.setCheckState(Qt::PartiallyChecked);
    // The partial state counts as unchecked for the inner button. It was unchecked already, so its
    // signal count stays at 2.
    EXPECT_FALSE(inner->isChecked());
    EXPECT_EQ(innerToggled.size(), 2);
}

TEST(SvgCheckBox, ForwardsClicksAndPlacesTheBox)
{
    SvgCheckBox box;
    box.resize(100, 30);
    QSignalSpy clicked(&box, &SvgCheckBox::clickedSvg);
    SvgButton *inner = box.setSvg(looks("looks_selected"), true, 2, 1);
    // x is the document's 10 plus 2. y equals (30 - 20) / 2 + 1 = 6, the middle of the box's
    // height plus 1. The second box below passes false and zeros and keeps the document's own
    // place.
    EXPECT_EQ(inner->elementRect(SvgButton::Normal), QRectF(12, 6, 20, 20));
    inner->resize(40, 30);
    dj::test::click(*inner);
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_TRUE(box.isChecked());

    SvgCheckBox still;
    EXPECT_EQ(still.setSvg(looks("looks_selected"), false, 0, 0)->elementRect(SvgButton::Normal),
              QRectF(10, 0, 20, 20));
}

TEST(SvgCheckBox, CaptionsSayYesOrNo)
{
    const QImage yes = captionWith(QStringLiteral("YES"), QStringLiteral("NO"), 30, true);
    const QImage no = captionWith(QStringLiteral("YES"), QStringLiteral("NO"), 30, false);
    // If the two captions looked alike, the comparisons below would prove nothing.
    ASSERT_NE(yes, no);
    SvgCheckBox box;
    box.resize(100, 30);
    // A box that was given no labels paints the same as one set to YES and NO at 30.
    EXPECT_EQ(captionOf(box), no);
    box.setChecked(true);
    EXPECT_EQ(captionOf(box), yes);

    QSignalSpy innerToggled(box.svgButton(), &SvgButton::toggled);
    box.setLabels(QStringLiteral("ON"), QStringLiteral("OFF"), 12);
    // Setting labels on a checked box makes the inner button report true once, though the state
    // did not change.
    ASSERT_EQ(innerToggled.size(), 1);
    EXPECT_TRUE(innerToggled.at(0).at(0).toBool());
    const QImage on = captionOf(box);
    EXPECT_NE(on, yes);
    // Same words at 30 in place of 12, so this difference comes from the left offset alone.
    EXPECT_NE(on, captionWith(QStringLiteral("ON"), QStringLiteral("OFF"), 30, true));
}

// Runs once per context. The translator returns a null string for the other one, so each pass
// shows that this context alone is enough to supply the captions.
TEST(SvgCheckBox, CaptionsFallBackToTheSharedTranslationContext)
{
    struct Case
    {
        const char *context;
        const char *yes;
    };
    const Case cases[] = {{"SvgBox", "JA"}, {"dj::view::SvgCheckBox", "OUI"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.context);
        ContextTranslator translator(c.context, QLatin1String(c.yes), QStringLiteral("-"));
        // Installed before the box is built, so the translation is in place whenever the box asks
        // for its captions.
        QCoreApplication::installTranslator(&translator);
        SvgCheckBox box;
        box.resize(100, 30);
        box.setChecked(true);
        EXPECT_EQ(captionOf(box), captionWith(QLatin1String(c.yes), QStringLiteral("-"), 30, true));
        // Taken out while it still exists and before the next pass, so that two contexts never
        // answer together.
        QCoreApplication::removeTranslator(&translator);
    }
}

// Tab, and only Tab, frames the caption of the box that has the focus.
TEST(SvgCheckBoxFocus, TheKeyboardsPlaceIsFramed)
{
    QWidget window;
    auto *first = new SvgCheckBox(&window);
    auto *second = new SvgCheckBox(&window);
    first->setGeometry(0, 0, 100, 30);
    second->setGeometry(0, 40, 100, 30);
    window.show();
    // A widget has focus only in the active window, so hasFocus() below depends on this.
    QApplication::setActiveWindow(&window);
    const QColor mark(0x60, 0xb1, 0xd6);
    const struct
    {
        const char *name;
        SvgCheckBox *box;
        Qt::FocusReason reason;
        bool framed;
    } cases[] = {
        {"clicked", first, Qt::MouseFocusReason, false},
        {"tab", second, Qt::TabFocusReason, true},
        {"back-tab", first, Qt::BacktabFocusReason, true},
        {"focus gone by click", second, Qt::MouseFocusReason, false},
    };
    // The order of the rows matters, because each one takes the focus from the box before it. The
    // last gives a click to the box that Tab had framed earlier, and the frame must not return.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.box->setFocus(c.reason);
        ASSERT_TRUE(c.box->hasFocus());
        EXPECT_EQ(pixelsOf(captionOf(*c.box), mark) > 0, c.framed);
        SvgCheckBox *other = c.box == first ? second : first;
        // The box that lost the focus must have dropped its frame.
        EXPECT_EQ(pixelsOf(captionOf(*other), mark), 0);
    }
}
