#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/stored_paths.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <ctime>

namespace dj::dbase {
namespace {

// The tracks columns the loaders read; the waveform only as its length.
enum Column {
    Drive,
    FilePath,
    FileName,
    AbsolutePath,
    CoverImage,
    Album,
    AlbumArtist,
    Artist,
    SampleRate,
    Stores,
    BitRate,
    Bpm,
    MaxValGain,
    Comment,
    Composer,
    Title,
    TrackNumber,
    FileType,
    Key,
    Genre,
    FileSize,
    Length,
    Rating,
    FileDate,
    Year,
    PlayCount,
    FirstPlayed,
    LastPlayed,
    FirstSeen,
    TagsRead,
    Danceability,
    WaveformLength,
    ColumnCount
};

const char *const columnNames[ColumnCount] = {
    "drive",     "filepath",    "filename", "absolutepath", "coverimage",   "album",     "albumartist", "artist",
    "samplerate", "stores",     "bitrate",  "bpm",          "max_val_gain", "comment",   "composer",    "title",
    "tracknumber", "filetype",  "key",      "genre",        "filesize",     "length",    "rating",      "filedate",
    "year",      "playcount",   "first_played", "last_played", "first_seen", "tags_read", "danceability", "waveform"};

struct TextColumn
{
    Column column;
    TrackField field;
};

const TextColumn textColumns[] = {
    {Album, TrackField::album},         {AlbumArtist, TrackField::albumartist}, {Artist, TrackField::artist},
    {SampleRate, TrackField::samplerate}, {BitRate, TrackField::bitrate},     {Bpm, TrackField::bpm},
    {Comment, TrackField::comment},     {Composer, TrackField::composer},       {Title, TrackField::title},
    {TrackNumber, TrackField::tracknumber}, {FileType, TrackField::filetype},   {Key, TrackField::key},
    {Genre, TrackField::genre},         {FileSize, TrackField::filesize},       {Length, TrackField::length},
    {Rating, TrackField::rating},       {Year, TrackField::year},               {PlayCount, TrackField::playcount},
};

const TextColumn dateColumns[] = {{FileDate, TrackField::filedate},
                                  {FirstPlayed, TrackField::first_played},
                                  {LastPlayed, TrackField::last_played},
                                  {FirstSeen, TrackField::first_seen}};

// The select statement over the columns the tracks table has, and where each
// column sits in its rows (-1 for a column the table lacks). Only names of
// this program's own column table reach the statement.
class TrackSelect
{
public:
    TrackSelect(const QSqlDatabase &connection, bool withWaveform)
    {
        const QSqlRecord existing = connection.record(QStringLiteral("tracks"));
        QStringList selected;
        for (int column = 0; column < ColumnCount; ++column) {
            m_position[column] = -1;
            const QString name = QLatin1String(columnNames[column]);
            if (existing.indexOf(name) < 0 || (column == WaveformLength && !withWaveform))
                continue;
            m_position[column] = selected.size();
            selected.append(column == WaveformLength ? QStringLiteral("length(waveform)") : name);
        }
        if (m_position[AbsolutePath] >= 0)
            m_statement = QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) + QStringLiteral(" FROM tracks");
    }

    // Empty when the table is missing or has no absolutepath column.
    QString statement() const { return m_statement; }
    QVariant value(const QSqlQuery &query, Column column) const
    {
        return m_position[column] < 0 ? QVariant() : query.value(m_position[column]);
    }
    QString text(const QSqlQuery &query, Column column) const { return value(query, column).toString(); }

private:
    int m_position[ColumnCount];
    QString m_statement;
};

// The offset of local time from UTC at a moment, in seconds.
qint64 localOffsetAt(qint64 utcSeconds)
{
    const time_t moment = time_t(utcSeconds);
    std::tm local{};
    localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

// Whether the text is exactly "yyyy-MM-ddTHH:mm:ss", optionally with ".z" to ".zzz".
bool isPlainIsoDate(const QString &text)
{
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != 19 && (text.size() < 21 || text.size() > 23))
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const char expected = pattern[i];
        const QChar c = text.at(i);
        if (expected == 'd' ? !c.isDigit() || c.unicode() > '9' : c != QLatin1Char(expected))
            return false;
    }
    return true;
}

// The offsets of local time from UTC by wall-clock day, for reading many
// dates: a day whose offset holds from a day before it to a day after it
// converts with that offset; a day near a change of offset (-1) step by step.
class LocalOffsets
{
public:
    // The UTC seconds of a local wall-clock time given in seconds as if it were UTC.
    qint64 utcOf(qint64 wallSeconds)
    {
        const qint64 day = wallSeconds >= 0 ? wallSeconds / 86400 : (wallSeconds + 1) / 86400 - 1;
        auto found = m_byDay.constFind(day);
        if (found == m_byDay.constEnd())
            found = m_byDay.insert(day, steadyOffset(day));
        if (found.value() != -1)
            return wallSeconds - found.value();
        const qint64 utc = wallSeconds - localOffsetAt(wallSeconds);
        return wallSeconds - localOffsetAt(utc);
    }

private:
    static qint64 steadyOffset(qint64 day)
    {
        const qint64 start = day * 86400;
        const qint64 before = localOffsetAt(start - 86400);
        const bool steady = before == localOffsetAt(start + 43200) && before == localOffsetAt(start + 2 * 86400);
        return steady && before != -1 ? before : -1;
    }

    QHash<qint64, qint64> m_byDay;
};

// "yyyy-MM-ddTHH:mm:ss[.zzz]" as local time. Built from the epoch, because
// the system's mktime behind Qt's own parsing reads the zone file again on
// every call, which a load of many dates cannot afford.
QDateTime readLocalIsoDate(const QString &text, LocalOffsets &offsets)
{
    if (!isPlainIsoDate(text))
        return {};
    const QDate date(text.midRef(0, 4).toInt(), text.midRef(5, 2).toInt(), text.midRef(8, 2).toInt());
    const QTime time(text.midRef(11, 2).toInt(), text.midRef(14, 2).toInt(), text.midRef(17, 2).toInt(),
                     text.size() > 20 ? text.mid(20).leftJustified(3, QLatin1Char('0')).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        return {};
    const qint64 utc = offsets.utcOf(QDateTime(date, time, Qt::UTC).toSecsSinceEpoch());
    return QDateTime::fromMSecsSinceEpoch(utc * 1000 + time.msec(), Qt::LocalTime);
}

QDateTime readDate(const QString &text, LocalOffsets &offsets)
{
    if (text.isEmpty())
        return {};
    QDateTime date = readLocalIsoDate(text, offsets);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    return date.isValid() ? date : QDateTime::fromString(text, Qt::TextDate);
}

bool isDriveRelative(const QString &path)
{
    return path.size() > 1 && path.startsWith(QLatin1Char('#'));
}

// The path columns of a row; root is the volume's root for a row in the stored
// form of its database, empty otherwise.
void readPathColumns(const TrackSelect &select, const QSqlQuery &query, const QString &root, TrackRecord &track)
{
    if (root.isEmpty()) {
        for (const TextColumn &c : {TextColumn{Drive, TrackField::drive}, TextColumn{FilePath, TrackField::filepath},
                                    TextColumn{FileName, TrackField::filename},
                                    TextColumn{AbsolutePath, TrackField::absolutepath},
                                    TextColumn{CoverImage, TrackField::coverimage}})
            track.setValue(c.field, common::normalizePath(select.text(query, c.column)));
        return;
    }
    track.setValue(TrackField::drive, common::normalizePath(root));
    track.setValue(TrackField::filepath, joinStoredPath(root, select.text(query, FilePath)));
    track.setValue(TrackField::filename, common::normalizePath(select.text(query, FileName)));
    track.setValue(TrackField::absolutepath, joinStoredPath(root, select.text(query, AbsolutePath)));
    track.setValue(TrackField::coverimage, joinStoredPath(root, select.text(query, CoverImage)));
}

// The columns after the paths, as both loaders read them.
void readValueColumns(VPlaylistDatabase &library, const TrackSelect &select, const QSqlQuery &query,
                      LocalOffsets &offsets, const TrackPtr &track)
{
    for (const TextColumn &c : textColumns)
        track->setValue(c.field, select.text(query, c.column));
    library.parseStores(select.value(query, Stores), track);
    track->maxValGain = select.value(query, MaxValGain).toFloat();
    for (const TextColumn &c : dateColumns)
        track->setDate(c.field, readDate(select.text(query, c.column), offsets));
    track->tagsRead = select.value(query, TagsRead).toBool();
    track->setDanceability(select.value(query, Danceability).toFloat());
}

void setTrackIcon(TrackRecord &track)
{
    if (track.isSamplePackFile()) {
        track.setValue(TrackField::trackicon, QStringLiteral("7"));
        return;
    }
    static const struct
    {
        const char *prefix;
        const char *icon;
    } icons[] = {{"SOUNDCLOUD://", "9"}, {"TIDAL://", "10"}, {"BEATPORT://", "2"}, {"BEATSOURCE://", "4"}, {"QOBUZ~", "6"}};
    const QString path = track.absolutePath();
    for (const auto &icon : icons) {
        if (path.startsWith(QLatin1String(icon.prefix), Qt::CaseInsensitive)) {
            track.setValue(TrackField::trackicon, QLatin1String(icon.icon));
            return;
        }
    }
}

// Reads a connection's file through memory mapping while it lives, which
// spares copying the pages of the waveforms that a walk over the rows passes.
// Never for a removable volume's file, whose removal would fault the mapping.
class MappedReading
{
public:
    MappedReading(const QSqlDatabase &connection, bool enabled)
        : m_connection(connection)
        , m_enabled(enabled)
    {
        if (m_enabled)
            QSqlQuery(QStringLiteral("PRAGMA mmap_size=1073741824"), m_connection);
    }
    ~MappedReading()
    {
        if (m_enabled)
            QSqlQuery(QStringLiteral("PRAGMA mmap_size=0"), m_connection);
    }
    MappedReading(const MappedReading &) = delete;
    MappedReading &operator=(const MappedReading &) = delete;

private:
    QSqlDatabase m_connection;
    bool m_enabled;
};

int rowCount(const QSqlDatabase &connection)
{
    QSqlQuery count(connection);
    if (!count.exec(QStringLiteral("SELECT count(*) FROM tracks")) || !count.next())
        return 0;
    return count.value(0).toInt();
}

// Reads the stored beat grids and cues of the loaded records, then gives every
// record with a tempo but no stored grid an even one.
void finishBeatGrids(VPlaylistDatabase &library, const QSqlDatabase &connection,
                     const QHash<QString, TrackPtr> &byStoredId)
{
    library.readAllBeatsAndCues(connection, byStoredId);
    for (const TrackPtr &track : byStoredId)
        track->buildBeatGrid(0);
}

} // namespace

void VPlaylistDatabase::loadTracksFromDatabase(ProgressFunction progress, void *owner, QSqlDatabase connection,
                                               const QString &driveRoot)
{
    const int total = rowCount(connection);
    // Nothing is written into a main database that is not ours to write.
    if (!driveRoot.isEmpty() || isMainDatabaseWritable())
        normalizePathSeparators(connection);
    const MappedReading mapping(connection, driveRoot.isEmpty());
    const TrackSelect select(connection, true);
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (select.statement().isEmpty() || !query.exec(select.statement()))
        return;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        m_cache.reserve(m_cache.size() + total);
    }

    const QStringList sampleList = samplePaths();
    const QSet<QString> samples(sampleList.begin(), sampleList.end());
    QHash<QString, TrackPtr> byStoredId;
    byStoredId.reserve(total);
    LocalOffsets offsets;
    int done = 0;
    int reported = 0;
    while (query.next()) {
        const QString stored = common::normalizePath(select.text(query, AbsolutePath));
        if (isBuiltInSound(stored))
            continue;
        const bool relative = !driveRoot.isEmpty() && isDriveRelative(stored);
        const QString path = relative ? joinStoredPath(driveRoot, stored) : stored;
        if (relative && !staysOnVolume(path, driveRoot)) {
            qDebug() << "Track row leaves its volume, skipped:" << stored << "on" << driveRoot;
            continue;
        }
        const TrackPtr track = TrackPtr::create(true);
        readPathColumns(select, query, relative ? driveRoot : QString(), *track);
        track->setStoredInDatabase(true);
        track->setSample(samples.contains(path));
        readValueColumns(*this, select, query, offsets, track);
        track->setWaveformStored(select.value(query, WaveformLength).toInt() > 0);
        track->modified = true;
        setTrackIcon(*track);
        addTrackToCache(path, track);
        byStoredId.insert(stored, track);

        if (progress && total > 0) {
            const int percent = int(100.0f / float(total) * float(done));
            if (percent != reported) {
                progress(percent, owner);
                reported = percent;
            }
        }
        ++done;
    }
    query.finish();
    finishBeatGrids(*this, connection, byStoredId);
}

void VPlaylistDatabase::loadSampleAndRecordingRegisters()
{
    const QSqlDatabase connection = mainConnection();
    QSqlQuery samples(connection);
    samples.setForwardOnly(true);
    if (samples.exec(QStringLiteral("SELECT sampleId FROM samples"))) {
        QStringList list = samplePaths();
        QSet<QString> listed(list.begin(), list.end());
        while (samples.next()) {
            const QString id = samples.value(0).toString();
            if (!listed.contains(id) && !id.endsWith(QLatin1String("xml"), Qt::CaseInsensitive)) {
                list.append(id);
                listed.insert(id);
            }
            if (const TrackPtr track = getTrack(id))
                track->setSample(true);
        }
        std::lock_guard<std::mutex> lock(m_listsLock);
        m_sampleList = list;
    } else {
        qDebug() << "Unable to fetch sample table rows";
        if (isMainDatabaseWritable())
            checkSamplesTable();
    }

    QSqlQuery recordings(connection);
    recordings.setForwardOnly(true);
    if (!recordings.exec(QStringLiteral("SELECT recordId FROM recordings"))) {
        qDebug() << "Unable to insert database entry for file";
        return;
    }
    QStringList list;
    while (recordings.next()) {
        const QString id = recordings.value(0).toString();
        list.append(id);
        if (const TrackPtr track = getTrack(id))
            track->setRecording(true);
    }
    std::lock_guard<std::mutex> lock(m_listsLock);
    m_recordingList.append(list);
}

void VPlaylistDatabase::parseStores(const QVariant &storesValue, const TrackPtr &track)
{
    QMap<QString, QVariant> stores;
    QString key;
    for (const QString &word : storesValue.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!key.isEmpty()
            && (word.startsWith(QLatin1String("http://")) || word.startsWith(QLatin1String("https://")))) {
            stores.insert(key, word);
            key.clear();
        } else {
            key += key.isEmpty() ? word : QLatin1Char(' ') + word;
        }
    }
    track->setProperties(stores);
}

int VPlaylistDatabase::loadAllTracks(const QString &databaseFile)
{
    m_loading = true;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stopRequest = false;
    }
    int imported = 0;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), databaseFile);
        connection.setDatabaseName(databaseFile);
        // The other library is only read.
        connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (connection.open())
            imported = importTracks(connection);
        else
            qDebug() << "Import database error:" << connection.lastError().text();
        connection.close();
    }
    QSqlDatabase::removeDatabase(databaseFile);
    m_loading = false;
    return imported;
}

int VPlaylistDatabase::importTracks(const QSqlDatabase &connection)
{
    const int total = rowCount(connection);
    const TrackSelect select(connection, false);
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    TrackList imported;
    QHash<QString, TrackPtr> byPath;
    LocalOffsets offsets;
    if (!select.statement().isEmpty() && query.exec(select.statement())) {
        const QStringList sampleList = samplePaths();
        const QSet<QString> samples(sampleList.begin(), sampleList.end());
        for (int row = 0; query.next() && !isStopRequested(); ++row) {
            const QString path = common::normalizePath(select.text(query, AbsolutePath));
            const int percent = total > 0 ? int(100.0f / float(total) * float(row)) : 0;
            if (containsTrack(path)) {
                emit update_analize_progresbar(QStringLiteral("File allready in database : ") + path, percent);
                continue;
            }
            emit update_analize_progresbar(QStringLiteral("Importing file : ") + path, percent);
            if (isDriveRelative(path)) {
                // A removable volume's database cannot be imported: what this
                // import cached so far goes again.
                for (const TrackPtr &track : qAsConst(imported))
                    removeFromCache(track->absolutePath());
                return -1;
            }
            const TrackPtr track = TrackPtr::create(true);
            readPathColumns(select, query, QString(), *track);
            track->setStoredInDatabase(false);
            track->setSample(samples.contains(path));
            readValueColumns(*this, select, query, offsets, track);
            track->modified = true;
            addTrackToCache(path, track);
            byPath.insert(path, track);
            imported.append(track);
        }
    }
    query.finish();
    finishBeatGrids(*this, connection, byPath);
    saveTracksAsync(imported);
    return imported.size();
}

QByteArray VPlaylistDatabase::loadWaveform(const QString &absolutePath)
{
    VPlaylistDatabase *library = existingInstance();
    if (!library || absolutePath.isEmpty())
        return {};
    QSqlDatabase connection = library->connectionForPath(absolutePath, false, true);
    if (!connection.isValid() || !connection.isOpen())
        return {};
    QByteArray bytes;
    {
        QSqlQuery query(connection);
        query.prepare(QStringLiteral("SELECT waveform FROM tracks WHERE absolutepath = :path"));
        query.bindValue(QStringLiteral(":path"), library->storedPath(connection, absolutePath));
        if (!query.exec())
            qDebug() << "Unable to read the waveform of" << absolutePath << query.lastError().text();
        else if (query.next())
            bytes = query.value(0).toByteArray();
    }
    library->closeIfRemovable(connection);
    return bytes;
}

void VPlaylistDatabase::requestStop()
{
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stopRequest = true;
}

bool VPlaylistDatabase::isStopRequested() const
{
    std::lock_guard<std::mutex> lock(m_stopLock);
    return m_stopRequest;
}

} // namespace dj::dbase
