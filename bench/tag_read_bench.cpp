// Tags read per second over a folder of 1,000 generated files (500 MP3, 500
// FLAC, 30 s each; every copy with its own title, artist, album and tempo and
// the program's private key, waveform and cue fields), on one thread, every
// file read once before the timing (warm page cache), when what is read is
// checked (a title; 30 s at 44.1 kHz from the probe):
// - BM_ReadTags1000Files: readTags with the media probe, as the library reads
//   a new track;
// - BM_ReadTagsCoverOnly1000Files: readTags in cover-only mode (no probe);
// - BM_MediaProbe1000Files: the media probe alone (duration, bitrate, rate);
// - BM_TagLibFileRef1000Files: TagLib's own cost, FileRef and tag() reading
//   the standard fields of the same files.
// Each reports files per second ("items_per_second").

#include "audio/deck/bass_stream.h"
#include "audio/tags/cue_blob.h"
#include "audio/tags/private_tag_fields.h"
#include "audio/tags/tags_management.h"
#include "bench_application.h"
#include "platform/audio/bass.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <functional>

namespace {

using dj::AudioMediaInfo;
using dj::audio::TagsManagement;
namespace fields = dj::audio::privatefields;

// One tone per format is encoded by ffmpeg in a temporary folder, then copied and tagged, and the
// copy's number n decides every value written into it. Each benchmark hands readEveryFile a
// callback that reads one path. readEveryFile prepares the application and BASS, fetches the file
// list, makes one untimed pass that counts wrong results, and then times passes that ignore them.
// The folder and the list are function statics, so all benchmarks of a run share one set of files.
constexpr int kFilesPerFormat = 500;
constexpr int kWaveformBytes = 8192;

// Blocks until ffmpeg ends. A program that cannot be started, a run longer than 300 s and a
// non-zero exit code all give false. The codec options stand after the input and just before the
// path because ffmpeg applies options to the file that follows them.
bool encode(const QString &path, const QStringList &codec)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=440:sample_rate=44100:duration=30"),
                             QStringLiteral("-ac"), QStringLiteral("2")}
                     + codec + QStringList{path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// The private values of copy number n.
struct PrivateValues
{
    // Everything follows from n, so a copy's values can be worked out again. For n = 10 the key is
    // "10", the waveform is 8192 bytes of value 10, and cue 1 lies at 10 + 3 = 13 s, frame 573300.
    explicit PrivateValues(int n) : key(QByteArray::number(n % 24)), waveform(kWaveformBytes, char(n))
    {
        QMap<int, dj::AudioCue> map;
        for (int number = 1; number <= 4; ++number) {
            dj::AudioCue cue;
            cue.number = number;
            cue.position = 10.0 * number + n % 7;
            cue.frames = qint64(cue.position * 44100);
            cue.name = QStringLiteral("Cue %1").arg(number);
            map.insert(number, cue);
        }
        // Fills the cues member, which is still empty here; both tag writers store these same
        // bytes.
        dj::audio::encodeCueBlob(map, cues);
    }

    QByteArray key; // decimal text
    QByteArray waveform;
    QByteArray cues;
};

// Goes through UTF-8 and names that encoding, since TagLib would otherwise take the bytes for
// Latin-1.
TagLib::String text(const QString &value)
{
    return TagLib::String(value.toUtf8().constData(), TagLib::String::UTF8);
}

// Works on TagLib's base class, so ID3v2 and Xiph tags get the same values. Artists repeat every
// 37 copies and albums every 11: n = 40 gives "Artist 3" and "Album 7".
void setStandard(TagLib::Tag *tag, int n)
{
    tag->setTitle(text(QStringLiteral("Track title %1").arg(n)));
    tag->setArtist(text(QStringLiteral("Artist %1").arg(n % 37)));
    tag->setAlbum(text(QStringLiteral("Album %1").arg(n % 11)));
}

void addGeob(TagLib::ID3v2::Tag *tag, const char *description, const QByteArray &payload)
{
    // Not deleted here: addFrame passes ownership to the tag.
    auto *frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    frame->setTextEncoding(TagLib::String::Latin1);
    frame->setDescription(description);
    dj::audio::setGeobObject(frame, 4, payload);
    tag->addFrame(frame);
}

bool tagMp3(const QString &path, int n)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // true creates the tag if the encoder left none, so the pointer can be used at once.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    setStandard(tag, n);
    auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    // Tempos run from 100 to 159; n = 75 gives 115. The FLAC copies use the same formula.
    tempo->setText(TagLib::String::number(100 + n % 60));
    tag->addFrame(tempo);
    const PrivateValues values(n);
    // The MP3 field holds the key as a 32-bit little-endian number, not as text: for n = 25 the
    // key is 1, stored as 01 00 00 00.
    QByteArray key(4, '\0');
    qToLittleEndian<qint32>(values.key.toInt(), key.data());
    addGeob(tag, fields::key.id3, key);
    addGeob(tag, fields::waveform.id3, values.waveform);
    addGeob(tag, fields::cues.id3, values.cues);
    // Writes only the ID3v2 tag, as version 2.4, and strips other kinds of tag from the file.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

bool tagFlac(const QString &path, int n)
{
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
    setStandard(comment, n);
    comment->addField("BPM", TagLib::String::number(100 + n % 60));
    const PrivateValues values(n);
    // Xiph comments hold text, so the private bytes go in as Base64. The key is encoded from its
    // decimal text: "1" becomes "MQ==".
    comment->addField(fields::key.xiph, values.key.toBase64().constData());
    comment->addField(fields::waveform.xiph, values.waveform.toBase64().constData());
    comment->addField(fields::cues.xiph, values.cues.toBase64().constData());
    return file.save();
}

// The 1,000 files, made on first use; empty when encoding or tagging failed.
const QStringList &benchFiles()
{
    // Declared before the list because the lambda below writes into it; the folder and its files
    // are removed at exit.
    static QTemporaryDir folder;
    // Runs once per process. A failure is kept too: the list stays empty and later benchmarks skip
    // without another try.
    static const QStringList paths = [] {
        const struct
        {
            const char *suffix;
            QStringList codec;
            std::function<bool(const QString &, int)> tag;
        } formats[] = {
            {"mp3",
             {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")},
             tagMp3},
            {"flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, tagFlac},
        };
        QStringList made;
        for (const auto &format : formats) {
            // ffmpeg runs once per format; the copies are plain file copies. The source itself is
            // not in the list.
            const QString source = folder.filePath(QStringLiteral("source.") + QLatin1String(format.suffix));
            if (!encode(source, format.codec))
                return QStringList();
            for (int n = 0; n < kFilesPerFormat; ++n) {
                const QString path = folder.filePath(QStringLiteral("%1.%2").arg(n).arg(QLatin1String(format.suffix)));
                if (!QFile::copy(source, path) || !format.tag(path, n))
                    return QStringList();
                made << path;
            }
        }
        return made;
    }();
    return paths;
}

// Times `read` over the files; it returns false when what it read is wrong.
void readEveryFile(benchmark::State &state, const std::function<bool(const QString &)> &read)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qInstallMessageHandler(dj::bench::quietMessages);
    // Device 0 is BASS's "no sound" device, so no sound card is needed. BASS_Init fails when an
    // earlier call has already set it up; the device is then only selected for this thread.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    const QStringList &files = benchFiles();
    if (files.isEmpty()) {
        state.SkipWithError("the files could not be made");
        // SkipWithError does not leave the function, so the return is needed.
        return;
    }
    int wrong = 0;
    for (const QString &path : files)
        wrong += !read(path);
    for (auto _ : state) {
        for (const QString &path : files)
            read(path);
    }
    // Items are files, not passes: 3 iterations over 1,000 files count as 3,000.
    state.SetItemsProcessed(state.iterations() * files.size());
    if (wrong > 0)
        state.SkipWithError("wrong values were read");
}

// Every file lasts 30 s.
bool probed(const AudioMediaInfo &info)
{
    // The tolerance of 1 ms is far below one MP3 frame (1152 samples, about 26 ms), so a duration
    // that is a whole frame off fails.
    return std::abs(info.duration - 30.0) < 0.001 && info.sampleRate == 44100;
}

void BM_ReadTags1000Files(benchmark::State &state)
{
    readEveryFile(state, [](const QString &path) {
        AudioMediaInfo info;
        TagsManagement::instance()->readTags(path, info, false);
        return probed(info) && !info.title.isEmpty();
    });
}
// Real time makes the rate count waiting on files as well as CPU time.
BENCHMARK(BM_ReadTags1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTagsCoverOnly1000Files(benchmark::State &state)
{
    readEveryFile(state, [](const QString &path) {
        AudioMediaInfo info;
        TagsManagement::instance()->readTags(path, info, true);
        // No picture is written to the files, so decoding an embedded cover is no part of this
        // figure.
        benchmark::DoNotOptimize(info.cover);
        return !info.title.isEmpty();
    });
}
BENCHMARK(BM_ReadTagsCoverOnly1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MediaProbe1000Files(benchmark::State &state)
{
    readEveryFile(state, [](const QString &path) {
        AudioMediaInfo info;
        dj::audio::BassStream::updateMediaInfoWithBass(path, info);
        return probed(info);
    });
}
BENCHMARK(BM_MediaProbe1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TagLibFileRef1000Files(benchmark::State &state)
{
    readEveryFile(state, [](const QString &path) {
        // FileRef also reads the audio properties by default, so their cost is included.
        const TagLib::FileRef file(QFile::encodeName(path).constData());
        const TagLib::Tag *tag = file.tag();
        // A file TagLib cannot open has no tag and counts as wrong.
        if (!tag)
            return false;
        benchmark::DoNotOptimize(tag->title());
        benchmark::DoNotOptimize(tag->artist());
        benchmark::DoNotOptimize(tag->album());
        return true;
    });
}
BENCHMARK(BM_TagLibFileRef1000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
