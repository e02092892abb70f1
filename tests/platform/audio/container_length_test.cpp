// Streams opened without a prescan (the media probe's streams) take their
// format and length from the container's headers and its own length fields:
// they agree with what a prescan finds by decoding, the decode is the same,
// and opening reads the headers only.

#include "platform/audio/bass.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace dj::audiolayer {
namespace {

using test::AudioBuffer;
using test::AudioFileFormat;

constexpr DWORD kProbe = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kPrescan = kProbe | BASS_STREAM_PRESCAN;
constexpr double kSeconds = 8.0;

QString folder()
{
    static QTemporaryDir dir;
    return dir.path();
}

QString encodeWithFfmpeg(const QString &name, const AudioBuffer &buffer, const QStringList &options)
{
    return test::encodeWithFfmpeg(folder(), name, buffer, options);
}

// An MP3 behind an ID3v2 tag of `size` bytes of padding.
QString behindId3v2(const QString &mp3, int size)
{
    const QByteArray bytes = test::readFile(mp3);
    if (bytes.isEmpty())
        return QString();
    QByteArray tag("ID3\x04\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((size >> shift) & 0x7F));
    tag.append(QByteArray(size, '\0'));
    const QString path = QDir(folder()).filePath(QStringLiteral("tagged.mp3"));
    return test::writeFile(path, tag + bytes) ? path : QString();
}

struct LengthCase
{
    std::string name;
    std::function<QString()> make; // the file's path, empty when it could not be made
    long long tolerance;           // frames the length fields may be off by
    bool counted = false;          // an MP3 whose frames are counted, reading it all
};

AudioBuffer stereo() { return test::makeTestSignal(kSeconds, 44100, 2); }
AudioBuffer mono() { return test::makeTestSignal(kSeconds, 48000, 1, 5); }

// Every kind of length field: samples counted by the container, a frame
// count less the encoder delay and padding, a media duration less its edit,
// a last granule position, and the bit rate of an MP3 without a frame count
// or its frames counted when its bit rate varies.
const std::vector<LengthCase> &cases()
{
    static const std::vector<LengthCase> all = [] {
        std::vector<LengthCase> made;
        for (AudioFileFormat format : test::allAudioFileFormats()) {
            const QString name = test::audioFileFormatName(format);
            made.push_back({name.toStdString(), [=] { return test::writeAudioFile(folder(), name, stereo(), format); },
                            0});
            const QString monoName = name + QStringLiteral("_mono");
            made.push_back(
                {monoName.toStdString(), [=] { return test::writeAudioFile(folder(), monoName, mono(), format); }, 0});
        }
        made.push_back({"mp3_mpeg2",
                        [] {
                            return test::writeAudioFile(folder(), QStringLiteral("mpeg2"),
                                                        test::makeTestSignal(kSeconds, 22050, 1, 9),
                                                        AudioFileFormat::Mp3Cbr);
                        },
                        0});
        made.push_back({"mp3_behind_id3v2",
                        [] {
                            return behindId3v2(test::writeAudioFile(folder(), QStringLiteral("untagged"), stereo(),
                                                                    AudioFileFormat::Mp3Vbr),
                                               20000);
                        },
                        0});
        made.push_back({"mp3_without_frame_count",
                        [] {
                            return encodeWithFfmpeg(QStringLiteral("plain.mp3"), stereo(),
                                                    {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                     QStringLiteral("-b:a"), QStringLiteral("128k"),
                                                     QStringLiteral("-write_xing"), QStringLiteral("0")});
                        },
                        2 * 1152});
        made.push_back({"mp3_vbr_without_frame_count",
                        [] {
                            return encodeWithFfmpeg(QStringLiteral("varying.mp3"), stereo(),
                                                    {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                                                     QStringLiteral("-q:a"), QStringLiteral("4"),
                                                     QStringLiteral("-write_xing"), QStringLiteral("0")});
                        },
                        2 * 1152, true});
        made.push_back({"mp3_vbr_by_lame_without_frame_count",
                        [] {
                            return test::encodeWithLame(folder(), QStringLiteral("lame_varying.mp3"), mono(),
                                                        {QStringLiteral("-V"), QStringLiteral("2"),
                                                         QStringLiteral("-t")});
                        },
                        2 * 1152, true});
        made.push_back({"ogg_opus",
                        [] {
                            return encodeWithFfmpeg(QStringLiteral("opus.ogg"), stereo(),
                                                    {QStringLiteral("-c:a"), QStringLiteral("libopus")});
                        },
                        0});
        made.push_back({"aiff", [] { return encodeWithFfmpeg(QStringLiteral("pcm.aiff"), mono(), {}); }, 0});
        return made;
    }();
    return all;
}

struct StreamFacts
{
    QWORD length = 0;
    BASS_CHANNELINFO info{};
};

StreamFacts facts(HSTREAM handle)
{
    StreamFacts f;
    f.length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    BASS_ChannelGetInfo(handle, &f.info);
    return f;
}

HSTREAM openFile(const QString &path, DWORD flags)
{
    test::initNoSound();
    const QByteArray utf8 = path.toUtf8();
    return BASS_StreamCreateFile(FALSE, utf8.constData(), 0, 0, flags);
}

class ContainerLength : public ::testing::TestWithParam<size_t>
{
protected:
    const LengthCase &file() const { return cases()[GetParam()]; }
    // Made once per run.
    QString path() const
    {
        static std::map<size_t, QString> made;
        auto it = made.find(GetParam());
        if (it == made.end())
            it = made.emplace(GetParam(), file().make()).first;
        return it->second;
    }
};

TEST_P(ContainerLength, AgreesWithTheDecodeAndGivesTheSameAudio)
{
    ASSERT_FALSE(path().isEmpty()) << "fixture not made";
    const HSTREAM exact = openFile(path(), kPrescan);
    ASSERT_NE(exact, 0u) << BASS_ErrorGetCode();
    const StreamFacts decoded = facts(exact);
    BASS_StreamFree(exact);

    const HSTREAM probe = openFile(path(), kProbe);
    ASSERT_NE(probe, 0u) << BASS_ErrorGetCode();
    const StreamFacts told = facts(probe);
    EXPECT_EQ(told.info.freq, decoded.info.freq);
    EXPECT_EQ(told.info.chans, decoded.info.chans);
    EXPECT_EQ(told.info.origres, decoded.info.origres);
    EXPECT_EQ(told.info.ctype, decoded.info.ctype);
    const QWORD frameBytes = QWORD(decoded.info.chans) * sizeof(float);
    ASSERT_NE(told.length, QWORD(-1));
    EXPECT_LE(std::llabs((long long)(told.length / frameBytes) - (long long)(decoded.length / frameBytes)),
              file().tolerance)
        << "told " << told.length / frameBytes << " frames, decoded " << decoded.length / frameBytes;

    // What the stream then decodes is the decode a prescan measured.
    EXPECT_EQ(test::readFloats(probe).size() * sizeof(float), decoded.length);
    BASS_StreamFree(probe);
}

// File procedures over a file that count the bytes read.
struct CountingFile
{
    QByteArray bytes;
    qint64 pos = 0;
    qint64 read = 0;

    static void close(void *) {}
    static QWORD length(void *user) { return QWORD(static_cast<CountingFile *>(user)->bytes.size()); }
    static DWORD readProc(void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<CountingFile *>(user);
        const DWORD n = DWORD(std::max<qint64>(0, std::min<qint64>(length, self->bytes.size() - self->pos)));
        std::memcpy(buffer, self->bytes.constData() + self->pos, n);
        self->pos += n;
        self->read += n;
        return n;
    }
    static BOOL seek(QWORD offset, void *user)
    {
        auto *self = static_cast<CountingFile *>(user);
        if (offset > QWORD(self->bytes.size()))
            return FALSE;
        self->pos = qint64(offset);
        return TRUE;
    }
};

TEST_P(ContainerLength, OpeningReadsTheHeadersOnly)
{
    ASSERT_FALSE(path().isEmpty()) << "fixture not made";
    CountingFile counting;
    counting.bytes = test::readFile(path());
    // The first bytes and the frame after an MP3's tag; an Ogg stream's last
    // page too; an MP3 without a frame count the first frames and a few spread
    // over it when they have one bit rate, else each frame's header, reading
    // each byte about once.
    const int headerBytes = QFileInfo(path()).suffix() == QLatin1String("ogg") ? 40000 : 16384;
    ASSERT_GT(counting.bytes.size(), 2 * headerBytes);
    static const BASS_FILEPROCS procs{&CountingFile::close, &CountingFile::length, &CountingFile::readProc,
                                      &CountingFile::seek};
    test::initNoSound();
    const HSTREAM handle = BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, kProbe, &procs, &counting);
    ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
    EXPECT_NE(BASS_ChannelGetLength(handle, BASS_POS_BYTE), QWORD(-1));
    EXPECT_LE(counting.read, file().counted ? counting.bytes.size() * 11 / 10 : headerBytes)
        << "of " << counting.bytes.size();
    BASS_StreamFree(handle);
}

// A file whose headers read but whose audio is noise: without a prescan it
// opens on its headers and its reads end at once; with one it does not open.
TEST(ContainerLengthBadAudio, OpensOnItsHeadersAndReadsNothing)
{
    const QString flac = test::writeAudioFile(folder(), QStringLiteral("damaged"), mono(), AudioFileFormat::Flac);
    QByteArray bytes = test::readFile(flac);
    ASSERT_GT(bytes.size(), 10000);
    // The audio after the headers: bytes that hold no frame's sync code.
    for (int i = 8192; i < bytes.size(); ++i)
        bytes[i] = char(0x11 * (i % 7));
    const QString path = QDir(folder()).filePath(QStringLiteral("noise.flac"));
    ASSERT_TRUE(test::writeFile(path, bytes));

    EXPECT_EQ(openFile(path, kPrescan), 0u);
    const HSTREAM handle = openFile(path, kProbe);
    ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), QWORD(mono().frames()) * sizeof(float));
    float sample = 0.0f;
    EXPECT_EQ(BASS_ChannelGetData(handle, &sample, sizeof(sample) | BASS_DATA_FLOAT), DWORD(-1));
    EXPECT_FALSE(BASS_ChannelSetPosition(handle, 4000 * sizeof(float), BASS_POS_BYTE));
    BASS_StreamFree(handle);
}

HSTREAM writeAndOpen(const QByteArray &bytes, DWORD flags)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("damaged.mp3"));
    return test::writeFile(path, bytes) ? openFile(path, flags) : 0;
}

// The frames a stream of two channels is long, 0 for none.
long long stereoFrames(HSTREAM handle)
{
    const QWORD length = handle ? facts(handle).length : 0;
    return length == QWORD(-1) ? -1 : (long long)(length / (2 * sizeof(float)));
}

// A damaged MP3 without a frame count opens on its headers with the frames
// that remain counted, and reads to its end. Where the damage does not fool a
// decode, that is what a decode finds; runs of sync words whose frames lead
// nowhere a decode takes for frames, but not the count.
TEST(ContainerLengthDamagedMp3, CountsTheFramesThatRemain)
{
    const QString mp3 = encodeWithFfmpeg(QStringLiteral("to_damage.mp3"), stereo(),
                                         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                                          QStringLiteral("4"), QStringLiteral("-write_xing"), QStringLiteral("0")});
    const QByteArray whole = test::readFile(mp3);
    ASSERT_GT(whole.size(), 60000);
    const HSTREAM undamaged = openFile(mp3, kPrescan);
    const long long wholeFrames = stereoFrames(undamaged);
    BASS_StreamFree(undamaged);
    ASSERT_GT(wholeFrames, 0);
    const int third = whole.size() / 3;
    constexpr int kStretch = 20000;
    const double stretchKept = 1.0 - double(kStretch) / whole.size();
    const QByteArray syncs = QByteArray("\xFF\xFB\x90\x64", 4).repeated(50000);
    const auto overwrite = [&](const QByteArray &with) { return QByteArray(whole).replace(third, with.size(), with); };
    const struct
    {
        const char *name;
        QByteArray bytes;
        double kept; // about the share of the sound left
        bool likeTheDecode;
    } cases[] = {
        {"cut in a frame", whole.left(third * 2 + 7), 2.0 / 3.0, true},
        {"a stretch of zeros", overwrite(QByteArray(kStretch, '\0')), stretchKept, true},
        {"a header at the end", whole + syncs.left(4), 1.0, true},
        {"its first frames only", whole.left(1500), 0.0, true},
        {"a stretch of sync words", overwrite(syncs.left(kStretch)), stretchKept, false},
        {"sync words to the end", whole.left(third) + syncs, 1.0 / 3.0, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const HSTREAM exact = writeAndOpen(test.bytes, kPrescan);
        const long long decoded = stereoFrames(exact);
        BASS_StreamFree(exact);
        const HSTREAM probe = writeAndOpen(test.bytes, kProbe);
        ASSERT_NE(probe, 0u) << BASS_ErrorGetCode();
        const long long told = stereoFrames(probe);
        EXPECT_NEAR(double(told), test.kept * double(wholeFrames), 0.05 * double(wholeFrames));
        if (test.likeTheDecode) {
            EXPECT_LE(std::llabs(told - decoded), 2 * 1152) << "told " << told << " frames, decoded " << decoded;
        }
        test::readFloats(probe);
        BASS_StreamFree(probe);
    }
}

// An MP3 whose Xing or Info frame tells the whole stream, cut short (a copy
// that broke off): it opens with the length of what remains, as a decode
// finds it, not the length its tag tells.
TEST(ContainerLengthTruncatedMp3, IsAsLongAsWhatRemainsDecodes)
{
    const struct
    {
        const char *name;
        QStringList options;
    } encodings[] = {
        {"constant", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                      QStringLiteral("192k")}},
        {"varying", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                     QStringLiteral("4")}},
    };
    for (const auto &encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const QString mp3 =
            encodeWithFfmpeg(QStringLiteral("whole_%1.mp3").arg(QLatin1String(encoding.name)), stereo(),
                             encoding.options);
        const QByteArray whole = test::readFile(mp3);
        ASSERT_GT(whole.size(), 60000);
        for (const double kept : {0.1, 0.5, 0.9}) {
            SCOPED_TRACE(kept);
            // Cut inside a frame.
            const QByteArray cut = whole.left(int(whole.size() * kept) + 7);
            const HSTREAM exact = writeAndOpen(cut, kPrescan);
            const long long decoded = stereoFrames(exact);
            BASS_StreamFree(exact);
            const HSTREAM probe = writeAndOpen(cut, kProbe);
            ASSERT_NE(probe, 0u) << BASS_ErrorGetCode();
            const long long told = stereoFrames(probe);
            EXPECT_NEAR(double(told), kept * kSeconds * 44100, 0.05 * kSeconds * 44100);
            EXPECT_LE(std::llabs(told - decoded), 2 * 1152) << "told " << told << " frames, decoded " << decoded;
            BASS_StreamFree(probe);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerLength, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return cases()[info.param].name;
                         });

} // namespace
} // namespace dj::audiolayer
