#include "view/browser/track_list_view.h"

#include "dbase/vplaylist_database.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/track_columns.h"

#include <QHeaderView>

namespace dj::view {

TrackListView::TrackListView(QWidget *parent, int deckChannel, bool)
    : QTableView(parent)
    , channel(deckChannel)
{
    setWordWrap(false);
    setProperty("dropzone", 0);
    // One delegate for the table's whole life.
    delegate = new dbase::TrackItemDelegate(this);
    connect(delegate, &dbase::TrackItemDelegate::setTag, this, &TrackListView::commitTextEdit);
    connect(delegate, &QAbstractItemDelegate::commitData, this, &TrackListView::commitItemDelegateData);
    setItemDelegate(delegate);
    setEditTriggers(SelectedClicked);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setShowGrid(false);
    setAcceptDrops(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setVerticalScrollMode(ScrollPerItem);

    header = new dbase::TrackHeaderView(this);
    header->setSectionsClickable(true);
    header->setMultiSortEnabled(false);
    setHorizontalHeader(header);
    verticalHeader()->setDefaultSectionSize(verticalHeader()->fontMetrics().height() + 4);

    model = new dbase::SearchTableModel(this, channel);
    setModel(model);
    setSortingEnabled(true);
    verticalHeader()->hide();
    setDragEnabled(true);

    wheel = new LoadingWheel(this);
    wheel->hide();
    connect(model, &dbase::SearchTableModel::updateTable, this, [this] {
        wheel->hide();
        emit updateTotalTime();
    });
    connect(model, &dbase::SearchTableModel::showWheel, this, [this] { wheel->setVisible(isVisible()); });
    connect(model, &dbase::SearchTableModel::hideWheel, wheel, &QWidget::hide);
    layOutColumns();
}

TrackListView::~TrackListView()
{
    setModel(nullptr);
    delete model;
}

void TrackListView::layOutColumns()
{
    layOutDefaultColumns(this);
    for (int column = 0; column < common::trackFieldCount; ++column)
        if (!common::trackColumnWidths[size_t(column)].resizable)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
}

int TrackListView::sizeHintForRow(int) const
{
    return font().pointSize() + 2;
}

void TrackListView::setTableFont(const QFont &tableFont)
{
    delegate->setFont(tableFont);
    setFont(tableFont);
}

void TrackListView::setEvenRowColor(const QString &colourName)
{
    if (colourName == evenRowColor)
        return;
    evenRowColor = colourName;
    repaintNeeded = true;
}

void TrackListView::commitTextEdit(const QModelIndex &index, const QString &text)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const QString path = index.data(dbase::SearchTableModel::PathRole).toString();
    const dbase::TrackPtr track = library->getTrack(path);
    if (!track)
        return;
    if (index.column() == 2) {
        control_value value;
        value.kind = CV_AUTO;
        value.text = track->absolutePath();
        value.extra = 1;
        emit updateBpm(value);
        track->setValue(dbase::TrackField::bpm, text);
    } else if (index.column() == 29) {
        track->setEnergy(text.toInt());
    } else {
        track->setValue(dbase::TrackField(index.column()), text);
    }
    library->saveTrackAsync(track);
    emit finishEdit(track->absolutePath());
}

void TrackListView::commitItemDelegateData(QWidget *editor)
{
    auto *stars = qobject_cast<dbase::TrackItemEditor *>(editor);
    if (!stars)
        return;
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const dbase::TrackPtr track =
        library->getTrack(stars->editedIndex().data(dbase::SearchTableModel::PathRole).toString());
    if (!track)
        return;
    track->setValue(dbase::TrackField::rating, QString::number(stars->painter.starCount));
    library->saveTrackAsync(track);
}

void TrackListView::setTrackProgress(const QString &path, float percent, int kind)
{
    if (percent != 100.0f)
        progress.insert(path, {kind, percent});
    else
        progress.remove(path);
    dirtyRows.insert(std::max(0, dbase::VPlaylistDatabase::instance()->rowOfTrack(path)));
}

void TrackListView::onVsyncUpdate()
{
    if (wheel->isVisible())
        wheel->updatePosition();
    delegate->setTableWidth(&progress, header->length());
    for (int row : qAsConst(dirtyRows))
        model->rowChanged(row);
    dirtyRows.clear();
    if (!repaintNeeded)
        return;
    repaintNeeded = false;
    if (evenRowColor != paintedRowColor) {
        delegate->setPaintText(evenRowColor);
        for (int row = 0; row < model->rowCount(); row += 2)
            model->rowChanged(row);
        paintedRowColor = evenRowColor;
    }
}

} // namespace dj::view
