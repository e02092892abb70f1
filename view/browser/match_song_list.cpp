/*
 * Shows the assistant's suggestions as a list of tracks and lets one be loaded, dragged away or
 * taken out of the mix. setResults keeps the answer and rebuildRows turns it into rows, best score
 * first, each a SongItem that draws one track and waits for its cover if the cache lacks it. The
 * first row is then selected, which recolours the selection border through onItemSelectionChanged.
 * A drag starts in mouseMoveEvent from the point mousePressEvent stored; in smart mix
 * dragLeaveEvent cancels it, and the drag's result decides whether removeTrack is emitted.
 */
#include "view/browser/match_song_list.h"

#include "common/app_settings.h"
#include "common/drag_and_drop.h"
#include "dbase/cover_image_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/browser_style.h"
#include "view/textzones/text_placeholders.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include <array>

namespace dj {

namespace {

// Serves as a mime type: dragData writes it and acceptsDrop looks for it, so both must use this
// constant.
const char kRemoveFromMix[] = "REMOVE_FROM_MIX";
// As high as the bars and as the two text lines beside it: 29 + 2 + 29 = 60.
const QSize kCoverSize(60, 60);

QLabel *fixedLabel(QWidget *parent, const char *name, QSize size, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(size);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QFrame *bar(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFixedSize(3, 60);
    frame->setFrameShape(QFrame::VLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QPixmap noCoverPicture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before a drawing that may not cover
    // all of it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/ResSkin/res/res_skin/vectorial/misc/library_no_cover40px.svg"));
    QPainter painter(&image);
    renderer.render(&painter);
    // The painter must let go of the image before the image is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QString energyColor(int energy)
{
    static const std::array<const char *, 7> colors{"#646464", "#4000ff", "#00ffff", "#80ff00",
                                                     "#ffff00", "#ff8000", "#ff0000"};
    // The range is tested before the cast, so a negative energy never becomes a huge index: 4
    // gives "#ffff00", while 0, -1 and 7 give the first entry.
    return QLatin1String(energy >= 1 && energy <= 6 ? colors[size_t(energy)] : colors[0]);
}

// ---- One row ----

SongItem::SongItem(QWidget *parent, const dbase::TrackPtr &track, const QFont &font, bool useEnergyColors)
    : QWidget(parent), trackPath(track->value(dbase::TrackField::absolutepath)), useEnergyColors(useEnergyColors),
      track(track)
{
    buildForm();
    QFont bold = font;
    bold.setWeight(75);
    QFont normal = font;
    normal.setWeight(50);
    labelArtist->setFont(bold);
    labelTitle->setFont(normal);
    const QFontMetrics metrics(normal);
    // The labels have fixed sizes, so their widths (111 for the artist, 193 for the title) are
    // final before any layout has run.
    labelArtist->setText(metrics.elidedText(track->artist(), Qt::ElideRight, labelArtist->width()));
    labelTitle->setText(metrics.elidedText(track->title(), Qt::ElideRight, labelTitle->width()));

    const QString barColor = useEnergyColors ? energyColor(track->energy()) : QStringLiteral("#000000");
    setStyleSheet(QStringLiteral("QWidget{background-color:#171717;};"));
    const QString barSheet = QStringLiteral("QFrame{background-color:%1;};").arg(barColor);
    // A child's own sheet wins over its parent's, so the bars keep their colour although the row's
    // sheet paints every QWidget dark.
    line->setStyleSheet(barSheet);
    line2->setStyleSheet(barSheet);

    // The placeholder stays until a real cover arrives, and for good if none does.
    labelCoverImage->setPixmap(noCoverPicture(labelCoverImage->size()));
    if (!showCachedCover()) {
        dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
        library->requestCover(track, labelCoverImage->size(), QVariant());
        connect(library, &dbase::VPlaylistDatabase::updateCoverForTrack, this, &SongItem::receiveUpdateCoverForTrack);
    }
    // The cast drops the fraction: 127.9 is shown as 127.
    labelBpm->setText(QString::number(int(track->bpm())));
    // The notation is read once, so a change of the setting shows only in rows built afterwards.
    labelKey->setText(view::keyName(track->key(), app_settings::instance().tonality_standard_notation.load()));
}

// The widths add up: artist 111, tempo 35 and key 45 with two gaps of 1 make 193, the title's
// width. With two bars of 3, the cover of 60 and the left margin of 1, a row needs 260 of its 266.
void SongItem::buildForm()
{
    setObjectName(QStringLiteral("song_item_widget"));
    resize(266, 68);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(266, 65);
    setMaximumSize(266, 68);
    auto *rows = new QVBoxLayout(this);
    rows->setObjectName(QStringLiteral("verticalLayout_2"));
    rows->setSpacing(0);
    rows->setContentsMargins(1, 2, 0, 0);
    // Nested layouts: their default margins are none.
    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(row);
    labelCoverImage = fixedLabel(this, "labelCoverImage", kCoverSize, QString());
    row->addWidget(labelCoverImage);
    line = bar(this, "line");
    row->addWidget(line);
    auto *texts = new QVBoxLayout;
    texts->setObjectName(QStringLiteral("verticalLayout_3"));
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    row->addLayout(texts);
    labelTitle = fixedLabel(this, "labelTitle", QSize(193, 29), tr("Title"));
    labelTitle->setMargin(0);
    labelTitle->setIndent(5);
    texts->addWidget(labelTitle);
    auto *facts = new QHBoxLayout;
    facts->setObjectName(QStringLiteral("horizontalLayout_2"));
    facts->setSpacing(1);
    facts->setContentsMargins(0, 0, 0, 0);
    texts->addLayout(facts);
    labelArtist = fixedLabel(this, "labelArtist", QSize(111, 29), tr("Artist"));
    labelArtist->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    labelArtist->setMargin(0);
    labelArtist->setIndent(5);
    facts->addWidget(labelArtist);
    labelBpm = fixedLabel(this, "labelBpm", QSize(35, 29), tr("bpm"));
    labelBpm->setAlignment(Qt::AlignCenter);
    facts->addWidget(labelBpm);
    labelKey = fixedLabel(this, "labelKey", QSize(45, 29), tr("Key"));
    labelKey->setAlignment(Qt::AlignCenter);
    facts->addWidget(labelKey);
    line2 = bar(this, "line2");
    row->addWidget(line2);
}

int SongItem::energy() const
{
    return track->energy();
}

bool SongItem::showCachedCover()
{
    const QImage image =
        CoverImageManager::instance()->getImage(track->coverImage(), trackPath, labelCoverImage->size());
    // On a miss the picture already shown is left alone.
    if (image.isNull())
        return false;
    labelCoverImage->setPixmap(QPixmap::fromImage(image));
    return true;
}

void SongItem::receiveUpdateCoverForTrack(QString trackPath, QSize, QVariant)
{
    // The signal reaches every row still waiting, whichever track it is about, so each row picks
    // out its own path.
    if (trackPath != this->trackPath)
        return;
    // One answer ends the wait, even if the cache still holds no picture; the row then keeps its
    // placeholder.
    showCachedCover();
    disconnect(dbase::VPlaylistDatabase::instance(), &dbase::VPlaylistDatabase::updateCoverForTrack, this,
               &SongItem::receiveUpdateCoverForTrack);
}

// ---- The list ----

MatchSongList::MatchSongList(QWidget *parent, const QFont &font, bool useEnergyColors)
    : QListWidget(parent), useEnergyColors(useEnergyColors)
{
    verticalScrollBar()->setStyleSheet(QLatin1String(view::browserVerticalScrollSheet));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes no keyboard focus; selectNextRow and selectPreviousRow move the selection
    // from outside.
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(280);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListWidget{border: 1px solid #000000;}QListWidget::item:hover {border: 2px "
                                 "solid #000000;}QListWidget::item:selected {border: 2px solid #60B1D6;}"));
    // addRow hands font() to each row, so this size sets the rows' text as well.
    QFont listFont = font;
    listFont.setPointSize(12);
    setFont(listFont);
    // Needed although no foreign drop is taken: the enter and leave events that smart mix relies
    // on come only to a widget that accepts drops.
    setAcceptDrops(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &MatchSongList::onItemDoubleClicked);
    connect(this, &QListWidget::itemSelectionChanged, this, &MatchSongList::onItemSelectionChanged);
}

void MatchSongList::setResults(const QMap<int, QString> &answer)
{
    // The answer is kept, so rebuildRows can build the rows again without a new search.
    results = answer;
    rebuildRows();
}

void MatchSongList::rebuildRows()
{
    clear();
    QStringList ordered;
    // A score outside 10 to 0 is not shown. With A and B at 10 and C at 7 the order is A, B, C.
    for (int score = 10; score >= 0; --score) {
        // values() lists the newest insertion first: the matcher's order is the reverse.
        const QStringList paths = results.values(score);
        for (auto it = paths.crbegin(); it != paths.crend(); ++it)
            ordered.append(*it);
    }
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    int taken = 0;
    for (const QString &path : ordered) {
        if (taken >= maxRows)
            break;
        // A path the library lacks uses up no place: with maxRows 5 and the second path unknown,
        // the sixth can still be shown.
        if (!library->containsTrack(path))
            continue;
        if (const dbase::TrackPtr track = library->getTrack(path)) {
            addRow(track);
            ++taken;
        }
    }
    // Selecting comes last, once the rows have their widgets, because onItemSelectionChanged reads
    // the energy from the selected row's widget.
    if (count() > 0)
        setCurrentRow(0);
}

void MatchSongList::addRow(const dbase::TrackPtr &track)
{
    // The item adds itself to the list given as its parent, and the list then owns the widget set
    // for it.
    auto *item = new QListWidgetItem(this);
    item->setSizeHint(QSize(280, 65));
    setItemWidget(item, new SongItem(this, track, font(), useEnergyColors));
}

void MatchSongList::selectNextRow()
{
    // Without a current row currentRow() is -1, so a filled list starts at row 0. In an empty list
    // count() - 1 is -1 too and nothing happens; the last row stays selected.
    const int row = currentRow();
    if (row < count() - 1)
        setCurrentRow(row < 0 ? 0 : row + 1);
}

void MatchSongList::selectPreviousRow()
{
    const int row = currentRow();
    if (row > 0)
        setCurrentRow(row - 1);
}

SongItem *MatchSongList::rowWidget(QListWidgetItem *item) const
{
    return item ? qobject_cast<SongItem *>(itemWidget(item)) : nullptr;
}

QString MatchSongList::selectedPath() const
{
    // An empty string stands for no selection.
    const QList<QListWidgetItem *> selected = selectedItems();
    const SongItem *row = selected.isEmpty() ? nullptr : rowWidget(selected.first());
    return row ? row->path() : QString();
}

void MatchSongList::applySelectionColor(SongItem *row)
{
    if (!row)
        return;
    // With energy colours on, a track of energy 5 gets a border of "#ff8000". One sheet serves the
    // whole list, so the colour has to be set anew for each selection.
    const QString color = useEnergyColors ? energyColor(row->energy()) : QStringLiteral("#60B1D6");
    setStyleSheet(QStringLiteral("QListWidget::item:selected {border: 2px solid %1;}").arg(color));
}

void MatchSongList::onItemSelectionChanged()
{
    const QList<QListWidgetItem *> selected = selectedItems();
    if (count() > 0 && !selected.isEmpty())
        applySelectionColor(rowWidget(selected.first()));
}

void MatchSongList::onItemDoubleClicked(QListWidgetItem *item)
{
    if (const SongItem *row = rowWidget(item))
        emit loadTrack(row->path());
}

QMimeData *MatchSongList::dragData(const QString &path) const
{
    auto *data = new QMimeData;
    if (smartMix) {
        // The marker has no content: the track to remove is known from the path mouseMoveEvent
        // holds, not from the drag.
        data->setData(QLatin1String(kRemoveFromMix), QByteArray());
    } else {
        data->setUrls({QUrl::fromLocalFile(path)});
        // baseName stops at the first dot: "/music/My.Song.mp3" gives "My".
        data->setText(QFileInfo(path).baseName());
    }
    return data;
}

void MatchSongList::mousePressEvent(QMouseEvent *event)
{
    // The origin for the distance test in mouseMoveEvent. The base class must still see the press,
    // as it selects the row whose path the drag then takes.
    if (event->button() == Qt::LeftButton)
        dragStart = event->pos();
    QListWidget::mousePressEvent(event);
}

void MatchSongList::mouseMoveEvent(QMouseEvent *event)
{
    // An exact comparison: a second button held along with the left one starts no drag.
    if (event->buttons() != Qt::LeftButton)
        return;
    // drag is set while exec runs, so moves that arrive meanwhile do not start a second one.
    if ((event->pos() - dragStart).manhattanLength() <= QApplication::startDragDistance() || drag)
        return;
    // Taken before exec, which blocks while events go on: a new answer may replace the rows in the
    // meantime.
    const QString path = selectedPath();
    drag = new QDrag(this);
    drag->setMimeData(dragData(path));
    drag->setPixmap(common::createTrackDragPixmap(path));
    drag->setHotSpot(QPoint(0, 0));
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    // No target took the drag, which in smart mix means the row was pulled off the list. A drop on
    // the list itself is accepted by dropEvent and removes nothing.
    if (smartMix && result == Qt::IgnoreAction)
        emit removeTrack(path);
    // The QPointer turns null by itself if Qt has already freed the drag, and the delete then has
    // no effect.
    delete drag;
}

bool MatchSongList::acceptsDrop(QDropEvent *event) const
{
    // The source test keeps out the marker of another list of this kind. Outside smart mix the
    // list's own drags carry no marker and are refused too.
    return event->mimeData()->hasFormat(QLatin1String(kRemoveFromMix)) && event->source() == this;
}

void MatchSongList::dragEnterEvent(QDragEnterEvent *event)
{
    event->setAccepted(acceptsDrop(event));
}

void MatchSongList::dragMoveEvent(QDragMoveEvent *event)
{
    event->setAccepted(acceptsDrop(event));
}

void MatchSongList::dropEvent(QDropEvent *event)
{
    // Accepting moves no row; it only makes exec return something other than IgnoreAction.
    event->setAccepted(acceptsDrop(event));
}

void MatchSongList::dragLeaveEvent(QDragLeaveEvent *event)
{
    // Crossing the edge ends the drag at once: exec returns IgnoreAction and mouseMoveEvent
    // reports the track for removal.
    if (smartMix && drag) {
        drag->cancel();
        event->accept();
    }
}

} // namespace dj
