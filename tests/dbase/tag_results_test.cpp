/*
 * Drives a real library with a fake tag reader and fake analysis threads, and checks what happens
 * to tag results: which values win over the library's, what is announced and saved, and which
 * follow-up work is asked for. A test makes empty files, gives the reader their tags, caches
 * records, reads and then inspects those same records. The fixture collects the library's signals,
 * and its count of ended readings is what tests wait on. Reopening the library tells stored data
 * from data that is merely cached.
 */
#include "dbase/vplaylist_database.h"
#include "tests/dbase/fake_analysis_thread.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/dbase/library_fixture.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

// One sent action, with the two parts of its value that the tests compare.
struct SentAction
{
    UIActionEnum action;
    int channel;
    QString text;
    QVariant extra;
};

// A library with a fake tag reader, files on disk and what the library sends.
class TagResults : public test::LibraryTest
{
protected:
    void SetUp() override
    {
        registerEngineMetaTypes();
        // The fake has to be in place before the library opens, and TearDown removes it only after
        // the library has been taken down, so no real analysis thread is made in between.
        test::FakeAnalysisThread::install();
        LibraryTest::SetUp();
        open();
    }

    void TearDown() override
    {
        LibraryTest::TearDown();
        test::FakeAnalysisThread::uninstall();
    }

    // Opens the library and listens to what it sends.
    void open()
    {
        // The connections belong to the library opened here, so reopen() has to come through this
        // method to make them again. What was collected before a reopen stays in the lists.
        m_library = openLibrary();
        QObject::connect(m_library, &VPlaylistDatabase::send_ui_action,
                         [this](UIActionEnum action, int channel, const control_value &value) {
                             m_actions.push_back({action, channel, value.text, value.extra});
                         });
        QObject::connect(m_library, QOverload<QString, bool>::of(&VPlaylistDatabase::updateTracksTable),
                         [this](const QString &path, bool finished) {
                             // An empty path together with the finished flag marks the end of a
                             // reading; other calls of this signal are ignored.
                             if (path.isEmpty() && finished)
                                 ++m_readingsEnded;
                         });
        // This overload carries the tracks themselves; only the size of a batch is kept.
        QObject::connect(m_library, QOverload<TrackList, bool>::of(&VPlaylistDatabase::updateTracksTable),
                         [this](const TrackList &tracks, bool) { m_tableBatches.append(tracks.size()); });
    }
    // The library shut down, its queues written, and opened again from its file.
    void reopen()
    {
        shutdownLibrary();
        open();
    }

    // A file in the home's music folder; its path as the library keys it.
    QString makeFile(const QString &name)
    {
        QDir().mkpath(home().path(QStringLiteral("music")));
        QFile file(home().path(QStringLiteral("music/") + name));
        // The file stays empty: its tags come from the fake reader, and only its existence
        // matters.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return TrackRecord(QFileInfo(file.fileName()), false, false).absolutePath();
    }
    // The library gets this very record, so a test can look at the returned pointer later and see
    // what a merge did to it.
    TrackPtr cache(const QString &path)
    {
        TrackPtr track(new TrackRecord(QFileInfo(path), false, false));
        m_library->addTrackToCache(path, track);
        return track;
    }
    // Reads the paths' tags and waits until the reading thread has ended.
    void readAndWait(const QStringList &paths, bool urgent = false)
    {
        // The count is taken before the request, so the end of an earlier reading cannot satisfy
        // the wait.
        const int ended = m_readingsEnded;
        m_library->readTags(paths, urgent);
        ASSERT_TRUE(test::waitFor([&] { return m_readingsEnded > ended; }));
    }
    QStringList actionTexts(UIActionEnum action) const
    {
        QStringList texts;
        for (const SentAction &sent : m_actions)
            if (sent.action == action)
                texts.append(sent.text);
        return texts;
    }

    test::FakeTagReader m_reader;
    VPlaylistDatabase *m_library = nullptr;
    std::vector<SentAction> m_actions;
    int m_readingsEnded = 0;
    QList<int> m_tableBatches;
};

TEST_F(TagResults, TempoRatingAndKeyOfTheLibraryStayUnlessTheyAreUnset)
{
    // Zero and empty both mean unset for tempo and rating, so the tags fill them in. For the key,
    // 0 is a real value and stays; only -1 and empty give way to the tags' 9.
    const struct
    {
        TrackField field;
        const char *cached;
        int fromTags;
        const char *merged;
    } cases[] = {
        {TrackField::bpm, "128", 120, "128"},   {TrackField::bpm, "0", 120, "120"},
        {TrackField::bpm, "", 120, "120"},      {TrackField::rating, "3", 5, "3"},
        {TrackField::rating, "0", 5, "5"},      {TrackField::rating, "", 5, "5"},
        {TrackField::key, "4", 9, "4"},         {TrackField::key, "0", 9, "0"},
        {TrackField::key, "-1", 9, "9"},        {TrackField::key, "", 9, "9"},
    };
    QStringList paths;
    std::vector<TrackPtr> tracks;
    // Each case gets a file of its own and one reading covers them together, so tracks, paths and
    // cases share their index.
    for (const auto &c : cases) {
        const QString path = makeFile(QStringLiteral("track%1.mp3").arg(paths.size()));
        AudioMediaInfo info;
        if (c.field == TrackField::bpm)
            info.bpm = float(c.fromTags);
        else if (c.field == TrackField::rating)
            info.rating = c.fromTags;
        else
            info.keyResults.key = c.fromTags;
        m_reader.set(path, info);
        tracks.push_back(cache(path));
        tracks.back()->setValue(c.field, QLatin1String(c.cached));
        paths.append(path);
    }
    readAndWait(paths);
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_EQ(tracks[i]->value(cases[i].field), QLatin1String(cases[i].merged))
            << int(cases[i].field) << " cached " << cases[i].cached;
}

TEST_F(TagResults, TheTagsTextsAndMeasuresReplaceTheLibrarysAndTheTitleOnlyWhileItMayBeOverwritten)
{
    AudioMediaInfo info;
    info.artist = QStringLiteral("New Artist");
    info.title = QStringLiteral("New Title");
    info.genre = QStringLiteral("Techno");
    info.duration = 215.5;
    info.sampleRate = 48000;
    info.bitrate = 256.0;
    info.loudness = -4.0f;
    info.danceability = 1.3f;
    const QString free = makeFile(QStringLiteral("free.mp3"));
    const QString fixedTitle = makeFile(QStringLiteral("fixed.mp3"));
    m_reader.set(free, info);
    m_reader.set(fixedTitle, info);
    const TrackPtr freeTrack = cache(free);
    const TrackPtr fixedTrack = cache(fixedTitle);
    fixedTrack->setValue(TrackField::title, QStringLiteral("Kept Title"));
    // Protects the title alone: the artist, genre and measures of this track are still expected to
    // change.
    fixedTrack->setTitleOverwrite(false);
    for (const TrackPtr &track : {freeTrack, fixedTrack}) {
        track->setValue(TrackField::artist, QStringLiteral("Old Artist"));
        track->setValue(TrackField::length, QStringLiteral("100"));
        track->setProperties({{QStringLiteral("beatport"), QStringLiteral("link")}});
        // Cleared after the setters above, so that a set flag at the end can only come from the
        // merge.
        track->modified = false;
    }

    readAndWait({free, fixedTitle});
    EXPECT_EQ(freeTrack->title(), QStringLiteral("New Title"));
    EXPECT_EQ(fixedTrack->title(), QStringLiteral("Kept Title"));
    for (const TrackPtr &track : {freeTrack, fixedTrack}) {
        EXPECT_EQ(track->artist(), QStringLiteral("New Artist"));
        EXPECT_EQ(track->genre(), QStringLiteral("Techno"));
        EXPECT_EQ(track->value(TrackField::length), QStringLiteral("215.5"));
        EXPECT_EQ(track->value(TrackField::samplerate), QStringLiteral("48000"));
        // The numbers are kept as short texts: 256.0 becomes "256", while 215.5 keeps its
        // fraction.
        EXPECT_EQ(track->value(TrackField::bitrate), QStringLiteral("256"));
        EXPECT_FLOAT_EQ(track->maxValGain, -4.0f);
        EXPECT_FLOAT_EQ(track->danceability(), 1.3f);
        EXPECT_EQ(track->properties().value(QStringLiteral("beatport")), QStringLiteral("link"))
            << "the tag reader finds no store links, so the library's stay";
        EXPECT_TRUE(track->modified);
        EXPECT_TRUE(track->tagsRead);
    }
}

TEST_F(TagResults, WaveformGridAndCuesFollowTheirOwnRules)
{
    // Both waveforms have the same length and differ in their byte, so the comparison shows where
    // the result came from.
    const QByteArray libraryWaveform(8192, '\x01');
    const QByteArray tagWaveform(8192, '\x02');
    // Starts at 0.5, unlike the tags' 0.0 and 0.25, so the first beat alone tells whose grid a
    // track ended up with.
    const QVector<double> libraryGrid{0.5, 1.0, 1.5};
    AudioCue libraryCue;
    libraryCue.number = 1;
    libraryCue.position = 10.0;
    AudioCue tagCue;
    tagCue.number = 2;
    tagCue.position = 20.0;
    // Waveform and grid are decided separately: in the second case the tags' waveform is taken
    // although their grid, starting at exactly 0.0, is not. In the third case the grid from 0.25
    // is taken, and the tags' cue with it.
    const struct
    {
        const char *name;
        bool tagHasWaveform;
        double tagFirstBeat; // with 120 BPM over 60 s in the tags; -1: no grid in the tags
        bool tagHasCues;
        bool waveformFromTags;
        double firstBeat;
        int cue;
    } cases[] = {
        {"tags without waveform, grid or cues", false, -1.0, false, false, 0.5, 1},
        {"a grid from 0.0 exactly leaves the library's", true, 0.0, false, true, 0.5, 1},
        {"a grid from later replaces the library's, cues too", true, 0.25, true, true, 0.25, 2},
    };
    std::vector<TrackPtr> tracks;
    QStringList paths;
    for (const auto &c : cases) {
        const QString path = makeFile(QStringLiteral("track%1.mp3").arg(paths.size()));
        AudioMediaInfo info;
        if (c.tagHasWaveform)
            info.waveform = tagWaveform;
        // With -1 the tempo, length and first beat all stay at their defaults, so the tags offer
        // nothing to build a grid from.
        if (c.tagFirstBeat >= 0.0) {
            info.bpm = 120.0f;
            info.duration = 60.0;
            info.firstBeat = c.tagFirstBeat;
        }
        if (c.tagHasCues)
            info.cues.insert(2, tagCue);
        m_reader.set(path, info);
        const TrackPtr track = cache(path);
        track->setWaveform(libraryWaveform);
        track->setBeatGrid(libraryGrid);
        track->setCue(1, libraryCue);
        tracks.push_back(track);
        paths.append(path);
    }
    readAndWait(paths);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(tracks[i]->waveform(), c.waveformFromTags ? tagWaveform : libraryWaveform) << c.name;
        ASSERT_FALSE(tracks[i]->beatGrid().isEmpty()) << c.name;
        EXPECT_DOUBLE_EQ(tracks[i]->beatGrid().first(), c.firstBeat) << c.name;
        // The comparison is with the full list of keys: cue 2 alone means the library's cue 1 was
        // replaced, not added to.
        EXPECT_EQ(tracks[i]->cues().keys(), QList<int>({c.cue})) << c.name;
    }
}

TEST_F(TagResults, TagsWithoutAWaveformKeepTheOneTheLibraryStored)
{
    const QByteArray stored(8192, '\x05');
    const QString path = makeFile(QStringLiteral("stored.mp3"));
    const TrackPtr track = cache(path);
    track->setWaveform(stored);
    // The save is only queued here; the shutdown inside reopen() writes it, and the record then
    // comes back from the file.
    m_library->saveTrackAsync(track);
    reopen();
    const TrackPtr loaded = m_library->getTrack(path);
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(loaded->isWaveformResident()) << "a loaded record reads its waveform on first use";
    AudioMediaInfo info;
    // The tags bring an artist and no waveform. The merged record is saved again, and that must
    // not overwrite the stored waveform with an empty one.
    info.artist = QStringLiteral("Artist");
    m_reader.set(path, info);

    readAndWait({path});
    EXPECT_TRUE(loaded->tagsRead);
    EXPECT_TRUE(loaded->hasWaveform());
    // Reopened a second time, so that the checks below see what the merge wrote to the file and
    // not the record in memory.
    reopen();
    const TrackPtr saved = m_library->getTrack(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->artist(), QStringLiteral("Artist")) << "the merged record was saved";
    EXPECT_EQ(saved->waveform(), stored);
}

TEST_F(TagResults, AnAnalysisWaitingForTheTagsIsAskedForWhenTheTagsLackWaveformOrGrid)
{
    // A pending value of 2 leads to a request with priority 1, a value of 1 to priority 0, and
    // either is set back to 0 once the request is made. Tags that bring both waveform and grid
    // cause no request, and the pending value stays as it was.
    const struct
    {
        const char *name;
        int pending;
        bool tagsHaveWaveformAndGrid;
        int pendingAfter;
        int priority; // of the full analysis asked for; -1: none
    } cases[] = {
        {"a deck's analysis, tags without waveform", 2, false, 0, 1},
        {"a background analysis, tags without waveform", 1, false, 0, 0},
        {"tags with waveform and grid need none", 2, true, 2, -1},
        {"nothing pending", 0, false, 0, -1},
    };
    std::vector<TrackPtr> tracks;
    QStringList paths;
    for (const auto &c : cases) {
        const QString path = makeFile(QStringLiteral("track%1.mp3").arg(paths.size()));
        AudioMediaInfo info;
        info.bpm = 124.0f;
        // The tempo above is set in all cases, but only these tags have the length and first beat
        // for a grid. The beat lies at 0.1 because a grid from exactly 0.0 would not be taken
        // over.
        if (c.tagsHaveWaveformAndGrid) {
            info.waveform = QByteArray(8192, '\x03');
            info.duration = 60.0;
            info.firstBeat = 0.1;
        }
        m_reader.set(path, info);
        tracks.push_back(cache(path));
        tracks.back()->pendingAnalysis = c.pending;
        paths.append(path);
    }
    readAndWait(paths);
    // Collected from all the fake workers by path, so it does not matter which of them received a
    // request.
    QHash<QString, AnalyzeRequest> requests;
    for (const test::FakeAnalysisThread *worker : test::FakeAnalysisThread::made())
        for (const AnalyzeRequest &request : worker->enqueued)
            requests.insert(request.path, request);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(tracks[i]->pendingAnalysis, c.pendingAfter) << c.name;
        ASSERT_EQ(requests.contains(paths[int(i)]), c.priority >= 0) << c.name;
        if (c.priority < 0)
            continue;
        const AnalyzeRequest request = requests.value(paths[int(i)]);
        EXPECT_EQ(request.priority, c.priority) << c.name;
        EXPECT_EQ(request.kinds, allAnalyzeKinds()) << c.name;
        EXPECT_FLOAT_EQ(request.tempoHint, 124.0f) << c.name << ": the tags' tempo is the hint";
        EXPECT_EQ(request.id, 0) << c.name;
    }
}

TEST_F(TagResults, MergedRecordsAreAnnouncedCountedAndSavedAndOthersDropped)
{
    // Three situations in one reading: a file that is cached, one the library does not know, and a
    // cached record whose file was never made.
    const QString known = makeFile(QStringLiteral("known.mp3"));
    const QString unknown = makeFile(QStringLiteral("unknown.mp3"));
    const QString gone = home().path(QStringLiteral("music/gone.mp3"));
    AudioMediaInfo info;
    info.artist = QStringLiteral("Artist");
    m_reader.set(known, info);
    const TrackPtr knownTrack = cache(known);
    const TrackPtr goneTrack = cache(gone);

    readAndWait({known, unknown, gone});
    ASSERT_EQ(actionTexts(UI_DATABASE), QStringList({known}));
    for (const SentAction &sent : m_actions) {
        EXPECT_EQ(sent.channel, 0);
        // Only the announcement of a merged track carries an extra value, the number 0; the other
        // actions seen here must leave it unset.
        if (sent.action == UI_DATABASE)
            EXPECT_EQ(sent.extra, QVariant(0));
        else
            EXPECT_FALSE(sent.extra.isValid());
    }
    // Three paths count down as 2, 1 and 0, and a further 0 follows.
    EXPECT_EQ(actionTexts(UI_TAGS_TO_READ_NUMBER), QStringList({"2", "1", "0", "0"}));
    EXPECT_EQ(m_tableBatches, QList<int>({3})) << "the list goes on to the views as it came";
    EXPECT_TRUE(knownTrack->tagsRead);
    EXPECT_FALSE(goneTrack->tagsRead) << "a result whose file is gone is dropped";
    EXPECT_FALSE(m_library->containsTrack(unknown)) << "tag results cache nothing";
    // Handed straight to the slot, since the reader would not produce such entries here. The list
    // of announced tracks must stay as it was.
    m_library->updateTracksSlot({TrackPtr(), TrackPtr(new TrackRecord(false))}, false);
    EXPECT_EQ(actionTexts(UI_DATABASE), QStringList({known})) << "a null record or one without a path is dropped";

    // Opened again from the file, so the artist can only be there if the merge was saved.
    shutdownLibrary();
    const TrackPtr saved = openLibrary()->getTrack(known);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->artist(), QStringLiteral("Artist"));
}

TEST_F(TagResults, AFolderImportReadsTheTagsOfTracksNotReadYetAndSaysTheScanEnded)
{
    const QString read = makeFile(QStringLiteral("read.mp3"));
    const QString unread = makeFile(QStringLiteral("unread.mp3"));
    const QString uncached = makeFile(QStringLiteral("uncached.mp3"));
    // Marks the cached record. The records in the list below are new ones for the same paths, so
    // skipping this file shows that the library asks its own record and not the one it was handed.
    cache(read)->tagsRead = true;
    cache(unread);
    TrackList found;
    for (const QString &path : {read, unread, uncached})
        found.append(TrackPtr(new TrackRecord(QFileInfo(path), false, false)));
    // A null entry among the results has to be passed over.
    found.append(TrackPtr());

    const int ended = m_readingsEnded;
    m_library->updateAllTracks(found);
    // The end of the scan is told before updateAllTracks() returns, without waiting for the tags
    // to be read.
    EXPECT_EQ(actionTexts(UI_SCAN_FILES_FINISHED), QStringList({QString()}));
    ASSERT_TRUE(test::waitFor([&] { return m_readingsEnded > ended; }));
    // The track already read is left out; the one without a cached record is read like the unread
    // one.
    EXPECT_EQ(m_reader.opened(), QStringList({unread, uncached}));
}

TEST_F(TagResults, AFolderScanCachesAndStoresTheFilesTheLibraryDoesNotKnow)
{
    const QString known = makeFile(QStringLiteral("known.mp3"));
    const TrackPtr cached = cache(known);
    cached->setValue(TrackField::title, QStringLiteral("Kept"));
    TrackList found;
    // The known file appears between two new ones, as a fresh record without the title "Kept".
    for (const char *name : {"new1.mp3", "known.mp3", "new2.mp3"})
        found.append(TrackPtr(new TrackRecord(QFileInfo(makeFile(QString::fromUtf8(name))), false, false)));
    m_library->SaveScanedFilesToDB(found);
    // Pointers are compared: the scan's own records go into the cache for new files, while the
    // known path keeps the record it had.
    EXPECT_EQ(m_library->getTrack(found[0]->absolutePath()), found[0]);
    EXPECT_EQ(m_library->getTrack(known), cached);
    EXPECT_EQ(m_library->getTrack(found[2]->absolutePath()), found[2]);
    m_library->indexedFilesSlot(3);
    EXPECT_EQ(actionTexts(UI_UPDATE_TRACKS_INDEXES), QStringList{QStringLiteral("3")});

    // The tracks of a scanned folder have their tags read (an import only) or are analysed too.
    const int ended = m_readingsEnded;
    // The shown list is told once per scanned folder that brought tracks.
    int shownListChanges = 0;
    QObject::connect(m_library, &VPlaylistDatabase::update_current_tracks_table, m_library,
                     [&] { ++shownListChanges; });
    // A folder without tracks neither ends the scan for the user nor touches the shown list.
    m_library->sysDirsLoaded({}, true);
    EXPECT_TRUE(actionTexts(UI_SCAN_FILES_FINISHED).isEmpty());
    EXPECT_EQ(shownListChanges, 0);
    m_library->sysDirsLoaded({found[0]}, true);
    EXPECT_EQ(actionTexts(UI_SCAN_FILES_FINISHED).size(), 1);
    EXPECT_EQ(shownListChanges, 1);
    // With the flag set only the tags are read. The call below passes false, and exactly its track
    // is then queued for analysis.
    EXPECT_TRUE(test::FakeAnalysisThread::queuedPaths().isEmpty());
    m_library->sysDirsLoaded({found[2]}, false);
    EXPECT_EQ(actionTexts(UI_SCAN_FILES_FINISHED).size(), 2);
    EXPECT_EQ(test::FakeAnalysisThread::queuedPaths(), QStringList{found[2]->absolutePath()});
    EXPECT_EQ(shownListChanges, 2);
    ASSERT_TRUE(test::waitFor([&] { return m_readingsEnded > ended; }));

    reopen();
    EXPECT_TRUE(m_library->containsTrack(found[0]->absolutePath()));
    EXPECT_TRUE(m_library->containsTrack(found[2]->absolutePath()));
    // This record was put only into the cache by the test. The scan stores just the files it did
    // not know, so after reopening the path is unknown.
    EXPECT_FALSE(m_library->containsTrack(known));
}

TEST_F(TagResults, ResultsBeforeAnyRequestChangeNothingAndSayNothing)
{
    const QString path = makeFile(QStringLiteral("track.mp3"));
    const TrackPtr track = cache(path);
    TrackPtr result(new TrackRecord(QFileInfo(path), false, false));
    result->setValue(TrackField::artist, QStringLiteral("Result"));

    // The slot is called without any readTags() before it. Such a result must not be merged,
    // counted, announced or passed on to the views.
    m_library->updateTracksSlot({result}, false);
    EXPECT_TRUE(m_actions.empty());
    EXPECT_TRUE(m_tableBatches.isEmpty());
    EXPECT_FALSE(track->tagsRead);
    EXPECT_NE(track->artist(), QStringLiteral("Result"));
}

TEST_F(TagResults, AFirstUrgentRequestStillReportsInBatches)
{
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths.append(makeFile(QStringLiteral("track%1.mp3").arg(i)));
    readAndWait(paths, true);
    // Twelve files arrive as a batch of eleven and then the one left over, although the request
    // was urgent.
    EXPECT_EQ(m_tableBatches, QList<int>({11, 1}));
}

TEST_F(TagResults, ARequestFromAnotherThreadLeavesTheReadingThreadWithTheLibrary)
{
    const QString first = makeFile(QStringLiteral("first.mp3"));
    const QString second = makeFile(QStringLiteral("second.mp3"));
    const TrackPtr firstTrack = cache(first);
    const TrackPtr secondTrack = cache(second);

    // The first request comes from a plain thread that has ended by the time the result is
    // checked. A QObject belongs to the thread that creates it, so a reading thread left with the
    // caller would have no event loop to serve it.
    std::thread deck([&] { m_library->readTags({first}, true); });
    deck.join();
    // The flag is polled through load() because it is atomic.
    ASSERT_TRUE(test::waitFor([&] { return firstTrack->tagsRead.load(); }));
    ASSERT_NE(m_reader.readingThread(), nullptr);
    EXPECT_EQ(m_reader.readingThread()->thread(), m_library->thread());

    // A second request, this time from the library's own thread, shows that reading still works
    // after the first.
    m_library->readTags({second}, true);
    EXPECT_TRUE(test::waitFor([&] { return secondTrack->tagsRead.load(); }));
}

TEST_F(TagResults, ShutdownStopsTheReadingThreadAndDeletesIt)
{
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths.append(makeFile(QStringLiteral("track%1.mp3").arg(i)));
    // Holds the reading at the third file, so that the shutdown meets it in the middle of its
    // work.
    m_reader.holdAt(paths[2]);
    m_library->readTags(paths, false);
    ASSERT_TRUE(m_reader.waitUntilHeld());
    bool deleted = false;
    QObject::connect(m_reader.readingThread(), &QObject::destroyed, [&] { deleted = true; });
    // The shutdown has to wait for a reading that is still held, so the release comes from another
    // thread. The pause lets the stop request arrive first; released earlier, the reading could go
    // on to further files.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_reader.release();
    });
    shutdownLibrary();
    releaser.join();
    EXPECT_TRUE(deleted);
    // The third file was already open when the stop came; the remaining 17 must not be touched.
    EXPECT_EQ(m_reader.opened(), paths.mid(0, 3));
}

// Files whose audio the tag reading could not open are named to the user,
// one notice for the tags read together; a sample pack's description, which
// holds no audio, is not.
TEST_F(TagResults, FilesWhoseAudioCouldNotBeReadAreNamed)
{
    const QString good = makeFile(QStringLiteral("Good - Full Song.mp3"));
    const QString text = makeFile(QStringLiteral("Broken - Not Audio.mp3"));
    const QString other = makeFile(QStringLiteral("Broken - Empty.wav"));
    const QString pack = makeFile(QStringLiteral("Pack.djs"));
    AudioMediaInfo unread;
    unread.audioRead = false;
    // The sample pack reports unread audio just like the two broken files, so leaving it out of
    // the notice has to come from what kind of file it is.
    for (const QString &path : {text, other, pack})
        m_reader.set(path, unread);
    const QStringList paths{good, text, other, pack};
    for (const QString &path : paths)
        cache(path);
    readAndWait(paths, true);
    const QStringList notices = actionTexts(UI_DATABASE_ERROR);
    // Two broken files, one notice: both names are looked for in the same text below.
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(notices[0].contains(QLatin1String("Broken - Not Audio.mp3"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QLatin1String("Broken - Empty.wav"))) << notices[0].toStdString();
    EXPECT_FALSE(notices[0].contains(QLatin1String("Good - Full Song"))) << notices[0].toStdString();
    EXPECT_FALSE(notices[0].contains(QLatin1String("Pack"))) << notices[0].toStdString();
    // Besides the notice, the record itself keeps the mark, and a track that could be read stays
    // without it.
    EXPECT_TRUE(m_library->getTrack(text)->audioUnreadable);
    EXPECT_FALSE(m_library->getTrack(good)->audioUnreadable);
}

} // namespace
} // namespace dj::dbase
