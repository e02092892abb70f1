#pragma once

// The track library with 100,000 tracks that the library and browser
// benchmarks share, generated once per process straight into a library file
// with SQL (realistic texts, accented names, an 8192-byte waveform, a beat row
// and some cues per track). Track n/2 is titled "Midnight Velvet Groove" by
// "Ólafur Arnalds", the texts the search benchmarks type.

#include "dbase/vplaylist_database.h"

#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace dj::bench {

constexpr int kGeneratedTracks = 100000;
// What the search benchmarks type: a title and an artist that the library holds
// (the artist typed without its accent).
constexpr const char *kTypedTitle = "midnight velvet groove";
constexpr const char *kTypedArtist = "olafur arnalds";

// The generated library file, made once per process, and the library opened
// on it (the configured database path points there). With
// QUAVEX_BENCH_LIBRARY_COPY set to a file path, the file is also copied there.
class GeneratedLibrary
{
public:
    static GeneratedLibrary &get();
    QString file() const { return m_file; }
    // A library object made afresh on the file, its cache still empty.
    dbase::VPlaylistDatabase *freshLibrary();
    // The library with every generated track in its cache.
    dbase::VPlaylistDatabase *loadedLibrary();

private:
    GeneratedLibrary();
    // The file alone, its write-ahead log written into it first.
    void copyTo(const QString &copy);
    void fill();

    QTemporaryDir m_home;
    QString m_file;
};

// The value below which the fraction of the samples lies.
double percentile(std::vector<double> samples, double fraction);

} // namespace dj::bench
