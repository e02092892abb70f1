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

    // ---- What the browser panel asks of its table (track_list_browsing.cpp) ----
    // Shows a category: empties the list and runs the category's loader.
    void filterCategory(const QString &text, int category, const QVariant &value);
    int currentCategory() const { return category; }
    // The current category is one of the Qobuz lists.
    bool isQobuzMode() const { return qobuzMode; }
    void refreshRows();
    void clearTable();
    void filterRecordings();
    void search(const QString &text, int options);
    // Stores the track a deck holds, keeping the selected rows selected.
    void setDeckTrack(const QString &path, int deck);
    void sortByIndicators(const dbase::SortKeys &indicators, bool playlist = false);
    QModelIndexList selectedRows() const;
    int selectedCount() const;
    // The current index, else the first selected row, else invalid.
    QModelIndex currentTrackIndex() const;
    QModelIndexList visibleRowIndexes() const;
    QModelIndex trackIndexToMix(int deck, bool bestMatch) const;
    void setStripedRows(bool striped);
    bool stripedRows() const { return striped; }
    // The browser settings of the whole panel; an empty key first writes the defaults.
    QString browserSetting(const QString &key, bool resetWhenEmpty);
    void setBrowserSetting(const QString &key, const QString &value);
    void writeDefaultBrowserSettings();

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
    int category = 0;
    bool qobuzMode = false;
    bool striped = false;
    bool restoreSort = false;
    dbase::SortKeys savedSortKeys;
};

} // namespace dj::view
