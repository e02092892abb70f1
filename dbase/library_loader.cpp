#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/sqlite_rows.h"
#include "dbase/stored_paths.h"
#include "dbase/table_parts.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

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
    explicit TrackSelect(const QSqlDatabase &connection)
    {
        const QSqlRecord existing = connection.record(QStringLiteral("tracks"));
        QStringList selected;
        for (int column = 0; column < ColumnCount; ++column) {
            m_position[column] = -1;
            const QString name = QLatin1String(columnNames[column]);
            if (existing.indexOf(name) < 0)
                continue;
            m_position[column] = selected.size();
            selected.append(column == WaveformLength ? QStringLiteral("length(waveform)") : name);
        }
        if (m_position[AbsolutePath] >= 0)
            m_statement = QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) + QStringLiteral(" FROM tracks");
        m_madeUpTempos = VPlaylistDatabase::holdsMadeUpTempos(connection);
    }

    // Empty when the table is missing or has no absolutepath column.
    QString statement() const { return m_statement; }
    // The same over the rows whose rowid lies between the parameters 1 and 2.
    QString rangeStatement() const
    {
        return m_statement.isEmpty() ? QString() : m_statement + QStringLiteral(" WHERE rowid BETWEEN ?1 AND ?2");
    }
    int position(Column column) const { return m_position[column]; }
    // Whether the file may still hold the 90 older libraries stored for no tempo.
    bool holdsMadeUpTempos() const { return m_madeUpTempos; }

private:
    int m_position[ColumnCount];
    QString m_statement;
    bool m_madeUpTempos = false;
};

// The offset of local time from UTC at a moment, in seconds.
qint64 localOffsetAt(qint64 utcSeconds)
{
    const time_t moment = time_t(utcSeconds);
    std::tm local{};
    localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

// Whether the characters are exactly "yyyy-MM-ddTHH:mm:ss", optionally with ".z" to ".zzz".
bool isPlainIsoDate(const char *text, int size)
{
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.ddd";
    if (size != 19 && (size < 21 || size > 23))
        return false;
    for (int i = 0; i < size; ++i) {
        const char expected = pattern[i];
        const char c = text[i];
        if (expected == 'd' ? c < '0' || c > '9' : c != expected)
            return false;
    }
    return true;
}

int digits(const char *text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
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
        Slot &slot = m_slots[size_t(day) % m_slots.size()];
        if (slot.day != day)
            slot = {day, steadyOffset(day)};
        if (slot.offset != -1)
            return wallSeconds - slot.offset;
        const qint64 utc = wallSeconds - localOffsetAt(wallSeconds);
        return wallSeconds - localOffsetAt(utc);
    }

private:
    // A day and its offset; days 4096 apart share a slot, the one looked up last.
    struct Slot
    {
        qint64 day = std::numeric_limits<qint64>::min();
        qint64 offset = 0;
    };

    static qint64 steadyOffset(qint64 day)
    {
        const qint64 start = day * 86400;
        const qint64 before = localOffsetAt(start - 86400);
        const bool steady = before == localOffsetAt(start + 43200) && before == localOffsetAt(start + 2 * 86400);
        return steady && before != -1 ? before : -1;
    }

    std::vector<Slot> m_slots = std::vector<Slot>(4096);
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromEpoch(int year, int month, int day)
{
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

bool isValidDate(int year, int month, int day)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The moment of "yyyy-MM-ddTHH:mm:ss[.zzz]" read as local time, in
// milliseconds since the epoch; false for any other text. Reckoned from the
// epoch, because the system's mktime behind Qt's own parsing reads the zone
// file again on every call, which a load of many dates cannot afford.
bool readLocalIsoDate(const char *text, int size, LocalOffsets &offsets, qint64 &msecs)
{
    if (!isPlainIsoDate(text, size))
        return false;
    int msec = size > 20 ? digits(text, 20, size - 20) : 0;
    for (int place = size - 20; size > 20 && place < 3; ++place)
        msec *= 10;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (!isValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return false;
    const qint64 wallMsecs =
        daysFromEpoch(year, month, day) * 86400000 + ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    msecs = offsets.utcOf(wallMsecs / 1000) * 1000 + msec;
    return true;
}

QDateTime readDate(const QString &text, LocalOffsets &offsets)
{
    if (text.isEmpty())
        return {};
    const QByteArray latin = text.size() <= 23 ? text.toLatin1() : QByteArray();
    qint64 msecs = 0;
    if (readLocalIsoDate(latin.constData(), latin.size(), offsets, msecs))
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    return date.isValid() ? date : QDateTime::fromString(text, Qt::TextDate);
}

bool isDriveRelative(const QString &path)
{
    return path.size() > 1 && path.startsWith(QLatin1Char('#'));
}

// The track icon of a row: by the file type and the source of the path when
// asked for (the library's own rows), otherwise that of a sample or the plain one.
QString trackIcon(const QString &fileType, const QString &path, bool sample, bool bySource)
{
    if (bySource && (fileType.compare(QLatin1String("djs"), Qt::CaseInsensitive) == 0
                     || fileType.compare(QLatin1String("djz"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("7");
    static const struct
    {
        QLatin1String prefix;
        QString icon;
    } icons[] = {{QLatin1String("SOUNDCLOUD://"), QStringLiteral("9")},
                 {QLatin1String("TIDAL://"), QStringLiteral("10")},
                 {QLatin1String("BEATPORT://"), QStringLiteral("2")},
                 {QLatin1String("BEATSOURCE://"), QStringLiteral("4")},
                 {QLatin1String("QOBUZ~"), QStringLiteral("6")}};
    for (const auto &icon : icons) {
        if (bySource && path.startsWith(icon.prefix, Qt::CaseInsensitive))
            return icon.icon;
    }
    return sample ? QStringLiteral("8") : QStringLiteral("1");
}

// The rows of the tracks table as records, read through one SQLite connection.
class TrackRows
{
public:
    TrackRows(const TrackSelect &select, sqlite3 *connection, const QString &driveRoot)
        : TrackRows(select, connection, select.statement(), driveRoot)
    {
    }
    // The rows whose rowid lies in [first, last].
    TrackRows(const TrackSelect &select, sqlite3 *connection, const QString &driveRoot, qint64 first, qint64 last)
        : TrackRows(select, connection, select.rangeStatement(), driveRoot)
    {
        m_bound = m_rows.bind(1, first) && m_rows.bind(2, last);
    }

    bool isValid() const { return m_rows.isValid() && m_bound; }
    bool next() { return m_bound && m_rows.next(); }
    bool failed() const { return m_rows.failed(); }

    // normalizePath of the absolutepath column.
    QString storedPath() const { return normalizedText(AbsolutePath); }
    bool hasWaveform() const { return value(WaveformLength).toInt() > 0; }
    // Whether the absolutepath, filepath or drive column holds a backslash.
    bool pathsHoldBackslash() const
    {
        for (const Column column : {AbsolutePath, FilePath, Drive}) {
            const int position = m_select.position(column);
            int size = 0;
            const char *bytes = position < 0 ? nullptr : m_rows.utf8(position, size);
            if (bytes ? std::memchr(bytes, '\\', size_t(size)) != nullptr
                      : position >= 0 && m_rows.value(position).toByteArray().contains('\\'))
                return true;
        }
        return false;
    }

    // A record of the row, whose cache path is `path` and stored id `stored`;
    // `relative` when the row is in the stored form of the volume's database.
    // bySource: the library's own load, which sets the icon by the source.
    TrackPtr record(VPlaylistDatabase &library, const QString &stored, bool relative, bool sample, bool bySource)
    {
        TrackTexts texts;
        quint64 fields = 0;
        const auto put = [&](TrackField field, QString text) {
            texts[size_t(field)] = std::move(text);
            fields |= quint64(1) << int(field);
        };
        readPaths(put, stored, relative);
        for (const TextColumn &c : textColumns) {
            const int position = m_select.position(c.column);
            put(c.field, isShared(c.field) ? m_shared[c.column].text(m_rows, position) : text(c.column));
        }
        // A row without a tempo reads as none, whatever older libraries stored for it.
        if (storedTempo(value(Bpm), m_select.holdsMadeUpTempos() && !hasWaveform()) <= 0.0f)
            put(TrackField::bpm, QString());
        put(TrackField::trackicon, trackIcon(texts[size_t(TrackField::filetype)],
                                             texts[size_t(TrackField::absolutepath)], sample, bySource));

        const TrackPtr track = TrackPtr::create(true);
        track->setValues(std::move(texts), fields);
        track->isSample = sample;
        const QVariant stores = value(Stores);
        if (!stores.toString().isEmpty())
            library.parseStores(stores, track);
        track->maxValGain = value(MaxValGain).toFloat();
        for (const TextColumn &c : dateColumns)
            readDate(c.column, c.field, *track);
        track->tagsRead = value(TagsRead).toBool();
        track->setDanceability(value(Danceability).toFloat());
        track->modified = true;
        return track;
    }

private:
    // The fields whose texts rows may share: all but the file size and the
    // length, kept as numbers by their records. A title is looked up too, as
    // titles repeat in many libraries (an "Intro", a track on several albums);
    // a column whose texts do not is soon no longer pooled.
    static bool isShared(TrackField field)
    {
        return field != TrackField::filesize && field != TrackField::length;
    }

    template <typename Put>
    void readPaths(Put &put, const QString &stored, bool relative)
    {
        const auto normalized = [](const QString &text) { return common::normalizePath(text); };
        put(TrackField::filename, normalizedText(FileName));
        if (!relative) {
            put(TrackField::drive, m_shared[Drive].text(m_rows, m_select.position(Drive), normalized));
            put(TrackField::filepath, m_shared[FilePath].text(m_rows, m_select.position(FilePath), normalized));
            put(TrackField::absolutepath, stored);
            put(TrackField::coverimage, m_shared[CoverImage].text(m_rows, m_select.position(CoverImage), normalized));
            return;
        }
        const auto joined = [this](const QString &text) { return joinStoredPath(m_root, text); };
        put(TrackField::drive, m_drive);
        put(TrackField::filepath, m_joinedFolders.text(m_rows, m_select.position(FilePath), joined));
        put(TrackField::absolutepath, joinStoredPath(m_root, text(AbsolutePath)));
        put(TrackField::coverimage, m_joinedCovers.text(m_rows, m_select.position(CoverImage), joined));
    }

    QVariant value(Column column) const
    {
        const int position = m_select.position(column);
        return position < 0 ? QVariant() : m_rows.value(position);
    }
    QString text(Column column) const
    {
        const int position = m_select.position(column);
        return position < 0 ? QString() : m_rows.text(position);
    }
    // normalizePath of the column's text, which a text without a backslash
    // or a double slash already is.
    QString normalizedText(Column column) const
    {
        const int position = m_select.position(column);
        int size = 0;
        const char *bytes = position < 0 ? nullptr : m_rows.utf8(position, size);
        const std::string_view utf8(bytes, bytes ? size_t(size) : 0);
        if (bytes && utf8.find('\\') == std::string_view::npos && utf8.find("//") == std::string_view::npos)
            return text(column);
        return common::normalizePath(text(column));
    }
    // A date column into the record's slot; an unreadable one leaves it empty.
    void readDate(Column column, TrackField field, TrackRecord &track)
    {
        const int position = m_select.position(column);
        if (position < 0)
            return;
        int size = 0;
        if (const char *bytes = m_rows.utf8(position, size)) {
            qint64 msecs = 0;
            if (size == 0)
                return;
            if (readLocalIsoDate(bytes, size, m_offsets, msecs)) {
                track.setLocalDate(field, msecs);
                return;
            }
        }
        const QDateTime date = dbase::readDate(m_rows.text(position), m_offsets);
        if (date.isValid())
            track.setDate(field, date);
    }

    TrackRows(const TrackSelect &select, sqlite3 *connection, const QString &statement, const QString &driveRoot)
        : m_select(select)
        , m_rows(connection, statement)
        , m_root(driveRoot)
        , m_drive(common::normalizePath(driveRoot))
    {
    }

    const TrackSelect &m_select;
    SqliteRows m_rows;
    bool m_bound = true;
    QString m_root;
    QString m_drive;
    // By column; the folders and covers of rows in a volume's stored form
    // apart, as they are joined to its root.
    SharedTexts m_shared[ColumnCount];
    SharedTexts m_joinedFolders;
    SharedTexts m_joinedCovers;
    LocalOffsets m_offsets;
};

int rowCount(const QSqlDatabase &connection)
{
    int rows = 0;
    {
        QSqlQuery count(connection);
        if (count.exec(QStringLiteral("SELECT count(*) FROM tracks")) && count.next())
            rows = count.value(0).toInt();
    }
    // The count read every page of the table: the connection keeps none of them.
    if (sqlite3 *handle = sqliteHandle(connection))
        sqlite3_db_release_memory(handle);
    return rows;
}

// The progress of a load over all its parts: rows are counted from any
// thread, the percentage is reported from the loading one.
class LoadProgress
{
public:
    LoadProgress(VPlaylistDatabase::ProgressFunction progress, void *owner)
        : m_progress(progress)
        , m_owner(owner)
    {
    }

    void setTotal(int total) { m_total = total; }
    void countRow() { m_done.fetch_add(1, std::memory_order_relaxed); }
    // Reports the whole percentage of the rows counted so far when it changed.
    void report()
    {
        if (!m_progress || m_total <= 0)
            return;
        const int percent = int(100.0f / float(m_total) * float(m_done.load(std::memory_order_relaxed)));
        if (percent != m_reported) {
            m_progress(percent, m_owner);
            m_reported = percent;
        }
    }

private:
    VPlaylistDatabase::ProgressFunction m_progress;
    void *m_owner;
    int m_total = 0;
    int m_reported = 0;
    std::atomic<int> m_done{0};
};

// A row read into a record, before it is cached.
struct LoadedTrack
{
    QString path;   // the cache key
    QString stored; // the key of its beat and cue rows
    TrackPtr track;
};

// What the walks of all parts of one load read, unchanged while they run.
struct LoadSetting
{
    VPlaylistDatabase &library;
    QString driveRoot;
    QSet<QString> samples;
    bool (*isBuiltInSound)(const QString &path);
};

// A share of the tracks table walked into records on a connection of its
// own; the loading thread caches the records of all parts once every part is
// read, in row order.
struct TablePart
{
    std::unique_ptr<ReadAheadConnection> connection;
    std::unique_ptr<TrackRows> rows;
    std::vector<LoadedTrack> tracks;
    bool backslashes = false;
    bool failed = false;
    bool throughQtConnection = false;

    // Walks the rows; `reporting` when the loading thread walks, reporting the progress row by row.
    void walk(const LoadSetting &setting, LoadProgress &progress, bool reporting)
    {
        for (bool more = rows->next(); more; more = rows->next()) {
            backslashes = backslashes || rows->pathsHoldBackslash();
            const QString stored = rows->storedPath();
            if (setting.isBuiltInSound(stored))
                continue;
            const bool relative = !setting.driveRoot.isEmpty() && isDriveRelative(stored);
            const QString path = relative ? joinStoredPath(setting.driveRoot, stored) : stored;
            if (relative && !staysOnVolume(path, setting.driveRoot)) {
                qDebug() << "Track row leaves its volume, skipped:" << stored << "on" << setting.driveRoot;
                continue;
            }
            const TrackPtr track =
                rows->record(setting.library, stored, relative, setting.samples.contains(path), true);
            if (rows->hasWaveform())
                track->setWaveformStored(true);
            tracks.push_back({path, stored, track});
            if (reporting)
                progress.report();
            progress.countRow();
        }
        failed = !rows->isValid() || rows->failed();
        rows.reset();
        connection.reset();
    }
};

// The parts of the tracks table, each with a connection of its own; one part
// through the Qt connection itself when it cannot be read so.
std::vector<TablePart> tableParts(const QSqlDatabase &connection, const TrackSelect &select, const QString &driveRoot)
{
    std::vector<TablePart> parts(1);
    TablePart &first = parts.front();
    first.connection = std::make_unique<ReadAheadConnection>(connection);
    sqlite3 *own = first.connection->handle();
    const std::vector<RowRange> ranges =
        own != first.connection->source() ? rowRanges(own, "tracks") : std::vector<RowRange>{RowRange()};
    if (ranges.size() == 1) {
        first.rows = std::make_unique<TrackRows>(select, own, driveRoot);
        first.throughQtConnection = own == first.connection->source();
        return parts;
    }
    parts.resize(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        TablePart &part = parts[i];
        if (!part.connection)
            part.connection = std::make_unique<ReadAheadConnection>(connection);
        part.rows = std::make_unique<TrackRows>(select, part.connection->handle(), driveRoot, ranges[i].first,
                                                ranges[i].last);
    }
    return parts;
}

// Whether the beat and cue rows hold a backslash in their paths, asked on a
// connection of its own while the tracks are walked; true until it answers no.
struct BackslashProbe
{
    std::unique_ptr<ReadAheadConnection> connection;
    QString statement;
    bool found = true;

    void run()
    {
        {
            // Finalised before its connection closes.
            SqliteRows rows(connection->handle(), statement);
            found = !rows.next() || rows.value(0).toBool();
        }
        connection.reset();
    }
};

// Reads the stored beat grids and cues of the loaded records, then gives every
// record with a tempo but no stored grid an even one.
void finishBeatGrids(VPlaylistDatabase &library, const QSqlDatabase &connection,
                     const QHash<QString, TrackPtr> &byStoredId)
{
    library.readAllBeatsAndCues(connection, byStoredId);
    std::vector<TrackRecord *> records;
    records.reserve(size_t(byStoredId.size()));
    for (const TrackPtr &track : byStoredId)
        records.push_back(track.data());
    inRuns(
        records.size(), [](size_t) { return true; },
        [&records](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                records[i]->buildBeatGrid(0);
        });
}

} // namespace

void VPlaylistDatabase::loadTracksFromDatabase(ProgressFunction progress, void *owner, QSqlDatabase connection,
                                               const QString &driveRoot)
{
    // Nothing is written into a main database that is not ours to write.
    const bool repairable = !driveRoot.isEmpty() || isMainDatabaseWritable();
    const TrackSelect select(connection);
    const QStringList sampleList = samplePaths();
    const LoadSetting setting{*this, driveRoot, QSet<QString>(sampleList.begin(), sampleList.end()), &isBuiltInSound};
    LoadProgress loadProgress(progress, owner);
    std::vector<TablePart> parts = tableParts(connection, select, driveRoot);
    // A table in one part is walked here, reporting the progress row by row.
    // Parts are walked on threads of their own while this thread counts the
    // rows and reports the progress; the beat and cue rows of such a large
    // library are probed for the separator repair meanwhile, rather than after.
    std::vector<std::function<void()>> alongside;
    for (size_t i = 0; parts.size() > 1 && i < parts.size(); ++i)
        alongside.push_back([&, i] { parts[i].walk(setting, loadProgress, false); });
    BackslashProbe probe;
    if (parts.size() > 1 && repairable) {
        probe.connection = std::make_unique<ReadAheadConnection>(connection);
        probe.statement = backslashProbe(false);
        if (probe.connection->handle() != probe.connection->source())
            alongside.push_back([&] { probe.run(); });
    }
    int total = 0;
    runAlongside(
        alongside,
        [&] {
            total = rowCount(connection);
            loadProgress.setTotal(total);
            if (parts.size() == 1)
                parts.front().walk(setting, loadProgress, true);
        },
        [&] { loadProgress.report(); });
    // Parts walked on threads report only between waits: what they walked
    // after the last one (all of it when quicker than one wait) is reported here.
    if (parts.size() > 1)
        loadProgress.report();
    const bool failed = std::any_of(parts.begin(), parts.end(), [](const TablePart &part) { return part.failed; });
    if (failed && !parts.front().throughQtConnection) {
        // Read again through the Qt connection itself, as one part.
        parts.resize(1);
        TablePart &again = parts.front();
        again = TablePart();
        again.rows = std::make_unique<TrackRows>(select, sqliteHandle(connection), driveRoot);
        LoadProgress retryProgress(progress, owner);
        retryProgress.setTotal(total);
        again.walk(setting, retryProgress, true);
    }
    if (parts.size() == 1 && parts.front().failed && parts.front().tracks.empty()) {
        if (repairable)
            repairPathSeparators(connection, true);
        return;
    }

    size_t loaded = 0;
    bool backslashes = false;
    for (const TablePart &part : parts) {
        loaded += part.tracks.size();
        backslashes = backslashes || part.backslashes;
    }
    bool cacheWasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        cacheWasEmpty = m_cache.isEmpty();
        m_cache.reserve(m_cache.size() + int(loaded));
    }
    // The main database's rows are keyed in the file as in the cache: into an
    // empty cache, the cache itself then holds the beat and cue keys.
    const bool keyedAsCached = driveRoot.isEmpty() && cacheWasEmpty;
    QHash<QString, TrackPtr> byStoredId;
    if (!keyedAsCached)
        byStoredId.reserve(int(loaded));
    for (TablePart &part : parts) {
        for (const LoadedTrack &loadedTrack : part.tracks) {
            addTrackToCache(loadedTrack.path, loadedTrack.track);
            if (!keyedAsCached)
                byStoredId.insert(loadedTrack.stored, loadedTrack.track);
        }
        std::vector<LoadedTrack>().swap(part.tracks);
    }
    if (keyedAsCached) {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        byStoredId = m_cache;
    }
    // The lists' columns are built while the beats and cues are read.
    buildColumnsInBackground();
    // The separators are repaired after the walk, which saw whether a row's
    // paths need it (normalised, its records' paths are the same either way),
    // and before the beats and cues are read.
    if (repairable && (backslashes || probe.found))
        repairPathSeparators(connection, backslashes);
    finishBeatGrids(*this, connection, byStoredId);
    // A shared copy of the cache goes under the lock its writers take.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    byStoredId = {};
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
    // With the waveform's length, which tells how to read the tempo.
    const TrackSelect select(connection);
    TrackList imported;
    QHash<QString, TrackPtr> byPath;
    if (!select.statement().isEmpty()) {
        TrackRows rows(select, sqliteHandle(connection), QString());
        const QStringList sampleList = samplePaths();
        const QSet<QString> samples(sampleList.begin(), sampleList.end());
        for (int row = 0; rows.next() && !isStopRequested(); ++row) {
            const QString path = rows.storedPath();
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
            const TrackPtr track = rows.record(*this, path, false, samples.contains(path), false);
            track->setStoredInDatabase(false);
            addTrackToCache(path, track);
            byPath.insert(path, track);
            imported.append(track);
        }
    }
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
