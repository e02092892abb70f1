/*
 * Presents the browser's tracks as a flat table for Qt's views and tells them which cells to draw
 * again when something shown changes. shownList picks the rows, either the search results or the
 * library's current tracks, and the row count and row lookup go through it, so both modes work
 * alike. Finished cover and preview images come back as signals, which slots here narrow to a
 * single cell. The constructor makes those connections and renders the icons once; the destructor
 * ends what may still be running.
 */
#include "browser/search_table_model.h"

#include "browser/remix_rotation.h"
#include "browser/scan_tracks_folder_worker.h"
#include "browser/track_images.h"
#include "common/constant_tables.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/google_analytics.h"

#include <QBrush>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QPainter>
#include <QSvgRenderer>

namespace dj::dbase {
namespace {

// The row icons, rendered once at construction; the RGB logo is drawn large.
const char *const iconPaths[] = {
    ":/browser/analyze.svg",
    ":/browser/icon_folder.svg",
    ":/browser/icon_iTunes_track.svg",
    ":/browser/icon_beatport_local.svg",
    ":/browser/icon_beatport_track.svg",
    ":/browser/icon_qobuzz_track.svg",
    ":/browser/icon_packs.svg",
    ":/browser/icon_sampler_list.svg",
    ":/browser/icon_beatsource_track.svg",
    ":/browser/icon_beatsource_local.svg",
    ":/browser/icon_soundcloud_track.svg",
    ":/browser/icon_soundcloud_local.svg",
    ":/browser/icon-white-rgb.svg",
    ":/prepare/res/prepare/icon_newSong.svg",
    ":/prepare/res/prepare/icon_youTube.svg",
    ":/prepare/res/prepare/downloading.svg",
    ":/prepare/res/prepare/downloaded.svg",
};
// At this scale an SVG 200 units wide comes out 18 pixels wide on a screen with a pixel ratio of
// 1.
constexpr double rgbIconScale = 0.08995978427220391;

// Header sections drawn without a title (icon columns).
bool hasEmptyTitle(int section)
{
    return section == 26 || (section >= 31 && section <= 35);
}

} // namespace

SearchTableModel::SearchTableModel(QObject *parent, int viewId)
    : QAbstractItemModel(parent)
    , library(VPlaylistDatabase::instance())
    , remixRotation(new RemixRotation(this))
    , viewId(viewId)
{
    registerTrackMetaTypes();
    registerTrackItemPainter();
    connect(this, &SearchTableModel::sendNotificationWithLabel, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
    requestDemoCatalogue();
    connect(trackImages(), &TrackImages::updateCoverForTrack, this, &SearchTableModel::updateCoverForTrack);
    connect(trackImages(), &TrackImages::updatePreviewImageForTrack, this,
            &SearchTableModel::updatePreviewImageForTrack);
    connect(remixRotation, &RemixRotation::setRRDescriptions, this, &SearchTableModel::setRRDescriptions);
    connect(remixRotation, &RemixRotation::setRRTracks, this, &SearchTableModel::setRRTracks);
    loadIcons();
    connect(remixRotation, &RemixRotation::showWheel, this, &SearchTableModel::showWheel);
    connect(remixRotation, &RemixRotation::hideWheel, this, &SearchTableModel::hideWheel);
}

// The folder worker takes no parent, so it has to be deleted here, and its destructor waits for a
// running job. remixRotation is a child of the model and goes with it.
SearchTableModel::~SearchTableModel()
{
    delete catalogueReply;
    abortDemoDownload();
    delete folderWorker;
}

QModelIndex SearchTableModel::index(int row, int column, const QModelIndex &parent) const
{
    // Row -1 gives an index that carries its column but fails isValid(), because Qt asks for a row
    // of 0 or more.
    if (row == -1 && column >= 0)
        return createIndex(-1, column, quintptr(-1));
    if (hasIndex(row, column, parent) && row < rowCount())
        return createIndex(row, column, quintptr(0));
    return {};
}

QModelIndex SearchTableModel::parent(const QModelIndex &) const
{
    return {};
}

// A flat table: its cells have no children.
int SearchTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownList().size();
}

// A column's number is the value of its TrackField, which is why fields are cast to int wherever a
// cell is addressed.
int SearchTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TrackFieldCount;
}

Qt::ItemFlags SearchTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

int SearchTableModel::indexRow(const QModelIndex &index) const
{
    return index.row();
}

QVariant SearchTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0
        && section < library->columnOrder().size()) {
        // This test must come before the name lookup below, since columnOrder may be longer than
        // the table of names. A section past columnOrder falls through to the base class, which
        // shows its number plus one.
        if (hasEmptyTitle(section) || section >= TrackFieldCount)
            return QString();
        return QCoreApplication::translate("ActionString", common::trackColumnNames[size_t(section)]).toUpper();
    }
    if (role == Qt::ForegroundRole)
        return QBrush(Qt::white);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QAbstractItemModel::headerData(section, orientation, role);
}

TrackList SearchTableModel::shownList() const
{
    return isSearchActive() ? searchResults : library->getCurrentTracks(0);
}

// Tracks are matched by the identity of their record, not by path. The rows come out in ascending
// order, and a record listed twice gives both of its rows.
QVector<int> SearchTableModel::rowsOfTracks(const QSet<const TrackRecord *> &tracks) const
{
    QVector<int> rows;
    const TrackList list = shownList();
    for (int row = 0; row < list.size(); ++row)
        if (tracks.contains(list.at(row).data()))
            rows.append(row);
    return rows;
}

// The fraction is dropped at each addition: a total of 10 and a length of 200.6 give 210. A length
// that is not a number adds 0.
int SearchTableModel::addLength(int total, const TrackPtr &track)
{
    return int(track->value(TrackField::length).toFloat() + float(total));
}

QString SearchTableModel::totalTimeText() const
{
    // Count and seconds must come from the same list, so both follow this one flag. The text is
    // empty when there are no tracks or less than one second in all.
    const bool searching = isSearchActive();
    const int count = searching ? searchResults.size() : library->getCurrentTracks(0).size();
    const int seconds = searching ? searchTotalSeconds : totalSeconds;
    if (count == 0 || seconds < 1)
        return {};
    return QString::number(count) + QLatin1Char(' ') + tr(" songs, ").trimmed() + QLatin1Char(' ')
           + common::formatSeconds(seconds);
}

void SearchTableModel::recountTotalTime()
{
    totalSeconds = 0;
    for (const TrackPtr &track : library->getCurrentTracks(0))
        if (track)
            totalSeconds = addLength(totalSeconds, track);
}

void SearchTableModel::rowChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Each cell is announced on its own, and the empty role list tells the views that any role may
    // have changed.
    for (int column = 0; column < TrackFieldCount; ++column) {
        const QModelIndex cell = createIndex(row, column, quintptr(0));
        emit dataChanged(cell, cell, {});
    }
}

void SearchTableModel::cellChanged(int row, int column)
{
    if (row < 0 || column < 0)
        return;
    const QModelIndex cell = index(row, column);
    if (cell.isValid())
        emit dataChanged(cell, cell, {});
}

void SearchTableModel::setSearchField(const QString &path, int deck)
{
    if (!path.isEmpty())
        lastDeckTrackPath = path;
    // Decks 1 to 4 use slots 0 to 3. Another deck number still updates lastDeckTrackPath above but
    // no slot, and an unchanged path stops here without a redraw. An empty path clears the deck's
    // slot.
    if (deck < 1 || deck > 4 || deckTrackPaths[size_t(deck - 1)] == path)
        return;
    deckTrackPaths[size_t(deck - 1)] = path;
    // The deck numbers are read when a cell is drawn: the views draw the status column again.
    const int rows = rowCount();
    if (rows > 0) {
        const int status = int(TrackField::trackstatus);
        emit dataChanged(index(0, status), index(rows - 1, status), {});
    }
}

void SearchTableModel::setITunesCategory(bool on)
{
    iTunesCategory = on;
}

void SearchTableModel::updatePreviewSize(int column, int width, int height)
{
    if (column != int(TrackField::preview))
        return;
    QSize size = trackImages()->previewSize();
    // Ten pixels of the column are left as margin: 120 gives a preview width of 110. At 10 or less
    // the old width stays, so it cannot reach zero.
    if (width >= 11)
        size.setWidth(width - 10);
    if (height > 0)
        size.setHeight(height);
    trackImages()->setPreviewSize(size);
}

void SearchTableModel::loadIcons()
{
    iconCache.clear();
    for (const char *path : iconPaths) {
        const QString name = QLatin1String(path);
        loadIcon(name, name == QLatin1String(":/browser/icon-white-rgb.svg") ? rgbIconScale : 1.0);
    }
}

void SearchTableModel::loadIcon(const QString &path, double scale)
{
    QSvgRenderer renderer(path);
    // An icon that cannot be loaded is left out of the cache, and icon() then returns a null image
    // for its path.
    if (!renderer.isValid())
        return;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Sized in physical pixels: a 24 unit icon at a pixel ratio of 2 and scale 1 becomes 48 pixels
    // wide.
    const QSize size = (QSizeF(renderer.viewBox().size()) * ratio * scale).toSize();
    if (size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be filled before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    iconCache.insert(path, image);
}

QImage SearchTableModel::icon(const QString &path) const
{
    return iconCache.value(path);
}

void SearchTableModel::clear()
{
    clearTracks();
}

void SearchTableModel::sendLoadingNotif(QString selectedDir)
{
    // A message for a folder that is no longer the current list is dropped.
    if (library->currentListKey() == selectedDir)
        emit sendLoadingMessage(tr("Loading files.Please wait..."));
}

void SearchTableModel::updateCoverForTrack(QString, QSize resolution, QVariant data)
{
    bool isRow = false;
    const int row = data.toInt(&isRow);
    // The request's data carries the row, and covers of another size are not this table's concern.
    // The list may have become shorter meanwhile; cellChanged then finds no valid cell and does
    // nothing.
    if (resolution == QSize(100, 20) && isRow)
        cellChanged(row, int(TrackField::coverimage));
}

void SearchTableModel::updatePreviewImageForTrack(QString, QSize, QVariant data)
{
    bool isRow = false;
    const int row = data.toInt(&isRow);
    if (isRow)
        cellChanged(row, int(TrackField::preview));
}

} // namespace dj::dbase
