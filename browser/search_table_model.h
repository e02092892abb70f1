#pragma once

#include "browser/list_copies.h"
#include "browser/track_item_painter.h"
#include "browser/track_sorting.h"
#include "dbase/track_record.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVector>

#include <array>

class QNetworkAccessManager;
class QNetworkReply;

namespace dj::dbase {

class RemixRotation;
class ScanTracksFolderWorker;
class VPlaylistDatabase;

// The model behind the browser's track table: one list of tracks at a time in
// 36 columns numbered like the track record's fields. Its rows are the list
// the library publishes for the main table (view 0), or the search results
// while a search is active. The category loaders, the search, the sort and
// the list editing fill or reorder those lists, always inside a model reset
// or with row notifications. GUI thread only.
class SearchTableModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Roles beside Qt's: the row's TrackPtr, its absolute path (twice),
    // field 34 and the record's extra properties.
    enum Role {
        TrackRole = Qt::UserRole,
        PathRole = Qt::UserRole + 1,
        AbsolutePathRole = Qt::UserRole + 2,
        YouTubeRole = Qt::UserRole + 5,
        PropertiesRole = Qt::UserRole + 6,
    };

    // viewId: the browser's channel (0 for the main browser).
    SearchTableModel(QObject *parent, int viewId);
    ~SearchTableModel() override;

    // ---- The table (search_table_model.cpp, table_cells.cpp) ----
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    virtual int indexRow(const QModelIndex &index) const;

    // "12 songs, 45:03" for the list shown; empty without tracks or time.
    QString totalTimeText() const;
    void recountTotalTime();
    int totalTime() const { return totalSeconds; }
    void rowChanged(int row);
    // The rows of the list shown that hold these tracks, in order.
    QVector<int> rowsOfTracks(const QSet<const TrackRecord *> &tracks) const;
    void cellChanged(int row, int column);
    // A deck (1 to 4) reports the track it now holds.
    void setSearchField(const QString &path, int deck);
    void setITunesCategory(bool on);
    // A column's width or the rows' height changed: the preview column sizes
    // the previews.
    void updatePreviewSize(int column, int width, int height);
    void loadIcons();
    void loadIcon(const QString &path, double scale);
    QImage icon(const QString &path) const;
    void clear();

    // ---- Category loaders (category_loaders.cpp) ----
    // The worker's: their list arrives later, shown while the current list
    // key still names it.
    void filterDir(const QString &folder);
    void filterPlaylist(const QString &playlistPath, int kind);
    void filterAllSongs();
    void filterAllSamples();
    void filterLoopSamples();
    void filterRecordings();
    void filterSamplesPacks();
    void filterDemoSongs(const QString &folder);
    void filterDemoPacks(const QString &folder);
    void filterDemos(const QString &folder, int kind);
    // The library queries: published before they return.
    void filterArtists(const QString &artist);
    void filterGenres(const QString &genre);
    void filterHistory(const QString &period, int kind);
    void filterHistoryRange(const QDateTime &from, const QDateTime &to);
    void filterRecentlyAdded();
    void filterMostPlayed();
    void filterTopRated();
    void filterRemixRotation(const QString &text);

    // ---- Search (track_search.cpp) ----
    // options: the bits of the searched fields (title 0x1 ... key 0x400).
    void search(const QString &text, int options);
    bool isSearchActive() const { return !searchResults.isEmpty() || !searchText.isEmpty(); }

    // ---- Sorting (track_search.cpp) ----
    void applySort(SortKeys keys);
    SortKeys sortIndicators() const { return sortKeys; }

    // ---- List editing (list_editing.cpp) ----
    // rows: the selected rows of the list shown; scattered: separate rows
    // (else one block of as many rows from the first given).
    void removeTracks(const QList<int> &rows, bool scattered);
    // Keeps the first occurrence of each path, in order.
    void removeDuplicates();
    // Shows the given list: a track of the library as its record (its tags
    // read again when its file changed), any other as given, left out of
    // the library.
    void ReplaceTracks(const dj::dbase::TrackList &tracks);
    void clearTracks();
    void clearAll();
    void shufflePlaylist();
    // An edited copy of the published list (such as a drop's) becomes the list shown.
    void publishEdited(const dj::dbase::TrackList &list);
    // Refreshes the rows of these tracks in the list of this model's view.
    void updateTrackRows(const dj::dbase::TrackList &tracks);
    // The row of the track to play next on the deck, -1 for none.
    int bestNextTrackRow(int deck);
    // The list the rows show: the search results or view 0. Reading a row's
    // track from it saves taking the list once per row.
    TrackList shownList() const;
    // A click on a demo row's store icon: downloads the demo into its local
    // file, or deletes the file when it is there.
    void demoRowClicked(const QUrl &url, const QString &localFile, const QString &label);

signals:
    void updateTable();
    void sendLoadingMessage(QString message);
    void setRRDescriptions(QVector<QString> descriptions);
    void showWheel();
    void hideWheel();
    void sendNotificationWithLabel(QString notification, QString label);

private slots:
    void setRRTracks(dj::dbase::TrackList tracks);
    void updateTrackFiles(dj::dbase::TrackList tracks, QString selectedDir);
    void filterDirThreadFinished();
    void sendLoadingNotif(QString selectedDir);
    void updateCoverForTrack(QString track, QSize resolution, QVariant data);
    void updatePreviewImageForTrack(QString track, QSize resolution, QVariant data);
    void onNetworkReply(QNetworkReply *reply);

private:
    QVariant cellValue(const TrackPtr &track, int row, int column, int role) const;
    QVariant displayText(const TrackPtr &track, int row, int column) const;
    // Adds a track's length to a running total of whole seconds.
    static int addLength(int total, const TrackPtr &track);
    // A job for the worker: the category, the list key it is made for, the
    // folder, the list text and the catalogue it reads; whether the table is
    // emptied at once, and whether the loading message is shown at once.
    struct WorkerLoad
    {
        int kind;
        QString listKey;
        QString folder;
        QString listText;
        QByteArray catalogue;
        bool publishEmpty;
        bool announce;
    };
    void loadByWorker(const WorkerLoad &load);
    void startFolderWorker(int kind, const QString &text);
    void runLibraryQuery(int mode, const QDateTime &from, const QDateTime &to, const QString &text);
    // Publishes the tracks of the query whose field reads above the value,
    // highest first; the total time counts them alone.
    void publishBestOf(int mode, TrackField field, int above);
    // Makes the list the one shown when no search is active; a copy of it
    // is made behind, for its next sort.
    void publish(const TrackList &list);
    // A list a sort made, the keys and the records' revision it was made at:
    // sorting it, or the list it was made from, again by the same keys gives
    // it back unchanged.
    struct SortMemo
    {
        TrackList list;
        TrackList source; // the list the sort was given, when one was
        SortKeys keys;
        // The keys the source was sorted by (none when it was not) and its
        // entries before those set aside: sorting the list back by those
        // keys gives the source again.
        SortKeys sourceKeys;
        int sourceSortedCount = -1;
        quint64 revision = 0;
        int sortedCount = -1; // the entries before those set aside; -1: not known
        // Each record's position in the list, made when first asked for.
        QHash<const TrackRecord *, int> positions;
    };
    // Sorts the search results (while a search is active) and the published
    // list, and keeps the keys; no model reset.
    void sortShownLists(const SortKeys &keys);
    TrackList sorted(SortMemo &memo, const TrackList &list, const SortKeys &keys);
    // Whether the list is the memo's, sorted by the one key of the keys in
    // the other order.
    static bool isSortedInReverse(const SortMemo &memo, const TrackList &list, const SortKeys &keys);
    // The search results in the order of the sorted published list, when it
    // holds them all: the same order a sort gives, with no record read.
    bool orderLikePublished(const SortKeys &keys);
    static bool isSorted(const SortMemo &memo, const TrackList &list, const SortKeys &keys);
    static void remember(SortMemo &memo, const TrackList &list, const SortKeys &keys, int sortedCount = -1);
    SortContext sortContext() const;
    void requestDemoCatalogue();
    void finishDemoDownload(QNetworkReply *reply);
    void abortDemoDownload();
    // Made on the first download: most starts fetch nothing.
    QNetworkAccessManager *networkAccess();

    VPlaylistDatabase *library;
    QByteArray demoCatalogue;
    QNetworkAccessManager *network = nullptr;
    // The demo download goes into a temporary file beside the demo's, renamed
    // to it once complete.
    QSaveFile demoFile;
    QPointer<QNetworkReply> catalogueReply;
    QPointer<QNetworkReply> demoReply;
    RemixRotation *remixRotation;
    TrackList searchResults;
    SortKeys sortKeys{{int(DefaultSortField), Qt::AscendingOrder}};
    int totalSeconds = 0;
    int searchTotalSeconds = 0;
    int viewId;
    QString searchText;
    QString beatportSearchText;
    QString beatsourceSearchText;
    ScanTracksFolderWorker *folderWorker = nullptr;
    QString lastDeckTrackPath;
    std::array<QString, 4> deckTrackPaths;
    QMap<QString, QImage> iconCache;
    bool iTunesCategory = false;
    SortMemo publishedSort;
    SortMemo resultsSort;
    ListCopies publishedCopies;
};

} // namespace dj::dbase
