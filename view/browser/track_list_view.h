#pragma once

#include "browser/search_table_model.h"
#include "browser/track_header_view.h"
#include "browser/track_item_delegate.h"
#include "common/control_value.h"

#include <QSet>
#include <QTableView>

class LoadingWheel;

namespace dj::view {

// The browser's table of tracks over the track table model, with its sort
// header and its one item delegate: it lays the columns out, commits inline
// edits, and repaints progress, drop marker and row colours on the display tick.
class TrackListView : public QTableView
{
    Q_OBJECT
public:
    TrackListView(QWidget *parent, int channel, bool plainRows);
    ~TrackListView() override;

    dbase::SearchTableModel *tableModel() const { return model; }
    dbase::TrackItemDelegate *trackDelegate() const { return delegate; }
    LoadingWheel *loadingWheel() const { return wheel; }
    void setTrackProgress(const QString &path, float percent, int kind);
    const dbase::TrackProgressMap &trackProgress() const { return progress; }
    void setEvenRowColor(const QString &colourName);
    void setTableFont(const QFont &font);
    int sizeHintForRow(int row) const override;

signals:
    void updateBpm(dj::control_value value);
    void finishEdit(QString path);
    void updateTotalTime();

public slots:
    void commitItemDelegateData(QWidget *editor);
    void onVsyncUpdate();

private:
    void commitTextEdit(const QModelIndex &index, const QString &text);
    void layOutColumns();

    dbase::SearchTableModel *model = nullptr;
    dbase::TrackHeaderView *header = nullptr;
    dbase::TrackItemDelegate *delegate = nullptr;
    LoadingWheel *wheel = nullptr;
    dbase::TrackProgressMap progress;
    QSet<int> dirtyRows;
    bool repaintNeeded = false;
    QString evenRowColor;
    QString paintedRowColor;
    int channel = 0;
};

} // namespace dj::view
