// Converting the parts of a recording into one Ogg Vorbis file: the audio and
// the merged track events it ends with, its progress reports, and conversions
// that end early without ever reporting completion.

#include "audio/recording/vorbis_encode_thread.h"

#include "audio/recording/record_events_log.h"
#include "common/engine_types.h"
#include "platform/audio/bass.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace dj::audio {
namespace {

// Feeds generated WAV parts to a VorbisEncodeThread and checks the Ogg file, the events file and
// the signals that come out. A test writes its sources into the fixture's temporary folder and
// calls start(), which connects a gathering slot before the thread runs; then it waits with
// finish() or destroys the encoder. Reports arrive in the conversion thread and are read back as a
// copy under a mutex. Event times come from a global clock set by hand, so the expected times are
// exact. BASS decodes the result again, for its length and loudness.
constexpr int kRate = 44100;
constexpr float kAmplitude = 0.5f;

double g_now = 0;
double testClock()
{
    return g_now;
}

// Writes the events file of a recording part `seconds` long, with one track
// heard from `from` to `to`.
void writeEvents(const QString &part, double seconds, const QString &title, double from, double to)
{
    // Back to zero, as an earlier call left the clock at its own part's length, while from, to and
    // seconds are times since log.start().
    g_now = 0;
    RecordEventsLog log(testClock);
    log.start();
    g_now = from;
    log.deckAudible(0, title, QStringLiteral("Artist"), QString(), QStringLiteral("128"), QString());
    g_now = to;
    log.deckSilent(0, title, QStringLiteral("Artist"));
    g_now = seconds;
    ASSERT_TRUE(log.writeFile(part));
}

struct Decoded
{
    qint64 frames = 0;
    double rms = 0;
};

// Decodes the whole file as float and sums it up. A file that won't open fails the test and gives
// zero frames.
Decoded decode(const QString &path)
{
    Decoded result;
    // A decoding stream has no output; its data is pulled by BASS_ChannelGetData as fast as it
    // decodes. BASS_UNICODE goes with the UTF-16 path.
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.utf16(), 0, 0,
                                                 BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_NE(stream, 0u) << path.toStdString();
    if (!stream)
        return result;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.freq, DWORD(kRate));
    std::vector<float> block(4096);
    double squares = 0;
    qint64 samples = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        // DWORD(-1) is how BASS reports an error, the end of the stream included. Zero ends the
        // loop too, so it can't spin without progress.
        if (got == DWORD(-1) || got == 0)
            break;
        // BASS counts bytes: a full block is 16384 bytes, which makes 4096 samples or 2048 stereo
        // frames.
        for (DWORD i = 0; i < got / sizeof(float); ++i)
            squares += double(block[i]) * block[i];
        samples += got / sizeof(float);
    }
    BASS_StreamFree(stream);
    result.frames = samples / 2;
    result.rms = samples ? std::sqrt(squares / double(samples)) : 0;
    return result;
}

class VorbisEncodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 is the BASS no-sound device, which is enough for decoding. BASS_Init fails when
        // an earlier test has already initialised it; it then just has to be selected.
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        ASSERT_TRUE(m_dir.isValid());
    }

    // A part of `seconds` of sine, mono or stereo, with its events file.
    QString writePart(const QString &name, double seconds, int channels, const QString &title, double from,
                      double to)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(test::writeWav(path, test::makeSine(440, seconds, kRate, channels, kAmplitude),
                                   test::WavFormat::Float32));
        writeEvents(path, seconds, title, from, to);
        return path;
    }

    // Starts a conversion whose reports are gathered as they are sent;
    // `onReport` runs in the conversion thread with each report.
    void start(const QStringList &sources,
               std::function<void(const AudioEncodeData &, VorbisEncodeThread &)> onReport = {})
    {
        m_encoder = std::make_unique<VorbisEncodeThread>();
        VorbisEncodeThread *encoder = m_encoder.get();
        // Connected before the thread starts, so the first report can't be missed. The lambda
        // holds its own copy of onReport, since the parameter is gone once start() returns. The
        // connection is direct because this thread runs no event loop to deliver queued reports,
        // and because onReport has to be able to hold the conversion up.
        QObject::connect(
            encoder, &VorbisEncodeThread::encode_progress, encoder,
            [this, onReport, encoder](AUDIOEnum property, int channel, const QVariant &value) {
                EXPECT_EQ(property, AUDIO_ENCODE_PROGRESS);
                EXPECT_EQ(channel, 0);
                const AudioEncodeData data = value.value<AudioEncodeData>();
                {
                    // The lock covers just the append. onReport runs after its release, so a
                    // callback that blocks doesn't keep reports() waiting.
                    const std::lock_guard<std::mutex> lock(m_reportsMutex);
                    m_reports.append(data);
                }
                if (onReport)
                    onReport(data, *encoder);
            },
            Qt::DirectConnection);
        m_encoder->setSources(sources, 5, kRate, 2);
        m_encoder->start(QThread::LowestPriority);
    }

    // Once the wait succeeds the thread has ended, so no report can follow and reports() gives the
    // full list.
    void finish() { ASSERT_TRUE(m_encoder->wait(unsigned(test::patienceMs()))); }

    QVector<AudioEncodeData> reports()
    {
        const std::lock_guard<std::mutex> lock(m_reportsMutex);
        return m_reports;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<VorbisEncodeThread> m_encoder;
    // A standard mutex: the thread checker follows it, not Qt's.
    std::mutex m_reportsMutex;
    QVector<AudioEncodeData> m_reports;
};

TEST_F(VorbisEncodeTest, PartsBecomeOneOggFileWithTheirEvents)
{
    const QString first = writePart(QStringLiteral("mix.wav"), 3.0, 2, QStringLiteral("One"), 0.5, 2.5);
    // A mono part behind a stereo one: it has to reach both output channels at the same loudness,
    // or the loudness check fails.
    const QString second = writePart(QStringLiteral("mix_1.wav"), 2.0, 1, QStringLiteral("Two"), 0.25, 1.0);
    start({first, second});
    finish();

    const QString ogg = m_dir.filePath(QStringLiteral("mix.ogg"));
    EXPECT_EQ(m_encoder->outputPath(), ogg);
    const Decoded decoded = decode(ogg);
    EXPECT_NEAR(decoded.frames, 5 * kRate, kRate / 200); // within 5 ms
    EXPECT_NEAR(decoded.rms, kAmplitude / std::sqrt(2.0), 0.02);

    RecordEventsLog merged(testClock);
    ASSERT_TRUE(merged.readFile(ogg));
    const QVector<RecordTrackEvent> events = merged.events();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].title, QStringLiteral("One"));
    EXPECT_DOUBLE_EQ(events[0].start, 0.5);
    EXPECT_DOUBLE_EQ(events[0].end, 2.5);
    EXPECT_EQ(events[1].title, QStringLiteral("Two"));
    // Events of the second part move by the length of the first: 3.0 + 0.25 = 3.25 and 3.0 + 1.0 =
    // 4.0.
    EXPECT_DOUBLE_EQ(events[1].start, 3.25);
    EXPECT_DOUBLE_EQ(events[1].end, 4.0);

    // Progress rises by more than a point at a time, below 100 until the end.
    const QVector<AudioEncodeData> sent = reports();
    ASSERT_GE(sent.size(), 2);
    // Starting from 0 means that the first report has to be above 1 percent as well.
    double last = 0;
    for (int i = 0; i + 1 < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].state, 1);
        EXPECT_EQ(sent[i].file, ogg);
        EXPECT_GT(sent[i].percent - last, 1.0);
        EXPECT_LT(sent[i].percent, 100.0);
        last = sent[i].percent;
    }
    EXPECT_EQ(sent.last().state, 2);
    EXPECT_EQ(sent.last().file, ogg);
    EXPECT_EQ(sent.last().percent, 100.0);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
}

struct SourceCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    test::AudioFileFormat format;
    int rate;
};

class VorbisEncodeSources : public VorbisEncodeTest, public ::testing::WithParamInterface<SourceCase>
{
};

// Whatever the audio layer decodes converts, at the Ogg file's rate.
TEST_P(VorbisEncodeSources, ConvertsToTheOggFilesRate)
{
    const QString source = test::writeAudioFile(m_dir.path(), QStringLiteral("mix"),
                                                test::makeSine(440, 2.0, GetParam().rate, 2, kAmplitude),
                                                GetParam().format);
    ASSERT_FALSE(source.isEmpty());
    start({source});
    finish();
    ASSERT_FALSE(reports().isEmpty());
    EXPECT_EQ(reports().last().state, 2);
    const Decoded decoded = decode(m_dir.filePath(QStringLiteral("mix.ogg")));
    // Two seconds at 48000 Hz are 96000 frames and must come out as 88200. Without a change of
    // rate the file would be 7800 frames too long, far beyond the 882 allowed here.
    EXPECT_NEAR(decoded.frames, 2 * kRate, kRate / 50); // within 20 ms
    EXPECT_NEAR(decoded.rms, kAmplitude / std::sqrt(2.0), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Cases, VorbisEncodeSources,
                         ::testing::Values(SourceCase{"Flac", test::AudioFileFormat::Flac, kRate},
                                           SourceCase{"Mp3", test::AudioFileFormat::Mp3Cbr, kRate},
                                           SourceCase{"FloatWavAt48k", test::AudioFileFormat::WavFloat, 48000}),
                         [](const ::testing::TestParamInfo<SourceCase> &info) { return std::string(info.param.name); });

TEST_F(VorbisEncodeTest, NeverWritesOverAnExistingOggFile)
{
    const QString part = writePart(QStringLiteral("mix.wav"), 0.5, 2, QStringLiteral("One"), 0, 0.5);
    // With both the plain name and the first numbered one taken, the encoder has to count on to
    // "mix (3).ogg".
    for (const QString &name : {QStringLiteral("mix.ogg"), QStringLiteral("mix (2).ogg")}) {
        QFile taken(m_dir.filePath(name));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("taken");
    }
    start({part});
    finish();
    EXPECT_EQ(m_encoder->outputPath(), m_dir.filePath(QStringLiteral("mix (3).ogg")));
    EXPECT_EQ(reports().last().state, 2);
    QFile first(m_dir.filePath(QStringLiteral("mix.ogg")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("taken"));
}

TEST_F(VorbisEncodeTest, CancelledByDestructionNeverReportsCompletion)
{
    const QString first = writePart(QStringLiteral("mix.wav"), 3.0, 2, QStringLiteral("One"), 0.5, 2.5);
    const QString second = writePart(QStringLiteral("mix_1.wav"), 2.0, 2, QStringLiteral("Two"), 0.5, 1.5);
    QSemaphore firstReport;
    bool held = false;
    start({first, second}, [&](const AudioEncodeData &, VorbisEncodeThread &encoder) {
        // Just the first report waits. The flag needs no lock, as only the conversion thread
        // touches it.
        if (std::exchange(held, true))
            return;
        firstReport.release();
        // Holds the conversion until its destruction has begun.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::patienceMs());
        // The time limit lets the thread go on if no interruption is ever requested.
        while (!encoder.isInterruptionRequested() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(firstReport.tryAcquire(1, test::patienceMs()));
    m_encoder.reset();

    for (const AudioEncodeData &report : reports())
        EXPECT_EQ(report.state, 1);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_GT(decode(m_dir.filePath(QStringLiteral("mix.ogg"))).frames, 0);
}

TEST_F(VorbisEncodeTest, LaterSourceGoneReportsAnError)
{
    const QString first = writePart(QStringLiteral("mix.wav"), 3.0, 2, QStringLiteral("One"), 0.5, 2.5);
    const QString second = writePart(QStringLiteral("mix_1.wav"), 2.0, 2, QStringLiteral("Two"), 0.5, 1.5);
    bool removed = false;
    // The second part is there when the conversion starts and gone when its turn comes. A removal
    // that fails is tried again at the next report.
    start({first, second}, [&](const AudioEncodeData &, VorbisEncodeThread &) {
        if (!removed)
            removed = QFile::remove(second);
    });
    finish();

    const QString ogg = m_dir.filePath(QStringLiteral("mix.ogg"));
    const QVector<AudioEncodeData> sent = reports();
    ASSERT_FALSE(sent.isEmpty());
    for (int i = 0; i + 1 < sent.size(); ++i)
        EXPECT_EQ(sent[i].state, 1);
    const AudioEncodeData &last = sent.last();
    EXPECT_EQ(last.state, 3);
    EXPECT_EQ(last.errorCode, 11);
    EXPECT_EQ(last.errorText, QStringLiteral("Error encoding %1 ...").arg(ogg));
    EXPECT_EQ(last.errorPriority, 50);
    // The percentage is 100 after a failure too, so the state is what tells success from failure.
    EXPECT_EQ(last.percent, 100.0);
    EXPECT_TRUE(QFile::exists(first));
    // The converted part's events are kept beside the partial file.
    RecordEventsLog merged(testClock);
    ASSERT_TRUE(merged.readFile(ogg));
    EXPECT_EQ(merged.events().size(), 1);
}

// A conversion that fails (a full disk) before any audio reached its Ogg
// file leaves no empty file to be listed as a recording; the recording stays.
TEST_F(VorbisEncodeTest, AFullDiskBeforeAnyAudioLeavesNoOggFile)
{
    const QString first = writePart(QStringLiteral("mix.wav"), 3.0, 2, QStringLiteral("One"), 0.5, 2.5);
    {
        // The limit is in force for the conversion alone: the part, about a megabyte, is written
        // before it, and the thread ends inside this block.
        const dj::test::FileSizeLimit full(4096);
        start({first});
        finish();
    }
    const QVector<AudioEncodeData> sent = reports();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().state, 3);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("mix.ogg"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("mix.ogg.xml"))));
    EXPECT_TRUE(QFile::exists(first));
}

TEST_F(VorbisEncodeTest, SourceMissingAtTheStartConvertsNothing)
{
    const QString first = writePart(QStringLiteral("mix.wav"), 0.5, 2, QStringLiteral("One"), 0, 0.5);
    start({first, m_dir.filePath(QStringLiteral("gone.wav"))});
    finish();
    // No report comes at all, not even an error, unlike for a source that goes missing later. The
    // end of the thread is the sole sign that it is over.
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("mix.ogg"))));
    EXPECT_TRUE(QFile::exists(first));
}

} // namespace
} // namespace dj::audio
