#pragma once

#include "browser/track_item_painter.h"

#include <QCache>
#include <QDoubleValidator>
#include <QFont>
#include <QHash>
#include <QModelIndex>
#include <QPair>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>

namespace dj::dbase {

// A track's download or analysis progress: (state, percent), by path.
using TrackProgressMap = QHash<QString, QPair<int, float>>;

// The BPM editor's rule: 40 to 300, a comma taken as the decimal point.
class BpmValidator : public QDoubleValidator
{
public:
    explicit BpmValidator(QObject *parent);
    State validate(QString &input, int &pos) const override;
};

// The rating editor: the stars follow the pointer; a press ends the edit.
class TrackItemEditor : public QWidget
{
    Q_OBJECT
public:
    TrackItemEditor(QWidget *parent, const QModelIndex &index);

    QSize sizeHint() const override;
    QModelIndex editedIndex() const { return index; }

    TrackItemPainter painter{0, 5, QString()};

signals:
    void editingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override {}
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QModelIndex index;
};

// The track table's item delegate: the rows' background, grid, drop bar and
// progress bar, the picture cells and the inline editors of the editable
// columns.
class TrackItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TrackItemDelegate(QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // True when the drop row changed.
    bool setDropRow(int row);
    void setPaintText(const QString &colourName) { evenRowColor = colourName; }
    // Striped: only odd rows get the dark base fill, even rows show the even
    // row colour (or what lies below). Plain rows: no base fill at all.
    void setStriped(bool on) { striped = on; }
    bool isStriped() const { return striped; }
    void setPlainRows(bool on) { plainRows = on; }
    void setFont(const QFont &font) { editorFont = font; }
    void setTableWidth(const TrackProgressMap *progress, int width);
    static bool isEditableColumn(int column);

    // The colour of selected rows, shared with the browser's style sheet.
    static const QColor selectionColor;

signals:
    void setTag(QModelIndex index, QString string);

public slots:
    void commitAndCloseEditor();

private:
    // Draws a cell of one line of left or right aligned text straight, as
    // the style draws one (the background, the elided text in its colour and
    // place) without its layout work; false for other cells, left to the style.
    bool paintPlainText(QPainter *painter, const QStyleOptionViewItem &option) const;

    QFont editorFont;
    QString evenRowColor;
    int dropRow = -1;
    int tableWidth = 0;
    bool striped = false;
    bool plainRows = false;
    // Laid-out cell texts of the table's font, the most recent kept.
    mutable QCache<QString, QStaticText> texts{4096};
    mutable QFont textFont;
    const TrackProgressMap *progressMap = nullptr;
};

} // namespace dj::dbase
