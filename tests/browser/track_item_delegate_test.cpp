/*
 * Paints single cells through the delegate into images and checks their pixels, and opens the
 * delegate's editors to check how they take input. The fixture holds one model and one delegate;
 * paintCell starts from a transparent image, so a spot that the delegate leaves alone stays
 * transparent. The drop row, the row flags and the progress map stay set on the delegate from one
 * paintCell call to the next. The path stored at column 0 links a row to its entry in the progress
 * map.
 */
#include "browser/search_table_model.h"
#include "browser/track_item_delegate.h"
#include "tests/browser/browser_fixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

namespace dj::test {

using dbase::TrackItemDelegate;
using dbase::TrackItemEditor;
using dbase::TrackItemPainter;

namespace {

const QColor Background(17, 17, 17);
const QColor Progress(64, 89, 115);

// A library (for the star and the grid's columns) and a table of plain
// cells, one row of 36 columns, painted into an image by the delegate.
class TrackItemDelegateTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        openLibrary();
        dbase::registerTrackItemPainter();
        model.setRowCount(6);
        model.setColumnCount(36);
        for (int row = 0; row < 6; ++row)
            model.setData(model.index(row, 0), QStringLiteral("/music/%1.mp3").arg(row),
                          dbase::SearchTableModel::AbsolutePathRole);
    }
    // The cell painted alone at the rectangle of an image of the width.
    QImage paintCell(const QModelIndex &index, const QRect &rect, int width = 120, bool selected = false)
    {
        // The image ends at the bottom of the cell, and the caller must give a width that holds
        // it. The cell is painted at its place in the table, so pixels are read in table
        // coordinates and not from the cell's own left edge.
        QImage image(width, rect.bottom() + 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = rect;
        option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::StateFlag(0));
        option.palette.setColor(QPalette::Text, Qt::white);
        delegate.paint(&painter, option, index);
        return image;
    }

    QStandardItemModel model;
    TrackItemDelegate delegate{nullptr};
};

} // namespace

TEST_F(TrackItemDelegateTest, TheDropBarMarksOnlyTheDropRow)
{
    // The return value tells whether the drop row changed. No row is marked at first, which is -1,
    // so -1 gives false; 3 then gives true once and false when repeated.
    EXPECT_FALSE(delegate.setDropRow(-1));
    QImage cell = paintCell(model.index(3, 1), QRect(0, 0, 100, 20));
    EXPECT_EQ(cell.pixelColor(50, 19), Background);
    EXPECT_TRUE(delegate.setDropRow(3));
    EXPECT_FALSE(delegate.setDropRow(3));
    cell = paintCell(model.index(3, 1), QRect(0, 0, 100, 20));
    // In a cell 20 high the bar takes the last three pixel rows, 17 to 19, and 16 is already free
    // of it.
    for (int y : {17, 18, 19})
        EXPECT_EQ(cell.pixelColor(50, y), QColor(Qt::white)) << y;
    EXPECT_NE(cell.pixelColor(50, 16), QColor(Qt::white));
    EXPECT_EQ(paintCell(model.index(2, 1), QRect(0, 0, 100, 20)).pixelColor(50, 19), Background);
}

// Row backgrounds by the striped and plain flags: (row, colour at the cell's
// middle) with an even row colour set, and with none (what lies below shows).
TEST_F(TrackItemDelegateTest, RowBackgroundsFollowTheStripedAndPlainFlags)
{
    const QColor even(40, 40, 40);
    const QColor none(Qt::transparent);
    // Odd rows take the dark background unless rows are plain. Even rows take the even colour
    // whenever one is set; without one they are dark if both flags are off, and otherwise not
    // painted at all. So striped without a colour leaves row 2 transparent and row 3 dark.
    const struct
    {
        bool striped;
        bool plain;
        QString evenColour;
        QColor evenRow;
        QColor oddRow;
    } cases[] = {
        {false, false, QString(), Background, Background},
        {false, false, even.name(), even, Background},
        {true, false, QString(), none, Background},
        {true, false, even.name(), even, Background},
        {false, true, QString(), none, none},
        {true, true, even.name(), even, none},
    };
    for (const auto &c : cases) {
        // All three are set for each case, since the delegate would otherwise keep them from the
        // case before.
        delegate.setStriped(c.striped);
        delegate.setPlainRows(c.plain);
        delegate.setPaintText(c.evenColour);
        // Column 1 has no text here, so the middle shows the background alone.
        EXPECT_EQ(paintCell(model.index(2, 1), QRect(0, 0, 100, 20)).pixelColor(50, 10), c.evenRow)
            << c.striped << c.plain << c.evenColour.toStdString();
        EXPECT_EQ(paintCell(model.index(3, 1), QRect(0, 0, 100, 20)).pixelColor(50, 10), c.oddRow)
            << c.striped << c.plain << c.evenColour.toStdString();
    }
}

TEST_F(TrackItemDelegateTest, ProgressFillsTheRowUpToItsShareOfTheTable)
{
    // The delegate keeps the pointer: the insert further down takes effect without another
    // setTableWidth. The map must therefore live as long as cells are painted with it.
    dbase::TrackProgressMap progress;
    progress.insert(QStringLiteral("/music/1.mp3"), {0, 50.0f});
    // 50 percent of a width of 1000 ends the bar at x = 500, and each cell finds its share from
    // its own place in the table.
    delegate.setTableWidth(&progress, 1000);
    // Cells left of x = 500, the one holding it, and one right of it.
    const QImage left = paintCell(model.index(1, 0), QRect(100, 0, 300, 20), 1000);
    const QImage middle = paintCell(model.index(1, 0), QRect(400, 0, 300, 20), 1000);
    const QImage right = paintCell(model.index(1, 0), QRect(700, 0, 300, 20), 1000);
    EXPECT_EQ(left.pixelColor(250, 10), Progress);
    EXPECT_EQ(middle.pixelColor(450, 10), Progress);
    EXPECT_EQ(middle.pixelColor(600, 10), Background);
    EXPECT_EQ(right.pixelColor(800, 10), Background);
    // A download in state 1: hatched red, and a red bar.
    progress.insert(QStringLiteral("/music/1.mp3"), {1, 50.0f});
    const QImage failed = paintCell(model.index(1, 0), QRect(100, 0, 300, 20), 1000);
    EXPECT_EQ(failed.pixelColor(250, 10), QColor(Qt::red));
    // This cell starts at 700, beyond the bar, so it shows the hatching alone. The exact pattern
    // is left open: some of the 300 pixels in the line must be red, but not all.
    const QImage hatched = paintCell(model.index(1, 0), QRect(700, 0, 300, 20), 1000);
    int red = 0;
    for (int x = 700; x < 1000; ++x)
        red += hatched.pixelColor(x, 10) == QColor(Qt::red);
    EXPECT_GT(red, 0);
    EXPECT_LT(red, 300);
}

TEST_F(TrackItemDelegateTest, ThreeStarsOfFiveStartFiveInAndStepSixteen)
{
    model.setData(model.index(0, 19), QVariant::fromValue(TrackItemPainter(3, 5, QString())));
    const QImage stars = paintCell(model.index(0, 19), QRect(0, 0, 100, 20));
    // True if any pixel of the 16 x 16 box differs from the background. Counted from 0, star n
    // begins at 5 + 16 n: 5, 21 and 37 hold the three stars, and nothing is drawn at 53 and 69 for
    // the two that are missing.
    const auto starAt = [&stars](int left) {
        for (int x = left; x < left + 16; ++x)
            for (int y = 0; y < 16; ++y)
                if (stars.pixelColor(x, y) != Background)
                    return true;
        return false;
    };
    EXPECT_TRUE(starAt(5));
    EXPECT_TRUE(starAt(21));
    EXPECT_TRUE(starAt(37));
    EXPECT_FALSE(starAt(53));
    EXPECT_FALSE(starAt(69));
}

TEST_F(TrackItemDelegateTest, TheKeyMarkIsARoundedSquareBeforeTheName)
{
    const TrackItemPainter key(QColor(Qt::green), QStringLiteral("8A"));
    QImage image(100, 20, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QPalette colours;
    colours.setColor(QPalette::Text, Qt::white);
    // Painted without the delegate, so the black fill is the only ground and what is not black
    // comes from the mark or the name.
    key.paint(&painter, QRect(0, 0, 100, 20), colours, 4);
    painter.end();
    // The 12 x 12 square at (1, 4): its middle green, its outside black.
    EXPECT_EQ(image.pixelColor(7, 10), QColor(Qt::green));
    // This point lies above the square; the next lies in the gap between the square, which ends at
    // x = 12, and the name.
    EXPECT_EQ(image.pixelColor(7, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::black));
    // The name is written from x = 17.
    bool text = false;
    for (int x = 17; x < 40 && !text; ++x)
        for (int y = 0; y < 20 && !text; ++y)
            text = image.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_TRUE(text);
}

TEST_F(TrackItemDelegateTest, TheStarEditorFollowsThePointer)
{
    TrackItemEditor editor(nullptr, model.index(0, 19));
    EXPECT_EQ(editor.sizeHint(), QSize(80, 80));
    // sendEvent delivers the event before it returns, so the count can be read straight away.
    const auto moveTo = [&editor](int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, &move);
        return editor.painter.starCount;
    };
    // Five places of 16 pixels make up the width of 80: x = 20 lies in the second and x = 79 in
    // the fifth. The left edge, x = 0, gives no star, which is the way back to an empty rating,
    // and x = 95 would be a sixth place.
    EXPECT_EQ(moveTo(20), 2);
    EXPECT_EQ(moveTo(0), 0);
    EXPECT_EQ(moveTo(79), 5);
    EXPECT_EQ(moveTo(95), 5); // beyond the last place: unchanged
    int finished = 0;
    QObject::connect(&editor, &TrackItemEditor::editingFinished, [&finished] { ++finished; });
    // The press by itself ends the editing; no release is sent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &press);
    EXPECT_EQ(finished, 1);
}

// Text cells look exactly as the style paints them: short, cut, right-aligned
// and centred texts, selected or not.
TEST_F(TrackItemDelegateTest, TextCellsLookAsTheStylePaintsThem)
{
    const struct
    {
        QString text;
        Qt::Alignment alignment;
        bool selected;
    } cases[] = {
        {"Track 1", Qt::AlignLeft | Qt::AlignVCenter, false},
        {"A title far too long for its narrow cell", Qt::AlignLeft | Qt::AlignVCenter, false},
        {"128.00", Qt::AlignRight | Qt::AlignVCenter, true},
        {"128.00", Qt::AlignRight | Qt::AlignVCenter, false},
        {"Ambient", Qt::AlignCenter, true},
    };
    // The cell is 110 wide in an image of 120, so the last ten columns must stay transparent in
    // both pictures, and text running out of its cell would show.
    const QRect rect(0, 0, 110, 20);
    for (const auto &c : cases) {
        model.setData(model.index(1, 1), c.text);
        model.setData(model.index(1, 1), int(c.alignment), Qt::TextAlignmentRole);
        const QImage painted = paintCell(model.index(1, 1), rect, 120, c.selected);
        // The style's picture on the same background, in the cell less the delegate's 5 pixel indent.
        QImage expected(painted.size(), QImage::Format_ARGB32);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        // Fills the whole cell, because the style paints only the part after the indent and the
        // first five pixels would differ. Row 1 is odd, so it has the dark background when not
        // selected.
        painter.fillRect(rect, c.selected ? TrackItemDelegate::selectionColor : Background);
        QStyleOptionViewItem option;
        option.rect = rect.adjusted(5, 0, 0, 0);
        option.state = QStyle::State_Enabled | (c.selected ? QStyle::State_Selected : QStyle::StateFlag(0));
        option.palette.setColor(QPalette::Text, c.selected ? option.palette.color(QPalette::HighlightedText)
                                                           : QColor(Qt::white));
        // The style fills a selected cell with Highlight, so this must be the delegate's own
        // selection colour for the pictures to agree.
        option.palette.setColor(QPalette::Highlight, TrackItemDelegate::selectionColor);
        QStyledItemDelegate().paint(&painter, option, model.index(1, 1));
        painter.end();
        EXPECT_EQ(painted, expected) << c.text.toStdString() << c.selected;
    }
}

TEST_F(TrackItemDelegateTest, EditorsOpenOnlyOnTheEditableColumnsWithTheirRules)
{
    QWidget parent;
    QStyleOptionViewItem option;
    // Going through all 36 columns keeps createEditor and isEditableColumn in step: a column added
    // to one alone fails here.
    for (int column = 0; column < 36; ++column) {
        model.setData(model.index(0, column), QStringLiteral("1"));
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, model.index(0, column)));
        EXPECT_EQ(editor != nullptr, TrackItemDelegate::isEditableColumn(column)) << column;
    }
    EXPECT_FALSE(TrackItemDelegate::isEditableColumn(3));
    EXPECT_FALSE(TrackItemDelegate::isEditableColumn(5));

    struct Case
    {
        int column;
        QString text;
        bool acceptable; // refused text is never committed
    };
    // Column 2 takes 40 but not 400, with a point or a comma before the decimals. Column 21 takes
    // -3000 but not 3001, and column 29 takes 6 but not 7.
    const Case cases[] = {
        {2, QStringLiteral("128.5"), true}, {2, QStringLiteral("128,5"), true},
        {2, QStringLiteral("400"), false},      {2, QStringLiteral("40"), true},
        {21, QStringLiteral("-3000"), true}, {21, QStringLiteral("3001"), false},
        {29, QStringLiteral("6"), true},    {29, QStringLiteral("7"), false},
    };
    for (const Case &entry : cases) {
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, model.index(0, entry.column)));
        auto *line = qobject_cast<QLineEdit *>(editor.get());
        ASSERT_NE(line, nullptr);
        ASSERT_NE(line->validator(), nullptr);
        // validate takes the text and the position by reference and may change them, so it gets a
        // copy of the entry's text.
        QString text = entry.text;
        int pos = text.size();
        // Intermediate counts as refused just like Invalid, since the Return key finishes a line
        // edit only when its text is acceptable.
        EXPECT_EQ(line->validator()->validate(text, pos) == QValidator::Acceptable, entry.acceptable) << entry.column << " " << entry.text.toStdString();
    }
    // The rating cell gets the star editor.
    model.setData(model.index(0, 19), QVariant::fromValue(TrackItemPainter(2, 5, QString())));
    std::unique_ptr<QWidget> stars(delegate.createEditor(&parent, option, model.index(0, 19)));
    ASSERT_NE(qobject_cast<TrackItemEditor *>(stars.get()), nullptr);
    // A view calls setEditorData after createEditor, and the same order is kept here; the editor
    // must then hold the cell's two stars.
    delegate.setEditorData(stars.get(), model.index(0, 19));
    EXPECT_EQ(static_cast<TrackItemEditor *>(stars.get())->painter.starCount, 2);
}

} // namespace dj::test
