/*
 * Draws the track table's cells and provides their inline editors. A paint lays the background,
 * grid and progress bar first, then the cell's picture value, or its text when there is none.
 * Plain text goes through a direct path with a cache of laid-out texts, other text to the widget
 * style. Ratings are edited in a star widget whose press makes the delegate commit and close it;
 * the other editable columns get the base class's editor, some with a validator. The progress map
 * is borrowed by pointer and must outlive its use here.
 */
#include "browser/track_item_delegate.h"

#include "browser/search_table_model.h"
#include "dbase/vplaylist_database.h"

#include <QApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStaticText>

namespace dj::dbase {

namespace {

// The cell's picture value and the mode it is drawn in, by column; mode -1
// for a column drawn as text.
struct PictureCell
{
    int column;
    // Columns 4 and 5 are read from the decoration role, the others from the display role.
    int role;
    // Handed unchanged to TrackItemPainter::paint(), whose switch must know it.
    int mode;
};

// paint() stops at the first entry of a column, so a second entry for the same column would have
// no effect.
constexpr PictureCell PictureCells[] = {
    {10, Qt::DisplayRole, 3},   {19, Qt::DisplayRole, 0}, {4, Qt::DecorationRole, 2}, {26, Qt::DisplayRole, 5},
    {31, Qt::DisplayRole, 5},   {32, Qt::DisplayRole, 7}, {34, Qt::DisplayRole, 8},   {35, Qt::DisplayRole, 9},
    {28, Qt::DisplayRole, 6},   {5, Qt::DecorationRole, 4},
};

bool painterValue(const QModelIndex &index, int role, TrackItemPainter &value)
{
    const QVariant data = index.data(role);
    // The exact type is required: canConvert() alone would also accept a value that merely has a
    // conversion. On false the caller's value is left untouched.
    if (!data.canConvert<TrackItemPainter>() || data.userType() != qMetaTypeId<TrackItemPainter>())
        return false;
    value = data.value<TrackItemPainter>();
    return true;
}

} // namespace

const QColor TrackItemDelegate::selectionColor(76, 76, 76);

BpmValidator::BpmValidator(QObject *parent)
    : QDoubleValidator(40, 300, 6, parent)
{
    // Standard notation refuses exponents such as 1e2.
    setNotation(StandardNotation);
    // The C locale reads a dot as the decimal point whatever the user's locale; validate() relies
    // on this when it turns commas into dots.
    setLocale(QLocale::c());
}

QValidator::State BpmValidator::validate(QString &input, int &pos) const
{
    // The input is the editor's own text, so the user sees the change: 128,5 becomes 128.5. One
    // character replaces one, so the cursor position stays right.
    input.replace(QLatin1Char(','), QLatin1Char('.'));
    return QDoubleValidator::validate(input, pos);
}

TrackItemEditor::TrackItemEditor(QWidget *parent, const QModelIndex &edited)
    : QWidget(parent)
    , index(edited)
{
    // Without tracking, moves would arrive only while a button is held, and the stars could not
    // follow a hovering pointer.
    setMouseTracking(true);
    QRadialGradient gradient(0, 0, 0.8);
    gradient.setColorAt(0.5, QColor(64, 64, 63));
    gradient.setColorAt(1.0, QColor(47, 86, 94));
    QPalette colours = palette();
    colours.setBrush(QPalette::All, QPalette::Window, QBrush(gradient));
    setPalette(colours);
    setAutoFillBackground(true);
}

QSize TrackItemEditor::sizeHint() const
{
    return painter.sizeHint();
}

void TrackItemEditor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().brush(QPalette::Window));
    painter.paint(&p, rect(), palette(), 0);
}

void TrackItemEditor::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->pos().x();
    // The width of one star place: 80 / 5 = 16 pixels for five stars. x = 20 then gives 20 / 16 +
    // 1 = 2 stars, and x = 0 gives none, which is how a rating is cleared.
    const int place = painter.maxStars > 0 ? sizeHint().width() / painter.maxStars : 0;
    const int stars = x == 0 || place == 0 ? 0 : x / place + 1;
    // A pointer beyond the last place keeps the last count (x = 80 would give 6 of 5), and an
    // unchanged count needs no repaint.
    if (stars < 0 || stars > painter.maxStars || stars == painter.starCount)
        return;
    painter.starCount = stars;
    update();
}

void TrackItemEditor::mousePressEvent(QMouseEvent *)
{
    // The press does not look at its own position: the count set by the last move, or the one
    // loaded at the start, is what gets stored.
    emit editingFinished();
}

TrackItemDelegate::TrackItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

bool TrackItemDelegate::setDropRow(int row)
{
    // The delegate does not repaint by itself; the result tells the caller whether the rows need
    // it. -1 stands for no drop row.
    if (row == dropRow)
        return false;
    dropRow = row;
    return true;
}

void TrackItemDelegate::setTableWidth(const TrackProgressMap *progress, int width)
{
    // Just the pointer is kept, and null turns the progress drawing off.
    progressMap = progress;
    tableWidth = width;
}

bool TrackItemDelegate::isEditableColumn(int column)
{
    switch (column) {
    case 0: case 1: case 2: case 4: case 6: case 8: case 19: case 21: case 29:
        return true;
    default:
        return false;
    }
}

void TrackItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &original, const QModelIndex &index) const
{
    QStyleOptionViewItem option(original);
    painter->save();
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    if (!plainRows && (!striped || index.row() % 2 == 1))
        painter->fillRect(cell, QColor(17, 17, 17));
    // A selected row shows neither the even row colour nor the drop bar.
    if (selected) {
        painter->fillRect(cell, selectionColor);
    } else {
        if (index.row() % 2 == 0 && !evenRowColor.isEmpty())
            painter->fillRect(cell, QColor(evenRowColor));
        // The bar covers the cell's last three pixel rows, bottom - 2 to bottom.
        if (dropRow >= 0 && dropRow == index.row())
            painter->fillRect(QRect(cell.left(), cell.bottom() - 2, cell.width(), 3), Qt::white);
    }

    const QPen pen = painter->pen();
    painter->setPen(QPen(Qt::black, 1));
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QList<int> visible = library->visibleColumnList();
    if (!visible.isEmpty()) {
        // The last visible column gets no line on its right. Its place in the library's column
        // order is compared with the model's column number.
        const int lastColumn = library->columnOrder().indexOf(visible.last());
        if (index.column() != lastColumn)
            painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom() + 1000);
        if (!selected)
            painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    }
    painter->setPen(pen);
    // Keeps the style from drawing a focus frame around the current cell.
    option.state &= ~QStyle::State_HasFocus;

    if (progressMap) {
        const auto entry = progressMap->constFind(index.data(SearchTableModel::AbsolutePathRole).toString());
        if (entry != progressMap->cend()) {
            // The bar runs across the whole row, and each cell paints its share. At 25 percent of
            // 800 pixels x is 200: a cell from 150 to 249 is filled up to 200, cells further left
            // are filled whole, and cells further right stay as they are.
            const int x = int(float(tableWidth) * entry->second / 100.0f);
            QRect bar = cell;
            if (x >= cell.left() && x < cell.right() + 1)
                bar.setRight(x);
            if (entry->first == 1)
                painter->fillRect(cell, QBrush(Qt::red, Qt::Dense5Pattern));
            if (x >= bar.right())
                painter->fillRect(bar, entry->first == 0 ? QColor(64, 89, 115) : QColor(Qt::red));
            // This drops the selected and active flags, so the text of a row with progress takes
            // the unselected colour even when the row is selected.
            option.state = QStyle::State_Enabled;
        }
    }
    // The contents start 5 pixels in; the fills above needed the full cell.
    option.rect = QRect(cell.x() + 5, cell.y(), cell.width() - 5, cell.height());
    QPalette colours = option.palette;
    // Picture values draw with the palette's text colour, so the selected colour has to be moved
    // there.
    if (option.state & QStyle::State_Selected)
        colours.setColor(QPalette::Text, colours.color(QPalette::HighlightedText));

    bool drawn = false;
    for (const PictureCell &picture : PictureCells) {
        if (picture.column != index.column())
            continue;
        TrackItemPainter value;
        if (painterValue(index, picture.role, value)) {
            value.paint(painter, option.rect, colours, picture.mode);
            drawn = true;
        }
        break;
    }
    if (!drawn) {
        // The palette must be set before initStyleOption(), which may replace the text colour with
        // the model's foreground for this index.
        colours.setColor(QPalette::Highlight, selectionColor);
        option.palette = colours;
        initStyleOption(&option, index);
        if (!paintPlainText(painter, option)) {
            QStyle *style = option.widget ? option.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_ItemViewItem, &option, painter, option.widget);
        }
    }
    painter->restore();
}

bool TrackItemDelegate::paintPlainText(QPainter *painter, const QStyleOptionViewItem &option) const
{
    // These features need the style's own layout.
    constexpr auto Extras = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
                            | QStyleOptionViewItem::WrapText;
    if ((option.features & Extras) || option.direction != Qt::LeftToRight || (option.displayAlignment & Qt::AlignHCenter)
        || option.text.contains(QLatin1Char('\n')))
        return false;
    if (option.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(option.rect, option.backgroundBrush);
    if (option.text.isEmpty())
        return true;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The margin the common style leaves beside an item's text, so both ways of drawing line up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    QPalette::ColorGroup group = (widget ? widget->isEnabled() : (option.state & QStyle::State_Enabled))
                                     ? QPalette::Normal
                                     : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // Texts are laid out once and kept for the next paint; most fit their cell.
    if (option.font != textFont) {
        // The cache is keyed by the text alone, so layouts of another font must go.
        texts.clear();
        textFont = option.font;
    }
    const QStaticText *laidOut = texts.object(option.text);
    if (!laidOut) {
        laidOut = new QStaticText(option.text);
        const_cast<QStaticText *>(laidOut)->prepare(QTransform(), option.font);
        // The cache takes ownership. At cost 1 an insert evicts older texts, not the new one, so
        // the pointer holds for the rest of this paint.
        texts.insert(option.text, const_cast<QStaticText *>(laidOut));
    }
    // Declared out here because laidOut may point to it until the text is drawn. Shortened texts
    // depend on the column's width and are not cached.
    QStaticText cut;
    if (laidOut->size().width() > textRect.width()) {
        cut.setText(QFontMetricsF(option.font).elidedText(option.text, option.textElideMode, textRect.width()));
        cut.prepare(QTransform(), option.font);
        laidOut = &cut;
    }
    // Placed as the style's text layout places a line: across by the text's
    // exact width, down by the rounded line box.
    const QFontMetrics line(option.font);
    const QRect place = QStyle::alignedRect(Qt::LeftToRight, option.displayAlignment & Qt::AlignVertical_Mask,
                                            QSize(1, line.height()), textRect);
    const qreal x =
        textRect.left() + (option.displayAlignment & Qt::AlignRight ? textRect.width() - laidOut->size().width() : 0);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, (option.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                         : QPalette::Text));
    // Static text is placed by its top left corner, not its baseline, so no ascent is added.
    painter->drawStaticText(QPointF(x, place.top()), *laidOut);
    return true;
}

QSize TrackItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TrackItemPainter value;
    if (index.column() == 19 && painterValue(index, Qt::DisplayRole, value))
        return value.sizeHint();
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A long text may not ask for more than the table's own width.
    if (option.widget)
        size.setWidth(std::min(size.width(), option.widget->width()));
    return size;
}

QWidget *TrackItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    if (!isEditableColumn(index.column()))
        return nullptr;
    TrackItemPainter value;
    if (painterValue(index, Qt::DisplayRole, value)) {
        auto *editor = new TrackItemEditor(parent, index);
        // The slot finds the editor through sender(), so the signal has to be connected to it
        // directly, not through a lambda or another signal.
        connect(editor, &TrackItemEditor::editingFinished, this, &TrackItemDelegate::commitAndCloseEditor);
        return editor;
    }
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The base class chooses the editor by the value's type; one that is no line edit is returned
    // as it is.
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        QPalette colours;
        colours.setColor(QPalette::Text, QColor(QStringLiteral("#b3b3b3")));
        colours.setColor(QPalette::Highlight, QColor(QStringLiteral("#3f3f3f")));
        colours.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#b3b3b3")));
        line->setPalette(colours);
        line->setTextMargins(5, 0, 0, 0);
        line->setFont(editorFont);
        // The validators are children of the editor and are deleted with it. Editable columns not
        // named here take any text.
        if (index.column() == 2)
            line->setValidator(new BpmValidator(line));
        else if (index.column() == 21)
            line->setValidator(new QIntValidator(-3000, 3000, line));
        else if (index.column() == 29)
            line->setValidator(new QIntValidator(1, 6, line));
    }
    return editor;
}

void TrackItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    TrackItemPainter value;
    // The editor works on a copy, so an edit given up leaves the model's value alone.
    if (auto *stars = qobject_cast<TrackItemEditor *>(editor); stars && painterValue(index, Qt::DisplayRole, value)) {
        stars->painter = value;
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TrackItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *stars = qobject_cast<TrackItemEditor *>(editor)) {
        model->setData(index, QVariant::fromValue(stars->painter));
        // The model gets the whole picture value, the record just the star count as text. A row
        // without a record skips the second part.
        if (const TrackPtr track = index.data(SearchTableModel::TrackRole).value<TrackPtr>())
            track->setValue(TrackField::rating, QString::number(stars->painter.starCount));
        return;
    }
    // Emitted before the base class stores the text, so a directly connected slot still finds the
    // old value in the model. The cast is needed because this method is const and the signal is
    // not.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        emit const_cast<TrackItemDelegate *>(this)->setTag(index, line->text());
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TrackItemDelegate::commitAndCloseEditor()
{
    if (auto *editor = qobject_cast<TrackItemEditor *>(sender())) {
        // The commit makes the view call setModelData() with this editor, so it must come before
        // the close, which gives the editor up.
        emit commitData(editor);
        emit closeEditor(editor);
    }
}

} // namespace dj::dbase
