/*
 * Builds a library file of synthetic tracks and hands out the shared library object opened on it.
 * The first call of get() runs the constructor, which lets the library create its tables in an
 * empty file, fills them through a separate SQL connection and, if asked, copies the result. The
 * inserts bypass the library object, so callers choose between freshLibrary(), which stops before
 * init(), and loadedLibrary(), which runs init() if the track count does not match. Both work on
 * the one process-wide instance, so a call to freshLibrary() also changes what loadedLibrary()
 * finds next. The fixed random seed keeps the data the same from run to run.
 */
#include "generated_library.h"

#include "bench_application.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <random>

namespace dj::bench {
namespace {

const char *const kFirstNames[] = {"Ólafur", "Björk", "Daft", "Röyksopp", "Sigur", "Zoë", "Amélie", "Moby", "Nina",
                                   "Jean", "Carl", "Laurent", "Tiësto", "Aphex", "Four", "Jon", "Bonobo", "Kölsch",
                                   "Max", "Peggy", "Charlotte", "Dennis", "Honey", "Floating", "Ricardo"};
const char *const kLastNames[] = {"Arnalds", "Guðmundsdóttir", "Punk", "Ensemble", "Rós", "Keating", "Garnier",
                                  "Hopkins", "Kraviz", "Michel", "Cox", "Twin", "Tet", "Solo", "Craig", "Villalobos",
                                  "Gou", "Dijon", "Brothers", "Points", "Richter", "Dixon", "Frahm", "Cöllen"};
const char *const kWords[] = {
    "Midnight", "Velvet", "Groove", "Electric", "Dreams", "Forever", "Sunrise", "Ocean", "Pulse", "Shadow", "Neon",
    "City", "Lights", "Deep", "Inside", "Echo", "Falling", "Rising", "Golden", "Hour", "Moonlight", "Signal",
    "Horizon", "Crystal", "Waves", "Memory", "Lost", "Found", "Desert", "Rain", "Fire", "Silent", "Storm", "Heart",
    "Soul", "Machine", "Dance", "Floor", "Night", "Drive", "Summer", "Winter", "Café", "Mélodie", "Über", "Señorita",
    "Nocturne", "Paradise", "Voyage", "Gravity", "Orbit", "Cosmic", "Tokyo", "Berlin", "Paris", "Detroit", "Chicago",
    "Reflection", "Mirror", "Static", "Analog", "Digital", "Fever", "Tension", "Release", "Breathe", "Wonder"};
const char *const kGenres[] = {"House", "Deep House", "Techno", "Minimal", "Trance", "Drum & Bass", "Dubstep",
                               "Hip-Hop", "R&B", "Pop", "Disco", "Nu Disco", "Ambient", "Downtempo", "Electronica",
                               "Breaks", "Garage", "Afro House", "Melodic Techno", "Progressive House"};

// N is deduced from the array, so a list can grow without a count to update. The distribution
// includes both bounds, hence N - 1.
template <size_t N>
QString pick(std::mt19937 &random, const char *const (&words)[N])
{
    return QString::fromUtf8(words[std::uniform_int_distribution<size_t>(0, N - 1)(random)]);
}

// Words are drawn independently, so one may occur twice in a text.
QString words(std::mt19937 &random, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(pick(random, kWords));
    return parts.join(QLatin1Char(' '));
}

} // namespace

GeneratedLibrary &GeneratedLibrary::get()
{
    // The first caller pays for the whole generation, so get() belongs before a timed loop. The
    // constructor runs inside this initialisation and must not call get() itself.
    static GeneratedLibrary library;
    return library;
}

dbase::VPlaylistDatabase *GeneratedLibrary::freshLibrary()
{
    // The instance is asked for again after the shutdown, so the pointer returned is the one that
    // holds afterwards.
    dbase::VPlaylistDatabase::instance()->shutdown(nullptr, nullptr);
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    library->openDatabase(m_file);
    return library;
}

dbase::VPlaylistDatabase *GeneratedLibrary::loadedLibrary()
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    // A full cache is reused; after freshLibrary() the count differs and the tracks are read
    // again.
    if (library->trackCount() != kGeneratedTracks)
        library->init(nullptr, nullptr);
    return library;
}

GeneratedLibrary::GeneratedLibrary()
{
    dj::bench::ensureBenchApplication(m_home);
    qInstallMessageHandler(dj::bench::quietMessages);
    QDir().mkpath(m_home.filePath(QStringLiteral("library")));
    m_file = m_home.filePath(QStringLiteral("library/QUAVEX.db"));
    // Opening for writing creates a file of zero bytes, which SQLite accepts as an empty database.
    QFile empty(m_file);
    empty.open(QIODevice::WriteOnly);
    empty.close();
    dbase::VPlaylistDatabase::setConfiguredDatabasePath(m_file);
    // This must come before fill(), whose INSERT statements need the tables to exist.
    freshLibrary(); // the tables
    fill();
    copyTo(qEnvironmentVariable("QUAVEX_BENCH_LIBRARY_COPY"));
}

void GeneratedLibrary::copyTo(const QString &copy)
{
    // QFile::copy does not overwrite, so an existing target has to go first. An empty path means
    // that no copy is wanted.
    if (copy.isEmpty() || (QFile::exists(copy) && !QFile::remove(copy)))
        return;
    const QString name = QStringLiteral("bench-checkpoint");
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(m_file);
        // Committed rows may still be in the write-ahead log, and only the main file is copied
        // below; the checkpoint moves them into it.
        if (connection.open())
            QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), connection);
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    QFile::copy(m_file, copy);
}

void GeneratedLibrary::fill()
{
    const QString name = QStringLiteral("bench-generate");
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(m_file);
        connection.open();
        // One transaction spans all rows; without it each of the roughly 267,000 inserts would be
        // a commit of its own.
        connection.transaction();
        QSqlQuery track(connection), beat(connection), cue(connection);
        track.prepare(QStringLiteral(
            "INSERT INTO tracks (album, albumartist, artist, bitrate, comment, composer, coverimage, title, bpm, "
            "max_val_gain, tracknumber, drive, filepath, filename, absolutepath, filetype, key, genre, filesize, "
            "length, rating, filedate, year, playcount, first_played, last_played, first_seen, tags_read, "
            "waveform, danceability, samplerate, stores) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        beat.prepare(QStringLiteral("INSERT INTO trackBeats (trackId, beatpos, timesignature) VALUES (?, ?, 4)"));
        cue.prepare(QStringLiteral("INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos, loopLength, "
                                   "cueColor) VALUES (?, ?, ?, ?, 0, 4)"));
        // Tracks share this one generator, so an added or removed draw changes every value drawn
        // after it.
        std::mt19937 random(20261215);
        QByteArray waveform(8192, '\0');
        for (int i = 0; i < waveform.size(); ++i)
            waveform[i] = char(random() & 0x7f);
        const QDateTime base(QDate(2015, 1, 1), QTime(0, 0));
        for (int n = 0; n < kGeneratedTracks; ++n) {
            // Track 50000 gets the fixed artist and title, so the typed searches have a match
            // whatever the generator yields.
            const bool typed = n == kGeneratedTracks / 2;
            const QString artist = typed ? QStringLiteral("Ólafur Arnalds")
                                         : pick(random, kFirstNames) + QLatin1Char(' ') + pick(random, kLastNames);
            const QString title = typed ? QStringLiteral("Midnight Velvet Groove")
                                        : words(random, 1 + int(random() % 4));
            const QString album = words(random, 1 + int(random() % 3));
            const QString type = n % 10 == 0 ? QStringLiteral("flac") : QStringLiteral("mp3");
            const QString folder = QStringLiteral("/home/dj/Music/") + artist + QLatin1Char('/') + album;
            // The number n in brackets keeps paths unique even when artist, album and title
            // coincide. Track 20 becomes "01 - title [20].flac", since 20 % 20 + 1 is 1.
            const QString fileName = QStringLiteral("%1 - %2 [%3].%4")
                                         .arg(n % 20 + 1, 2, 10, QLatin1Char('0'))
                                         .arg(title)
                                         .arg(n)
                                         .arg(type);
            const QString path = folder + QLatin1Char('/') + fileName;
            // Lengths run from 120 to 599.99 seconds; at 40000 bytes per second the file size
            // below stays under 24,000,000 and fits an int.
            const double length = 120.0 + double(random() % 48000) / 100.0;
            const QDateTime seen = base.addSecs(qint64(random() % (10LL * 365 * 86400)));
            // Neighbouring tracks get differing waveforms without 8192 new draws; the first byte
            // repeats every 128 tracks.
            waveform[0] = char(n & 0x7f);
            // The order must match the column list of the INSERT, as values are bound by position.
            // Braces evaluate from left to right, which also fixes the order of the random draws.
            const QVariantList values = {
                album, n % 3 ? artist : QString(), artist, n % 4 ? 320 : 256,
                n % 5 ? QStringLiteral("Purchased at Beatport") : QString(), pick(random, kFirstNames),
                n % 7 ? QString() : folder + QStringLiteral("/cover.jpg"), title,
                70.0 + double(random() % 1100) / 10.0, -8.5 + double(random() % 60) / 10.0, n % 20 + 1,
                QStringLiteral("/"), folder, fileName, path, type, int(random() % 24), pick(random, kGenres),
                int(length * 40000), length, int(random() % 6), seen.toString(Qt::ISODate),
                1970 + int(random() % 55), int(random() % 40),
                n % 2 ? seen.addDays(3).toString(Qt::ISODate) : QString(),
                n % 2 ? seen.addDays(200).toString(Qt::ISODate) : QString(), seen.toString(Qt::ISODate), 1,
                waveform, 0.9 + double(random() % 100) / 100.0, n % 3 ? 44100 : 48000,
                n % 9 ? QString() : QStringLiteral("Beatport https://www.beatport.com/track/x/") + QString::number(n)};
            for (int i = 0; i < values.size(); ++i)
                track.bindValue(i, values.at(i));
            track.exec();
            // Beats and cues refer to their track by its path, not by a number.
            beat.bindValue(0, path);
            beat.bindValue(1, double(random() % 1000) / 1000.0);
            beat.exec();
            // Every third track gets two cues, at positions 16 and 32; for the others the loop
            // ends at once.
            for (int c = 1; n % 3 == 0 && c <= 2; ++c) {
                cue.bindValue(0, path);
                cue.bindValue(1, QStringLiteral("Cue %1").arg(c));
                cue.bindValue(2, c);
                cue.bindValue(3, 16.0 * c);
                cue.exec();
            }
        }
        connection.commit();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The samples are taken by value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    // The index is rounded down and capped at the last sample: of 10 samples, 0.5 gives index 5,
    // the sixth smallest, and 1.0 gives index 9 instead of 10.
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * fraction))];
}

} // namespace dj::bench
