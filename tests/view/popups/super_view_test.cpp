// The dark combo boxes' popup sheets: the scroll bars when new, darker while
// an item is pressed, and the box's own rules after a choice.

#include "view/popups/super_view.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>

#include <algorithm>
#include <memory>

using dj::view::pressedItemStyleSheet;
using dj::view::scrollBarStyleSheet;
using dj::view::superComboBoxStyleSheet;
using dj::view::SuperView;
using dj::view::SuperViewComboBox;

namespace {

// A shown box with many items, its popup open.
struct OpenBox
{
    // Thirty rows give the popup more than it may show at once. The cast is unchecked and relies
    // on the box having made a SuperView as its view, which
    // ANewBoxShowsThePopupWithTheScrollBarSheet tests. The view belongs to the box, so the pointer
    // here is only borrowed.
    OpenBox()
    {
        for (int row = 0; row < 30; ++row)
            box.addItem(QStringLiteral("Item %1").arg(row));
        box.setGeometry(10, 10, 160, 26);
        box.show();
        box.showPopup();
        view = static_cast<SuperView *>(box.view());
    }
    // In viewport coordinates, as the mouse calls on the viewport expect; meant for rows near the
    // top, which are in sight without scrolling.
    QPoint centreOf(int row) const { return view->visualRect(box.model()->index(row, 0)).center(); }

    SuperViewComboBox box;
    SuperView *view = nullptr;
};

// The brightest grey of a row's text in what the view shows.
int brightest(const QImage &image, const QRect &row)
{
    // The result runs from 0 to 255. The loops include bottom() and right(), which in a QRect are
    // the last pixels inside it. The row must lie within the image.
    int best = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

} // namespace

TEST(SuperView, SheetsAreTheProgramsDarkRules)
{
    EXPECT_TRUE(scrollBarStyleSheet().startsWith(
        "QScrollBar::vertical {background-color: black; margin: 10px 0px 10px 0px; width: 11px;}"
        "QScrollBar::handle:vertical {width: 11px; background-color: #262626; border: 1px solid black; "
        "border-right: 0px;}"));
    EXPECT_TRUE(scrollBarStyleSheet().contains(
        "QScrollBar::left-arrow:horizontal:hover {width: 12px; height: 12px; "
        "image: url(:/browser/h_scroll_left_hover.svg);}"));
    // Each rule closes with one brace, so the count notices a rule lost or added without spelling
    // out the whole sheet.
    EXPECT_EQ(scrollBarStyleSheet().count('}'), 20);
    // The scroll bar rules are repeated after the pressed rule because setting a sheet replaces
    // the one before; without them the bars would lose their look during a press.
    EXPECT_EQ(pressedItemStyleSheet(),
              "QAbstractItemView::item:selected { color: #4c4c4c; background-color: #141414; }" + scrollBarStyleSheet());
    const QString combo = superComboBoxStyleSheet();
    EXPECT_TRUE(combo.startsWith("QComboBox{\tpadding-left: 10px;\tpadding-right: 10px;\tcolor: #b3b3b3;"
                                 "\tbackground-color: #191919;\tborder: 1px solid black;\tfont-family: \"roboto\";"
                                 "\tfont-size: 13px;}QComboBox:hover, QPushButton:hover{\tcolor: white;"));
    EXPECT_TRUE(combo.contains("QAbstractItemView::item::disabled{\tcolor: grey;}"));
    EXPECT_TRUE(combo.endsWith("}" + scrollBarStyleSheet()));
    // Ten rules of the box's own plus the 20 for the scroll bars it ends with.
    EXPECT_EQ(combo.count('}'), 30);
}

TEST(SuperView, ANewBoxShowsThePopupWithTheScrollBarSheet)
{
    OpenBox open;
    // Checks at run time the type that OpenBox takes for granted in its cast.
    ASSERT_NE(dynamic_cast<SuperView *>(open.box.view()), nullptr);
    EXPECT_EQ(open.box.styleSheet(), superComboBoxStyleSheet());
    EXPECT_EQ(open.view->styleSheet(), scrollBarStyleSheet());
    // Whether the popup scrolls by bar or by arrows is the platform style's choice; the bars' sizes are the sheet's.
    EXPECT_EQ(open.view->verticalScrollBar()->sizeHint().width(), 11);
    EXPECT_EQ(open.view->horizontalScrollBar()->sizeHint().height(), 11);
}

// A view without a combo box: nothing emits activated here, so the release goes back to the scroll
// bar sheet and the sheet is not emptied as it is after a choice in a box.
TEST(SuperView, PressSetsThePressedSheetAndReleaseTheScrollBarSheet)
{
    // Declared before the view so that it outlives it.
    QStringListModel model({QStringLiteral("One"), QStringLiteral("Two")});
    SuperView view;
    view.setModel(&model);
    view.resize(120, 80);
    view.show();
    const QPoint at = view.visualRect(model.index(1, 0)).center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view.styleSheet(), pressedItemStyleSheet());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(view.styleSheet(), scrollBarStyleSheet());
}

TEST(SuperView, AMouseChoiceEndsWithTheBoxsRulesUntilTheNextPress)
{
    OpenBox open;
    QSignalSpy activated(&open.box, QOverload<int>::of(&QComboBox::activated));
    QTest::mousePress(open.view->viewport(), Qt::LeftButton, Qt::NoModifier, open.centreOf(2));
    EXPECT_EQ(open.view->styleSheet(), pressedItemStyleSheet());
    QTest::mouseRelease(open.view->viewport(), Qt::LeftButton, Qt::NoModifier, open.centreOf(2));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    // The release leads to activated, which empties the view's own sheet; with none of its own,
    // the view is styled by the sheet of the box it belongs to.
    EXPECT_TRUE(open.view->styleSheet().isEmpty());

    // Opening again does not bring the scroll bar sheet back; only the next press puts a sheet on
    // the view.
    open.box.showPopup();
    EXPECT_TRUE(open.view->styleSheet().isEmpty());
    QTest::mousePress(open.view->viewport(), Qt::LeftButton, Qt::NoModifier, open.centreOf(3));
    EXPECT_EQ(open.view->styleSheet(), pressedItemStyleSheet());
}

TEST(SuperView, AKeyboardChoiceNeverSetsThePressedSheet)
{
    OpenBox open;
    QSignalSpy pressed(open.view, &SuperView::pressed);
    QSignalSpy activated(&open.box, QOverload<int>::of(&QComboBox::activated));
    // Row 0 is current when the popup opens, so one step down and Return choose row 1.
    QTest::keyClick(open.view, Qt::Key_Down);
    EXPECT_EQ(open.view->styleSheet(), scrollBarStyleSheet());
    QTest::keyClick(open.view, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    // No pressed signal, so nothing sets the pressed sheet; the sheet is still emptied, because a
    // keyboard choice emits activated too.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(open.view->styleSheet().isEmpty());
}

TEST(SuperView, AttachingKeepsTheFormsSheet)
{
    auto box = std::make_unique<QComboBox>();
    box->setStyleSheet(QStringLiteral("QComboBox{color: red;}"));
    box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
    // A guarded pointer, since the last check reads it after the view has been deleted along with
    // the box.
    const QPointer<SuperView> view = SuperView::attachTo(box.get());
    EXPECT_EQ(box->view(), view);
    EXPECT_EQ(box->styleSheet(), QStringLiteral("QComboBox{color: red;}"));
    EXPECT_EQ(view->styleSheet(), scrollBarStyleSheet());
    // Emitted by hand, with no popup open and no mouse: the signal alone is enough to empty the
    // view's sheet.
    emit box->activated(1);
    EXPECT_TRUE(view->styleSheet().isEmpty());
    // The box owns the view.
    box.reset();
    EXPECT_TRUE(view.isNull());
}

TEST(SuperView, ADisabledItemShowsGrey)
{
    // The box does not own the model it is given: the model outlives it.
    QStandardItemModel model;
    for (const char *text : {"Chosen", "Offered", "Disabled"})
        model.appendRow(new QStandardItem(QLatin1String(text)));
    model.item(2)->setEnabled(false);
    SuperViewComboBox box;
    box.setModel(&model);
    box.setGeometry(10, 10, 160, 26);
    box.show();
    box.showPopup();
    // Taken from the viewport, so that the rectangles from visualRect() fit the picture's pixels.
    const QImage shown = box.view()->viewport()->grab().toImage();
    const auto rowOf = [&](int row) { return box.view()->visualRect(model.index(row, 0)); };
    // Row 0 is the current one and is drawn nearly white. The other two ranges do not meet: 0xb3
    // is 179, so 171 to 187, and 0x80 is 128, so 120 to 136. A disabled row drawn in the ordinary
    // colour would therefore fail.
    EXPECT_GT(brightest(shown, rowOf(0)), 240);
    EXPECT_NEAR(brightest(shown, rowOf(1)), 0xb3, 8);
    EXPECT_NEAR(brightest(shown, rowOf(2)), 0x80, 8);
}
