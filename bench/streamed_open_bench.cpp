// Opening a streamed track from its client's deck slot (the bytes copied into
// the stream's own buffer, then the decoder made over them, as a deck's track
// opener does) against opening the same file from disk, for a 10-minute MP3:
// per-open costs in milliseconds and their ratio ("slot_over_disk"). And what
// a deck loading a store track spends on the engine thread for its library
// record (built, cached, queued for saving), beside a library of cached tracks.

#include "bench_application.h"

#include "audio/tracks/track_stream.h"
#include "dbase/vplaylist_database.h"
#include "online/tidal/tidal_streaming.h"
#include "platform/audio/bass.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;
// What a deck's track opener asks for.
constexpr DWORD kFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;

// A 10-minute stereo MP3 of pink noise at 320 kbit/s, made by ffmpeg once.
QString tenMinuteMp3()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString file = dir.filePath(QStringLiteral("ten_minutes.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=%1:duration=%2")
                          .arg(kRate)
                          .arg(kSeconds),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                      QStringLiteral("-b:a"), QStringLiteral("320k"), file});
        if (ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0)
            path = file;
    }
    return path;
}

double openMilliseconds(bool fromSlot, const QString &path)
{
    const auto start = std::chrono::steady_clock::now();
    const HSTREAM stream = CreateBassStream(fromSlot ? 1 : 0, path, 0, 0, kFlags);
    const auto end = std::chrono::steady_clock::now();
    if (!stream)
        return -1.0;
    BASS_StreamFree(stream);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void BM_StreamedOpenFromSlotAgainstDisk(benchmark::State &state)
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    const QString file = tenMinuteMp3();
    QFile bytes(file);
    if (file.isEmpty() || !bytes.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no fixture (ffmpeg)");
        return;
    }
    const QString locator = QStringLiteral("TIDAL://tracks/600");
    const auto client = TidalStreaming::instance();
    client->setSlotMedia(0, locator, bytes.readAll());
    double slot = 0.0;
    double disk = 0.0;
    for (auto _ : state) {
        // Taken in turns, so that both see the same state of the machine.
        const double fromSlot = openMilliseconds(true, locator);
        const double fromDisk = openMilliseconds(false, file);
        if (fromSlot < 0.0 || fromDisk < 0.0) {
            state.SkipWithError("a stream did not open");
            break;
        }
        slot += fromSlot;
        disk += fromDisk;
    }
    client->setSlotMedia(0, QString(), QByteArray());
    const double runs = double(state.iterations());
    state.counters["slot_ms"] = slot / runs;
    state.counters["disk_ms"] = disk / runs;
    state.counters["slot_over_disk"] = disk > 0.0 ? slot / disk : 0.0;
}
BENCHMARK(BM_StreamedOpenFromSlotAgainstDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreTrackEntersTheLibrary(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    using dj::dbase::TrackPtr;
    dj::dbase::VPlaylistDatabase *library = dj::dbase::VPlaylistDatabase::instance();
    static bool filled = false;
    for (int n = 0; !filled && n < state.range(0); ++n) {
        const QString path = QStringLiteral("/music/track%1.mp3").arg(n);
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(dj::dbase::TrackField::absolutepath, path);
        library->addTrackToCache(path, track);
    }
    filled = true;
    BPTrackInfo info;
    info.title = QStringLiteral("Store track");
    info.artists = QStringLiteral("Maker, Other");
    info.release = QStringLiteral("Release");
    info.genre = QStringLiteral("Techno");
    info.bpm = 128;
    info.key = 5;
    info.lengthMs = 372000;
    int id = 0;
    for (auto _ : state)
        library->addOnlineTrack(QStringLiteral("BEATPORT://%1").arg(++id), info);
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreTrackEntersTheLibrary)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
