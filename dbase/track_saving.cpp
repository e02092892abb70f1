#include "dbase/vplaylist_database.h"

#include "dbase/save_to_database_thread.h"
#include "dbase/sql_query_debug.h"
#include "dbase/stored_paths.h"

#include <QDebug>
#include <QFileInfo>

#include <atomic>
#include <utility>

namespace dj::dbase {
namespace {

const char *const InsertStatement =
    "INSERT INTO tracks ( album, albumartist,artist, bitrate ,bpm ,max_val_gain ,comment ,composer,coverimage,title,"
    "tracknumber ,drive ,filepath, filename,absolutepath,filetype,key,genre,filesize, length ,rating,filedate,year,"
    "playcount,first_played,last_played , first_seen, tags_read, waveform, danceability, samplerate, stores) VALUES "
    "(:album ,:albumartist ,:artist,:bitrate,:bpm,:max_val_gain,:comment,:composer,:coverimage,:title,:tracknumber, "
    ":drive,:filepath,:filename,:absolutepath,:filetype,:key,:genre,:filesize , :length,:rating,:filedate,:year,"
    ":playcount,:first_played,:last_played ,:first_seen, :tags_read, :waveform, :danceability, :samplerate, :stores) ";

const char *const UpdateStatement =
    "UPDATE tracks SET bitrate = :bitrate,samplerate = :samplerate,album=:album, albumartist=:albumartist, "
    "artist=:artist, comment=:comment, composer=:composer, title=:title, tracknumber=:tracknumber, "
    "filename=:filename, genre=:genre, rating = :rating, playcount = :playcount, length = :length, first_played = "
    ":first_played, last_played = :last_played, bpm = :bpm, key = :key, filedate = :filedate, tags_read = "
    ":tags_read, drive=:drive,filepath=:filepath,absolutepath=:newabsolutepath, max_val_gain=:max_val_gain, "
    "year=:year, waveform=:waveform, danceability=:danceability, coverimage=:coverimage, stores=:stores WHERE "
    "absolutepath=:absolutepath";
// A record whose stored waveform was never read keeps the column as it is.
const char *const WaveformAssignment = " waveform=:waveform,";

const char *const DeleteStatements[3] = {
    "DELETE FROM trackCues  WHERE trackId = :absolutepath",
    "DELETE FROM trackBeats  WHERE trackId = :absolutepath",
    "DELETE FROM tracks  WHERE absolutepath = :absolutepath",
};

const char *const RenameStatements[2] = {
    "UPDATE trackCues SET trackId=:newTrackId WHERE trackId=:trackId",
    "UPDATE trackBeats SET trackId=:newTrackId WHERE trackId=:trackId",
};

// Text fields both statements write as the record holds them.
const std::pair<const char *, TrackField> SharedTextValues[] = {
    {":album", TrackField::album},         {":albumartist", TrackField::albumartist},
    {":artist", TrackField::artist},       {":comment", TrackField::comment},
    {":composer", TrackField::composer},   {":title", TrackField::title},
    {":tracknumber", TrackField::tracknumber}, {":filename", TrackField::filename},
    {":key", TrackField::key},             {":genre", TrackField::genre},
    {":length", TrackField::length},       {":year", TrackField::year},
    {":bitrate", TrackField::bitrate},     {":samplerate", TrackField::samplerate},
};
const std::pair<const char *, TrackField> SharedPathValues[] = {
    {":drive", TrackField::drive}, {":filepath", TrackField::filepath}, {":coverimage", TrackField::coverimage}};
const std::pair<const char *, TrackField> SharedDateValues[] = {
    {":filedate", TrackField::filedate},
    {":first_played", TrackField::first_played},
    {":last_played", TrackField::last_played},
};

struct OnlineService
{
    const char *prefix;
    void (TrackRecord::*mark)(const QString &locator);
};
const OnlineService OnlineServices[] = {
    {"QOBUZ~", &TrackRecord::setQobuz},
    {"BEATPORT://", &TrackRecord::setBeatport},
    {"BEATSOURCE://", &TrackRecord::setBeatsource},
    {"SOUNDCLOUD://", &TrackRecord::setSoundCloud},
    {"TIDAL://", &TrackRecord::setTidal},
};

std::atomic<VPlaylistDatabase::TagWriter> tagWriter{nullptr};

// The texts a tag write reads, at their field numbers; the rest stay empty.
const TrackField TagTextFields[] = {
    TrackField::title,   TrackField::artist,      TrackField::genre,       TrackField::album,
    TrackField::comment, TrackField::composer,    TrackField::albumartist, TrackField::tracknumber,
    TrackField::absolutepath, TrackField::rating, TrackField::year,
};

// Writes the track's tags into its file, then takes the file's new time.
void writeTrackTags(const TrackPtr &track)
{
    const VPlaylistDatabase::TagWriter writer = tagWriter.load();
    if (!writer)
        return;
    const QString path = track->absolutePath();
    QVector<QString> fields(TrackFieldCount);
    for (TrackField field : TagTextFields)
        fields[int(field)] = track->value(field);
    const float bpm = track->bpm();
    fields[int(TrackField::bpm)] = QString::number(bpm, 'g', 6);
    const QVector<double> grid = track->beatGrid();
    writer(path, fields, track->waveform(), bpm, track->key(), track->cues(), grid.isEmpty() ? 0.0 : grid.first(),
           track->maxValGain.load(), track->danceability());
    track->setDate(TrackField::filedate, QFileInfo(path).lastModified());
}

const OnlineService *onlineServiceOf(const QString &path)
{
    for (const OnlineService &service : OnlineServices)
        if (path.startsWith(QLatin1String(service.prefix)))
            return &service;
    return nullptr;
}

} // namespace

void VPlaylistDatabase::setTagWriter(TagWriter writer)
{
    tagWriter.store(writer);
}

QString dateText(const QDateTime &when)
{
    return when.isValid() ? when.toString(Qt::ISODate) : QString();
}

void VPlaylistDatabase::saveTrack(const TrackPtr &track)
{
    const QString path = track->absolutePath();
    if (path.isEmpty() || track->value(TrackField::filetype).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return;
    const OnlineService *service = onlineServiceOf(path);
    // A removal needs no file: the rows of a track whose file is gone still go.
    if (!service && !track->removed && !QFileInfo::exists(path) && !QFileInfo::exists(track->newAbsolutePath())) {
        qDebug() << "File not found " << path;
        return;
    }
    if (service) {
        (track.data()->*service->mark)(path);
        track->setValue(TrackField::filesize, QString());
        track->setValue(TrackField::filedate, dateText(track->date(TrackField::filedate)));
    }
    QSqlDatabase connection = connectionForTrack(path);
    if (!connection.isValid())
        return;
    if (!track->removed) {
        writeBeats(connection, track);
        writeCues(connection, track);
    }
    if (track->removed || track->isStoredInDatabase())
        updateTrack(connection, track);
    else
        insertTrack(connection, track);
    closeIfRemovable(connection);
}

QSqlDatabase VPlaylistDatabase::connectionForTrack(const QString &path)
{
    QSqlDatabase connection = connectionForPath(path, false, true);
    if (!connection.isValid() || !connection.isOpen()) {
        qDebug() << "Db error. Not found:" << connection.databaseName();
        connection = mainConnection();
    }
    if (!storedRoot(connection).isEmpty() || canWriteMainDatabase("track"))
        return connection;
    return {};
}

QString VPlaylistDatabase::storedRoot(const QSqlDatabase &connection) const
{
    return isOnRemovableDrive(connection.databaseName()) ? driveFolderOfConnection(connection) : QString();
}

QString VPlaylistDatabase::storedPath(const QSqlDatabase &connection, const QString &path) const
{
    return storedForm(path, storedRoot(connection));
}

void VPlaylistDatabase::bindTrackValues(QSqlQuery &query, const QSqlDatabase &connection, const TrackPtr &track,
                                        bool withWaveform) const
{
    const QString root = storedRoot(connection);
    for (const auto &[placeholder, field] : SharedTextValues)
        query.bindValue(QLatin1String(placeholder), track->value(field));
    for (const auto &[placeholder, field] : SharedPathValues)
        query.bindValue(QLatin1String(placeholder), storedForm(track->value(field), root));
    for (const auto &[placeholder, field] : SharedDateValues)
        query.bindValue(QLatin1String(placeholder), dateText(track->date(field)));
    query.bindValue(QStringLiteral(":bpm"), track->bpm());
    query.bindValue(QStringLiteral(":max_val_gain"), track->maxValGain.load());
    query.bindValue(QStringLiteral(":danceability"), track->danceability());
    query.bindValue(QStringLiteral(":tags_read"), track->tagsRead ? 1 : 0);
    query.bindValue(QStringLiteral(":stores"), storesText(track));
    if (withWaveform)
        query.bindValue(QStringLiteral(":waveform"), track->waveform());
}

void VPlaylistDatabase::insertTrack(QSqlDatabase connection, const TrackPtr &track)
{
    QSqlQueryDebugOnError insert(QLatin1String(InsertStatement), connection);
    bindTrackValues(insert, connection, track, true);
    insert.bindValue(QStringLiteral(":absolutepath"), storedPath(connection, track->absolutePath()));
    insert.bindValue(QStringLiteral(":filetype"), track->value(TrackField::filetype));
    insert.bindValue(QStringLiteral(":filesize"), track->value(TrackField::filesize));
    insert.bindValue(QStringLiteral(":rating"), track->value(TrackField::rating));
    insert.bindValue(QStringLiteral(":playcount"), track->value(TrackField::playcount));
    insert.bindValue(QStringLiteral(":first_seen"), dateText(track->date(TrackField::first_seen)));
    if (insert.exec()) {
        track->setStoredInDatabase(true);
        return;
    }
    qDebug() << "Unable to insert database entry for file" << track->absolutePath();
    insert.debugLastError();
}

void VPlaylistDatabase::updateTrack(QSqlDatabase connection, const TrackPtr &track)
{
    const QString path = track->absolutePath();
    const QString key = storedPath(connection, path);
    if (track->removed) {
        deleteTrackRows(connection, key);
        return;
    }
    const QString pending = track->newAbsolutePath();
    // Renaming a track onto its own path would delete its own rows.
    const bool renaming = !pending.isEmpty() && pending != path;
    const QString newKey = renaming ? storedPath(connection, pending) : key;
    if (renaming)
        deleteTrackRows(connection, newKey);
    if (track->value(TrackField::filetype).compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0
        && track->value(TrackField::drive) != QLatin1String("ONLINE") && (track->isAnalysed() || track->modified))
        writeTrackTags(track);

    const bool withWaveform = track->isWaveformResident();
    QString statement = QLatin1String(UpdateStatement);
    if (!withWaveform)
        statement.remove(QLatin1String(WaveformAssignment));
    QSqlQueryDebugOnError update(statement, connection);
    bindTrackValues(update, connection, track, withWaveform);
    update.bindValue(QStringLiteral(":rating"), track->value(TrackField::rating).toInt());
    update.bindValue(QStringLiteral(":playcount"), track->playCount());
    update.bindValue(QStringLiteral(":absolutepath"), key);
    update.bindValue(QStringLiteral(":newabsolutepath"), newKey);
    if (!update.exec()) {
        // The row, its cues and its beats stay at the old key; the next save tries the move again.
        qDebug() << "updateQuery errors" << path;
        update.debugLastError();
        return;
    }
    if (renaming) {
        for (const char *statement : RenameStatements) {
            QSqlQueryDebugOnError rename(QLatin1String(statement), connection);
            rename.bindValue(QStringLiteral(":newTrackId"), newKey);
            rename.bindValue(QStringLiteral(":trackId"), key);
            rename.exec();
        }
        track->setValue(TrackField::absolutepath, pending);
    }
    if (!pending.isEmpty())
        track->setNewAbsolutePath(QString());
}

void VPlaylistDatabase::deleteTrackRows(QSqlDatabase connection, const QString &key)
{
    for (const char *statement : DeleteStatements) {
        QSqlQueryDebugOnError remove(QLatin1String(statement), connection);
        remove.bindValue(QStringLiteral(":absolutepath"), key);
        remove.exec();
    }
}

QString VPlaylistDatabase::storesText(const TrackPtr &track) const
{
    QString text;
    const QMap<QString, QVariant> properties = track->properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        text += it.key() + QLatin1Char(' ') + it.value().toString() + QLatin1Char(' ');
    return text;
}

void VPlaylistDatabase::saveTrackAsync(const TrackPtr &track)
{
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
