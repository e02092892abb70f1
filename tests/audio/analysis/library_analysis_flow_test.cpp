/*
 * Runs the library database with real analysis workers on generated WAV files and checks what
 * reaches the track record. A track goes into the cache, a full analysis is requested, and the
 * test waits until the library's UI action reports the end. A successful run must fill the record
 * and the saved database row; a run whose file is cut short must leave the earlier values alone.
 * The worker factory is a shared setting, so the fixture installs it before a test and resets it
 * afterwards.
 */
#include "audio/analysis/bass_detect_bpm_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/analysis/analysis_support.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <atomic>
#include <cmath>

namespace dj::audio {
namespace {

using dbase::TrackField;
using dbase::TrackPtr;

// The file the cutting workers shorten at their first message.
QString s_cutPath;
// Set on the worker's thread and read on the test's, hence atomic. The path beside it is a plain
// string and must be assigned before the analysis starts.
std::atomic<bool> s_cut{false};

// A real worker that cuts the file it reads to a third at its first message,
// on its own thread, before the library hears of it.
dbase::AnalysisThread *makeCuttingWorker()
{
    dbase::AnalysisThread *worker = BassDetectBPMThread::create();
    QObject::connect(
        worker, &dbase::AnalysisThread::analyze_message, worker,
        [](AUDIOEnum, int, QVariant) {
            // The exchange returns false only for the first message, so later ones do not cut the
            // file again. The direct connection makes this run inside the emission, while the
            // worker waits.
            if (!s_cut.exchange(true))
                QFile::resize(s_cutPath, QFileInfo(s_cutPath).size() / 3);
        },
        Qt::DirectConnection);
    return worker;
}

// The library with the program's analysis workers, on generated tracks.
class LibraryAnalysisFlow : public test::LibraryTest
{
protected:
    void SetUp() override
    {
        test::LibraryTest::SetUp();
        test::initNoSoundDevice();
        test::clearAnalyzeQueue();
        m_db = openLibrary();
        dbase::VPlaylistDatabase::setAnalysisThreadFactory(&BassDetectBPMThread::create);
    }
    void TearDown() override
    {
        test::LibraryTest::TearDown();
        dbase::VPlaylistDatabase::setAnalysisThreadFactory(nullptr);
        test::clearAnalyzeQueue();
    }

    TrackPtr cacheTrack(const QString &path)
    {
        const TrackPtr track(new dbase::TrackRecord(QFileInfo(path), false, false));
        track->tagsRead = true;
        m_db->addTrackToCache(track->absolutePath(), track);
        return track;
    }
    // Asks for a full background analysis and waits for its final message.
    AudioAnalyzeData analyse(const TrackPtr &track)
    {
        // The spy has to exist before the request, or a quick worker's actions could be missed.
        QSignalSpy actions(m_db, &dbase::VPlaylistDatabase::send_ui_action);
        m_db->analyzeTrack(track->absolutePath(), track->bpm(), 0, 0, allAnalyzeKinds());
        AudioAnalyzeData last;
        const bool ended = test::waitFor([&] {
            // Rescans all actions at each poll. One without analysis data converts to a
            // default-constructed value, and the scan stops at the first final state, leaving it
            // in `last`.
            for (const QList<QVariant> &action : qAsConst(actions)) {
                last = action.at(2).value<control_value>().extra.value<AudioAnalyzeData>();
                if (last.state == ANALYZE_DONE || last.state == ANALYZE_FAILED)
                    return true;
            }
            return false;
        });
        // ASSERT macros need a void function, so a timeout is recorded here and the caller still
        // gets the last message seen.
        EXPECT_TRUE(ended);
        return last;
    }

    dbase::VPlaylistDatabase *m_db = nullptr;
    test::TrackFolder m_folder;
};

TEST_F(LibraryAnalysisFlow, AMeasuredTrackHasItsRecordFilledAndSaved)
{
    test::DrumPattern pattern;
    pattern.bpm = 128.0;
    pattern.firstBeatSeconds = 0.5;
    pattern.accentDownbeats = true;
    const TrackPtr track = cacheTrack(m_folder.wav(QStringLiteral("drums.wav"), test::makeDrumPattern(pattern)));

    const AudioAnalyzeData done = analyse(track);
    ASSERT_EQ(done.state, ANALYZE_DONE);
    EXPECT_NEAR(track->value(TrackField::bpm).toDouble(), 128.0, 0.02);
    const QVector<double> grid = track->beatGrid();
    ASSERT_FALSE(grid.isEmpty());
    const double beat = 60.0 / 128.0;
    // The grid may start any whole number of beats away from the first drum hit, so only the
    // offset within a beat counts. A beat lasts 0.46875 s; a grid starting at 0.03125 s is exactly
    // one beat early and gives 0. The limit is about 4.7 ms.
    const double phase = std::remainder(grid.first() - pattern.firstBeatSeconds, beat);
    EXPECT_LT(std::abs(phase), 0.01 * beat);
    EXPECT_FALSE(track->value(TrackField::key).isEmpty());
    EXPECT_NE(track->maxValGain, -9999.0f);
    EXPECT_EQ(track->waveform().size(), 8192);
    EXPECT_EQ(track->value(TrackField::samplerate), QStringLiteral("44100"));
    EXPECT_FALSE(track->cues().isEmpty());
    // The first key of the sorted map is the smallest, so this bounds all of them.
    EXPECT_GE(track->cues().firstKey(), 1000);

    // The library is closed before the database file is read from outside, so the row shows what
    // was really saved.
    shutdownLibrary();
    const QStringList rows = test::RawDatabase(dataFolder() + QStringLiteral("/QUAVEX.db"))
                                 .rows(QStringLiteral("SELECT bpm, samplerate FROM tracks WHERE absolutepath = ?"),
                                       {track->absolutePath()});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], track->value(TrackField::bpm) + QStringLiteral("|44100"));
}

TEST_F(LibraryAnalysisFlow, AFileThatFailsWhileItIsReadLeavesTheRecordAsItWas)
{
    const TrackPtr track = cacheTrack(m_folder.wav(QStringLiteral("cut.wav"), test::makeClicks(120.0, 0.25, 30.0)));
    // The record begins with values of its own, so that partial results written by the failing run
    // would show up as a change.
    track->setValue(TrackField::bpm, QStringLiteral("121"));
    track->setValue(TrackField::key, QStringLiteral("5"));
    track->setValue(TrackField::samplerate, QStringLiteral("48000"));
    track->maxValGain = -3.0f;
    const QByteArray waveform(8192, '\x01');
    track->setWaveform(waveform);
    // Path and flag must be in place before analyse starts the worker, which reads them on its own
    // thread. The factory set here replaces the one from SetUp.
    s_cutPath = track->absolutePath();
    s_cut = false;
    dbase::VPlaylistDatabase::setAnalysisThreadFactory(&makeCuttingWorker);

    const AudioAnalyzeData failed = analyse(track);
    // Confirms that the cut took place, so the failure is not put down to it wrongly.
    EXPECT_TRUE(s_cut);
    EXPECT_EQ(failed.state, ANALYZE_FAILED);
    EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("121"));
    // The grid and the cues were not set above, so they have to be still empty.
    EXPECT_TRUE(track->beatGrid().isEmpty());
    EXPECT_TRUE(track->cues().isEmpty());
    EXPECT_EQ(track->value(TrackField::key), QStringLiteral("5"));
    EXPECT_EQ(track->value(TrackField::samplerate), QStringLiteral("48000"));
    EXPECT_FLOAT_EQ(track->maxValGain, -3.0f);
    EXPECT_EQ(track->waveform(), waveform);
}

} // namespace
} // namespace dj::audio
