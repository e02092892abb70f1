/*
 * Drives the popup lists of combo boxes through their public calls and checks when a list opens,
 * what its rows show, what closes it and which change signals come out. The pointer is never the
 * real one: a reader hands each poll a position and buttons chosen by the test, while quick clicks
 * are sent as mouse events, so both input paths can be played in a chosen order. A list asked for
 * with showPopup() appears on the next tick of the hub its box is connected to, so the tests tick
 * between asking and looking.
 */
#include "tests/view/button_test_support.h"
#include "tests/view/popups/popup_user.h"
#include "tests/view/skin_harness.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/custom_popup_box.h"
#include "view/popups/super_box.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

using dj::view::ButtonViewComboBox;
using dj::view::CustomPopupBox;
using dj::view::PointerState;
using dj::view::SuperBox;
using dj::view::SuperPopup;

namespace {

constexpr int kOtherAction = 0;

// A box on a shown window, its popup ticked by a hub and its pointer played by the test.
struct Rig
{
    // A box passed in may have no parent; setParent() below hands it to the window, which deletes
    // it. The rows, the geometry and the parent must be in place before window.show(), because
    // children added to a window already shown stay hidden until shown themselves.
    explicit Rig(SuperBox *made = nullptr)
        : box(made ? made : new SuperBox(&window, kOtherAction, SuperBox::packOffsets(2, 3), true))
    {
        box->setParent(&window);
        for (const char *text : {"Echo", "Flanger", "Reverb"})
            box->addItemWithData(QLatin1String(text), QVariant());
        box->setGeometry(10, 10, 80, 22);
        window.resize(200, 100);
        window.show();
        // From here on the tests decide when a tick comes, by calling harness.tick(). A tick
        // arriving by itself would open a list before a test could see it still closed.
        dj::test::stopDisplayTimer(harness);
        box->connectDisplayTick(&harness.hub);
        // The reader looks at the member on each call, so changing pointer is enough to move the
        // pointer for the next poll.
        box->popup()->setPointerReader([this] { return pointer; });
    }
    SuperPopup *popup() const { return box->popup(); }
    // The request alone shows nothing; the tick makes the list visible. The pointer still has its
    // left button down afterwards, so the opening click counts as held until a step reports the
    // buttons up.
    void open()
    {
        box->showPopup();
        harness.tick();
    }
    // The pointer over a row of the open list.
    QPoint overRow(int row) const
    {
        // The poll compares global positions, so the row's centre is taken through the viewport,
        // whose coordinates visualItemRect() uses. Call it with the list open, when its rows are
        // laid out and the list is in place.
        return popup()->viewport()->mapToGlobal(popup()->visualItemRect(popup()->item(row)).center());
    }
    QPoint outside() const { return popup()->mapToGlobal(QPoint(-50, -50)); }
    // One call is one sample: the state is stored first and then polled at once, without a tick. A
    // press followed by a release therefore takes two calls.
    void pointerAt(QPoint at, Qt::MouseButtons buttons)
    {
        pointer = PointerState{at, buttons};
        popup()->pollPointer();
    }

    dj::test::SkinHarness harness;
    // Declared before box because the constructor passes its address to a new SuperBox, and after
    // harness so that the window and its box are destroyed while the hub they are connected to
    // still exists.
    QWidget window;
    SuperBox *box;
    // Begins with the left button down, as it is just after the click that opens a list. A
    // sequence that wants a fresh click has to start with a step without buttons.
    PointerState pointer{QPoint(), Qt::LeftButton};
};

} // namespace

TEST(PopupBox, ThePopupOpensOnTheTickAfterItWasAskedForAndOnlyWithItems)
{
    Rig rig;
    rig.box->showPopup();
    // Runs whatever is waiting in the event loop, to show that the tick and not a posted event
    // opens the list.
    QApplication::processEvents();
    EXPECT_FALSE(rig.popup()->isVisible());
    rig.harness.tick();
    EXPECT_TRUE(rig.popup()->isVisible());
    // Under the box, as wide and high as its rows.
    EXPECT_EQ(rig.popup()->pos(), rig.box->mapToGlobal(QPoint(0, rig.box->height() + 1)));
    // The frame counts twice, top and bottom; with a frame of 1 and rows of 20 the height would be
    // 2 + 60 = 62.
    const int frame = 2 * rig.popup()->frameWidth();
    EXPECT_EQ(rig.popup()->height(), frame + 3 * rig.popup()->sizeHintForRow(0));
    rig.box->hidePopup();

    // With the rows gone the same request and tick must leave the list closed.
    rig.box->clear();
    rig.box->showPopup();
    rig.harness.tick();
    EXPECT_FALSE(rig.popup()->isVisible());

    // A box nobody ticks never opens.
    QWidget lone;
    // Never given to connectDisplayTick(), so the tick of the rig's hub below does not reach it.
    // It is declared after its parent, so it is destroyed first and the parent does not try to
    // delete an object on the stack.
    SuperBox unticked(&lone, kOtherAction, 0, false);
    unticked.addItemWithData(QStringLiteral("only"), QVariant());
    lone.show();
    unticked.showPopup();
    rig.harness.tick();
    QApplication::processEvents();
    EXPECT_FALSE(unticked.popup()->isVisible());
}

TEST(PopupBox, TheCurrentRowCarriesACheckMarkEachTimeThePopupOpens)
{
    Rig rig;
    // The second pass matters most: with row 2 current, row 1 must have lost the mark it got in
    // the first pass. The list is hidden in between so that each pass is a new opening.
    for (int current : {1, 2}) {
        rig.box->setCurrentIndex(current);
        rig.open();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(rig.popup()->item(row)->checkState(), row == current ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(rig.popup()->currentRow(), current);
        rig.box->hidePopup();
    }
}


// The list is made on first use; what was done to the rows before it existed is in it.
TEST(PopupBox, AListMadeOnFirstUseHoldsTheRowsAndFlagsOfTheBox)
{
    QWidget window;
    // Must follow the window: a child on the stack has to be destroyed before its parent, which
    // would otherwise delete it.
    SuperBox box(&window, kOtherAction, SuperBox::packOffsets(2, 3), false);
    box.addItemWithData(QStringLiteral("Track Player"), 0);
    box.addItemWithData(QStringLiteral("Sampler"), 1);
    box.addItemWithData(QStringLiteral("External Source"), 2);
    // The four rows become Track Player, Edit beat grid, Sampler, External Source; removing row 0
    // moves the rest up, so the flag cleared at index 2 belongs to External Source.
    box.insertItemWithData(1, QStringLiteral("Edit beat grid"), 3);
    box.removeItemAt(0);
    box.setItemFlag(Qt::ItemIsEnabled, false, 2);
    // Has to come before the first popup() call, since that call makes the list.
    EXPECT_TRUE(box.findChildren<SuperPopup *>().isEmpty());

    // Writes each row as its text, with a trailing "-" when the row is disabled, so order and
    // flags are compared in one go. Its first call is also what brings the list into being.
    const auto rows = [&box] {
        QStringList texts;
        for (int row = 0; row < box.popup()->count(); ++row)
            texts << box.popup()->item(row)->text()
                         + (box.popup()->item(row)->flags().testFlag(Qt::ItemIsEnabled) ? QString() : QStringLiteral("-"));
        return texts;
    };
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Edit beat grid"), QStringLiteral("Sampler"),
                                   QStringLiteral("External Source-")}));
    EXPECT_EQ(box.popup()->focusPolicy(), Qt::NoFocus);

    // Once made, the list follows the box.
    box.setItemFlag(Qt::ItemIsEnabled, true, 2);
    // The two flag calls swap the state of rows 1 and 2, so a list that only ever disabled rows,
    // or that kept its first copy, would fail.
    box.setItemFlag(Qt::ItemIsEnabled, false, 1);
    box.addItemWithData(QStringLiteral("Live"), 4);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Edit beat grid"), QStringLiteral("Sampler-"),
                                   QStringLiteral("External Source"), QStringLiteral("Live")}));
    box.clear();
    EXPECT_EQ(box.popup()->count(), 0);
}
TEST(PopupBox, PointerSequencesPickCloseOrKeepThePopup)
{
    // The row names have the values 0 to 2 and are passed to overRow() as row numbers, so they
    // must stay first and in order, with Outside after them.
    enum Where { Row0, Row1, Row2, Outside };
    struct Step
    {
        Where where;
        Qt::MouseButtons buttons;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        bool open;
        int current;
    };
    const Qt::MouseButtons none = Qt::NoButton;
    // The cases other than the held click begin with the buttons up, which ends the opening click;
    // only then does a press count as new. A pick needs press and release both over the list, and
    // the row under the release is the one chosen: pressing row 1, moving and releasing on row 2
    // gives index 2.
    const Case cases[] = {
        // The click that opened the list is still held: nothing closes until it is released.
        {"opening click held", {{Outside, Qt::LeftButton}, {Outside, Qt::LeftButton}}, true, 0},
        {"click outside", {{Outside, none}, {Outside, Qt::LeftButton}}, false, 0},
        {"right click inside", {{Row1, none}, {Row1, Qt::RightButton}}, false, 0},
        {"middle click outside", {{Outside, none}, {Outside, Qt::MiddleButton}}, false, 0},
        {"pick", {{Row2, none}, {Row2, Qt::LeftButton}, {Row2, none}}, false, 2},
        {"press inside, release outside", {{Row2, none}, {Row2, Qt::LeftButton}, {Outside, none}}, true, 0},
        {"pick after moving", {{Row1, none}, {Row1, Qt::LeftButton}, {Row2, Qt::LeftButton}, {Row2, none}}, false,
         2},
    };
    // Each case gets its own rig, so neither the index nor the button state carries over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Made after the rig has added its rows, when the index is already 0, so it counts only
        // the changes the steps cause.
        QSignalSpy changes(rig.box, QOverload<int>::of(&QComboBox::currentIndexChanged));
        rig.open();
        for (const Step &step : c.steps)
            rig.pointerAt(step.where == Outside ? rig.outside() : rig.overRow(step.where), step.buttons);
        EXPECT_EQ(rig.popup()->isVisible(), c.open);
        EXPECT_EQ(rig.box->currentIndex(), c.current);
        // Index 0 is the starting row, so it stands for no change and no signal; another index
        // must be signalled exactly once.
        EXPECT_EQ(changes.count(), c.current == 0 ? 0 : 1);
        // Released outside after a press inside: the pressed look is gone.
        if (c.open) {
            EXPECT_FALSE(rig.popup()->styleSheet().contains(QStringLiteral("#141414; }")));
        }
        rig.box->hidePopup();
    }
}

// Clicks too quick for the poll reach the list as events: a row is taken once,
// with or without the poll's help, and Escape or a click anywhere else closes
// the list without a change.
TEST(PopupBox, QuickClicksTakeARowOnceAndEscapeOrAClickElsewhereCloses)
{
    enum Act
    {
        Poll,         // the poll finds the pointer on row 2, buttons up
        PollPressed,  // the same with the left button down
        Press,
        PressCheckBox,
        ReleaseOnRow,
        ReleaseOnCheckBox,
        ReleaseOutside,
        QuickRightClick,
        Escape,
        ClickElsewhere,
        ClickHeader,
    };
    struct Case
    {
        const char *name;
        std::vector<Act> acts;
        bool open;
        int current;
    };
    // The last Poll in each case finds the pointer over row 2 with the buttons up, which would
    // expose a row taken a second time or a closed list coming back. In "release polled before the
    // list has it" the poll makes the choice and the list closes; the release event then arrives
    // late and must not signal again.
    const Case cases[] = {
        {"quick click", {Press, ReleaseOnRow, Poll}, false, 2},
        {"quick click on the check box", {PressCheckBox, ReleaseOnCheckBox, Poll}, false, 2},
        {"press polled, release not", {Poll, PollPressed, ReleaseOnRow, Poll}, false, 2},
        {"release polled before the list has it", {Press, PollPressed, Poll, ReleaseOnRow}, false, 2},
        {"press on the list, release outside it", {Press, ReleaseOutside, Poll}, true, 0},
        {"quick right click", {QuickRightClick, Poll}, false, 0},
        {"Escape", {Escape, Poll}, false, 0},
        {"click elsewhere in the window", {ClickElsewhere, Poll}, false, 0},
        {"click on the box", {ClickHeader, Poll}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Lies at 120, 60, clear of the box, which ends at x 90 and y 32. It is added after the
        // window was shown, so it needs its own show().
        auto *elsewhere = new QPushButton(&rig.window);
        elsewhere->setGeometry(120, 60, 60, 30);
        elsewhere->show();
        // Puts its own pointer reader on the list in place of the rig's, so rig.pointerAt() would
        // no longer steer the poll from here on.
        dj::test::PopupUser user(rig.box, [&rig] { rig.harness.tick(); });
        QSignalSpy changes(rig.box, QOverload<int>::of(&QComboBox::currentIndexChanged));
        user.open();
        for (Act act : c.acts) {
            switch (act) {
            case Poll:
                user.poll(user.rowAt(2), Qt::NoButton);
                break;
            case PollPressed:
                user.poll(user.rowAt(2), Qt::LeftButton);
                break;
            case Press:
            case PressCheckBox:
                user.press(2, Qt::LeftButton, act == PressCheckBox);
                break;
            case ReleaseOnRow:
            case ReleaseOnCheckBox:
                user.release(user.rowAt(2, act == ReleaseOnCheckBox));
                break;
            case ReleaseOutside:
                // Up and to the left of the list in its viewport's coordinates. The event still
                // goes to the viewport, as it does when a widget that got the press keeps the
                // mouse until the release.
                user.release(QPoint(-40, -40));
                break;
            case QuickRightClick:
                user.quickClick(2, Qt::RightButton);
                break;
            case Escape:
                // The key goes to the window and not to the list, which takes no focus.
                user.escape(&rig.window);
                break;
            case ClickElsewhere:
                user.quickClickOn(elsewhere);
                break;
            case ClickHeader:
                user.clickHeader();
                // A click on the box could also ask for a new opening, and that would show only on
                // a tick; without this one a list that reopens would go unnoticed.
                rig.harness.tick();
                break;
            }
        }
        EXPECT_EQ(user.isOpen(), c.open);
        EXPECT_EQ(rig.box->currentIndex(), c.current);
        EXPECT_EQ(changes.count(), c.current == 0 ? 0 : 1);
        if (c.open) {
            EXPECT_FALSE(rig.popup()->styleSheet().contains(QStringLiteral("#141414; }")));
        }
        // The next opening ticks the row the box names, and only that one.
        rig.box->hidePopup();
        user.open();
        EXPECT_EQ(user.tickedRows(), QList<int>{c.current});
        rig.box->hidePopup();
    }
}

// The pressed look must appear while the button is down, even on the row that is already current.
// The release then closes the list, and since index 1 stays 1 there is no signal.
TEST(PopupBox, PickingTheCurrentRowClosesWithoutAChange)
{
    Rig rig;
    rig.box->setCurrentIndex(1);
    QSignalSpy changes(rig.box, QOverload<int>::of(&QComboBox::currentIndexChanged));
    rig.open();
    rig.pointerAt(rig.overRow(1), Qt::NoButton);
    rig.pointerAt(rig.overRow(1), Qt::LeftButton);
    EXPECT_TRUE(rig.popup()->styleSheet().endsWith(
        QStringLiteral("QAbstractItemView::item:selected { color: #4c4c4c; background-color: #141414; }")));
    rig.pointerAt(rig.overRow(1), Qt::NoButton);
    EXPECT_FALSE(rig.popup()->isVisible());
    EXPECT_EQ(changes.count(), 0);
}

TEST(PopupBox, ProgramChangesReachTheOwnerAsSuchAndUserChangesAsTheUsers)
{
    QWidget owner;
    ButtonViewComboBox picker(QString(), &owner, kOtherAction, 0, true);
    for (const char *text : {"16", "8", "4"})
        picker.box()->addItemWithData(QLatin1String(text), QVariant());
    QSignalSpy indexes(&picker, QOverload<int, bool>::of(&ButtonViewComboBox::currentIndexChanged));
    QSignalSpy texts(&picker, QOverload<QString, bool>::of(&ButtonViewComboBox::currentIndexChanged));

    // Row 0, "16", is already current, so neither call changes anything and neither signal may
    // come.
    picker.setCurrentIndex(0);
    picker.setCurrentText(QStringLiteral("16"));
    EXPECT_EQ(indexes.count(), 0);
    EXPECT_EQ(texts.count(), 0);

    // Index 2 is "4" and the text "8" is index 1; both go through the picker and carry false. The
    // third call goes straight to the inner box, the way a user's choice arrives, and carries
    // true.
    picker.setCurrentIndex(2);
    picker.setCurrentText(QStringLiteral("8"));
    picker.box()->setCurrentIndex(0);
    const QList<QList<QVariant>> expectedIndexes = {{2, false}, {1, false}, {0, true}};
    const QList<QList<QVariant>> expectedTexts = {{QStringLiteral("4"), false}, {QStringLiteral("8"), false},
                                                  {QStringLiteral("16"), true}};
    EXPECT_EQ(QList<QList<QVariant>>(indexes), expectedIndexes);
    EXPECT_EQ(QList<QList<QVariant>>(texts), expectedTexts);

    // A text the box does not hold changes nothing and leaves the next user change the user's.
    picker.setCurrentText(QStringLiteral("2"));
    // Were the failed text lookup to leave the change marked as the program's, this one would
    // arrive with false. The count of 4 is the three changes above plus this one.
    picker.box()->setCurrentIndex(1);
    ASSERT_EQ(indexes.count(), 4);
    EXPECT_EQ(indexes.last().at(1).toBool(), true);
}

TEST(PopupBox, CompactTextDrawsNoMoreThanFourLetters)
{
    // Each picture comes from a new box of the same size with the same settings, so two pictures
    // can differ only through the text and the compact switch.
    const auto drawn = [](const QString &text, bool compact) {
        QWidget window;
        SuperBox box(&window, kOtherAction, SuperBox::packOffsets(2, 3), false);
        box.addItemWithData(text, QVariant());
        box.setCompactText(compact);
        box.resize(60, 22);
        return dj::test::rendered(box);
    };
    // Dropping both e's turns "Reverb" into the four letters "Rvrb", so its compact picture must
    // equal the plain one of "Rvrb". The next check shows that the pictures do differ for
    // different texts, and "Mix", with three letters, is left whole.
    EXPECT_EQ(drawn(QStringLiteral("Reverb"), true), drawn(QStringLiteral("Rvrb"), false));
    EXPECT_NE(drawn(QStringLiteral("Reverb"), false), drawn(QStringLiteral("Rvrb"), false));
    EXPECT_EQ(drawn(QStringLiteral("Mix"), true), drawn(QStringLiteral("Mix"), false));
}

TEST(PopupBox, TheBoxDrawsItsArrowAtItsRightEnd)
{
    QWidget window;
    SuperBox box(&window, kOtherAction, SuperBox::packOffsets(2, 0), false);
    box.addItemWithData(QString(), QVariant());
    box.resize(60, 22);
    const QImage face = dj::test::rendered(box);
    const auto isGround = [&face](int x, int y) { return face.pixelColor(x, y) == QColor(0x191919); };
    bool arrow = false;
    // Rows 1 to 20 and columns 42 to 58 leave out the outermost pixels, where a border may be. One
    // pixel off the ground colour is enough for the arrow, while column 30 must be ground in every
    // row, so the arrow may not reach the middle.
    for (int y = 1; y < 21; ++y) {
        for (int x = 42; x < 59; ++x)
            arrow = arrow || !isGround(x, y);
        EXPECT_TRUE(isGround(30, y));
    }
    EXPECT_TRUE(arrow);
}

TEST(PopupBox, AnSvgFacedBoxOpensBesideItselfOrUnderItsRightEdge)
{
    const QString looks = QStringLiteral(":/ResSkin/res/res_skin/vectorial/test/looks_full.svg");
    for (int action : {kOtherAction, int(dj::UI_SAMPLER_QUANTIZATION_SIZE)}) {
        SCOPED_TRACE(action);
        // Made without a parent; the rig puts it into its window, which then owns it.
        auto *box = new CustomPopupBox(looks, nullptr, action, true);
        Rig rig(box);
        const QPoint topLeft = box->mapToGlobal(QPoint(0, 0));
        const QColor red(200, 0, 0);
        const QColor green(0, 200, 0);
        const QColor yellow(200, 200, 0);
        EXPECT_EQ(dj::test::pixelAt(*box, QPoint(20, 10)), red);
        dj::test::sendEvent(*box, QEvent::Enter);
        EXPECT_EQ(dj::test::pixelAt(*box, QPoint(20, 10)), green);

        // The box counts as open and wears its open look at once, although the list becomes
        // visible only on the tick further down.
        box->showPopup();
        EXPECT_TRUE(box->isOpen());
        EXPECT_EQ(dj::test::pixelAt(*box, QPoint(20, 10)), yellow);
        const QSize size = box->popupSize();
        // Three rows of 20 and 2 more make 62. The width is that of "Flanger" plus 35.
        EXPECT_EQ(size.height(), 3 * 20 + 2);
        EXPECT_EQ(size.width(), box->fontMetrics().horizontalAdvance(QStringLiteral("Flanger")) + 35);
        // With the ordinary action the list starts at the box's right edge, tops level. With the
        // other one it hangs a pixel below the box with right edges in line: a list 100 wide under
        // a box 80 wide starts 20 to the left of it.
        const QPoint expected = action == kOtherAction
                                    ? QPoint(topLeft.x() + box->width(), topLeft.y())
                                    : QPoint(topLeft.x() + box->width() - size.width(), topLeft.y() + box->height() + 1);
        EXPECT_EQ(rig.popup()->pos(), expected);
        rig.harness.tick();
        EXPECT_TRUE(rig.popup()->isVisible());
        EXPECT_EQ(rig.popup()->pos(), expected);

        // Leaving while open keeps the open look; closing the list brings the normal one back.
        dj::test::sendEvent(*box, QEvent::Leave);
        EXPECT_EQ(dj::test::pixelAt(*box, QPoint(20, 10)), yellow);
        // The rig's pointer still holds the opening click, so this sample releases it; only then
        // does the right press count as a new click and close the list.
        rig.pointerAt(rig.outside(), Qt::NoButton);
        rig.pointerAt(rig.outside(), Qt::RightButton);
        EXPECT_FALSE(box->isOpen());
        // Red and not green, because the pointer left while the list was open.
        EXPECT_EQ(dj::test::pixelAt(*box, QPoint(20, 10)), red);
    }
}
