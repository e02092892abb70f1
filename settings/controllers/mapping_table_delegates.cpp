/*
 * Paints the two tables of the mapping page and limits editing to mapping files that can be
 * written. Both delegates draw the cell's background through paintCell and then their own content,
 * taken from their public lists by row number rather than from the model. Those lists therefore
 * have to follow the order of the model's rows.
 */
#include "settings/controllers/mapping_table_delegates.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>

namespace dj {

namespace {

const QColor white(0xff, 0xff, 0xff);

// The cell's background and the line that closes column 0.
void paintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (option.state & QStyle::State_Selected) {
        QLinearGradient gradient(option.rect.topLeft(), option.rect.topRight());
        gradient.setColorAt(0, QColor(QStringLiteral("#1f1c1e")));
        gradient.setColorAt(1, QColor(QStringLiteral("#b3b3b3")));
        painter->fillRect(option.rect, gradient);
    }
    if (index.column() == 0) {
        // The pen stays changed after this, so the callers save the painter beforehand and set
        // their own pen for the text.
        painter->setPen(QColor(QStringLiteral("#000000")));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    }
}

} // namespace

void device_table_item_delegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    painter->save();
    paintCell(painter, option, index);
    const int row = index.row();
    // A row beyond the end of a list gets its background only, so devices and pictures may be
    // shorter than the table.
    if (index.column() == 0 && row < devices.size()) {
        const console_id &id = devices.at(row);
        const QString name = (id.names.isEmpty() ? QString() : id.names.first())
                             + (id.hid ? QStringLiteral(" (HID)") : QStringLiteral(" (MIDI)"));
        painter->setPen(white);
        // drawText at a point takes the text's baseline. With a centre at y 20 and an ascent of 12
        // it is 20 - 4 + 6 = 22.
        const int baseline = option.rect.center().y() - 4 + painter->fontMetrics().ascent() / 2;
        painter->drawText(QPoint(option.rect.left() + 5, baseline), name);
    } else if (index.column() == 1 && row < pictures.size() && !pictures.at(row).isNull()) {
        const QImage &picture = pictures.at(row);
        // Drawn unscaled from the top of the cell and centred across it: a picture 60 wide around
        // x 100 starts at 70.
        painter->drawImage(QPoint(option.rect.center().x() - picture.width() / 2, option.rect.top()), picture);
    }
    painter->restore();
}

QSize device_table_item_delegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == 1)
        size.setWidth(70);
    return size;
}

bool mapping_table_item_delegate::writable(int row) const
{
    // Asks the file system on each call, so a changed permission shows at the next paint or edit.
    return row >= 0 && row < mappings.size() && QFileInfo(mappings.at(row).file).isWritable();
}

void mapping_table_item_delegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const int row = index.row();
    // Returns before save(), which keeps save and restore paired.
    if (row >= mappings.size())
        return;
    painter->save();
    paintCell(painter, option, index);
    const ConsoleMapping &mapping = mappings.at(row);
    painter->setPen(row == currentRow ? QColor(QStringLiteral("#499eb5")) : white);
    const QRect rect = option.rect;
    if (index.column() == 0) {
        painter->drawText(rect.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, mapping.mapName);
    } else {
        const QString description =
            mapping.description.isEmpty() ? tr("Midi mapping for current device") : mapping.description;
        const bool showPath = writable(row);
        // With a path to show, the two texts share the 40 pixels that sizeHint asks for: the
        // description is centred in the upper 27 and the path in the lower 27, so their middles
        // lie 13 apart.
        const QRect textRect = rect.adjusted(10, 0, 0, showPath ? -13 : 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, description);
        if (showPath) {
            QFont small = painter->font();
            // QFont wants a size above 0. A 9 point font becomes 6; one set in pixels reports -1,
            // and the lower bound turns the resulting -4 into 1.
            small.setPointSizeF(qMax(1.0, small.pointSizeF() - 3));
            painter->setFont(small);
            painter->setPen(QColor(QStringLiteral("#707070")));
            const QRect pathRect = rect.adjusted(10, 13, -4, 0);
            painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                              painter->fontMetrics().elidedText(mapping.file, Qt::ElideMiddle, pathRect.width()));
        }
    }
    painter->restore();
}

QSize mapping_table_item_delegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(40);
    return size;
}

QWidget *mapping_table_item_delegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    // A null editor tells the view not to start editing, which makes rows of read-only files
    // fixed.
    return writable(index.row()) ? QStyledItemDelegate::createEditor(parent, option, index) : nullptr;
}

} // namespace dj
