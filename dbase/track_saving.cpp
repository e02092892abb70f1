/*
 * Saves track records to the SQL library and carries the saved values on into the audio files. A
 * save copies the record into a Snapshot and works from that copy: it finds the connection for the
 * path, then deletes, inserts or updates the rows as one write unit, and the commit callback marks
 * the record saved. The callback also puts due tag writes on a list of the calling thread, which
 * writeCommittedTags empties later. The size and time the files then have go back into the records
 * and their rows.
 */
#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"
#include "dbase/stored_paths.h"

#include <QDebug>
#include <QFileInfo>

#include <QMutexLocker>

#include <array>
#include <atomic>
#include <memory>
#include <utility>

namespace dj::dbase {
namespace {

// The file type, file size and first-seen date are written here but not by UpdateStatement. A
// later change of the size reaches the row through FileStateStatement.
const char *const InsertStatement =
    "INSERT INTO tracks ( album, albumartist,artist, bitrate ,bpm ,max_val_gain ,comment ,composer,coverimage,title,"
    "tracknumber ,drive ,filepath, filename,absolutepath,filetype,key,genre,filesize, length ,rating,filedate,year,"
    "playcount,first_played,last_played , first_seen, tags_read, waveform, danceability, samplerate, stores) VALUES "
    "(:album ,:albumartist ,:artist,:bitrate,:bpm,:max_val_gain,:comment,:composer,:coverimage,:title,:tracknumber, "
    ":drive,:filepath,:filename,:absolutepath,:filetype,:key,:genre,:filesize , :length,:rating,:filedate,:year,"
    ":playcount,:first_played,:last_played ,:first_seen, :tags_read, :waveform, :danceability, :samplerate, :stores) ";

// The full form, with the waveform and the key. updateStatement cuts its shorter variants out of
// this text. The WHERE takes the old key and :newabsolutepath the new one, so a rename needs both
// bound.
const char *const UpdateStatement =
    "UPDATE tracks SET bitrate = :bitrate,samplerate = :samplerate,album=:album, albumartist=:albumartist, "
    "artist=:artist, comment=:comment, composer=:composer, title=:title, tracknumber=:tracknumber, "
    "filename=:filename, genre=:genre, rating = :rating, playcount = :playcount, length = :length, first_played = "
    ":first_played, last_played = :last_played, bpm = :bpm, key = :key, filedate = :filedate, tags_read = "
    ":tags_read, drive=:drive,filepath=:filepath,absolutepath=:newabsolutepath, max_val_gain=:max_val_gain, "
    "year=:year, waveform=:waveform, danceability=:danceability, coverimage=:coverimage, stores=:stores WHERE "
    "absolutepath=:absolutepath";
// Must match its piece of UpdateStatement to the character, leading space and trailing comma
// included. Otherwise the replace finds nothing and the statement keeps a placeholder that
// bindTrackValues leaves unbound.
const char *const WaveformAssignment = " waveform=:waveform,";
// Cut out when the row keeps its key; the same exact match is needed. The comma goes with it, so
// the assignments on both sides still join correctly.
const char *const KeyAssignment = "absolutepath=:newabsolutepath,";

// Cue and beat rows refer to a track by the text of its absolutepath key, so one bound value
// serves the three statements.
const char *const DeleteStatements[3] = {
    "DELETE FROM trackCues  WHERE trackId = :absolutepath",
    "DELETE FROM trackBeats  WHERE trackId = :absolutepath",
    "DELETE FROM tracks  WHERE absolutepath = :absolutepath",
};

// Run after the tracks row has its new key, to bring along the cue and beat rows still filed under
// the old one.
const char *const RenameStatements[2] = {
    "UPDATE trackCues SET trackId=:newTrackId WHERE trackId=:trackId",
    "UPDATE trackBeats SET trackId=:newTrackId WHERE trackId=:trackId",
};

// Text fields both statements write as the record holds them, by their
// placeholders (made once: a save binds them a thousand times a batch).
const std::pair<QString, TrackField> SharedTextValues[] = {
    {QStringLiteral(":album"), TrackField::album},
    {QStringLiteral(":albumartist"), TrackField::albumartist},
    {QStringLiteral(":artist"), TrackField::artist},
    {QStringLiteral(":comment"), TrackField::comment},
    {QStringLiteral(":composer"), TrackField::composer},
    {QStringLiteral(":title"), TrackField::title},
    {QStringLiteral(":tracknumber"), TrackField::tracknumber},
    {QStringLiteral(":filename"), TrackField::filename},
    {QStringLiteral(":key"), TrackField::key},
    {QStringLiteral(":genre"), TrackField::genre},
    {QStringLiteral(":length"), TrackField::length},
    {QStringLiteral(":year"), TrackField::year},
    {QStringLiteral(":bitrate"), TrackField::bitrate},
    {QStringLiteral(":samplerate"), TrackField::samplerate},
};
// Bound through storedForm with the root of the connection's volume, so the text in a row depends
// on which database file it goes to.
const std::pair<QString, TrackField> SharedPathValues[] = {
    {QStringLiteral(":drive"), TrackField::drive},
    {QStringLiteral(":filepath"), TrackField::filepath},
    {QStringLiteral(":coverimage"), TrackField::coverimage},
};
// Bound from the record's date slots as ISO text. The first-seen date is not among them because
// UpdateStatement has no placeholder for it, and insertTrack binds it alone.
const std::pair<QString, TrackField> SharedDateValues[] = {
    {QStringLiteral(":filedate"), TrackField::filedate},
    {QStringLiteral(":first_played"), TrackField::first_played},
    {QStringLiteral(":last_played"), TrackField::last_played},
};

// Ties the start of a streamed track's path to the record setter that takes such a path.
struct OnlineService
{
    const char *prefix;
    void (TrackRecord::*mark)(const QString &locator);
};
// Compared with case, and the first match wins. A path that matches none of these counts as a
// local file and must exist on disk to be saved.
const OnlineService OnlineServices[] = {
    {"QOBUZ~", &TrackRecord::setQobuz},
    {"BEATPORT://", &TrackRecord::setBeatport},
    {"BEATSOURCE://", &TrackRecord::setBeatsource},
    {"SOUNDCLOUD://", &TrackRecord::setSoundCloud},
    {"TIDAL://", &TrackRecord::setTidal},
};

// Null until setTagWriter is called. While it is null, writeCommittedTags still empties the list
// of due writes but touches no file.
std::atomic<VPlaylistDatabase::TagWriter> tagWriter{nullptr};

// The texts a tag write reads, at their field numbers; the rest stay empty.
const TrackField TagTextFields[] = {
    TrackField::title,   TrackField::artist,      TrackField::genre,       TrackField::album,
    TrackField::comment, TrackField::composer,    TrackField::albumartist, TrackField::tracknumber,
    TrackField::absolutepath, TrackField::rating, TrackField::year,
};

// Touches just these two columns, so it can follow a tag write without writing the rest of the
// record again.
const char *const FileStateStatement =
    "UPDATE tracks SET filedate=:filedate, filesize=:filesize WHERE absolutepath=:absolutepath";

// A committed save whose values go into the track's file.
struct DueTagWrite
{
    // Keeps the record alive until its file is written, even if the library lets go of it
    // meanwhile.
    TrackPtr track;
    // The state that was committed. Edits made to the record since then stay out of the file until
    // their own save.
    std::shared_ptr<const TrackRecord::Snapshot> state;
};
// The calling thread's tag writes waiting for the end of its write batch.
thread_local QVector<DueTagWrite> t_dueTagWrites;

bool isXml(const QString &fileType)
{
    return fileType.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}

// A stored track's values go into its file too when they hold analysis
// results or changed texts; a streamed track or a sample pack list has no file.
bool needsTagWrite(const TrackRecord::Snapshot &state)
{
    // storedInDatabase is the value from before this save, so a track's first insert leaves its
    // file alone; later saves can write to it.
    return state.storedInDatabase && !state.removed && !isXml(state.value(TrackField::filetype))
           && state.value(TrackField::drive) != QLatin1String("ONLINE") && (state.analysed || state.modified);
}

// Where the track's file is once the save of `state` is done.
QString savedPath(const TrackRecord::Snapshot &state)
{
    // A pending path wins, because the save moves the rows to it. Without one the track stays
    // where it is.
    return state.newAbsolutePath.isEmpty() ? state.value(TrackField::absolutepath) : state.newAbsolutePath;
}

// Writes the saved values into the track's file.
void writeTrackTags(VPlaylistDatabase::TagWriter writer, const QString &path, const TrackRecord::Snapshot &state)
{
    // Sized for every field so that the writer can index it by field number, though few slots are
    // filled.
    QVector<QString> fields(TrackFieldCount);
    for (TrackField field : TagTextFields)
        fields[int(field)] = state.value(field);
    // Replaces the path the loop copied: after a rename the snapshot still names the old place,
    // while the file is at the new one.
    fields[int(TrackField::absolutepath)] = path;
    // A track without a tempo keeps none in its file either.
    const float bpm = state.knownBpm();
    // Six significant digits without trailing zeros: 128 gives "128", 127.995 gives "127.995", and
    // an unknown tempo gives "0".
    fields[int(TrackField::bpm)] = QString::number(bpm, 'g', 6);
    // A waveform that is not held stays in the file as it is.
    writer(path, fields, state.waveform, bpm, state.key(), state.cues, state.firstBeat, state.maxValGain,
           state.danceability);
}

// Null for a local path. The result points into the static table, so it stays valid for the whole
// run.
const OnlineService *onlineServiceOf(const QString &path)
{
    for (const OnlineService &service : OnlineServices)
        if (path.startsWith(QLatin1String(service.prefix)))
            return &service;
    return nullptr;
}

// The UPDATE of a track's row. A waveform that did not change keeps the
// column as it is; a row that keeps its key leaves the key's index alone.
const char *updateStatement(bool withWaveform, bool renaming)
{
    // Built once, on first use. The returned pointers lead into these arrays, which must therefore
    // outlive every call.
    static const auto statements = [] {
        std::array<QByteArray, 4> texts;
        // Bit 0 keeps the waveform and bit 1 keeps the key. Variant 1 writes the waveform under an
        // unchanged key, variant 2 renames without touching the waveform, and variant 3 is the
        // full statement.
        for (int variant = 0; variant < 4; ++variant) {
            texts[variant] = UpdateStatement;
            if (!(variant & 1))
                texts[variant].replace(WaveformAssignment, "");
            if (!(variant & 2))
                texts[variant].replace(KeyAssignment, "");
        }
        return texts;
    }();
    return statements[(withWaveform ? 1 : 0) | (renaming ? 2 : 0)].constData();
}

// Gives name and link pairs, each part followed by a space: a linked to x and b linked to y make
// "a x b y " with the space at the end. The map is sorted by name, so equal links give equal text.
QString storesTextOf(const QMap<QString, QVariant> &properties)
{
    QString text;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        text += it.key() + QLatin1Char(' ') + it.value().toString() + QLatin1Char(' ');
    return text;
}

} // namespace

void VPlaylistDatabase::setTagWriter(TagWriter writer)
{
    tagWriter.store(writer);
}

// For a file that was rewritten outside a save. The lookup uses the normalized path, and a file
// the library does not know is ignored.
void VPlaylistDatabase::noteFileRewritten(const QString &path)
{
    VPlaylistDatabase *library = instance();
    const TrackPtr track = library->getTrack(common::normalizePath(path));
    if (!track)
        return;
    library->keepFileStates({{track, path}});
}

// Takes pairs of a record and the place its file has now. That path must already be the key of the
// row, so after a rename this may run only once the rows have moved.
void VPlaylistDatabase::keepFileStates(const QVector<QPair<TrackPtr, QString>> &written)
{
    // A tag write changes the file's size too: relocation knows a moved file by it.
    for (const auto &[track, path] : written) {
        // Reads the disk now, after the rewrite. The records are updated first and the rows are
        // filled from them, so both hold the same values.
        const QFileInfo file(path);
        track->setDate(TrackField::filedate, file.lastModified());
        track->setValue(TrackField::filesize, QString::number(file.size()));
    }
    withWriteBatch([&] {
        for (const auto &[track, path] : written) {
            QSqlDatabase connection = connectionForWrite(path, "track");
            // One database that cannot be written does not keep the other tracks from being
            // updated.
            if (!connection.isValid())
                continue;
            QSqlQueryDebugOnError &update = batchStatement(connection, FileStateStatement);
            update.bindValue(QStringLiteral(":filedate"), dateText(track->date(TrackField::filedate)));
            update.bindValue(QStringLiteral(":filesize"), track->value(TrackField::filesize));
            update.bindValue(QStringLiteral(":absolutepath"), storedPath(connection, path));
            if (!update.exec())
                update.debugLastError();
            closeIfRemovable(connection);
        }
    });
}

// An invalid date becomes an empty text rather than a made-up moment. Qt::ISODate keeps whole
// seconds, so milliseconds are lost in the rows.
QString dateText(const QDateTime &when)
{
    return when.isValid() ? when.toString(Qt::ISODate) : QString();
}

void VPlaylistDatabase::saveTrack(const TrackPtr &track)
{
    withWriteBatch([&] { writeTrack(track); });
}

// Decides whether the track can be saved, freezes its state and chooses between a save within one
// database file and a move to another. Each early return leaves the record unmarked, so its
// changes still count as unsaved.
void VPlaylistDatabase::writeTrack(const TrackPtr &track)
{
    const QString path = track->absolutePath();
    // The path is the key of the rows, so a track without one cannot be stored.
    if (path.isEmpty() || isXml(track->value(TrackField::filetype)))
        return;
    // The record is marked before the snapshot is taken, so that what the setter changes belongs
    // to this save.
    const OnlineService *service = onlineServiceOf(path);
    if (service) {
        (track.data()->*service->mark)(path);
        track->setValue(TrackField::filesize, QString());
        track->setValue(TrackField::filedate, dateText(track->date(TrackField::filedate)));
    }
    // Shared, because the commit callback and a due tag write may need it after this method has
    // returned.
    auto state = std::make_shared<TrackRecord::Snapshot>();
    {
        // The grid and its time signature change together under this lock.
        QMutexLocker lock(&m_analysisLock);
        *state = track->snapshot();
    }
    // A removal needs no file: the rows of a track whose file is gone still go.
    if (!service && !state->removed && !QFileInfo::exists(state->value(TrackField::absolutepath))
        && !QFileInfo::exists(state->newAbsolutePath)) {
        // Neither the current place nor a pending one has the file. Its rows stay as they were.
        qDebug() << "File not found " << path;
        return;
    }
    // Chosen by the path the rows are stored under now; the pending path is looked at separately
    // below.
    QSqlDatabase connection = connectionForWrite(state->value(TrackField::absolutepath), "track");
    if (!connection.isValid())
        return;
    // markSaved comes first, so the record already stands at its new path when the tag write is
    // queued. The queue belongs to the thread, so this must run on the thread that later calls
    // writeCommittedTags.
    const auto committed = [track, state] {
        track->markSaved(*state);
        // A file whose audio could not be read is left as it is.
        if (needsTagWrite(*state) && !track->audioUnreadable)
            t_dueTagWrites.append(DueTagWrite{track, state});
    };
    // A file renamed within one database is handled by updateTrack. If the new place belongs to
    // another database file, no UPDATE can carry the rows over, and they are written anew there.
    const QString target = savedPath(*state);
    if (!state->removed && target != state->value(TrackField::absolutepath)) {
        QSqlDatabase targetConnection = connectionForWrite(target, "track");
        if (!targetConnection.isValid())
            return;
        // Compares the files, not the connection objects: two connections to one file still mean a
        // plain rename.
        if (targetConnection.databaseName() != connection.databaseName()) {
            moveTrackToFile(track, state, connection, targetConnection, committed);
            return;
        }
    }
    // Row, beats and cues go in as one unit; a false from any step makes the whole unit fail.
    runWriteUnit(
        connection, [&] { return writeTrackRows(connection, *state); }, track, {}, committed);
    closeIfRemovable(connection);
}

void VPlaylistDatabase::moveTrackToFile(const TrackPtr &track, const std::shared_ptr<TrackRecord::Snapshot> &state,
                                        QSqlDatabase from, QSqlDatabase to, const std::function<void()> &committed)
{
    // The rows are written whole into the new file first, so that a failure
    // between the two leaves the track stored twice rather than nowhere.
    TrackRecord::Snapshot moved = *state;
    // Makes writeTrackRows insert the row with its beats and cues, whatever the change marks say,
    // since the new file has none of them. The caller's state keeps the true value for the removal
    // below.
    moved.storedInDatabase = false;
    // A waveform that was never read exists in the old row alone, which is about to be deleted.
    // Without this read the insert would store an empty one.
    if (moved.waveform.isEmpty() && !track->isWaveformResident())
        moved.waveform = track->waveform();
    // The key is made for the target connection: the same path can have another stored form in
    // another database file.
    const QString key = storedPath(to, savedPath(moved));
    // Rows already filed under the target key are cleared first, so that leftovers cannot mix with
    // the ones being written.
    runWriteUnit(
        to, [&] { return deleteTrackRows(to, key) && writeTrackRows(to, moved); }, track, {}, committed);
    if (state->storedInDatabase) {
        // Taken from the snapshot, because markSaved may by now have changed the path in the
        // record itself.
        const QString oldKey = storedPath(from, state->value(TrackField::absolutepath));
        // The first unit has already reported the save, so this one has nothing to do on commit.
        runWriteUnit(
            from, [&] { return deleteTrackRows(from, oldKey); }, track, {}, [] {});
    }
    closeIfRemovable(to);
    closeIfRemovable(from);
}

QSqlDatabase VPlaylistDatabase::connectionForWrite(const QString &path, const char *what)
{
    // Asks for the database that belongs to the path; if it cannot be opened, the main one takes
    // its place. Whether the main or the volume's write check applies is decided by the connection
    // finally chosen, not by the path.
    QSqlDatabase connection = connectionForPath(path, false, true);
    if (!connection.isValid() || !connection.isOpen()) {
        qDebug() << "Db error. Not found:" << connection.databaseName();
        connection = mainConnection();
    }
    // A volume's file that cannot be written is skipped like the main one:
    // its writes would fail at every try.
    if (storedRoot(connection).isEmpty() ? canWriteMainDatabase(what) : isWritable(connection, what))
        return connection;
    // An invalid connection tells the caller to skip the write.
    return {};
}

// Empty for a database on a fixed drive, which the callers use as the sign that paths are stored
// in full.
QString VPlaylistDatabase::storedRoot(const QSqlDatabase &connection) const
{
    return isOnRemovableDrive(connection.databaseName()) ? driveFolderOfConnection(connection) : QString();
}

// A key holds only for the connection it was made with. Using it on another database could miss
// the rows.
QString VPlaylistDatabase::storedPath(const QSqlDatabase &connection, const QString &path) const
{
    return storedForm(path, storedRoot(connection));
}

// Returns false at the first failed step, so that the write unit around it does not commit half a
// track.
bool VPlaylistDatabase::writeTrackRows(QSqlDatabase connection, const TrackRecord::Snapshot &state)
{
    const QString key = storedPath(connection, state.value(TrackField::absolutepath));
    if (state.removed)
        return deleteTrackRows(connection, key);
    // A stored track's beat and cue rows are written again only when they
    // changed (under its stored key: a move re-keys them); a new track's go
    // where its file is once the save is done.
    const bool stored = state.storedInDatabase;
    // For a stored track moving from /a/x.mp3 to /b/y.mp3 this is the key of /a/x.mp3, and
    // updateTrack re-keys the rows afterwards. A new track with the same pending path gets the key
    // of /b/y.mp3 at once.
    const QString rowKey = stored ? key : storedPath(connection, savedPath(state));
    if ((!stored || state.changed.grid) && !writeBeats(connection, rowKey, state))
        return false;
    if ((!stored || state.changed.cues) && !writeCues(connection, rowKey, state.cues))
        return false;
    return stored ? updateTrack(connection, state) : insertTrack(connection, state, rowKey);
}

// Binds what INSERT and UPDATE have in common. withWaveform must agree with the statement chosen,
// because the shorter UPDATE has no :waveform placeholder.
void VPlaylistDatabase::bindTrackValues(QSqlQueryDebugOnError &query, const QSqlDatabase &connection,
                                        const TrackRecord::Snapshot &state, bool withWaveform) const
{
    const QString root = storedRoot(connection);
    for (const auto &[placeholder, field] : SharedTextValues)
        query.bindValue(placeholder, state.value(field));
    for (const auto &[placeholder, field] : SharedPathValues)
        query.bindValue(placeholder, storedForm(state.value(field), root));
    for (const auto &[placeholder, field] : SharedDateValues)
        query.bindValue(placeholder, dateText(state.date(field)));
    // No tempo is stored as none, never as a made-up one.
    const float bpm = state.knownBpm();
    // A null QVariant of type double is stored as SQL NULL, so a known tempo of 0 leaves the
    // column empty.
    query.bindValue(QStringLiteral(":bpm"), bpm > 0.0f ? QVariant(bpm) : QVariant(QVariant::Double));
    query.bindValue(QStringLiteral(":max_val_gain"), state.maxValGain);
    query.bindValue(QStringLiteral(":danceability"), state.danceability);
    query.bindValue(QStringLiteral(":tags_read"), state.tagsRead ? 1 : 0);
    query.bindValue(QStringLiteral(":stores"), storesTextOf(state.properties));
    if (withWaveform)
        query.bindValue(QStringLiteral(":waveform"), state.waveform);
}

// The key comes from the caller and may be that of the pending path, so a track moved before its
// first save is stored at its new place straight away.
bool VPlaylistDatabase::insertTrack(QSqlDatabase connection, const TrackRecord::Snapshot &state, const QString &key)
{
    QSqlQueryDebugOnError &insert = batchStatement(connection, InsertStatement);
    bindTrackValues(insert, connection, state, true);
    insert.bindValue(QStringLiteral(":absolutepath"), key);
    insert.bindValue(QStringLiteral(":filetype"), state.value(TrackField::filetype));
    insert.bindValue(QStringLiteral(":filesize"), state.value(TrackField::filesize));
    // Rating and play count go in as the record's text here, while updateTrack binds them as
    // numbers.
    insert.bindValue(QStringLiteral(":rating"), state.value(TrackField::rating));
    insert.bindValue(QStringLiteral(":playcount"), state.value(TrackField::playcount));
    insert.bindValue(QStringLiteral(":first_seen"), dateText(state.date(TrackField::first_seen)));
    if (insert.exec())
        return true;
    qDebug() << "Unable to insert database entry for file" << state.value(TrackField::absolutepath);
    insert.debugLastError();
    return false;
}

// Updates the row found by its old key and, on a rename, moves the cue and beat rows after it.
// False at any step fails the whole unit, which keeps the tables on the same key.
bool VPlaylistDatabase::updateTrack(QSqlDatabase connection, const TrackRecord::Snapshot &state)
{
    const QString path = state.value(TrackField::absolutepath);
    const QString key = storedPath(connection, path);
    const QString &pending = state.newAbsolutePath;
    // Renaming a track onto its own path would delete its own rows.
    const bool renaming = !pending.isEmpty() && pending != path;
    const QString newKey = renaming ? storedPath(connection, pending) : key;
    // Whatever is stored under the new key makes way first; otherwise its cues and beats would end
    // up among those of the renamed track.
    if (renaming && !deleteTrackRows(connection, newKey))
        return false;

    // Both flags must match the binding below: they decide whether :waveform and :newabsolutepath
    // occur in the text.
    QSqlQueryDebugOnError &update = batchStatement(connection, updateStatement(state.changed.waveform, renaming));
    bindTrackValues(update, connection, state, state.changed.waveform);
    // An empty or non-numeric rating becomes 0.
    update.bindValue(QStringLiteral(":rating"), state.value(TrackField::rating).toInt());
    update.bindValue(QStringLiteral(":playcount"), state.playCount());
    update.bindValue(QStringLiteral(":absolutepath"), key);
    if (renaming)
        update.bindValue(QStringLiteral(":newabsolutepath"), newKey);
    if (!update.exec()) {
        qDebug() << "updateQuery errors" << path;
        update.debugLastError();
        return false;
    }
    if (!renaming)
        return true;
    // Includes the beats and cues that writeTrackRows wrote under the old key just before.
    for (const char *statement : RenameStatements) {
        QSqlQueryDebugOnError &rename = batchStatement(connection, statement);
        rename.bindValue(QStringLiteral(":newTrackId"), newKey);
        rename.bindValue(QStringLiteral(":trackId"), key);
        if (!rename.exec()) {
            rename.debugLastError();
            return false;
        }
    }
    return true;
}

// Deleting a key that has no rows succeeds too, so callers clear a key without looking first.
bool VPlaylistDatabase::deleteTrackRows(QSqlDatabase connection, const QString &key)
{
    for (const char *statement : DeleteStatements) {
        QSqlQueryDebugOnError &remove = batchStatement(connection, statement);
        remove.bindValue(QStringLiteral(":absolutepath"), key);
        if (!remove.exec()) {
            remove.debugLastError();
            return false;
        }
    }
    return true;
}

void VPlaylistDatabase::writeCommittedTags(ProgressFunction progress, void *owner)
{
    // Takes the list and leaves it empty, so that a tag write queued from here on waits for the
    // next call and none is done twice.
    const QVector<DueTagWrite> due = std::exchange(t_dueTagWrites, {});
    const TagWriter writer = tagWriter.load();
    if (due.isEmpty() || !writer)
        return;
    // Outside any transaction: a tag write copies and syncs whole files.
    QVector<QPair<TrackPtr, QString>> written;
    for (int i = 0; i < due.size(); ++i) {
        // Reports the share done before each file: with four files 0, 25, 50 and 75. A false stops
        // the loop, and the remaining tag writes are dropped; their rows are already committed.
        if (progress && !progress(int(i * 100.0 / due.size()), owner))
            break;
        const QString path = savedPath(*due[i].state);
        writeTrackTags(writer, path, *due[i].state);
        // Files not reached after a stop are left out, so their rows keep the size and time they
        // had.
        written.append({due[i].track, path});
    }
    // The rows take the time and size the tag write left.
    keepFileStates(written);
}

// Reads the links the record has now, whereas a save uses those of its snapshot.
QString VPlaylistDatabase::storesText(const TrackPtr &track) const
{
    return storesTextOf(track->properties());
}

void VPlaylistDatabase::saveTrackAsync(const TrackPtr &track)
{
    // Passes on the live record, not a copy of its state.
    m_saveThread->enqueueTrack(track);
}

void VPlaylistDatabase::saveTracksAsync(const TrackList &tracks)
{
    m_saveThread->enqueueTracks(tracks);
}

void VPlaylistDatabase::savePlaylistAsync(const PlaylistPtr &playlist)
{
    m_saveThread->enqueuePlaylist(playlist);
}

} // namespace dj::dbase
