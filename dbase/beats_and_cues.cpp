#include "dbase/vplaylist_database.h"

#include "dbase/sql_query_debug.h"
#include "dbase/sqlite_rows.h"
#include "dbase/stored_paths.h"
#include "dbase/table_parts.h"

#include "common/text_utils.h"

#include <QDebug>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace dj::dbase {
namespace {

// The key as a row written with the other directory separator holds it.
QString alternateKey(const QString &key)
{
    QString alternate = key;
    if (key.contains(QLatin1Char('\\')))
        alternate.replace(QLatin1Char('\\'), QLatin1Char('/'));
    else
        alternate.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return alternate;
}

// The cue of a row whose name, number, position, loop length and colour start
// at column `first`, of a QSqlQuery or of SqliteRows.
template <typename Row>
AudioCue cueFromRow(const Row &query, int first, const QString &path)
{
    AudioCue cue;
    cue.path = path;
    cue.name = query.value(first).toString();
    cue.number = query.value(first + 1).toInt();
    cue.position = query.value(first + 2).toDouble();
    cue.loopLength = float(query.value(first + 3).toDouble());
    cue.type = query.value(first + 4).toInt();
    return cue;
}

bool sameStoredValues(const AudioCue &row, const AudioCue &cue)
{
    return row.name == cue.name && row.position == cue.position && row.loopLength == cue.loopLength
           && row.type == cue.type;
}

const char *const UpdateBeatStatement = "UPDATE trackBeats SET beatpos=:beatpos WHERE trackId=:trackId";
const char *const InsertBeatStatement =
    "INSERT INTO trackBeats (trackId, beatpos, timesignature) VALUES ( :trackId, :beatPos, :timesignature)";
const char *const CueRowsStatement =
    "SELECT cuename, cuenumber, cuepos, loopLength, cueColor  FROM trackCues WHERE trackId=:trackId";
const char *const InsertCueStatement =
    "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos, loopLength, cueColor) "
    "VALUES (:trackId, :cuename, :cuenumber, :cuepos, :cueloop, :cueColor)";
const char *const UpdateCueStatement = "UPDATE trackCues SET cuename=:cuename, cuepos=:cuepos, loopLength=:cueloop, "
                                       "cueColor=:cueColor WHERE trackId=:trackId AND cuenumber=:cuenumber";
const char *const DeleteCueStatement = "DELETE FROM trackCues WHERE trackId=:trackId AND cuenumber=:cuenumber";

// The stored rows are the cue map already: one row per cue, with its values.
bool rowsMatchCues(const QVector<AudioCue> &rows, const QMap<int, AudioCue> &cues)
{
    if (rows.size() != cues.size())
        return false;
    return std::all_of(rows.cbegin(), rows.cend(), [&cues](const AudioCue &row) {
        const auto cue = cues.constFind(row.number);
        return cue != cues.constEnd() && sameStoredValues(row, *cue);
    });
}

// Binds a cue's values (its number included) to a statement keyed by the track.
void bindCue(QSqlQueryDebugOnError &query, const QString &key, const AudioCue &cue)
{
    query.bindValue(QStringLiteral(":trackId"), key);
    query.bindValue(QStringLiteral(":cuename"), cue.name);
    query.bindValue(QStringLiteral(":cuenumber"), cue.number);
    query.bindValue(QStringLiteral(":cuepos"), cue.position);
    query.bindValue(QStringLiteral(":cueloop"), cue.loopLength);
    query.bindValue(QStringLiteral(":cueColor"), cue.type);
}

// Runs a reader's statement for the id and its alternate key; false (logged) when it fails.
bool selectById(QSqlQueryDebugOnError &query, const QString &trackId)
{
    query.bindValue(QStringLiteral(":trackId"), trackId);
    query.bindValue(QStringLiteral(":alternateId"), alternateKey(trackId));
    if (query.exec())
        return true;
    qDebug() << "Unable to read database entry for file" << trackId;
    return false;
}

// A row written before the time signature was known holds none.
int timeSignatureOf(const QVariant &value)
{
    return value.isNull() ? -1 : value.toInt();
}

// The loaded record of a stored id, or of the id written with the other separator.
TrackRecord *recordOf(const QHash<QString, TrackPtr> &byStoredId, const QString &id)
{
    auto found = byStoredId.constFind(id);
    if (found == byStoredId.constEnd())
        found = byStoredId.constFind(alternateKey(id));
    return found == byStoredId.constEnd() ? nullptr : found.value().data();
}

struct BeatRow
{
    TrackRecord *track;
    double position;
    int timeSignature;
};

struct CueRow
{
    TrackRecord *track;
    AudioCue cue;
};

// The beat or cue rows of a rowid range (every row when the range is
// empty), each with its loaded record.
struct StoredRowsPart
{
    bool beats = true;
    RowRange range;
    // Null: read through the Qt connection.
    std::unique_ptr<ReadAheadConnection> connection;
    // False when the statement failed before its first row.
    bool readable = false;
    std::vector<BeatRow> beatRows;
    std::vector<CueRow> cueRows;

    void read(sqlite3 *handle, const QHash<QString, TrackPtr> &byStoredId)
    {
        readRows(handle, byStoredId);
        // Only once the rows' statement is finalised can the connection close.
        connection.reset();
    }

private:
    void readRows(sqlite3 *handle, const QHash<QString, TrackPtr> &byStoredId)
    {
        const bool ranged = range.first <= range.last;
        const QString select = beats ? QStringLiteral("SELECT trackId, beatpos, timesignature FROM trackBeats")
                                     : QStringLiteral("SELECT trackId, cuename, cuenumber, cuepos, loopLength, "
                                                      "cueColor FROM trackCues");
        SqliteRows rows(handle, select + (ranged ? QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2") : QString())
                                    + QStringLiteral(" ORDER BY id"));
        if (ranged && !(rows.bind(1, range.first) && rows.bind(2, range.last)))
            return;
        bool more = rows.next();
        readable = rows.isValid() && !rows.failed();
        // The ids are only looked up, in one string. Most cues are named
        // alike ("Cue 1", "Drop"): the records share each name.
        QString id;
        SharedTexts names;
        const struct
        {
            const SqliteRows &rows;
            SharedTexts &names;
            QVariant value(int column) const
            {
                return column == 1 ? QVariant(names.text(rows, 1)) : rows.value(column);
            }
        } row{rows, names};
        for (; readable && more; more = rows.next()) {
            rows.readText(0, id);
            TrackRecord *track = recordOf(byStoredId, id);
            if (!track) {
                if (beats)
                    qDebug() << "track found in beats table" << id << "but not added to tracks table";
            } else if (beats) {
                beatRows.push_back({track, rows.value(1).toDouble(), timeSignatureOf(rows.value(2))});
            } else {
                cueRows.push_back({track, cueFromRow(row, 1, track->absolutePath())});
            }
        }
    }
};

// Gathers the rows by record, each record's in row order, and calls
// apply(first, end) for the rows of each record: many records at once.
template <typename Row, typename Apply>
void applyByRecord(std::vector<Row> &rows, Apply apply)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return std::less<TrackRecord *>()(a.track, b.track); });
    inRuns(
        rows.size(), [&rows](size_t item) { return rows[item].track != rows[item - 1].track; },
        [&rows, &apply](size_t begin, size_t end) {
            const auto last = rows.cbegin() + std::ptrdiff_t(end);
            for (auto first = rows.cbegin() + std::ptrdiff_t(begin); first != last;) {
                const auto next = std::find_if(first, last, [&](const Row &row) { return row.track != first->track; });
                apply(first, next);
                first = next;
            }
        });
}

// Gives each record the grid of its beat rows, in row order, and the time
// signature of the last.
void applyBeatRows(std::vector<BeatRow> &rows)
{
    using Rows = std::vector<BeatRow>::const_iterator;
    applyByRecord(rows, [](Rows first, Rows end) {
        QVector<double> grid;
        grid.reserve(int(end - first));
        for (auto row = first; row != end; ++row)
            grid.append(row->position);
        first->track->timeSignature = (end - 1)->timeSignature;
        first->track->setBeatGrid(grid);
    });
}

// Sets each record's cues of its cue rows, in row order.
void applyCueRows(std::vector<CueRow> &rows)
{
    using Rows = std::vector<CueRow>::const_iterator;
    applyByRecord(rows, [](Rows first, Rows end) {
        first->track->reserveCues(int(end - first));
        for (auto row = first; row != end; ++row)
            row->track->setCue(row->cue.number, row->cue);
    });
}

} // namespace

bool VPlaylistDatabase::writeBeats(QSqlDatabase connection, const QString &key, const TrackRecord::Snapshot &state)
{
    if (!state.hasBeatGrid)
        return true;
    QSqlQueryDebugOnError &update = batchStatement(connection, UpdateBeatStatement);
    update.bindValue(QStringLiteral(":beatpos"), state.firstBeat);
    update.bindValue(QStringLiteral(":trackId"), key);
    if (!update.exec()) {
        update.debugLastError();
        return false;
    }
    if (update.numRowsAffected() > 0)
        return true;
    QSqlQueryDebugOnError &insert = batchStatement(connection, InsertBeatStatement);
    insert.bindValue(QStringLiteral(":trackId"), key);
    insert.bindValue(QStringLiteral(":beatPos"), state.firstBeat);
    insert.bindValue(QStringLiteral(":timesignature"), state.timeSignature);
    if (insert.exec())
        return true;
    qDebug() << "Unable to insert database entry for file:" << key;
    insert.debugLastError();
    return false;
}

bool VPlaylistDatabase::writeCues(QSqlDatabase connection, const QString &key, const QMap<int, AudioCue> &cues)
{
    QSqlQueryDebugOnError &select = batchStatement(connection, CueRowsStatement);
    select.bindValue(QStringLiteral(":trackId"), key);
    if (!select.exec()) {
        select.debugLastError();
        return false;
    }
    QVector<AudioCue> rows;
    while (select.next())
        rows.append(cueFromRow(select, 0, QString()));
    select.finish();
    // Cues set again as they were leave the rows as they are.
    if (rowsMatchCues(rows, cues))
        return true;
    for (const AudioCue &row : rows) {
        const auto cue = cues.constFind(row.number);
        const bool written =
            cue == cues.constEnd() ? deleteCueRow(connection, key, row.number) : updateCue(connection, key, row, *cue);
        if (!written)
            return false;
    }
    for (auto it = cues.constBegin(); it != cues.constEnd(); ++it) {
        if (std::any_of(rows.cbegin(), rows.cend(), [&it](const AudioCue &row) { return row.number == it.key(); }))
            continue;
        AudioCue cue = it.value();
        cue.number = it.key();
        QSqlQueryDebugOnError &insert = batchStatement(connection, InsertCueStatement);
        bindCue(insert, key, cue);
        if (!insert.exec()) {
            qDebug() << "Unable to insert database entry for file" << key;
            insert.debugLastError();
            return false;
        }
    }
    return true;
}

bool VPlaylistDatabase::updateCue(QSqlDatabase connection, const QString &key, const AudioCue &row, AudioCue cue)
{
    cue.number = row.number;
    if (sameStoredValues(row, cue))
        return true;
    QSqlQueryDebugOnError &update = batchStatement(connection, UpdateCueStatement);
    bindCue(update, key, cue);
    if (update.exec())
        return true;
    update.debugLastError();
    return false;
}

bool VPlaylistDatabase::deleteCueRow(QSqlDatabase connection, const QString &key, int number)
{
    QSqlQueryDebugOnError &remove = batchStatement(connection, DeleteCueStatement);
    remove.bindValue(QStringLiteral(":trackId"), key);
    remove.bindValue(QStringLiteral(":cuenumber"), number);
    if (remove.exec())
        return true;
    remove.debugLastError();
    return false;
}

void VPlaylistDatabase::readBeats(QSqlDatabase connection, const QString &trackId)
{
    QSqlQueryDebugOnError query(
        QStringLiteral("SELECT beatpos, timesignature FROM trackBeats WHERE trackId=:trackId or trackId=:alternateId"),
        connection);
    if (!selectById(query, trackId))
        return;
    const QString path = cachePathOfStoredId(connection, trackId);
    if (path.isEmpty())
        return;
    const TrackPtr track = getTrack(path);
    if (!track) {
        qDebug() << "track found in beats table" << path << "but not added to tracks table";
        return;
    }
    QVector<double> grid;
    while (query.next()) {
        grid.append(query.value(0).toDouble());
        track->timeSignature = timeSignatureOf(query.value(1));
    }
    track->setBeatGrid(grid);
}

void VPlaylistDatabase::readCues(QSqlDatabase connection, const QString &trackId)
{
    QSqlQueryDebugOnError query(QStringLiteral("SELECT cuename, cuenumber, cuepos, loopLength, cueColor FROM trackCues "
                                               "WHERE trackId=:trackId or trackId=:alternateId"),
                                connection);
    if (!selectById(query, trackId))
        return;
    const QString path = cachePathOfStoredId(connection, trackId);
    const TrackPtr track = path.isEmpty() ? TrackPtr() : getTrack(path);
    if (!track)
        return;
    while (query.next()) {
        const AudioCue cue = cueFromRow(query, 0, path);
        track->setCue(cue.number, cue);
    }
}

void VPlaylistDatabase::readAllBeatsAndCues(QSqlDatabase connection, const QHash<QString, TrackPtr> &tracksByStoredId)
{
    // Both tables are walked through SQLite's own interface, a large one in
    // parts at once on read-only connections of their own; the rows are then
    // given to their records in row order.
    std::vector<StoredRowsPart> parts;
    auto first = std::make_unique<ReadAheadConnection>(connection);
    // Alive while any part holds the connection.
    sqlite3 *const ownHandle = first->handle() != first->source() ? first->handle() : nullptr;
    for (const bool beats : {true, false}) {
        const std::vector<RowRange> ranges = ownHandle ? rowRanges(ownHandle, beats ? "trackBeats" : "trackCues")
                                                       : std::vector<RowRange>{RowRange()};
        for (const RowRange &range : ranges) {
            StoredRowsPart part;
            part.beats = beats;
            part.range = range;
            if (ranges.size() > 1)
                part.connection = first ? std::move(first) : std::make_unique<ReadAheadConnection>(connection);
            parts.push_back(std::move(part));
        }
    }
    first.reset();
    sqlite3 *handle = sqliteHandle(connection);
    // Parts with connections of their own on threads, the others here; a
    // part lets its connection go once read.
    std::vector<std::function<void()>> alongside;
    std::vector<StoredRowsPart *> here;
    for (StoredRowsPart &part : parts) {
        if (part.connection)
            alongside.push_back([&part, &tracksByStoredId] { part.read(part.connection->handle(), tracksByStoredId); });
        else
            here.push_back(&part);
    }
    runAlongside(
        alongside,
        [&] {
            for (StoredRowsPart *part : here)
                part->read(handle, tracksByStoredId);
        },
        [] {});

    for (const bool beats : {true, false}) {
        const auto ofTable = [beats](const StoredRowsPart &part) { return part.beats == beats; };
        const auto unreadable = [&](const StoredRowsPart &part) { return ofTable(part) && !part.readable; };
        if (std::any_of(parts.begin(), parts.end(), unreadable)) {
            qDebug() << "Unable to read database entry for file" << connection.databaseName();
            continue;
        }
        std::vector<BeatRow> beatRows;
        std::vector<CueRow> cueRows;
        for (StoredRowsPart &part : parts) {
            if (!ofTable(part))
                continue;
            beatRows.insert(beatRows.end(), part.beatRows.begin(), part.beatRows.end());
            cueRows.insert(cueRows.end(), std::make_move_iterator(part.cueRows.begin()),
                           std::make_move_iterator(part.cueRows.end()));
        }
        if (beats)
            applyBeatRows(beatRows);
        else
            applyCueRows(cueRows);
    }
}

QString VPlaylistDatabase::cachePathOfStoredId(const QSqlDatabase &connection, const QString &trackId) const
{
    const QString root = storedRoot(connection);
    if (root.isEmpty() || !trackId.startsWith(QLatin1Char('#')))
        return common::normalizePath(trackId);
    const QString path = joinStoredPath(root, trackId);
    if (staysOnVolume(path, root))
        return path;
    qDebug() << "Stored track id leaves its volume, skipped:" << trackId;
    return {};
}

} // namespace dj::dbase
