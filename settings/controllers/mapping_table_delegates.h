#pragma once

#include "common/console_id.h"
#include "midi/mapping_model.h"

#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

namespace dj {

// Draws the mapping page's controller table: the controller's name and kind, and its picture.
class device_table_item_delegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QList<console_id> devices;
    QList<QImage> pictures;
};

// Draws the mapping page's list of mapping files and edits names and
// descriptions of the files that can be written.
class mapping_table_item_delegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

    QList<ConsoleMapping> mappings;
    // The row of the controller's current mapping, -1 when none.
    int currentRow = -1;

    bool writable(int row) const;
};

} // namespace dj
