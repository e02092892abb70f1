// Decoding streams through the public API: exact lengths and sample-exact
// seeks for every format, memory and user-procedure sources, 16-bit and mono
// output, bad input and a fuzz run.

#include "platform/audio/bass.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/audio_files.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/test_seed.h"
#include "tests/support/file_bytes.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace dj::audiolayer {
namespace {

using test::AudioBuffer;
using test::AudioFileFormat;
using test::readFloats;

// At 44100 Hz this is 176400 frames, which lies past the fixed seek targets near 128 * 1152 =
// 147456. A much shorter signal would make the seek test skip those targets.
constexpr double kSeconds = 4.0; // long enough for several decoder segments
// PRESCAN makes the library scan the stream at open, so the length is exact before any data is
// read. DECODE makes the tests pull the data themselves instead of playing it.
constexpr DWORD kFloatPrescan = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;
// BASS_ChannelGetData reports an error as -1 in an unsigned type, so the tests compare with the
// cast value.
constexpr DWORD kFail = DWORD(-1);

// An encoded file together with the float signal it was made from, so that a decode can be held
// against its origin.
struct Fixture
{
    QString path;
    AudioBuffer source;
};

// The directory is created on the first call and removed when the process ends. The tests share
// it, so each file written here needs a name of its own.
QString fixtureFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Encoded once per run and shared by the tests.
const Fixture &fixture(AudioFileFormat format, int chans, int rate, double seconds = kSeconds)
{
    // Map nodes stay in place when others are inserted, so a reference returned earlier stays
    // valid while further fixtures are made.
    static std::map<std::tuple<AudioFileFormat, int, int, double>, Fixture> made;
    const auto key = std::make_tuple(format, chans, rate, seconds);
    auto it = made.find(key);
    if (it == made.end()) {
        Fixture f;
        // The seed depends on rate and channels but not on the format, so the formats encode the
        // same signal: 44100 Hz stereo has seed 44102 in all of them.
        f.source = test::makeTestSignal(seconds, rate, chans, quint32(rate + chans));
        // The name carries every part of the key. Without the seconds, a half-second fixture would
        // overwrite the four-second one of the same format, channels and rate.
        const QString name = QStringLiteral("%1_%2ch_%3_%4s")
                                 .arg(test::audioFileFormatName(format))
                                 .arg(chans)
                                 .arg(rate)
                                 .arg(seconds);
        f.path = test::writeAudioFile(fixtureFolder(), name, f.source, format);
        it = made.emplace(key, f).first;
    }
    return it->second;
}

// The defaults of zero for offset and length mean the whole file. The result is 0 when the open
// fails, and the error code then tells why.
HSTREAM openFile(const QString &path, DWORD flags = kFloatPrescan, QWORD offset = 0, QWORD length = 0)
{
    // This runs before every open, so a test needs no set-up of its own and can run alone.
    test::initNoSound();
    const QByteArray utf8 = path.toUtf8();
    return BASS_StreamCreateFile(FALSE, utf8.constData(), offset, length, flags);
}

// The stream gets a bare pointer, so callers keep `bytes` alive until they have freed the handle.
// The length passed is that of the whole block, also when `offset` skips its beginning.
HSTREAM openMemory(const QByteArray &bytes, DWORD flags = kFloatPrescan, QWORD offset = 0)
{
    test::initNoSound();
    return BASS_StreamCreateFile(TRUE, bytes.constData(), offset, QWORD(bytes.size()), flags);
}

// Gives 0 when the handle has no channel info.
int channelsOf(HSTREAM handle)
{
    BASS_CHANNELINFO info{};
    return BASS_ChannelGetInfo(handle, &info) ? int(info.chans) : 0;
}

// Both arrays must hold `count` samples, so the tests assert the sizes before they call this. Zero
// samples give a difference of 0.
float maxDifference(const float *a, const float *b, size_t count)
{
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The shift of `decoded` against `source` (channel 0) that correlates best.
int bestLag(const std::vector<float> &decoded, const QVector<float> &source, int chans, int maxLag)
{
    // Samples are interleaved, so frame i of channel 0 sits at i * chans.
    const int frames = int(source.size()) / chans;
    // The 8192 frames compared lie around the middle, so that shifting by up to maxLag stays
    // inside both signals. With 176400 frames the window starts at 84104, and a lag of 1200 reads
    // up to frame 93495. A signal much shorter than the window would put the start below zero.
    const int start = frames / 2 - 4096;
    double best = -1e300;
    int bestLag = 0;
    // A positive lag means the decode is late: source frame i is found at decoded frame i + lag.
    // An encoder delay of 1105 frames left in the output would therefore show as 1105.
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (int i = start; i < start + 8192; ++i)
            sum += double(source[i * chans]) * decoded[size_t(i + lag) * chans];
        // The strict comparison keeps the smallest lag when two sums are equal. The start value
        // lies below any real sum, so the first lag is taken at once.
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

// Signal power over the power of the sample-by-sample difference, in decibels: 10 dB means the
// noise has a tenth of the signal's power, 20 dB a hundredth. `decoded` must be at least as long
// as `source` and lined up with it, as a shift counts as noise.
double snrDb(const std::vector<float> &decoded, const QVector<float> &source)
{
    double signal = 0.0, noise = 0.0;
    for (int i = 0; i < source.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += (double(decoded[size_t(i)]) - source[i]) * (double(decoded[size_t(i)]) - source[i]);
    }
    // The lower bound keeps an identical decode from dividing by zero.
    return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

// How far a lossless decode may be from the float source.
float losslessTolerance(AudioFileFormat format)
{
    // Tolerances are in steps of the integer format. A 16-bit sample is written as x * 32767 and
    // read back over 32768, which costs up to one step at full scale (1.0 becomes 32767 / 32768),
    // and rounding adds up to half a step: 1.5 in all.
    switch (format) {
    case AudioFileFormat::Wav16:
    case AudioFileFormat::Flac:
        return 1.5f / 32768.0f;
    case AudioFileFormat::Wav24:
        return 1.5f / 8388608.0f;
    // Float WAV stores the samples unchanged, so the decode must match exactly. Lossy formats
    // would land here too, but the length test asks for a tolerance in its lossless branch alone.
    default:
        return 0.0f;
    }
}

// In these formats the length follows from the size of the sample data, so it is exact even
// without PRESCAN. FLAC is lossless but compressed, and so not among them.
bool isPcm(AudioFileFormat format)
{
    return format == AudioFileFormat::Wav16 || format == AudioFileFormat::Wav24 || format == AudioFileFormat::WavFloat;
}

using FormatCase = std::tuple<AudioFileFormat, int, int>; // format, channels, rate

class DecoderFormats : public ::testing::TestWithParam<FormatCase>
{
protected:
    AudioFileFormat format() const { return std::get<0>(GetParam()); }
    int chans() const { return std::get<1>(GetParam()); }
    int rate() const { return std::get<2>(GetParam()); }
    const Fixture &file() const { return fixture(format(), chans(), rate()); }

    // The decode from the start, with PRESCAN.
    std::vector<float> reference() const
    {
        // The reference comes from a handle of its own that no test has moved, so seeks are
        // checked against an undisturbed decode.
        const HSTREAM handle = openFile(file().path);
        std::vector<float> all = readFloats(handle);
        BASS_StreamFree(handle);
        return all;
    }
};

// Compares length, decode and source with each other. Encoder delay left at the front would shift
// the decode, and padding left at the end would make it longer than the source.
TEST_P(DecoderFormats, PrescanLengthIsTheDecodedLengthWithoutEncoderDelayOrPadding)
{
    ASSERT_FALSE(file().path.isEmpty());
    const HSTREAM handle = openFile(file().path);
    ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(handle, &info));
    EXPECT_EQ(info.freq, DWORD(rate()));
    EXPECT_EQ(info.chans, DWORD(chans()));
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
    // The length is asked for before any read, so it has to come from the open and not from having
    // reached the end.
    const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    const std::vector<float> decoded = readFloats(handle);
    BASS_StreamFree(handle);

    // Lengths are in bytes: 176400 stereo float frames are 176400 * 2 * 4 = 1411200.
    EXPECT_EQ(length, decoded.size() * sizeof(float));
    const QVector<float> &source = file().source.samples;
    // An ASSERT, because the comparisons below index both arrays by the size of one.
    ASSERT_EQ(decoded.size(), size_t(source.size()));
    // A lossy decode can't match sample by sample. It has to line up with the source at a shift of
    // zero, and the coding noise has to stay well below the signal.
    if (test::isLossyFormat(format())) {
        EXPECT_EQ(bestLag(decoded, source, chans(), 1200), 0);
        EXPECT_GT(snrDb(decoded, source), 10.0);
    } else {
        EXPECT_LE(maxDifference(decoded.data(), source.constData(), decoded.size()), losslessTolerance(format()));
    }
}

// Seeks one handle to many targets and compares what follows with the decode from the start.
// Comparing with the reference instead of the source lets lossy formats meet the same tight
// tolerance.
TEST_P(DecoderFormats, SeeksAreSampleExact)
{
    const std::vector<float> whole = reference();
    const long long frames = (long long)whole.size() / chans();
    ASSERT_GT(frames, 0);
    // Positions are given in bytes of the output format, so a stereo float frame counts 8.
    const QWORD frameBytes = QWORD(chans()) * sizeof(float);

    // Packet and segment edges of the codecs (1024, 1152, 4608 frames; 128
    // packets), their encoder delays (1105, 2112), both ends, and random frames.
    std::vector<long long> targets = {0,         1,          47,         1023,       1024,       1105,
                                      1151,      1152,       2111,       2112,       4607,       4608,
                                      120 * 1024, 128 * 1024 - 1, 128 * 1024, 128 * 1152 - 1106, 128 * 1152 - 1105,
                                      frames / 2, frames - 5000, frames - 1, 3};
    // The draws come from a seeded generator, so the same seed gives the same targets again.
    std::mt19937 random(test::testSeed(7));
    for (int i = 0; i < 10; ++i)
        targets.push_back(std::uniform_int_distribution<long long>(0, frames - 1)(random));

    const HSTREAM handle = openFile(file().path);
    ASSERT_NE(handle, 0u);
    // The targets jump forwards and backwards on the same handle, so decoder state left over from
    // an earlier position would show up as a difference.
    for (long long target : targets) {
        // The fixed targets don't depend on the length of the signal, and those past its end are
        // dropped.
        if (target >= frames)
            continue;
        ASSERT_TRUE(BASS_ChannelSetPosition(handle, QWORD(target) * frameBytes, BASS_POS_BYTE)) << target;
        EXPECT_EQ(BASS_ChannelGetPosition(handle, BASS_POS_BYTE), QWORD(target) * frameBytes);
        // Close to the end fewer than 4096 frames are left: for the target frames - 1 exactly one
        // frame must come back.
        const long long count = std::min(4096LL, frames - target);
        const std::vector<float> got = readFloats(handle, count);
        ASSERT_EQ(got.size(), size_t(count) * chans()) << "after a seek to " << target;
        EXPECT_LE(maxDifference(got.data(), whole.data() + target * chans(), got.size()), 1e-6f)
            << "after a seek to " << target;
    }

    // The end itself is a position; one frame further is not.
    EXPECT_TRUE(BASS_ChannelSetPosition(handle, QWORD(frames) * frameBytes, BASS_POS_BYTE));
    // Room for one stereo frame or two mono ones. The FLOAT flag is combined with the byte count
    // in the same argument.
    float sample[2];
    // At the end a read fails with an error code instead of returning zero bytes. The code is
    // fetched right after the call it belongs to, since later calls can replace it.
    EXPECT_EQ(BASS_ChannelGetData(handle, sample, sizeof(sample) | BASS_DATA_FLOAT), kFail);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_FALSE(BASS_ChannelSetPosition(handle, QWORD(frames + 1) * frameBytes, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // A length probe halving its steps down to one byte stops exactly at the end.
    EXPECT_FALSE(BASS_ChannelSetPosition(handle, QWORD(frames) * frameBytes + 1, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    // An ended stream comes back with a seek.
    ASSERT_TRUE(BASS_ChannelSetPosition(handle, 0, BASS_POS_BYTE));
    // Reading had ended above, so this shows that the ended state is cleared and that the samples
    // from frame 0 are the same as in the first decode.
    const std::vector<float> again = readFloats(handle, 1000);
    ASSERT_EQ(again.size(), size_t(1000) * chans());
    EXPECT_LE(maxDifference(again.data(), whole.data(), again.size()), 1e-6f);
    BASS_StreamFree(handle);
}

// Uses two handles: the first is read straight through, the second is moved before anything is
// read. That keeps the effect of a full decode apart from that of the first seek.
TEST_P(DecoderFormats, WithoutPrescanTheDecodeIsTheSameAndTheFirstSeekMakesTheLengthExact)
{
    const std::vector<float> whole = reference();
    const QWORD exact = whole.size() * sizeof(float);
    const DWORD flags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

    HSTREAM handle = openFile(file().path, flags);
    ASSERT_NE(handle, 0u);
    // Without a scan the length of a compressed file may be an estimate or unknown, and unknown is
    // reported as -1. PCM has no such excuse and must be exact at once.
    const QWORD estimate = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
    if (isPcm(format())) {
        EXPECT_EQ(estimate, exact);
    } else if (estimate != QWORD(-1)) {
        // An estimate may be off by a twentieth: for 1411200 bytes that is 70560 either way.
        EXPECT_NEAR(double(estimate), double(exact), 0.05 * exact);
    }
    // Reading goes on to the real end whatever the estimate said, so an estimate that is too short
    // must not cut the output.
    const std::vector<float> decoded = readFloats(handle);
    ASSERT_EQ(decoded.size(), whole.size());
    EXPECT_LE(maxDifference(decoded.data(), whole.data(), whole.size()), 1e-6f);
    BASS_StreamFree(handle);

    // A fresh handle, as the one before has already decoded to the end and could know the length
    // from that.
    handle = openFile(file().path, flags);
    // The odd 3 frames move the target off the exact middle: 176400 / 2 + 3 = 88203, which is no
    // multiple of 1024 or 1152.
    const long long target = (long long)whole.size() / chans() / 2 + 3;
    ASSERT_TRUE(BASS_ChannelSetPosition(handle, QWORD(target) * chans() * sizeof(float), BASS_POS_BYTE));
    // No data has been read since the open, so the exact length here is the result of the seek.
    EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), exact);
    const std::vector<float> got = readFloats(handle, 4096);
    ASSERT_EQ(got.size(), size_t(4096) * chans());
    EXPECT_LE(maxDifference(got.data(), whole.data() + target * chans(), got.size()), 1e-6f);
    BASS_StreamFree(handle);
}

// Crosses each format with two channel counts and two rates, which gives four cases per format.
std::vector<FormatCase> formatCases(bool lossyOnly)
{
    std::vector<FormatCase> cases;
    for (AudioFileFormat format : test::allAudioFileFormats()) {
        if (lossyOnly && !test::isLossyFormat(format))
            continue;
        for (int chans : {1, 2}) {
            for (int rate : {44100, 48000})
                cases.emplace_back(format, chans, rate);
        }
    }
    return cases;
}

// GoogleTest accepts letters, digits and underscores in these names, and they must differ within
// the suite, so the name holds all three parameters.
std::string formatCaseName(const ::testing::TestParamInfo<FormatCase> &info)
{
    return QStringLiteral("%1_%2ch_%3")
        .arg(test::audioFileFormatName(std::get<0>(info.param)))
        .arg(std::get<1>(info.param))
        .arg(std::get<2>(info.param))
        .toStdString();
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecoderFormats, ::testing::ValuesIn(formatCases(false)), formatCaseName);

// Decoding in segments (see decoder.cpp) leaves the output as FFmpeg's own
// decode except for the noise substitution of AAC, which is random anyway.
// FFmpeg leaves the padding of MP4 audio in; we cut it.
class DecoderLossyFormats : public DecoderFormats
{
};

// Checks the decode against an independent decoder instead of the source, so an error hidden below
// the coding noise still shows.
TEST_P(DecoderLossyFormats, MatchesFfmpegsOwnDecode)
{
    const std::vector<float> ours = reference();
    const AudioBuffer theirs = test::decodeWithFfmpeg(file().path);
    ASSERT_EQ(theirs.channels, chans());
    if (format() == AudioFileFormat::M4aAac) {
        // The other decode may be longer by its padding at the end. Cutting just the tail means
        // both must still start at the same frame.
        ASSERT_GE(size_t(theirs.samples.size()), ours.size());
        const QVector<float> head = theirs.samples.mid(0, int(ours.size()));
        EXPECT_GT(snrDb(ours, head), 20.0); // the noise-substituted bands differ
    } else {
        // Without padding in play the two decodes must agree in length as well as in samples.
        ASSERT_EQ(size_t(theirs.samples.size()), ours.size());
        EXPECT_LE(maxDifference(ours.data(), theirs.samples.constData(), ours.size()), 1e-6f);
    }
}

// The test belongs to the derived suite, so the tests of DecoderFormats are not run a second time
// for these parameters.
INSTANTIATE_TEST_SUITE_P(Decoder, DecoderLossyFormats, ::testing::ValuesIn(formatCases(true)), formatCaseName);

// Sources other than a whole file, for a sample of formats.
class DecoderSources : public ::testing::TestWithParam<AudioFileFormat>
{
protected:
    // Stereo throughout, which is why the tests of this suite can find frame boundaries by keeping
    // sample indices even.
    const Fixture &file() const { return fixture(GetParam(), 2, 44100); }
};

// A decode from the start and one from the middle, compared with the file's.
void expectSameAsFile(HSTREAM handle, const std::vector<float> &whole, const char *what)
{
    // Takes over the handle and frees it after the last comparison. An ASSERT leaves just this
    // helper, so the calling test goes on with its next source, and `what` tells the failures
    // apart.
    ASSERT_NE(handle, 0u) << what << ": " << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), whole.size() * sizeof(float)) << what;
    const std::vector<float> decoded = readFloats(handle);
    ASSERT_EQ(decoded.size(), whole.size()) << what;
    EXPECT_LE(maxDifference(decoded.data(), whole.data(), whole.size()), 1e-6f) << what;
    // Dividing first and doubling last keeps the index even: 352800 samples give 88200, which is
    // frame 44100, a quarter of the way in.
    const size_t middle = whole.size() / 8 * 2; // a frame boundary
    ASSERT_TRUE(BASS_ChannelSetPosition(handle, middle * sizeof(float), BASS_POS_BYTE)) << what;
    // Reads to the end, so the seek is checked for what is left as well as for where it starts.
    const std::vector<float> tail = readFloats(handle);
    ASSERT_EQ(tail.size(), whole.size() - middle) << what;
    EXPECT_LE(maxDifference(tail.data(), whole.data() + middle, tail.size()), 1e-6f) << what;
    BASS_StreamFree(handle);
}

// Gives the same encoded bytes to the library in four ways, and each must lead to the samples and
// length of the plain file.
TEST_P(DecoderSources, MemoryAndFileWindowsDecodeLikeTheFile)
{
    const HSTREAM fileStream = openFile(file().path);
    const std::vector<float> whole = readFloats(fileStream);
    BASS_StreamFree(fileStream);
    const QByteArray bytes = test::readFile(file().path);
    ASSERT_FALSE(bytes.isEmpty());

    expectSameAsFile(openMemory(bytes), whole, "memory");

    // A block with other bytes before the file: the offset skips them.
    const QByteArray block = QByteArray(1000, 'x') + bytes;
    // The length that openMemory passes is that of the whole block, including the 1000 bytes
    // skipped.
    expectSameAsFile(openMemory(block, kFloatPrescan, 1000), whole, "memory at an offset");

    // The file inside a larger one, read through an offset and a length.
    const QString outer = fixtureFolder() + QStringLiteral("/outer_%1.bin").arg(test::audioFileFormatName(GetParam()));
    // The bytes around the file have different values on the two sides. Reading that starts too
    // early or runs past the window would take them for part of the stream.
    ASSERT_TRUE(test::writeFile(outer, QByteArray(1234, '\x55') + bytes + QByteArray(777, '\xaa')));
    expectSameAsFile(openFile(outer, kFloatPrescan, 1234, QWORD(bytes.size())), whole, "file window");
}

// File procedures over a byte array, recording which threads call them.
struct UserFile
{
    QByteArray bytes;
    // The read position, shared by read() and seek() as in a real file: a read moves it on by the
    // bytes delivered.
    qint64 pos = 0;
    DWORD maxRead = 777; // short reads, as from a download
    // Guards `callers`, since calls could come from more than one thread. The two counters are
    // atomic and need no lock.
    std::mutex mutex;
    std::vector<std::thread::id> callers;
    std::atomic<int> closes{0};
    std::atomic<int> callsAfterClose{0};

    // Each procedure calls this first. A call counts as late when a close has been completed
    // before it.
    void called()
    {
        if (closes.load())
            ++callsAfterClose;
        std::lock_guard<std::mutex> lock(mutex);
        callers.push_back(std::this_thread::get_id());
    }

    // The call is recorded before the count goes up, so the first close is not held to come after
    // itself. A second close finds the count at 1 and is counted as a late call.
    static void close(void *user)
    {
        auto *self = static_cast<UserFile *>(user);
        self->called();
        ++self->closes;
    }
    static QWORD length(void *user)
    {
        auto *self = static_cast<UserFile *>(user);
        self->called();
        return QWORD(self->bytes.size());
    }
    // -1 at or past the end, like the track loader's reader.
    static DWORD read(void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<UserFile *>(user);
        self->called();
        if (self->pos >= self->bytes.size())
            return DWORD(-1);
        // The smallest of the request, the limit and the rest. A request for 4096 bytes gets 777
        // while plenty is left and 500 when that is all there is, so the decoder can't take a
        // short read for the end of the file.
        const DWORD n = std::min<DWORD>({length, self->maxRead, DWORD(self->bytes.size() - self->pos)});
        std::memcpy(buffer, self->bytes.constData() + self->pos, n);
        self->pos += n;
        return n;
    }
    // Seeking to the size itself is refused and leaves the position alone, so after a successful
    // seek there is at least one byte to read.
    static BOOL seek(QWORD offset, void *user)
    {
        auto *self = static_cast<UserFile *>(user);
        self->called();
        if (offset >= QWORD(self->bytes.size()))
            return FALSE;
        self->pos = qint64(offset);
        return TRUE;
    }
    // Static, so the table outlives any stream opened with it. The entries follow the order of the
    // BASS structure: close, length, read, seek.
    static constexpr BASS_FILEPROCS procs{&UserFile::close, &UserFile::length, &UserFile::read, &UserFile::seek};
};

// Opens, reads, seeks and frees on one separate thread. Any procedure called from a thread of the
// library's own would then show up in `callers`.
TEST_P(DecoderSources, UserProceduresRunOnTheDecodingThreadAndCloseOnFree)
{
    const HSTREAM fileStream = openFile(file().path);
    const std::vector<float> whole = readFloats(fileStream);
    BASS_StreamFree(fileStream);

    UserFile user;
    user.bytes = test::readFile(file().path);
    // Keeps -1 if an ASSERT leaves the lambda early. The lambda's return doesn't end the test, but
    // the comparison with 0 below then fails too.
    int closesBeforeFree = -1;
    std::thread decoding([&] {
        test::initNoSound();
        // NOBUFFER asks for unbuffered reading, so the file is read as the decoder needs it and
        // not ahead of it.
        const HSTREAM handle = BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, kFloatPrescan, &UserFile::procs, &user);
        ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
        const std::vector<float> decoded = readFloats(handle);
        ASSERT_EQ(decoded.size(), whole.size());
        EXPECT_LE(maxDifference(decoded.data(), whole.data(), whole.size()), 1e-6f);
        // For 352800 samples this is (58800 + 1) * 2 = 117602, the start of frame 58801, about a
        // third of the way in.
        const size_t middle = (whole.size() / 6 + 1) * 2; // a frame boundary
        ASSERT_TRUE(BASS_ChannelSetPosition(handle, middle * sizeof(float), BASS_POS_BYTE));
        const std::vector<float> tail = readFloats(handle, 2048);
        ASSERT_EQ(tail.size(), size_t(2048) * 2);
        EXPECT_LE(maxDifference(tail.data(), whole.data() + middle, tail.size()), 1e-6f);
        // Taken just before the free, so a close that came too early can be told from the one the
        // free makes.
        closesBeforeFree = user.closes.load();
        EXPECT_TRUE(BASS_StreamFree(handle));
    });
    // The id must be read before join(), after which the thread object no longer stands for a
    // thread.
    const std::thread::id decodingThread = decoding.get_id();
    decoding.join();

    EXPECT_EQ(closesBeforeFree, 0);
    EXPECT_EQ(user.closes.load(), 1);
    EXPECT_EQ(user.callsAfterClose.load(), 0);
    // all_of is true for an empty list, so the list must be shown to have entries first. Reading
    // it without the lock is fine once the thread is joined.
    ASSERT_FALSE(user.callers.empty());
    EXPECT_TRUE(std::all_of(user.callers.begin(), user.callers.end(),
                            [&](std::thread::id id) { return id == decodingThread; }));
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecoderSources,
                         ::testing::Values(AudioFileFormat::Wav16, AudioFileFormat::Flac, AudioFileFormat::Mp3Vbr,
                                           AudioFileFormat::OggVorbis, AudioFileFormat::M4aAac),
                         [](const ::testing::TestParamInfo<AudioFileFormat> &info) {
                             return test::audioFileFormatName(info.param).toStdString();
                         });

// A drum pattern: its hits make Vorbis switch between short and long blocks,
// where the durations Ogg gives its packets sum short. The length and the
// samples after every seek are those of FFmpeg's own decode of the whole file.
class DecoderDrumPatterns : public ::testing::TestWithParam<AudioFileFormat>
{
};

// Builds the pattern, has FFmpeg decode the encoded file in full, and compares that with short
// reads after seeks on one handle. The reference thus doesn't depend on the library's own decode
// from the start.
TEST_P(DecoderDrumPatterns, LengthAndSeeksAreFfmpegsFullDecode)
{
    test::DrumPattern pattern;
    pattern.bpm = 126.0;
    pattern.firstBeatSeconds = 0.3;
    pattern.seconds = 20.0;
    pattern.hatsPerBeat = 4;
    // Static, so the pattern is made on the first run and shared by the other formats. The
    // settings above are the same in each run.
    static const AudioBuffer drums = test::makeDrumPattern(pattern);
    const AudioFileFormat format = GetParam();
    const QString name = QStringLiteral("drums_") + test::audioFileFormatName(format);
    // AAC without its noise substitution, which is random and differs in every decode.
    const QString path = format == AudioFileFormat::M4aAac
                             ? test::encodeWithFfmpeg(fixtureFolder(), name + QStringLiteral(".m4a"), drums,
                                                      {QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                       QStringLiteral("-b:a"), QStringLiteral("128k"),
                                                       QStringLiteral("-aac_pns"), QStringLiteral("0")})
                             : test::writeAudioFile(fixtureFolder(), name, drums, format);
    ASSERT_FALSE(path.isEmpty());
    const AudioBuffer theirs = test::decodeWithFfmpeg(path);
    ASSERT_EQ(theirs.channels, 2);

    const HSTREAM handle = openFile(path);
    ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
    const QWORD frameBytes = 2 * sizeof(float);
    // The length found at open sets the range of the targets below, so the frame counts are
    // compared before any seek.
    const long long frames = (long long)(BASS_ChannelGetLength(handle, BASS_POS_BYTE) / frameBytes);
    // FFmpeg leaves the padding of MP4 audio in; we cut it to what was encoded.
    if (format == AudioFileFormat::M4aAac) {
        EXPECT_EQ(frames, drums.frames());
        // An ASSERT, as the comparisons read FFmpeg's samples up to our last frame.
        ASSERT_GE(theirs.frames(), frames);
    } else {
        EXPECT_EQ(frames, theirs.frames());
    }

    // Both ends and the middle are covered by name, with frames - 4096 as the last target that
    // still gives a full read. The random ones fill the space between.
    std::vector<long long> targets = {0, 1, frames / 2, frames - 4096, frames - 1};
    std::mt19937 random(test::testSeed(11));
    for (int i = 0; i < 12; ++i)
        targets.push_back(std::uniform_int_distribution<long long>(0, frames - 1)(random));
    for (long long target : targets) {
        ASSERT_TRUE(BASS_ChannelSetPosition(handle, QWORD(target) * frameBytes, BASS_POS_BYTE)) << target;
        // The third limit keeps the comparison inside FFmpeg's samples. A length mismatch above is
        // reported without stopping the test, so the two ends may differ here.
        const long long count = std::min({4096LL, frames - target, (long long)theirs.frames() - target});
        ASSERT_GT(count, 0) << target;
        const std::vector<float> got = readFloats(handle, count);
        ASSERT_EQ(got.size(), size_t(count) * 2) << "after a seek to " << target;
        EXPECT_LE(maxDifference(got.data(), theirs.samples.constData() + target * 2, got.size()), 1e-6f)
            << "after a seek to " << target;
    }
    BASS_StreamFree(handle);
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecoderDrumPatterns,
                         ::testing::Values(AudioFileFormat::Wav16, AudioFileFormat::Flac, AudioFileFormat::Mp3Vbr,
                                           AudioFileFormat::M4aAac, AudioFileFormat::OggVorbis),
                         [](const ::testing::TestParamInfo<AudioFileFormat> &info) {
                             return test::audioFileFormatName(info.param).toStdString();
                         });

// A failed open still ends the library's use of the procedures: it calls close itself, exactly
// once, so the owner of the data can rely on that and needs no close of its own.
TEST(DecoderUserProcedures, AreClosedOnceWhenTheOpenFails)
{
    UserFile user;
    // The bytes repeat one letter and form no audio file, but there are enough of them for several
    // reads of 777.
    user.bytes = QByteArray(5000, 'q');
    test::initNoSound();
    EXPECT_EQ(BASS_StreamCreateFileUser(STREAMFILE_NOBUFFER, kFloatPrescan, &UserFile::procs, &user), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(user.closes.load(), 1);
    EXPECT_EQ(user.callsAfterClose.load(), 0);
}

TEST(DecoderOutput, SixteenBitDataIsTheFilesSamples)
{
    const Fixture &file = fixture(AudioFileFormat::Wav16, 2, 44100);
    // No FLOAT flag, so the output is 16-bit and lengths and positions count 2 bytes a sample.
    const HSTREAM handle = openFile(file.path, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN);
    ASSERT_NE(handle, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(handle, &info));
    EXPECT_FALSE(info.flags & BASS_SAMPLE_FLOAT);
    // The resolution of the file itself, which is reported apart from the format of the output.
    EXPECT_EQ(info.origres, 16u);
    const QVector<float> &source = file.source.samples;
    EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), QWORD(source.size()) * 2);

    std::vector<int16_t> data(size_t(source.size()));
    // One call asks for the entire stream and must get all of it.
    EXPECT_EQ(BASS_ChannelGetData(handle, data.data(), DWORD(data.size() * 2)), DWORD(data.size() * 2));
    // Counting the differences gives a single failure message instead of one for each sample.
    int mismatches = 0;
    // Repeats the conversion that is expected of the file: clamp, scale by 32767, round. A source
    // value of 0.5 gives 16383.5 and so 16384.
    for (int i = 0; i < source.size(); ++i)
        mismatches += data[size_t(i)] != int16_t(std::lround(std::clamp(source[i], -1.0f, 1.0f) * 32767.0f));
    EXPECT_EQ(mismatches, 0);

    // Positions count 16-bit frames; float data can still be asked for.
    ASSERT_TRUE(BASS_ChannelSetPosition(handle, 4 * 1000, BASS_POS_BYTE));
    // The position was set to byte 4000. At 4 bytes a frame that is frame 1000, whose samples are
    // numbers 2000 and 2001 of the data read before.
    float first[2];
    ASSERT_EQ(BASS_ChannelGetData(handle, first, sizeof(first) | BASS_DATA_FLOAT), DWORD(sizeof(first)));
    // Exact equality holds because a 16-bit integer divided by a power of two fits a float without
    // rounding.
    EXPECT_EQ(first[0], data[2000] / 32768.0f);
    EXPECT_EQ(first[1], data[2001] / 32768.0f);
    BASS_StreamFree(handle);
}

// Decodes each file in stereo and again with the MONO flag, then works out the mean from the
// stereo output and compares. The seek in between shows that positions count mono frames.
TEST(DecoderOutput, MonoIsTheMeanOfTheChannels)
{
    for (AudioFileFormat format : {AudioFileFormat::Wav24, AudioFileFormat::Mp3Cbr, AudioFileFormat::OggVorbis,
                                   AudioFileFormat::M4aAac}) {
        SCOPED_TRACE(test::audioFileFormatName(format).toStdString());
        const Fixture &file = fixture(format, 2, 48000);
        HSTREAM handle = openFile(file.path);
        const std::vector<float> stereo = readFloats(handle);
        BASS_StreamFree(handle);

        handle = openFile(file.path, kFloatPrescan | BASS_SAMPLE_MONO);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(channelsOf(handle), 1);
        // A mono float frame has 4 bytes, so the length is the stereo frame count times 4, half
        // that of the stereo stream.
        EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), stereo.size() / 2 * sizeof(float));
        // The position in bytes is start * 4 in the mono stream, while the same frame begins at
        // sample 2 * start in the stereo one.
        const size_t start = 12345;
        ASSERT_TRUE(BASS_ChannelSetPosition(handle, start * sizeof(float), BASS_POS_BYTE));
        const std::vector<float> mono = readFloats(handle);
        ASSERT_EQ(mono.size(), stereo.size() / 2 - start);
        float worst = 0.0f;
        for (size_t i = 0; i < mono.size(); ++i) {
            // Channels at 0.8 and 0.2 must give 0.5: a mean and not a sum, so full-scale input
            // can't exceed full scale.
            const float mean = (stereo[2 * (start + i)] + stereo[2 * (start + i) + 1]) * 0.5f;
            worst = std::max(worst, std::fabs(mono[i] - mean));
        }
        EXPECT_LE(worst, 1e-6f);
        BASS_StreamFree(handle);
    }
}

TEST(DecoderBadInput, FailsWithAnErrorCode)
{
    const QString folder = fixtureFolder();
    // Returns the path, so a file can be written right where its table entry needs the name.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(test::writeFile(path, bytes)) << name.toStdString();
        return path;
    };
    std::mt19937 random(test::testSeed(3));
    auto noise = [&](int size) {
        QByteArray bytes(size, '\0');
        for (char &b : bytes)
            b = char(random());
        return bytes;
    };
    // Takes the beginning of a properly encoded file. These inputs start with a recognisable
    // header but stop before there is anything to decode.
    auto head = [](AudioFileFormat format, int bytes) {
        return test::readFile(fixture(format, 2, 44100).path).left(bytes);
    };

    // Two kinds of failure are kept apart: a path that can't be opened as a file gives FILEOPEN,
    // and a file without usable audio gives FILEFORM, whatever its name ends in.
    const struct
    {
        const char *what;
        QString path;
        int error;
    } cases[] = {
        {"missing file", folder + QStringLiteral("/missing.mp3"), BASS_ERROR_FILEOPEN},
        {"folder", folder, BASS_ERROR_FILEOPEN},
        {"empty file", write(QStringLiteral("empty.mp3"), QByteArray()), BASS_ERROR_FILEFORM},
        {"text", write(QStringLiteral("text.mp3"), QByteArray("not audio at all\n").repeated(200)),
         BASS_ERROR_FILEFORM},
        {"random 1 KiB", write(QStringLiteral("r1.mp3"), noise(1024)), BASS_ERROR_FILEFORM},
        {"random 64 KiB", write(QStringLiteral("r64.wav"), noise(65536)), BASS_ERROR_FILEFORM},
        {"random 2 MiB", write(QStringLiteral("r2m.ogg"), noise(2 << 20)), BASS_ERROR_FILEFORM},
        {"WAV header only", write(QStringLiteral("h.wav"), head(AudioFileFormat::Wav16, 44)), BASS_ERROR_FILEFORM},
        {"cut WAV header", write(QStringLiteral("c.wav"), head(AudioFileFormat::Wav16, 30)), BASS_ERROR_FILEFORM},
        {"cut FLAC header", write(QStringLiteral("c.flac"), head(AudioFileFormat::Flac, 60)), BASS_ERROR_FILEFORM},
        {"cut MP3", write(QStringLiteral("c.mp3"), head(AudioFileFormat::Mp3Cbr, 100)), BASS_ERROR_FILEFORM},
        {"cut Ogg header", write(QStringLiteral("c.ogg"), head(AudioFileFormat::OggVorbis, 200)), BASS_ERROR_FILEFORM},
        {"M4A without its index", write(QStringLiteral("c.m4a"), head(AudioFileFormat::M4aAac, 20000)),
         BASS_ERROR_FILEFORM},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(openFile(c.path), 0u) << c.what;
        // Read directly after the failed open. The text in `what` names the entry that went wrong.
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.what;
    }
}

// Opens the first half of each file from memory, with and without PRESCAN. The open has to
// succeed, and the decode has to yield roughly the part that is there.
TEST(DecoderBadInput, FilesCutInTheMiddleDecodeWhatTheyHold)
{
    for (AudioFileFormat format : {AudioFileFormat::Wav16, AudioFileFormat::Flac, AudioFileFormat::Mp3Vbr,
                                   AudioFileFormat::OggVorbis}) {
        SCOPED_TRACE(test::audioFileFormatName(format).toStdString());
        const Fixture &file = fixture(format, 2, 44100);
        const QByteArray bytes = test::readFile(file.path);
        const QByteArray half = bytes.left(bytes.size() / 2);
        for (DWORD flags : {kFloatPrescan, DWORD(BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT)}) {
            const HSTREAM handle = openMemory(half, flags);
            ASSERT_NE(handle, 0u);
            const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
            const std::vector<float> decoded = readFloats(handle);
            // Half of the bytes need not hold half of the playing time in a compressed file, so
            // the bounds are wide: of 352800 samples, more than 88200 and fewer than 264600 must
            // come back.
            EXPECT_GT(decoded.size(), size_t(file.source.samples.size()) / 4);
            EXPECT_LT(decoded.size(), size_t(file.source.samples.size()) * 3 / 4);
            // The exact length is demanded where the stream was scanned, and for WAV in both
            // modes, since there it follows from the bytes held. For the others without PRESCAN it
            // may be an estimate.
            if ((flags & BASS_STREAM_PRESCAN) || format == AudioFileFormat::Wav16) {
                EXPECT_EQ(length, decoded.size() * sizeof(float));
            }
            BASS_StreamFree(handle);
        }
    }
}

// The low `bytes` bytes of `value`, most significant first.
QByteArray bigEndian(quint64 value, int bytes)
{
    // Fills from the last byte backwards, taking the lowest 8 bits each time: 44100 in 4 bytes
    // becomes 00 00 AC 44. Higher bits that don't fit are dropped.
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xff);
    return out;
}

// An IFF chunk, padded to an even size.
QByteArray iffChunk(const char *id, const QByteArray &payload)
{
    // The size field counts the payload without the padding byte: 3 bytes of payload declare 3 but
    // make a chunk of 12 bytes.
    QByteArray chunk = QByteArray(id, 4) + bigEndian(quint64(payload.size()), 4) + payload;
    if (payload.size() % 2)
        chunk.append('\0');
    return chunk;
}

// An AIFF file of the buffer's 16-bit samples whose COMM chunk declares
// `declaredFrames` and whose SSND chunk declares `ssndFrames`; the bytes after
// the SSND chunk's header are the samples cut to `heldFrames`, then `after`.
QByteArray aiffBytes(const AudioBuffer &buffer, quint32 declaredFrames, quint32 ssndFrames, int heldFrames,
                     const QByteArray &after)
{
    // The sample rate as an 80-bit extended float.
    const auto rate = quint64(buffer.sampleRate);
    // Finds the highest set bit, which is 15 for 44100. The rate must not be zero, as the loop
    // would then find no bit to stop at.
    int top = 63;
    while (!(rate >> top))
        --top;
    // The format has a biased exponent and a mantissa with an explicit leading bit. For 44100 the
    // exponent is 16383 + 15 = 16398, and the shift by 48 moves the top bit of the rate to bit 63.
    const QByteArray extendedRate = bigEndian(quint64(16383 + top), 2) + bigEndian(rate << (63 - top), 8);
    const QByteArray comm = bigEndian(quint64(buffer.channels), 2) + bigEndian(declaredFrames, 4)
                            + bigEndian(16, 2) + extendedRate;
    QByteArray samples;
    // Clamped, scaled and rounded like the samples of the WAV fixture, so the same tolerance
    // applies to both.
    for (int i = 0; i < heldFrames * buffer.channels; ++i)
        samples += bigEndian(quint16(qint16(std::lround(std::clamp(buffer.samples[i], -1.0f, 1.0f) * 32767.0f))), 2);
    // The 8 extra bytes are the chunk's offset and block size fields, both written as zero below.
    // For 22050 stereo frames the size is 8 + 88200 = 88208.
    const quint32 ssndSize = 8 + ssndFrames * 2 * quint32(buffer.channels);
    // SSND is put together by hand, since iffChunk() would declare the size of the bytes really
    // present, and the cases here need the two to differ.
    const QByteArray body = QByteArray("AIFF") + iffChunk("COMM", comm) + QByteArray("SSND")
                            + bigEndian(ssndSize, 4) + bigEndian(0, 8) + samples + after;
    // The outer size is that of the real body, even where the sound chunk inside declares more.
    return QByteArray("FORM") + bigEndian(quint64(body.size()), 4) + body;
}

// The frame count a container declares says nothing once the file holds
// less: with PRESCAN the length is what decodes, and every seek agrees.
TEST(DecoderBadInput, PrescanLengthIsWhatDecodesWhateverTheHeaderDeclares)
{
    // Half a second is enough here: 22050 frames, so the false headers declare 44100.
    const Fixture &file = fixture(AudioFileFormat::Wav16, 2, 44100, 0.5);
    const AudioBuffer &source = file.source;
    const int frames = source.frames();
    const quint32 twice = quint32(frames) * 2;
    // A decoder that went by the COMM count would run on into this chunk and take its text for
    // samples.
    const QByteArray annotation = iffChunk("ANNO", QByteArray("made by a sampler that counted twice ").repeated(100));

    // The WAV's data chunk declares twice the samples the file holds.
    QByteArray wav = test::readFile(file.path);
    // Gives the place of the sample data, from which the position of its size field follows.
    const test::WavContent content = test::parseWav(wav);
    ASSERT_TRUE(content.valid);
    ASSERT_EQ(content.data.size(), frames * 4);
    // The 4 bytes in front of the data hold the chunk's size, least significant first. The value
    // goes from 88200 to 176400 while the data stays as it is.
    qToLittleEndian(quint32(content.data.size()) * 2, wav.data() + content.dataOffset - 4);

    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"AIFF whose sound data a further chunk follows",
         aiffBytes(source, twice, quint32(frames), frames, annotation)},
        {"AIFF whose sound data ends the file", aiffBytes(source, twice, quint32(frames), frames, QByteArray())},
        {"AIFF cut inside its sound data", aiffBytes(source, twice, twice, frames, QByteArray())},
        {"WAV whose data chunk runs past the end of the file", wav},
    };
    const QString folder = fixtureFolder();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The index in the table numbers the files, from declared_0 on, so that each case has its
        // own.
        const QString path = folder + QStringLiteral("/declared_%1.bin").arg(&c - cases);
        ASSERT_TRUE(test::writeFile(path, c.bytes));
        const HSTREAM handle = openFile(path);
        ASSERT_NE(handle, 0u) << BASS_ErrorGetCode();
        const QWORD length = BASS_ChannelGetLength(handle, BASS_POS_BYTE);
        const std::vector<float> decoded = readFloats(handle);
        ASSERT_EQ(decoded.size(), size_t(source.samples.size()));
        EXPECT_LE(maxDifference(decoded.data(), source.samples.constData(), decoded.size()), 1.5f / 32768.0f);
        EXPECT_EQ(length, decoded.size() * sizeof(float));

        const QWORD frameBytes = 2 * sizeof(float);
        // Frame 7350 of 22050 leaves 14700 frames to read. The count must agree with the scanned
        // length and not with the doubled one.
        ASSERT_TRUE(BASS_ChannelSetPosition(handle, QWORD(frames / 3) * frameBytes, BASS_POS_BYTE));
        EXPECT_EQ(readFloats(handle).size(), size_t(frames - frames / 3) * 2);
        // The limits for seeking lie at the end of the real data: frame 22050 is accepted and
        // 22051 refused, although the header speaks of 44100.
        EXPECT_TRUE(BASS_ChannelSetPosition(handle, QWORD(frames) * frameBytes, BASS_POS_BYTE));
        EXPECT_FALSE(BASS_ChannelSetPosition(handle, QWORD(frames + 1) * frameBytes, BASS_POS_BYTE));
        BASS_StreamFree(handle);
    }
}

// Random and damaged files: opening, reading and seeking never crash or hang,
// and whatever opens with PRESCAN keeps its length and seek promises.
TEST(DecoderBadInput, FuzzedFiles)
{
    // One valid file per format to start from, one second long to keep the rounds short.
    std::vector<QByteArray> seeds;
    for (AudioFileFormat format : test::allAudioFileFormats())
        seeds.push_back(test::readFile(fixture(format, 2, 44100, 1.0).path));
    std::mt19937 random(test::testSeed(20240611));
    // A number from 0 to n - 1, or 0 when n is zero or less, which keeps an empty array from
    // causing a modulo by zero.
    auto below = [&](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };

    // Counts the inputs that could be opened. The check at the end wants more than 60, a quarter
    // of the default 240 rounds, so a run in which nearly everything is refused doesn't pass.
    int opened = 0;
    const int rounds = test::fuzzCases(240);
    for (int round = 0; round < rounds; ++round) {
        QByteArray bytes;
        // Every eighth round is pure noise, so flipped bytes fall on rounds 4, 12, 20 and so on.
        // The other three kinds of damage each get every fourth round.
        if (round % 8 == 0) {
            bytes.resize(below(70000));
            for (char &b : bytes)
                b = char(random());
        } else {
            bytes = seeds[size_t(below(int(seeds.size())))];
            switch (round % 4) {
            case 0: // flipped bytes
                // Between 1 and 40 positions are hit, and a position may be drawn twice.
                for (int i = below(40) + 1; i > 0; --i)
                    bytes[below(bytes.size())] = char(random());
                break;
            case 1: // cut anywhere
                bytes.truncate(below(bytes.size()));
                break;
            case 2: // a stretch overwritten with noise
                // Up to 2000 bytes are replaced, fewer when the stretch reaches the end. The size
                // of the file doesn't change.
                for (int start = below(bytes.size()), i = 0; i < 2000 && start + i < bytes.size(); ++i)
                    bytes[start + i] = char(random());
                break;
            default: // a stretch repeated
                // Copies up to 4000 bytes to another place, so whole packets may appear twice and
                // everything behind them moves.
                bytes.insert(below(bytes.size()), bytes.mid(below(bytes.size()), 4000));
                break;
            }
        }
        // A noise file may be drawn with size 0, and a cut may leave nothing.
        if (bytes.isEmpty())
            continue;
        SCOPED_TRACE(round);
        // This comes from the round number, as does the kind of damage, so the two are tied:
        // noise, flipped and overwritten inputs are opened with PRESCAN, cut and repeated ones
        // without.
        const bool prescan = round % 2 == 0;
        const HSTREAM handle = openMemory(bytes, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT
                                                     | (prescan ? BASS_STREAM_PRESCAN : 0));
        // Refusing a damaged file is a valid outcome, but just with one of these two codes.
        if (!handle) {
            const int error = BASS_ErrorGetCode();
            EXPECT_TRUE(error == BASS_ERROR_FILEFORM || error == BASS_ERROR_CODEC) << error;
            continue;
        }
        ++opened;
        const int chans = channelsOf(handle);
        const std::vector<float> whole = readFloats(handle);
        // Without PRESCAN the length and seeks of a damaged file are not checked. Here it is
        // enough that reading comes to an end.
        if (!prescan) {
            BASS_StreamFree(handle);
            continue;
        }
        const long long frames = (long long)whole.size() / chans;
        EXPECT_EQ(BASS_ChannelGetLength(handle, BASS_POS_BYTE), whole.size() * sizeof(float));
        // The check on frames keeps the distribution from getting an upper bound of -1 when
        // nothing was decoded.
        for (int i = 0; i < 3 && frames > 0; ++i) {
            const long long target = std::uniform_int_distribution<long long>(0, frames - 1)(random);
            ASSERT_TRUE(BASS_ChannelSetPosition(handle, QWORD(target * chans) * sizeof(float), BASS_POS_BYTE));
            const std::vector<float> got = readFloats(handle, 2000);
            // The read has to be full unless the end comes first, even where the seek lands next
            // to the damage.
            ASSERT_EQ(got.size(), size_t(std::min(2000LL, frames - target) * chans));
            EXPECT_LE(maxDifference(got.data(), whole.data() + target * chans, got.size()), 1e-6f) << target;
        }
        // One frame past the end is frames + 1, and it must be refused for a damaged file as for a
        // good one.
        EXPECT_FALSE(BASS_ChannelSetPosition(handle, QWORD((frames + 1) * chans) * sizeof(float), BASS_POS_BYTE));
        BASS_StreamFree(handle);
    }
    // The damage left most files readable: the run did exercise decoding.
    EXPECT_GT(opened, 60);
}

} // namespace
} // namespace dj::audiolayer
