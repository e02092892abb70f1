// What a killed program left in the recording folder, finished at the next
// start: headers brought up to the samples on disk, final names, events
// files beside them, and nothing empty left to be listed.

#include "audio/recording/interrupted_recordings.h"
#include "audio/recording/record_events_log.h"
#include "platform/audio/bass.h"
#include "tests/support/audio_files.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 8; // two channels of 32-bit floats

class InterruptedRecordingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        m_folder = m_home.path(QStringLiteral("Records/Mix"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }

    static QByteArray read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // A float WAV of the given length in the recorder's layout ("fmt " of 18
    // bytes, "fact", "data") as a killed recorder leaves it: its header tells
    // a second less than the file holds, and a part frame ends it.
    void writeLaggingWav(const QString &file, double seconds)
    {
        const dj::test::AudioBuffer sine = dj::test::makeSine(440.0, seconds, kRate, 2, 0.5f);
        const quint32 told = quint32(std::max(0.0, seconds - 1.0) * kRate) * kFrameBytes;
        QByteArray bytes;
        const auto le = [&](quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                bytes.append(char((value >> (8 * i)) & 0xFF));
        };
        bytes.append("RIFF");
        le(told + 50, 4);
        bytes.append("WAVEfmt ");
        le(18, 4);
        le(3, 2);
        le(2, 2);
        le(kRate, 4);
        le(kRate * kFrameBytes, 4);
        le(kFrameBytes, 2);
        le(32, 2);
        le(0, 2);
        bytes.append("fact");
        le(4, 4);
        le(told / kFrameBytes, 4);
        bytes.append("data");
        le(told, 4);
        bytes.append(reinterpret_cast<const char *>(sine.samples.data()), int(sine.samples.size() * sizeof(float)));
        bytes.append("\x01\x02\x03", 3);
        write(file, bytes);
    }

    void writeEvents(const QString &file, const QString &title)
    {
        write(RecordEventsLog::eventsFilePath(file),
              QStringLiteral("<recordEvents length=\"3\">\n  <track artist=\"A\" song=\"%1\">\n"
                             "    <interval start=\"0\" end=\"2\"/>\n  </track>\n</recordEvents>\n")
                  .arg(title)
                  .toUtf8());
    }

    dj::test::TempHome m_home;
    QString m_folder;
};

// A WAV file under its working name gets the sizes of the frames it holds,
// the end time of its last write in its name, and its events file beside it.
TEST_F(InterruptedRecordingsTest, AWavFileIsRepairedNamedAndKeepsItsEvents)
{
    const QString working = path(QStringLiteral("My Mix - 11h13m09s to #.wav"));
    writeLaggingWav(working, 3.0);
    writeEvents(working, QStringLiteral("Heard"));
    // The last write came well before the next start.
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3 * 3600);
    {
        QFile file(working);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }

    const QStringList finished = InterruptedRecordings::finish(m_folder);

    ASSERT_EQ(finished.size(), 1);
    const QString expected =
        path(QStringLiteral("My Mix - 11h13m09s to %1.wav").arg(written.toString(QStringLiteral("HH'h'mm'm'ss's'"))));
    EXPECT_EQ(finished.first(), expected);
    EXPECT_FALSE(QFileInfo::exists(working));
    EXPECT_FALSE(QFileInfo::exists(RecordEventsLog::eventsFilePath(working)));
    const QByteArray bytes = read(expected);
    const dj::test::WavContent wav = dj::test::parseWav(bytes);
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.dataSize, quint32(3 * kRate * kFrameBytes));
    EXPECT_EQ(qint64(wav.dataOffset) + wav.dataSize, bytes.size()) << "the part frame is cut off";
    EXPECT_EQ(wav.riffSize, quint32(bytes.size() - 8));
    EXPECT_EQ(wav.factFrames, quint32(3 * kRate));
    RecordEventsLog events;
    ASSERT_TRUE(events.readFile(expected));
    ASSERT_EQ(events.events().size(), 1);
    EXPECT_EQ(events.events().first().title, QStringLiteral("Heard"));
}

// Files without audio go with their events files; finished recordings,
// other files and Ogg files with audio stay as they are.
TEST_F(InterruptedRecordingsTest, NothingEmptyIsLeftAndNothingElseIsTouched)
{
    const QString headerOnly = path(QStringLiteral("My Mix - 10h00m00s to #.wav"));
    ASSERT_TRUE(dj::test::writeWav(headerOnly, dj::test::makeSine(440.0, 0.0, kRate, 2, 0.5f),
                                   dj::test::WavFormat::Float32));
    writeEvents(headerOnly, QStringLiteral("Nothing"));
    const QString noHeader = path(QStringLiteral("My Mix - 10h01m00s to #.wav"));
    write(noHeader, QByteArray());
    const QString emptyMp3 = path(QStringLiteral("My Mix - 10h02m00s to #.mp3"));
    write(emptyMp3, QByteArray());
    const QString emptyOgg = path(QStringLiteral("My Mix - 09h00m00s to 09h30m00s.ogg"));
    write(emptyOgg, QByteArray("OggS\0\0\0", 7));
    writeEvents(emptyOgg, QStringLiteral("Converted"));
    const QString done = path(QStringLiteral("My Mix - 08h00m00s to 08h10m00s.wav"));
    ASSERT_TRUE(dj::test::writeWav(done, dj::test::makeSine(440.0, 0.5, kRate, 2, 0.5f), dj::test::WavFormat::Float32));
    const QByteArray doneBytes = read(done);
    const QString ogg = dj::test::encodeWithFfmpeg(m_folder, QStringLiteral("My Mix - 07h00m00s to 07h10m00s.ogg"),
                                                   dj::test::makeSine(440.0, 0.5, kRate, 2, 0.5f),
                                                   {QStringLiteral("-c:a"), QStringLiteral("libvorbis")});
    ASSERT_FALSE(ogg.isEmpty());
    const QString other = path(QStringLiteral("notes to #.wav"));
    write(other, QByteArray("mine"));

    EXPECT_TRUE(InterruptedRecordings::finish(m_folder).isEmpty());

    for (const QString &gone : {headerOnly, noHeader, emptyMp3, emptyOgg}) {
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
        EXPECT_FALSE(QFileInfo::exists(RecordEventsLog::eventsFilePath(gone))) << gone.toStdString();
    }
    EXPECT_EQ(read(done), doneBytes);
    EXPECT_TRUE(QFileInfo::exists(ogg));
    EXPECT_EQ(read(other), QByteArray("mine"));
}

// A file that is no WAV file of this program is refused and left alone.
TEST_F(InterruptedRecordingsTest, RepairRefusesWhatIsNoWavFile)
{
    const QString file = path(QStringLiteral("text.wav"));
    write(file, QByteArray("RIFF....WAVEjunk"));
    EXPECT_EQ(InterruptedRecordings::repairWavHeader(file), -1);
    EXPECT_EQ(read(file), QByteArray("RIFF....WAVEjunk"));
}

} // namespace
} // namespace dj::audio
