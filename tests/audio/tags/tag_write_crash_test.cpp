#include "audio/tags/tags_management.h"

#include "tests/audio/tags/tag_write_support.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_seed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <taglib/fileref.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace dj::audio {
namespace {

const char *const FileVariable = "QUAVEX_TAG_CRASH_FILE";

// The two tag sets the writer alternates: they differ in every value and in the size of the tag.
test::FullTagWrite crashWrite(int set)
{
    test::FullTagWrite write = test::sampleTagWrite(set ? QStringLiteral("Crash B") : QStringLiteral("Crash A"));
    write.album = set ? QStringLiteral("Album B") : QStringLiteral("Album A");
    write.key = set ? 2 : 1;
    write.waveform = QByteArray(set ? 40000 : 100, set ? 'b' : 'a');
    return write;
}

// The writer the kill test kills: full writes of the two sets, one after the other, until it dies; it prints
// "wrote" after each write that returned true. Run by the test below in a process of its own.
TEST(TagWriteCrash, DISABLED_Writer)
{
    const QString path = qEnvironmentVariable(FileVariable);
    ASSERT_FALSE(path.isEmpty());
    for (int i = 0;; ++i) {
        if (crashWrite(i % 2).writeTo(path)) {
            std::printf("wrote\n");
            std::fflush(stdout);
        }
    }
}

// Starts a writer on the file, kills it (SIGKILL) after it reported two writes and a further delay in
// milliseconds; false when it never reported them.
bool killWriterAfter(const QString &path, int delay)
{
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(FileVariable), path);
    writer.setProcessEnvironment(environment);
    writer.setStandardErrorFile(QProcess::nullDevice());
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=TagWriteCrash.DISABLED_Writer"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!writer.waitForStarted())
        return false;
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (output.count("wrote") < 2 && writer.state() == QProcess::Running && timer.elapsed() < 60000) {
        writer.waitForReadyRead(100);
        output += writer.readAllStandardOutput();
    }
    QThread::msleep(delay);
    writer.kill();
    writer.waitForFinished();
    return output.count("wrote") >= 2 && writer.exitStatus() == QProcess::CrashExit;
}

// A writer killed at a random moment of its tag writes leaves a whole audio file that decodes to the same sound,
// holding either the one or the other complete tag set; the next write clears its leftover copy.
TEST(TagWriteCrash, AWriterKilledMidWriteLeavesAWholeFileWithTheOldOrTheNewTags)
{
    std::mt19937 random(test::testSeed());
    std::uniform_int_distribution<int> delay(0, 250);
    QTemporaryDir folder;
    const test::AudioBuffer signal = test::makeTestSignal(60.0, 44100, 2);
    for (test::AudioFileFormat format :
         {test::AudioFileFormat::Wav16, test::AudioFileFormat::Mp3Cbr, test::AudioFileFormat::Flac}) {
        SCOPED_TRACE(test::audioFileFormatName(format).toStdString());
        const QString path = test::writeAudioFile(folder.path(), QStringLiteral("large"), signal, format);
        ASSERT_FALSE(path.isEmpty());
        const test::AudioBuffer sound = test::decodeWithFfmpeg(path);
        ASSERT_GT(sound.frames(), 0);

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(killWriterAfter(path, delay(random))) << "the writer did not write";

            const TagLib::FileRef file(QFile::encodeName(path).constData());
            ASSERT_FALSE(file.isNull());
            AudioMediaInfo info;
            TagsManagement::instance()->readTags(path, info, false);
            const int set = info.title == QLatin1String("Crash B") ? 1 : 0;
            const test::FullTagWrite expected = crashWrite(set);
            EXPECT_EQ(info.title, expected.title);
            EXPECT_EQ(info.album, expected.album);
            EXPECT_EQ(info.keyResults.key, expected.key);
            EXPECT_EQ(info.waveform, expected.waveform);
            const test::AudioBuffer decoded = test::decodeWithFfmpeg(path);
            EXPECT_EQ(decoded.channels, sound.channels);
            EXPECT_TRUE(decoded.samples == sound.samples) << "the sound changed";
        }
        TagsManagement::instance()->writeTags(path, test::sampleTagWrite(QStringLiteral("After")).fields());
        EXPECT_EQ(test::storedTitle(path), QStringLiteral("After"));
        EXPECT_TRUE(test::tagWriteCopiesIn(folder.path()).isEmpty());
    }
}

} // namespace
} // namespace dj::audio
