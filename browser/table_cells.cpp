// What each cell of the track table shows.
#include "browser/search_table_model.h"

#include "browser/track_images.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/text_utils.h"
#include "common/utilities.h"
#include "dbase/vplaylist_database.h"

#include <QColor>
#include <QCoreApplication>
#include <QDebug>
#include <QPainter>

namespace dj::dbase {
namespace {

// Goes to both the cover lookup and the cover request, so the two speak of the same picture size.
const QSize coverSize(100, 20);

// The key number of a field, -1 when it is none of the 24 keys.
int keyNumber(const QString &field)
{
    bool isNumber = false;
    // toInt gives 0 for text that is no number, and 0 is itself a key, so only the flag tells the
    // two apart.
    const int key = field.toInt(&isNumber, 10);
    return isNumber && key >= 0 && key < 24 ? key : -1;
}

// Indexes the name tables without a check: the key has to be one keyNumber accepted, 0 to 23.
QString keyName(int key)
{
    const bool standard = app_settings::instance().tonality_standard_notation;
    return QString::fromLatin1(standard ? common::keyNames[size_t(key)] : common::openKeyNames[size_t(key)]);
}

QString bpmText(const QString &field)
{
    // toFloat gives 0 for text that is no number, so such a field shows blank, as an empty or zero
    // one does.
    const float bpm = field.toFloat();
    if (field.isEmpty() || bpm == 0)
        return {};
    if (app_settings::instance().bpm_high_precision)
        return common::formatNumber(double(bpm), 2, false, 4);
    return common::formatNumber(double(bpm), 1, true, 3);
}

// The name of the service a streamed track's locator names; empty for a file.
QString serviceName(const QString &path)
{
    static const char *const services[][2] = {{"SOUNDCLOUD://", "SoundCloud"},
                                              {"TIDAL://", "TIDAL"},
                                              {"BEATPORT://", "Beatport"},
                                              {"BEATSOURCE://", "Beatsource"},
                                              {"QOBUZ~", "QOBUZ"}};
    for (const auto &service : services)
        if (path.startsWith(QLatin1String(service[0]), Qt::CaseInsensitive))
            return QCoreApplication::translate("dj::dbase::SearchTableModel", service[1]);
    return {};
}

const char *trackIconPath(int kind)
{
    static const char *const paths[] = {":/browser/icon_folder.svg",           ":/browser/icon_beatport_track.svg",
                                        ":/browser/icon_beatport_local.svg",   ":/browser/icon_beatsource_track.svg",
                                        ":/browser/icon_beatsource_local.svg", ":/browser/icon_qobuzz_track.svg",
                                        ":/browser/icon_packs.svg",            ":/browser/icon_sampler_list.svg",
                                        ":/browser/icon_soundcloud_track.svg", ":/browser/icon-white-rgb.svg"};
    // Kinds count from 1: kind 1 takes paths[0] and kind 10 takes paths[9]. Kind 0 and any other
    // number have no icon.
    return kind >= 1 && kind <= 10 ? paths[kind - 1] : nullptr;
}

// Takes the text by value because replace edits in place; the record's own string keeps its line
// breaks.
QString tabbed(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char('\t'));
}

// A null image gives an empty variant, so the cell gets no painter at all instead of one with
// nothing to draw.
QVariant painterOf(const QImage &image)
{
    if (image.isNull())
        return {};
    return QVariant::fromValue(TrackItemPainter(image, QString()));
}

} // namespace

QVariant SearchTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The track below is a reference into this local list, which therefore has to live until
    // cellValue returns. The row is checked against the same list, since an index kept from a
    // longer list can point past the end.
    const TrackList list = shownList();
    if (index.row() >= list.size())
        return {};
    const TrackPtr &track = list.at(index.row());
    // cellValue and displayText read the track without a check, so a null entry has to end here.
    if (!track) {
        qDebug() << "This NULL pointer crash the application";
        return {};
    }
    return cellValue(track, index.row(), index.column(), role);
}

QVariant SearchTableModel::cellValue(const TrackPtr &track, int row, int column, int role) const
{
    switch (role) {
    case Qt::DecorationRole:
        if (column == int(TrackField::genre))
            return QVariant::fromValue(TrackItemPainter(0, 5, track->genre()));
        if (column == int(TrackField::key)) {
            // Key 5 takes entry 5 of the colour table and its name in the chosen notation. A field
            // that is none of the 24 keys still gets a painter, transparent and without text.
            const int key = keyNumber(track->value(TrackField::key));
            if (key < 0)
                return QVariant::fromValue(TrackItemPainter(QColor(Qt::transparent), QString()));
            return QVariant::fromValue(
                TrackItemPainter(QColor(QLatin1String(common::keyColorNames[size_t(key)])), keyName(key)));
        }
        return {};
    case Qt::SizeHintRole:
        return column == int(TrackField::coverimage) ? QVariant(100) : QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case PathRole:
    case AbsolutePathRole:
        return track->absolutePath();
    case Qt::DisplayRole:
    case Qt::EditRole:
        return displayText(track, row, column);
    case Qt::ForegroundRole:
        // Without the mark the variant is empty, and Qt's standard delegates then keep the
        // palette's text colour.
        return track->playedMark() ? QVariant(QColor(Qt::yellow)) : QVariant();
    case TrackRole:
        return QVariant::fromValue(track);
    case YouTubeRole:
        return track->value(TrackField::youtube);
    case PropertiesRole:
        return QVariant(track->properties());
    default:
        return {};
    }
}

// Picture columns such as the cover or the rating return a TrackItemPainter in the variant, and
// the edit role gets the same value, so a caller cannot count on a string. Reading the cover or
// preview cell can also start an image request.
QVariant SearchTableModel::displayText(const TrackPtr &track, int row, int column) const
{
    const TrackField field = TrackField(column);
    switch (column) {
    case int(TrackField::bpm):
        return bpmText(track->value(field));
    case int(TrackField::length): {
        const QString text = track->value(field);
        // The field is in seconds and may have a fraction, which the cast drops: "245.8" is
        // formatted as 245 seconds.
        return text.isEmpty() ? QString() : common::formatSeconds(int(text.toFloat()));
    }
    case int(TrackField::genre):
    case int(TrackField::energy):
        return track->value(field);
    case int(TrackField::key): {
        const QString text = track->value(field);
        if (text.isEmpty() || text == QLatin1String("-1"))
            return QString();
        const int key = keyNumber(text);
        return key < 0 ? QVariant() : QVariant(keyName(key));
    }
    case int(TrackField::coverimage): {
        TrackImages *images = trackImages();
        const QString path = track->absolutePath();
        // A miss leaves the cell empty and asks for the cover, sending the row along. Views ask
        // for this value at each repaint, so isPending holds back a second request for a path that
        // is already under way.
        const QImage cover = images->cover(track->value(field), path, coverSize);
        if (!cover.isNull())
            return QVariant::fromValue(TrackItemPainter(cover));
        if (!images->isPending(path))
            images->requestCover(track, coverSize, row);
        return {};
    }
    case int(TrackField::absolutepath): {
        const QString path = track->value(field);
        const QString service = serviceName(path);
        return service.isEmpty() ? path : service;
    }
    case int(TrackField::filesize):
        // An empty or unreadable field reads as 0 and is shown as a size of zero, not as a blank
        // cell.
        return common::formatFileSize(std::uint64_t(track->value(field).toLongLong()));
    case int(TrackField::rating): {
        bool isNumber = false;
        // An empty field, or text that is no number, counts as 0 of 5 stars, so the cell still
        // gets its painter.
        const int stars = track->value(field).toInt(&isNumber);
        return QVariant::fromValue(TrackItemPainter(isNumber ? stars : 0, 5, QString()));
    }
    case int(TrackField::filedate):
    case int(TrackField::first_played):
    case int(TrackField::last_played):
    case int(TrackField::first_seen):
        return track->date(field).toString(Qt::TextDate);
    case int(TrackField::trackstatus): {
        const QString path = track->absolutePath();
        QString caption;
        // Entry 0 belongs to deck 1, hence the + 1. A track held by decks 1 and 3 gets the caption
        // "1 3 ".
        for (size_t deck = 0; deck < deckTrackPaths.size(); ++deck)
            if (deckTrackPaths[deck] == path)
                caption += QString::number(deck + 1) + QLatin1Char(' ');
        QImage image;
        // The deck numbers take precedence: the analysed icon appears only while no deck holds the
        // track.
        if (caption.isEmpty() && track->isAnalysed())
            image = icon(QStringLiteral(":/browser/analyze.svg"));
        if (image.isNull() && caption.isEmpty())
            return {};
        return QVariant::fromValue(TrackItemPainter(image, caption));
    }
    case int(TrackField::preview): {
        if (!track->hasWaveform())
            return {};
        TrackImages *images = trackImages();
        const QImage preview = images->preview(track->absolutePath());
        // One preview of another size is taken as a sign that the stored ones are out of date: all
        // are dropped, then this track's is requested anew. The cell stays empty until a preview
        // of the current size is there.
        if (preview.isNull() || preview.size() != images->previewSize()) {
            if (!preview.isNull())
                images->clearPreviews();
            images->requestPreview(track, row);
            return {};
        }
        // QImage shares its pixels until written to, so painting on this copy leaves the stored
        // preview unmarked. The cue lines are drawn anew on each call and so follow the track's
        // current cues.
        QImage marked = preview;
        const float length = track->value(TrackField::length).toFloat();
        // Guards the division below; a track of unknown length shows its waveform without cue
        // lines.
        if (length > 0) {
            QPainter painter(&marked);
            painter.setPen(QPen(Qt::white, 1));
            for (const AudioCue &cue : track->cues()) {
                // Cue position and length share a unit: at width 200, a cue at 60 of 240 falls on
                // x = 50. In an image 20 high the line runs from y = 2 to y = 17, leaving two
                // pixels free at either end.
                const int x = int(marked.width() * cue.position / double(length));
                painter.drawLine(x, 2, x, 2 + marked.height() - 4 - 1);
            }
        }
        return QVariant::fromValue(TrackItemPainter(marked));
    }
    case int(TrackField::trackicon): {
        // The iTunes category overrides the rows' own kinds: while it is on, each row shows the
        // same icon.
        const char *path = iTunesCategory ? ":/browser/icon_iTunes_track.svg" : trackIconPath(track->trackIcon());
        return path ? painterOf(icon(QLatin1String(path))) : QVariant();
    }
    case int(TrackField::isnew):
        return track->value(field) == QLatin1String("new")
                   ? painterOf(icon(QStringLiteral(":/prepare/res/prepare/icon_newSong.svg")))
                   : QVariant();
    case int(TrackField::youtube):
        return track->value(field).isEmpty() ? QVariant()
                                             : painterOf(icon(QStringLiteral(":/prepare/res/prepare/icon_youTube.svg")));
    case int(TrackField::stores): {
        if (track->properties().isEmpty())
            return {};
        // Files the library holds are on disk; a demo not downloaded yet is listed
        // by a record the library does not hold. No file is looked at here.
        const QString path = track->absolutePath();
        // Being in the library is tested first, so a SoundCloud track the library holds shows as
        // downloaded.
        if (library->containsTrack(path))
            return painterOf(icon(QStringLiteral(":/prepare/res/prepare/downloaded.svg")));
        if (path.startsWith(QLatin1String("SOUNDCLOUD://")))
            return painterOf(icon(QStringLiteral(":/browser/icon_soundcloud_local.svg")));
        return painterOf(icon(QStringLiteral(":/prepare/res/prepare/downloading.svg")));
    }
    default:
        // The column is clamped into the field range before the cast, so value() is not asked for
        // a field that does not exist.
        return tabbed(track->value(TrackField(qBound(0, column, TrackFieldCount - 1))));
    }
}

} // namespace dj::dbase
