#include "dbase/vplaylist_database.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

// A path no other test uses: the library is one for the whole process.
QString uniquePath(const char *name)
{
    return QStringLiteral("/music/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('/')
           + QLatin1String(name);
}

TEST(TrackLibrary, AnUnknownTrackGetsARecordOfItsPathOnly)
{
    const QString path = uniquePath("Unknown Song.mp3");
    const AUDIOTrackInfo info = VPlaylistDatabase::instance()->getTrackInfo(path, true, 2, 1, {0, 1});
    EXPECT_EQ(info.media.path, path);
    EXPECT_EQ(info.media.fileName, QStringLiteral("Unknown Song.mp3"));
    EXPECT_FALSE(info.analysed);
    EXPECT_FLOAT_EQ(info.loudness, -9999.0f);
    EXPECT_EQ(info.trackId, -1);
    EXPECT_TRUE(info.beats.beats.isEmpty());
}

TEST(TrackLibrary, ACachedRecordComesBackWhole)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    AUDIOTrackInfo info;
    info.media.path = uniquePath("known.flac");
    info.media.title = QStringLiteral("Known");
    AudioCue cue;
    cue.number = 1;
    cue.position = 12.5;
    info.media.cues.insert(1, cue);
    info.beats.bpm = 128.0;
    info.beats.beats.append(BeatRecord{0.1, 128.0, 0.0f});
    info.analysed = true;
    info.loudness = -8.5f;
    library->cacheTrackInfo(info);

    const AUDIOTrackInfo back = library->getTrackInfo(info.media.path, false, -1, 0, {});
    EXPECT_EQ(back.media.title, QStringLiteral("Known"));
    EXPECT_EQ(back.media.cues.value(1).position, 12.5);
    EXPECT_DOUBLE_EQ(back.beats.bpm, 128.0);
    EXPECT_EQ(back.beats.beats.size(), 1);
    EXPECT_TRUE(back.analysed);
    EXPECT_FLOAT_EQ(back.loudness, -8.5f);

    info.loudness = -6.0f;
    library->cacheTrackInfo(info);
    EXPECT_FLOAT_EQ(library->getTrackInfo(info.media.path, false, -1, 0, {}).loudness, -6.0f);
}

TEST(TrackLibrary, PlaysAreCountedForCachedTracksOnly)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QString cached = uniquePath("played.wav");
    const QString unknown = uniquePath("never.wav");
    AUDIOTrackInfo info;
    info.media.path = cached;
    library->cacheTrackInfo(info);

    const QDateTime before = QDateTime::currentDateTime();
    library->markTrackPlayed(cached);
    library->markTrackPlayed(cached);
    library->markTrackPlayed(unknown);
    EXPECT_EQ(library->playCount(cached), 2);
    EXPECT_GE(library->lastPlayed(cached), before);
    EXPECT_EQ(library->playCount(unknown), 0);
    EXPECT_FALSE(library->lastPlayed(unknown).isValid());
    // A new record of the track keeps its play history.
    library->cacheTrackInfo(info);
    EXPECT_EQ(library->playCount(cached), 2);
    EXPECT_FALSE(library->getTrackInfo(unknown, false, -1, 0, {}).analysed);
}

TEST(TrackLibrary, RecordsAreSharedSafelyBetweenThreads)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const QString path = uniquePath("busy.wav");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                AUDIOTrackInfo info;
                info.media.path = path;
                info.loudness = float(-t);
                library->cacheTrackInfo(info);
                library->markTrackPlayed(path);
                const float loudness = library->getTrackInfo(path, false, -1, 0, {}).loudness;
                EXPECT_TRUE(loudness <= 0.0f && loudness >= -3.0f);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(library->playCount(path), 800);
}

} // namespace
} // namespace dj::dbase
