// Reads every file of a corpus of odd and broken files and writes to a seeded
// draw of them (all with QUAVEX_FUZZ_CASES set to the corpus size): nothing
// crashes or hangs, reading changes no file, and a write either succeeds with
// the file still readable or fails with the file byte for byte as it was.

#include "audio/tags/tags_management.h"
#include "common/constant_tables.h"
#include "platform/audio/bass.h"
#include "tests/audio/tags/tag_corpus.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include <sys/resource.h>

namespace dj::test {
namespace {

using audio::TagsManagement;

// The file being worked on, for the crash message.
char g_currentFile[4096];

void reportCrash(int signal)
{
    std::fprintf(stderr, "Crashed (signal %d) on %s\n", signal, g_currentFile);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Names the file being worked on when the program crashes, and ends the
// program when one file takes longer than the limit: a hang fails the test
// instead of blocking the run.
class FileWatchdog
{
public:
    explicit FileWatchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { run(); })
    {
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(signal, reportCrash);
    }

    ~FileWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    FileWatchdog(const FileWatchdog &) = delete;
    FileWatchdog &operator=(const FileWatchdog &) = delete;

    void watch(const QString &what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = what.toUtf8();
        qstrncpy(g_currentFile, m_current.constData(), sizeof g_currentFile);
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (m_current.isEmpty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto deadline = m_deadline;
            if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && !m_stop && m_deadline == deadline) {
                std::fprintf(stderr, "Hang: %s took longer than %lld s\n", m_current.constData(),
                             static_cast<long long>(m_limit.count()));
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_current;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stop = false;
    std::thread m_thread;
};

constexpr std::chrono::seconds kFileLimit(30);

const char kWrittenTitle[] = "Written Title";

QVector<QString> writtenFields()
{
    using namespace dj::common;
    QVector<QString> fields(36);
    fields[TRACK_FIELD_TITLE] = QLatin1String(kWrittenTitle);
    fields[TRACK_FIELD_ARTIST] = QStringLiteral("Written Artist");
    fields[TRACK_FIELD_BPM] = QStringLiteral("126.5");
    fields[TRACK_FIELD_GENRE] = QStringLiteral("House");
    fields[TRACK_FIELD_ALBUM] = QStringLiteral("Written Album");
    fields[TRACK_FIELD_COMMENT] = QStringLiteral("Written comment");
    fields[TRACK_FIELD_COMPOSER] = QStringLiteral("Composer");
    fields[TRACK_FIELD_ALBUM_ARTIST] = QStringLiteral("Album Artist");
    fields[TRACK_FIELD_TRACK_NUMBER] = QStringLiteral("7");
    fields[TRACK_FIELD_RATING] = QStringLiteral("3");
    fields[TRACK_FIELD_YEAR] = QStringLiteral("2021");
    return fields;
}

QMap<int, AudioCue> writtenCues()
{
    QMap<int, AudioCue> cues;
    for (int number : {1, 2}) {
        AudioCue cue;
        cue.number = number;
        cue.position = 0.1 * number;
        cue.frames = 4410 * number;
        cue.name = QStringLiteral("Cue %1").arg(number);
        cues.insert(number, cue);
    }
    return cues;
}

// A seeded draw of count files of the corpus, in a shuffled order.
QStringList sampleOf(QStringList files, int count, quint32 seed)
{
    std::mt19937 random(seed);
    std::shuffle(files.begin(), files.end(), random);
    return files.mid(0, count);
}

class TagCorpus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A write that runs away (TagLib moving blocks by a lying size) fails
        // at this file size instead of filling the disk.
        getrlimit(RLIMIT_FSIZE, &m_fileSizeLimit);
        rlimit limit = m_fileSizeLimit;
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(256) << 20);
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        BASS_Init(0, 44100, 0, nullptr, nullptr); // the media probe's decoders need a device, also the silent one
        m_files = makeTagCorpus(m_corpus.path());
        ASSERT_GT(m_files.size(), 500);
    }

    void TearDown() override { setrlimit(RLIMIT_FSIZE, &m_fileSizeLimit); }

    rlimit m_fileSizeLimit{};
    TempHome m_home;
    QTemporaryDir m_corpus;
    QStringList m_files;
};

TEST_F(TagCorpus, EveryFileIsReadWithoutCrashOrHang)
{
    FileWatchdog watchdog(kFileLimit);
    TagsManagement *tags = TagsManagement::instance();
    for (const QString &path : qAsConst(m_files)) {
        const std::string name = QFileInfo(path).fileName().toStdString();
        watchdog.watch(path);
        const QByteArray before = readFile(path);
        for (bool coverOnly : {false, true}) {
            AudioMediaInfo info;
            EXPECT_TRUE(tags->readTags(path, info, coverOnly)) << name;
            EXPECT_EQ(info.fileName.toStdString(), name);
            if (info.waveform.isEmpty()) {
                EXPECT_EQ(info.keyResults.key, -1) << name;
            }
            EXPECT_TRUE(info.bpm == 0.0f || (info.bpm >= 40.0f && info.bpm <= 300.0f) || std::isnan(info.bpm))
                << name << ": " << info.bpm;
            if (coverOnly) {
                EXPECT_EQ(info.duration, 0.0) << name;
            }
        }
        TagsManagement::readWavAcidTempo(path);
        EXPECT_EQ(readFile(path), before) << "reading changed " << name;
        EXPECT_FALSE(tags->isFileInUse(path)) << name;
    }
}

TEST_F(TagCorpus, WritesToBrokenFilesSucceedOrLeaveThemUntouched)
{
    FileWatchdog watchdog(kFileLimit);
    TagsManagement *tags = TagsManagement::instance();
    const QVector<QString> fields = writtenFields();
    const QMap<int, AudioCue> cues = writtenCues();
    const QByteArray waveform(480, 'w');
    QTemporaryDir work;
    // Writing is what takes time: each run writes to a different draw of the corpus.
    const QStringList sources = sampleOf(m_files, fuzzCases(120), testSeed());
    for (const QString &source : sources) {
        const QString fileName = QFileInfo(source).fileName();
        const QString path = QDir(work.path()).filePath(fileName);
        for (bool extended : {true, false}) {
            const std::string name = fileName.toStdString() + (extended ? " (full write)" : " (standard write)");
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(source, path));
            watchdog.watch(path + (extended ? QStringLiteral(" (full write)") : QStringLiteral(" (standard write)")));
            AudioMediaInfo before;
            tags->readTags(path, before, false);
            const QByteArray bytes = readFile(path);
            const bool written = extended
                                     ? tags->writeTagsEx(path, fields, waveform, 126.5f, 5, cues, 0.25, -7.5f, 0.5f)
                                     : tags->writeTags(path, fields);
            EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList(fileName))
                << name;
            if (!written) {
                EXPECT_TRUE(readFile(path) == bytes) << "a failed write changed " << name;
                continue;
            }
            AudioMediaInfo after;
            tags->readTags(path, after, false);
            EXPECT_EQ(after.title, QLatin1String(kWrittenTitle)) << name;
            if (before.duration > 0.0) {
                EXPECT_GT(after.duration, 0.0) << "the audio is gone after writing " << name;
            }
        }
        QFile::remove(path);
    }
}

} // namespace
} // namespace dj::test
